#pragma once

// Main of a user-interface test: the isolated folders of TestEnvironment.h, QStandardPaths in
// test mode, a QApplication with the application's own look (Fusion, style sheet, Roboto).

#include "TestEnvironment.h"

#include <QApplication>
#include <QtTest>

namespace OrvantaTest {

// Before the application object: isolated folders and QStandardPaths' test mode.
void prepareGuiEnvironment();
// After it: the look the start-up applies.
void applyApplicationLook(QApplication& app);

} // namespace OrvantaTest

#define ORVANTA_GUI_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        OrvantaTest::prepareGuiEnvironment();                                                                          \
        QApplication::setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        QApplication app(argc, argv);                                                                                  \
        OrvantaTest::applyApplicationLook(app);                                                                        \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int status = QTest::qExec(&tc, argc, argv);                                                              \
        OrvantaTest::finishFileWrites();                                                                               \
        return status;                                                                                                 \
    }
