#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "api/Tracker.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

using Items = QList<QPair<QString, QString>>;

class TestTracker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstStartStoresTheClientIdAndLaterStartsKeepIt();
    void hitsFieldByField_data();
    void hitsFieldByField();
    void bodyIsFullyEncoded();
    void storedEmptyClientIdIsSentEmpty();
    void noTrackingIdSendsNothing();
    void onlyNetworkFailuresAreLogged();

private:
    FakeRestService m_collector;
};

void TestTracker::initTestCase()
{
    QVERIFY(m_collector.listen());
    m_collector.setReply(FakeRestService::collectorPath, {});
    Tracker::setCollectUrlForTesting(m_collector.url(FakeRestService::collectorPath));
    QCOMPARE(Tracker::collectUrl.host(), QString("analytics.invalid"));
    QCOMPARE(Tracker::collectUrl.path(), QString("/collect"));
}

void TestTracker::init()
{
    m_collector.clearRequests();
    Settings::instance().remove(SettingsKey::AnalyticsTrackingId);
}

void TestTracker::firstStartStoresTheClientIdAndLaterStartsKeepIt()
{
    Settings& settings = Settings::instance();
    settings.remove(SettingsKey::ClientId);
    QString first;
    {
        Tracker tracker;
        first = tracker.clientId();
    }
    QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                .match(first)
                .hasMatch());
    QCOMPARE(settings.value(SettingsKey::ClientId).toString(), first);

    Tracker second;
    QCOMPARE(second.clientId(), first);
    second.sendAppView("Miner");
    QVERIFY(m_collector.waitForRequestsTo(FakeRestService::collectorPath, 1));
    const Items items = FakeRestService::formItems(m_collector.requests().value(0).body);
    QVERIFY(items.contains({"cid", first}));
}

void TestTracker::hitsFieldByField_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Items>("expected");

    QTest::newRow("screen view") << "view" << QStringList{"Smart miner"}
                                 << Items{{"t", "appview"}, {"cd", "Smart miner"}};
    QTest::newRow("non-ASCII screen") << "view" << QStringList{"Пул é"} << Items{{"t", "appview"}, {"cd", "Пул é"}};
    QTest::newRow("custom miner")
        << "event" << QStringList{"custom miner", "added", "pool.invalid:3333"}
        << Items{{"t", "event"}, {"ec", "custom miner"}, {"ea", "added"}, {"el", "pool.invalid:3333"}, {"ev", "0"}};
    QTest::newRow("empty label") << "event" << QStringList{"logout", "success", ""}
                                 << Items{{"t", "event"}, {"ec", "logout"}, {"ea", "success"}, {"el", ""}, {"ev", "0"}};
    QTest::newRow("form delimiters")
        << "event" << QStringList{"a+b", "c&d=e", "50% f#g"}
        << Items{{"t", "event"}, {"ec", "a+b"}, {"ea", "c&d=e"}, {"el", "50% f#g"}, {"ev", "0"}};
}

void TestTracker::hitsFieldByField()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(Items, expected);

    Tracker tracker;
    if (kind == "view")
        tracker.sendAppView(arguments[0]);
    else
        tracker.sendEvent(arguments[0], arguments[1], arguments[2], 0);
    QVERIFY(m_collector.waitForRequestsTo(FakeRestService::collectorPath, 1));

    const FakeRestService::Request hit = m_collector.requests().value(0);
    QCOMPARE(hit.method, QByteArray("POST"));
    QCOMPARE(hit.path(), FakeRestService::collectorPath);
    QCOMPARE(hit.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(!hit.hasHeader("client-name"));
    QVERIFY(!hit.hasHeader("x-cpu-id"));

    expected << Items{
        {"v", "1"}, {"tid", Tracker::defaultTrackingId}, {"cid", tracker.clientId()}, {"an", "Orvanta"}, {"av", "1.7"}};
    QCOMPARE(FakeRestService::formItems(hit.body), expected);
}

void TestTracker::bodyIsFullyEncoded()
{
    Settings::instance().setValue(SettingsKey::AnalyticsTrackingId, "UA-1-2");
    Tracker tracker;
    tracker.sendEvent("hashrate", "CPU", "< 20", 7);
    QVERIFY(m_collector.waitForRequestsTo(FakeRestService::collectorPath, 1));
    const QByteArray cid = QUrl::toPercentEncoding(tracker.clientId());
    QVERIFY(cid.startsWith("%7B") && cid.endsWith("%7D"));
    QCOMPARE(m_collector.requests().value(0).body,
             "t=event&ec=hashrate&ea=CPU&el=%3C%2020&ev=7&v=1&tid=UA-1-2&cid=" + cid + "&an=Orvanta&av=1.7");

    m_collector.clearRequests();
    tracker.sendAppView(QString::fromUtf8("Wallet ü"));
    QVERIFY(m_collector.waitForRequestsTo(FakeRestService::collectorPath, 1));
    QVERIFY(m_collector.requests().value(0).body.startsWith("t=appview&cd=Wallet%20%C3%BC&v=1&"));
}

void TestTracker::storedEmptyClientIdIsSentEmpty()
{
    Settings::instance().setValue(SettingsKey::ClientId, "");
    Tracker tracker;
    QCOMPARE(tracker.clientId(), QString());
    QCOMPARE(Settings::instance().value(SettingsKey::ClientId, "x").toString(), QString());
    tracker.sendAppView("Wallet");
    QVERIFY(m_collector.waitForRequestsTo(FakeRestService::collectorPath, 1));
    QVERIFY(FakeRestService::formItems(m_collector.requests().value(0).body).contains({"cid", ""}));
    Settings::instance().remove(SettingsKey::ClientId);
}

void TestTracker::noTrackingIdSendsNothing()
{
    Tracker tracker;
    Settings::instance().setValue(SettingsKey::AnalyticsTrackingId, "");
    tracker.sendAppView("Dropped");
    Settings::instance().setValue(SettingsKey::AnalyticsTrackingId, "UA-3-4");
    tracker.sendAppView("Sent");
    QVERIFY(m_collector.waitForRequestsTo(FakeRestService::collectorPath, 1));
    QTest::qWait(100);
    QCOMPARE(m_collector.requestCount(), 1);
    QVERIFY(FakeRestService::formItems(m_collector.requests().value(0).body).contains({"cd", "Sent"}));
}

void TestTracker::onlyNetworkFailuresAreLogged()
{
    Tracker::setCollectUrlForTesting(loopbackUrl("http", closedLoopbackPort(), FakeRestService::collectorPath));

    LogCapture log;
    Tracker tracker;
    tracker.sendAppView("Miner");
    tracker.sendEvent("logout", "success", "", 0);
    QTRY_COMPARE(log.count("Tracker error: "), 2);
    QTest::qWait(100);
    QCOMPARE(log.lines(), log.matching(QString("Tracker error: %1").arg(int(QNetworkReply::ConnectionRefusedError))));
    QCOMPARE(log.lines().size(), 2);

    // An HTTP error status of the collector is not noticed.
    FakeRestService::Reply failure;
    failure.status = 500;
    m_collector.setReply(FakeRestService::collectorPath, failure);
    Tracker::setCollectUrlForTesting(m_collector.url(FakeRestService::collectorPath));
    tracker.sendAppView("Wallet");
    QVERIFY(m_collector.waitForRequestsTo(FakeRestService::collectorPath, 1));
    QTest::qWait(100);
    QCOMPARE(log.lines().size(), 2);
    m_collector.setReply(FakeRestService::collectorPath, {});
}

QTEST_GUILESS_MAIN(TestTracker)
#include "TestTracker.moc"
