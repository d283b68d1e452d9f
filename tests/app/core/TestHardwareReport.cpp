#include "core/HardwareReport.h"

#include "Loopback.h"
#include "TestEnvironment.h"

#include "FakeTlsServer.h"
#include "core/AppInfo.h"
#include "hwinfo/src/HardwareInfoSender.h"

#include <QTemporaryDir>

#include <cstdlib>

using namespace Orvanta;

class TestHardwareReport : public QObject
{
    Q_OBJECT

private slots:
    void endpointOfTheRestAddress_data();
    void endpointOfTheRestAddress();
    void startsAndEndsWithoutAPeer();
    void reportReachesTheRestHost();
};

void TestHardwareReport::endpointOfTheRestAddress_data()
{
    QTest::addColumn<QString>("restServer");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("default port") << "https://api.example.test"
                                  << "api.example.test"
                                  << "443";
    QTest::newRow("explicit port") << "https://api.example.test:8443/v2"
                                   << "api.example.test"
                                   << "8443";
    QTest::newRow("no scheme: no host") << "api.example.test"
                                        << ""
                                        << "443";
    QTest::newRow("empty") << ""
                           << ""
                           << "443";
}

void TestHardwareReport::endpointOfTheRestAddress()
{
    QFETCH(QString, restServer);
    const HardwareReportEndpoint endpoint = hardwareReportEndpoint(restServer);
    QTEST(QString::fromStdString(endpoint.host), "host");
    QTEST(QString::fromStdString(endpoint.port), "port");
}

void TestHardwareReport::startsAndEndsWithoutAPeer()
{
    // Nothing listens: the report is lost quietly and the sender still ends.
    const QUrl url = OrvantaTest::loopbackUrl(QStringLiteral("https"), OrvantaTest::closedLoopbackPort());
    std::shared_ptr<hwinfo::HardwareInfoSender> sender = startHardwareReport(url.toString());
    QVERIFY(sender);
    sender.reset();
}

void TestHardwareReport::reportReachesTheRestHost()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const TestCertificate certificate = TestCertificate::make(folder.path().toStdString(), "localhost");
    QVERIFY(certificate.valid());
    setenv("SSL_CERT_FILE", certificate.certificateFile.c_str(), 1);
    FakeTlsServer server(certificate);
    {
        const QString restServer = QStringLiteral("https://localhost:%1/api").arg(server.port());
        std::shared_ptr<hwinfo::HardwareInfoSender> sender = startHardwareReport(restServer);
        QVERIFY(sender);
        QVERIFY(server.waitForRequests(1));
    }
    unsetenv("SSL_CERT_FILE");
    const std::string request = server.requests().at(0);
    QVERIFY2(request.rfind("POST /api/2.4/workerConf HTTP/1.1\r\n", 0) == 0, request.c_str());
    QVERIFY2(request.find("\r\nHost: localhost\r\n") != std::string::npos, request.c_str());
    QVERIFY2(request.find("client-version: " + clientIdentifier().toStdString() + "\r\n") != std::string::npos,
             request.c_str());
    QCOMPARE(server.serverNames(), std::vector<std::string>{"localhost"});
}

QTEST_GUILESS_MAIN(TestHardwareReport)
#include "TestHardwareReport.moc"
