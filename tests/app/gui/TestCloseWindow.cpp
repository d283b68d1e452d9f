// scripts/close-window.py, which run.sh uses to end a bounded run on a bare X server: it asks a
// process's windows to close as a window manager's close button does, so the program quits in
// its own order.

#include "GuiTest.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProcess>
#include <QWidget>

namespace {

class Window : public QWidget
{
public:
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        QWidget::closeEvent(event);
    }
};

int runScript(const QString& pid)
{
    QProcess script;
    script.start(QFINDTESTDATA("../../../scripts/close-window.py"), {pid});
    if (!script.waitForFinished(30000))
        return -1;
    return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
}

} // namespace

class TestCloseWindow : public QObject
{
    Q_OBJECT

private slots:
    void closesTheWindowsOfAProcess();
    void reportsAProcessWithoutWindows();
};

void TestCloseWindow::closesTheWindowsOfAProcess()
{
    Window window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(runScript(QString::number(QCoreApplication::applicationPid())), 0);
    // The X server and this process may both be slow on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(window.closeRequests, 1, 30000);
    // The window accepted the close; in a running event loop the last one closing quits.
    QVERIFY(!window.isVisible());
}

void TestCloseWindow::reportsAProcessWithoutWindows()
{
    QProcess idle;
    idle.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(idle.waitForStarted());
    QCOMPARE(runScript(QString::number(idle.processId())), 1);
    idle.kill();
    idle.waitForFinished();
    QCOMPARE(runScript(QStringLiteral("not-a-pid")), 2);
}

ORVANTA_GUI_TEST_MAIN(TestCloseWindow)
#include "TestCloseWindow.moc"
