#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "LogCapture.h"
#include "api/NetworkEnvironment.h"
#include "core/PartStatus.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

class TestNetworkEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void proxyOutcomes_data();
    void proxyOutcomes();
    void unusableManualProxyIsReported();
    void userAgentReplacesTheCallersOnGetAndPost();
};

void TestNetworkEnvironment::cleanup()
{
    qunsetenv("http_proxy");
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestNetworkEnvironment::proxyOutcomes_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QByteArray>("systemProxyEnv");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("usable");

    const int none = QNetworkProxy::NoProxy;
    const int socks = QNetworkProxy::Socks5Proxy;
    auto manual = [](const QVariant& url) { return QVariantMap{{"proxy", "custom"}, {"proxy-url", url}}; };
    QTest::newRow("empty map") << QVariantMap() << QByteArray() << none << "" << 0 << true;
    QTest::newRow("no") << QVariantMap{{"proxy", "no"}} << QByteArray() << none << "" << 0 << true;
    QTest::newRow("socks text") << manual("socks://127.0.0.1:1080") << QByteArray() << socks << "127.0.0.1" << 1080
                                << true;
    QTest::newRow("socks QUrl") << manual(QUrl("socks://proxy.invalid:1081")) << QByteArray() << socks
                                << "proxy.invalid" << 1081 << true;
    QTest::newRow("http scheme") << manual("http://127.0.0.1:1080") << QByteArray() << none << "" << 0 << false;
    QTest::newRow("SOCKS upper case") << manual("SOCKS://127.0.0.1:1080") << QByteArray() << socks << "127.0.0.1"
                                      << 1080 << true; // QUrl folds the scheme to lower case
    QTest::newRow("empty host") << manual("socks://:1080") << QByteArray() << none << "" << 0 << false;
    QTest::newRow("port 0") << manual("socks://127.0.0.1:0") << QByteArray() << none << "" << 0 << false;
    QTest::newRow("no port") << manual("socks://127.0.0.1") << QByteArray() << none << "" << 0 << false;
    QTest::newRow("host with two ports") << manual("socks://proxy.example:1080:1080") << QByteArray() << none << "" << 0
                                         << false;
    QTest::newRow("host with a space") << manual("socks://proxy example:1080") << QByteArray() << none << "" << 0
                                       << false;
    QTest::newRow("no url") << QVariantMap{{"proxy", "custom"}} << QByteArray() << none << "" << 0 << false;
    QTest::newRow("No is manual") << QVariantMap{{"proxy", "No"}} << QByteArray() << none << "" << 0 << false;
    QTest::newRow("system, http only") << QVariantMap{{"proxy", "system"}} << QByteArray("http://127.0.0.1:3128")
                                       << none << "" << 0 << true;
    QTest::newRow("system, socks5") << QVariantMap{{"proxy", "system"}} << QByteArray("socks5://127.0.0.1:1082")
                                    << socks << "127.0.0.1" << 1082 << true;
    QTest::newRow("system, none") << QVariantMap{{"proxy", "system"}} << QByteArray() << none << "" << 0 << true;
}

void TestNetworkEnvironment::proxyOutcomes()
{
    QFETCH(QVariantMap, map);
    QFETCH(QByteArray, systemProxyEnv);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, usable);

    if (!systemProxyEnv.isEmpty())
        qputenv("http_proxy", systemProxyEnv);
    // Start from something else, so that every outcome is really installed.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "previous.invalid", 9));

    NetworkEnvironment& network = NetworkEnvironment::instance();
    QSignalSpy updated(&network, &NetworkEnvironment::updateProxySignal);
    QCOMPARE(network.setProxy(map), usable);
    QCOMPARE(updated.count(), 1);

    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(int(proxy.type()), type);
    if (type == QNetworkProxy::Socks5Proxy) {
        QCOMPARE(proxy.hostName(), host);
        QCOMPARE(int(proxy.port()), port);
        if (map.value("proxy") != "system")
            QVERIFY(!(proxy.capabilities() & QNetworkProxy::HostNameLookupCapability));
    }
}

void TestNetworkEnvironment::unusableManualProxyIsReported()
{
    LogCapture log;
    NetworkEnvironment& network = NetworkEnvironment::instance();
    QVERIFY(!network.setProxy({{"proxy", "custom"}, {"proxy-url", "socks://user:secret@127.0.0.1:0"}}));
    QCOMPARE(log.count("Manual proxy \"socks://127.0.0.1:0\" not used: no port"), 1);
    QCOMPARE(log.count("secret"), 0);
    // The window says it too: the user believes the traffic goes through the proxy.
    const QString line = "The custom proxy in the settings cannot be used (no port): Orvanta connects without a "
                         "proxy. Open Proxy settings to set it.";
    QTRY_VERIFY(PartStatus::instance().texts().contains(line));
    QCOMPARE(network.proxyProblem(), QString("no port"));

    log.clear();
    QVERIFY(network.setProxy({{"proxy", "custom"}, {"proxy-url", "socks://127.0.0.1:1080"}}));
    QTRY_VERIFY(!PartStatus::instance().texts().contains(line));
    QVERIFY(network.proxyProblem().isEmpty());
    QVERIFY(network.setProxy({{"proxy", "no"}}));
    QCOMPARE(log.count("not used"), 0);

    QVERIFY(NetworkEnvironment::manualProxyProblem(QUrl("socks://127.0.0.1:1080")).isEmpty());
    QCOMPARE(NetworkEnvironment::manualProxyProblem(QUrl("http://127.0.0.1:1080")), QString("the scheme is not socks"));
}

void TestNetworkEnvironment::userAgentReplacesTheCallersOnGetAndPost()
{
    FakeRestService service;
    QVERIFY(service.listen());
    service.setReply("/ua", {});

    QNetworkRequest request(service.url("/ua"));
    request.setHeader(QNetworkRequest::UserAgentHeader, "SomethingElse/9");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> get(NetworkEnvironment::instance().get(request));
    std::unique_ptr<QNetworkReply> post(NetworkEnvironment::instance().post(request, "{}"));
    QTRY_VERIFY(get->isFinished() && post->isFinished());

    QCOMPARE(service.requestCount(), 2);
    QSet<QByteArray> methods;
    for (const FakeRestService::Request& seen : service.requests()) {
        methods.insert(seen.method);
        QCOMPARE(seen.header("User-Agent"), QByteArray("OrvantaBrisaDeb/1.7"));
    }
    QCOMPARE(methods, (QSet<QByteArray>{"GET", "POST"}));
}

QTEST_GUILESS_MAIN(TestNetworkEnvironment)
#include "TestNetworkEnvironment.moc"
