#include "core/HardwareReport.h"

#include "Loopback.h"
#include "TestEnvironment.h"

#include "hwinfo/src/HardwareInfoSender.h"

using namespace Orvanta;

class TestHardwareReport : public QObject
{
    Q_OBJECT

private slots:
    void endpointOfTheRestAddress_data();
    void endpointOfTheRestAddress();
    void startsAndEndsWithoutAPeer();
};

void TestHardwareReport::endpointOfTheRestAddress_data()
{
    QTest::addColumn<QString>("restServer");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("default port") << "https://api.example.test" << "api.example.test" << "443";
    QTest::newRow("explicit port") << "https://api.example.test:8443/v2" << "api.example.test" << "8443";
    QTest::newRow("no scheme: no host") << "api.example.test" << "" << "443";
    QTest::newRow("empty") << "" << "" << "443";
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

QTEST_GUILESS_MAIN(TestHardwareReport)
#include "TestHardwareReport.moc"
