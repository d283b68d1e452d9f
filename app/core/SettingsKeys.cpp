#include "core/SettingsKeys.h"

#include <QThread>
#include <QUuid>

namespace Orvanta {
namespace SettingsDefault {

quint16 smartMiningCpuSpeed(int idealThreadCount)
{
    if (idealThreadCount <= 1)
        return 1;
    return static_cast<quint16>(idealThreadCount - 1);
}

quint16 smartMiningCpuSpeed()
{
    return smartMiningCpuSpeed(QThread::idealThreadCount());
}

QString newClientId()
{
    return QUuid::createUuid().toString();
}

} // namespace SettingsDefault
} // namespace Orvanta
