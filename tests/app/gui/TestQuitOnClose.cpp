// Closing the main window ends the program even when another window shows up before the event
// loop gets to the quit that Qt queues for the last closed window, and a withdrawal still being
// recorded at the close never leaves. Alone in its executable: the quit sequence runs once per
// process.

#include "CoinBench.h"
#include "GuiTest.h"
#include "HeldDisk.h"
#include "ServiceDriver.h"

#include "MainWindow.h"
#include "PushMessageController.h"
#include "PushMessageWidget.h"
#include "api/PushNotification.h"
#include "core/Coin.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/SendLedger.h"

#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

class TestQuitOnClose : public QObject
{
    Q_OBJECT

private slots:
    void closeWithAPushMessageBehindItQuits();
};

void TestQuitOnClose::closeWithAPushMessageBehindItQuits()
{
    ServiceDriver service;
    CoinBench bench;
    bench.load();
    service.setStoredSession(true);
    auto window = std::make_unique<MainWindow>();
    service.signIn();
    QTRY_VERIFY(window->isVisible());
    bench.cpuRunning("mro");
    const QSharedPointer<Coin> mro = bench.coin("mro");
    window->setPushMessagesEnabled(true);
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    // A withdrawal pressed on a slow disk: its record is being written at the close.
    const QString path = QStringLiteral("/api/2.2/user/withdraw");
    const QByteArray marker = "addr-pressed-before-the-close";
    holdDisk();
    QVERIFY(SendLedger::instance()->sending(SendLedger::Kind::Withdrawal, "mro", marker, "1.500000000000",
                                            [marker](qint64 id) {
                                                ServerApi::instance()->withdraw(
                                                    QString::fromLatin1("{\"address\":\"" + marker + "\"}"), "mro", id);
                                            })
            > 0);

    // As a window manager's close comes in, with a push message right behind it.
    bool popupShown = false;
    QTimer::singleShot(0, window.get(), [&] {
        const QPointer<PushNotification> channel = push->notification();
        window->close();
        if (channel)
            emit channel->showMessage(PushMessage{"uuid-1", "Message", "Title", QUrl()});
        popupShown = push->popup() && push->popup()->isVisible();
    });
    // The record's write ends while the quit still runs its loop.
    QTimer::singleShot(300, qApp, [] { letDiskGo(); });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(2); });
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(!popupShown);
    QVERIFY(!mro->isCpuRunning());
    // Stopped for the exit: the stored choice stays for the next start.
    QVERIFY(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool());
    // The withdrawal never left, and the next start asks about nothing.
    SendLedger::waitForWrites();
    setSyncHook(nullptr);
    QCoreApplication::sendPostedEvents();
    for (const FakeRestService::Request& request : service.rest().requestsTo(path))
        QVERIFY(!request.body.contains(marker));
    QByteArray content;
    QVERIFY(readPrivateFile(SendLedger::filePath("miner@example.org"), 1 << 20, &content) != ReadResult::Refused);
    QVERIFY2(!content.contains(marker), content.constData());
}

ORVANTA_GUI_TEST_MAIN(TestQuitOnClose)
#include "TestQuitOnClose.moc"
