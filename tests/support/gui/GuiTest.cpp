#include "GuiTest.h"

#include "ApplicationLook.h"

#include <QStandardPaths>

namespace OrvantaTest {

void prepareGuiEnvironment()
{
    prepareEnvironment();
    QStandardPaths::setTestModeEnabled(true);
}

void applyApplicationLook(QApplication& app)
{
    Orvanta::ApplicationLook::apply(app);
}

} // namespace OrvantaTest
