#include "HeldDisk.h"

#include "core/PrivateFiles.h"
#include "gui/models/SendLedger.h"

#include <QSemaphore>
#include <QString>

#include <atomic>

namespace OrvantaTest {

namespace {

std::atomic_bool g_diskHeld{false};
QSemaphore g_diskGo;

void heldDisk(const QString&)
{
    if (g_diskHeld)
        g_diskGo.tryAcquire(1, 5000);
}

} // namespace

void holdDisk()
{
    Orvanta::setSyncHook(heldDisk);
    g_diskHeld = true;
}

void letDiskGo()
{
    g_diskHeld = false;
    g_diskGo.release(16);
}

void removeHeldDisk()
{
    letDiskGo();
    Orvanta::SendLedger::waitForWrites();
    Orvanta::setSyncHook(nullptr);
    g_diskGo.tryAcquire(g_diskGo.available());
}

} // namespace OrvantaTest
