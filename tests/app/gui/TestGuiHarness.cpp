// The bench the user-interface tests stand on: fixture coins and their scripted states, the
// scripted service client, captured URLs and snapshots.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "UrlCapture.h"

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace Orvanta;
using OrvantaTest::CoinBench;

class TestGuiHarness : public QObject
{
    Q_OBJECT

private slots:
    void fixtureCoins();
    void coinStates();
    void serviceState();
    void outgoingRequestsAreRecorded();
    void urlsAndSnapshots();
};

void TestGuiHarness::fixtureCoins()
{
    QVERIFY(QStandardPaths::isTestModeEnabled());
    CoinBench bench;
    bench.load();
    const QStringList expected = CoinBench::serviceCoinIds() + CoinBench::customMinerIds();
    QCOMPARE(CoinManager::instance()->coins().size(), expected.size());
    QVERIFY(bench.coin("xmr")->hasMergedPools());
    QVERIFY(bench.coin("xhv")->info().tbOnly);
    QCOMPARE(quint8(bench.coin("zec")->info().family), quint8(5));
    QCOMPARE(quint8(bench.coin("etc")->info().family), quint8(6));
    QVERIFY(bench.coin("CUST")->info().isCustom);
    for (const QString& id : expected) {
        QVERIFY2(bench.cpu(id), qPrintable(id));
        QVERIFY2(bench.gpu(id) || bench.coin(id)->info().isCustom, qPrintable(id));
    }
    bench.unload();
    QVERIFY(CoinManager::instance()->coins().isEmpty());
}

void TestGuiHarness::coinStates()
{
    CoinBench bench;
    bench.load();

    bench.cpuRunning("mro", 2500.f, 7, 1);
    const QSharedPointer<Coin> mro = bench.coin("mro");
    QVERIFY(mro->isCpuRunning());
    QCOMPARE(mro->cpuHashrate().first, 2500.0);
    QCOMPARE(mro->goodShares(), quint64(7));

    bench.cpuWarmingUp("aeon", 40);
    QCOMPARE(bench.coin("aeon")->preparingProgress(true), (PreparingProgress{PreparingProgress::Preparing, 40}));

    bench.cpuReconnecting("zec");
    QVERIFY(bench.coin("zec")->isCpuStarting());
    bench.cpuRunning("zec");
    QVERIFY(!bench.coin("zec")->isCpuStarting());

    bench.gpuRunning("etc", {0, 1}, 300.f);
    const QSharedPointer<Coin> etc = bench.coin("etc");
    QVERIFY(etc->isGpuRunning());
    QCOMPARE(etc->runningGpuCount(), quint16(2));
    bench.gpuCalibrating("etc", 1, 30);
    QCOMPARE(etc->preparingProgress(false), (PreparingProgress{PreparingProgress::Calibrating, 30}));
    bench.gpuError("etc", 0);
    QCOMPARE(quint8(etc->gpuState()), quint8(3));

    bench.cpuStopped("mro");
    QVERIFY(!mro->isCpuRunning());
}

void TestGuiHarness::serviceState()
{
    OrvantaTest::ServiceDriver service;
    ServerApi* api = ServerApi::instance();

    service.setStoredSession(true);
    QVERIFY(ServerApi::hasStoredSession());
    service.setStoredSession(false);
    QVERIFY(!ServerApi::hasStoredSession());

    QSignalSpy in(api, &ServerApi::loggedInSignal);
    QSignalSpy out(api, &ServerApi::loggedOutSignal);
    service.signIn();
    QCOMPARE(in.count(), 1);
    QVERIFY(api->isSignedIn());
    QCOMPARE(api->userSession()->state(), 1);
    service.signOut();
    QCOMPARE(out.count(), 1);
    QVERIFY(!api->isSignedIn());

    QSignalSpy state(api, &ServerApi::stateChangedSignal);
    service.setSessionState(2);
    QCOMPARE(state.count(), 1);
    QCOMPARE(api->userSession()->state(), 2);

    QSignalSpy profit(api, &ServerApi::profitDataUpdatedSignal);
    service.setProfitData({"xmr", "etc"});
    QCOMPARE(api->profitData(), QStringList({"xmr", "etc"}));
    service.setProfitData({});
    QCOMPARE(api->profitData(), QStringList({"xmr", "etc"}));
    QCOMPARE(profit.count(), 2);

    QSignalSpy payouts(api, &ServerApi::newPayoutSignal);
    service.deliverPayout(QJsonObject{{"cc", "xmr"}});
    QCOMPARE(payouts.count(), 1);
}

void TestGuiHarness::outgoingRequestsAreRecorded()
{
    OrvantaTest::ServiceDriver service;
    service.setStoredSession(true);
    service.rest().setReply("/api/2.3/invoice/reject", {200, "{}"});
    QSignalSpy finished(ServerApi::instance(), &ServerApi::invoiceOperationFinished);
    ServerApi::instance()->rejectInvoice("tok-1");
    QVERIFY(finished.wait(5000));
    const auto requests = service.requestsTo("/api/2.3/invoice/reject");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(requests.first().body).object().value("token").toString(), QString("tok-1"));
}

void TestGuiHarness::urlsAndSnapshots()
{
    OrvantaTest::UrlCapture urls;
    QVERIFY(QDesktopServices::openUrl(QUrl("https://example.org/faq/")));
    QCOMPARE(urls.last(), QUrl("https://example.org/faq/"));

    QLabel label("snapshot");
    label.resize(120, 30);
    const QString path = OrvantaTest::saveSnapshot(&label, "label");
    QVERIFY(QFileInfo(path).size() > 0);
    QVERIFY(path.endsWith("/TestGuiHarness/label.png"));
}

ORVANTA_GUI_TEST_MAIN(TestGuiHarness)
#include "TestGuiHarness.moc"
