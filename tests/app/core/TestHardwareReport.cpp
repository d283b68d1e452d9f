#include "core/HardwareReport.h"

#include "Loopback.h"
#include "TestEnvironment.h"

#include "FakeTlsServer.h"
#include "core/AppInfo.h"
#include "hwinfo/src/HardwareInfoSender.h"

#include <QTemporaryDir>
#include <QTemporaryFile>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace Orvanta;

namespace {

// A transport whose send ends only when the test lets it, stop or not: a report stuck in a
// driver's device query.
class HeldService : public hwinfo::NetworkService
{
public:
    HeldService(std::shared_future<void> released, std::shared_ptr<std::atomic<bool>> gone)
        : NetworkService("held.example.test")
        , m_released(std::move(released))
        , m_gone(std::move(gone))
    {
    }
    ~HeldService() override { *m_gone = true; }
    void send(const std::string&) override { m_released.wait(); }

private:
    std::shared_future<void> m_released;
    std::shared_ptr<std::atomic<bool>> m_gone;
};

// What the calls made meanwhile wrote to the standard error stream.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file.open();
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    QString text()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }
    ~StandardErrorCapture()
    {
        if (m_saved >= 0)
            text();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class TestHardwareReport : public QObject
{
    Q_OBJECT

private slots:
    void endpointOfTheRestAddress_data();
    void endpointOfTheRestAddress();
    void startsAndEndsWithoutAPeer();
    void reportReachesTheRestHost();
    void endWaitsForTheSendAtMostTheLimit_data();
    void endWaitsForTheSendAtMostTheLimit();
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

void TestHardwareReport::endWaitsForTheSendAtMostTheLimit_data()
{
    QTest::addColumn<bool>("sendEnds");
    QTest::newRow("send ends") << true;
    QTest::newRow("send hangs") << false;
}

// The quit drops the report within its bound, and says so when the send still runs then.
void TestHardwareReport::endWaitsForTheSendAtMostTheLimit()
{
    QFETCH(bool, sendEnds);
    QVERIFY(endHardwareReport(nullptr, 0));

    std::promise<void> release;
    std::once_flag releasedOnce;
    const auto letGo = [&] { std::call_once(releasedOnce, [&] { release.set_value(); }); };
    std::shared_future<void> released = release.get_future().share();
    if (sendEnds)
        letGo();
    // Its transport goes last as the sender is destroyed.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto sender =
        std::make_shared<hwinfo::HardwareInfoSender>(std::make_unique<HeldService>(released, gone), "client-7", "gui");
    sender->send();
    // A bound read in the wrong unit would keep the end for minutes: past a loaded machine's pace
    // the send is let go, and the end then wrongly reports it done.
    std::promise<void> returned;
    std::thread guard([&letGo, hasReturned = returned.get_future()] {
        if (hasReturned.wait_for(std::chrono::milliseconds(OrvantaTest::waitLimit(20000)))
            == std::future_status::timeout)
            letGo();
    });
    StandardErrorCapture capture;
    // Ending on time takes a loaded machine's pace; a hang is told at once after 200 ms.
    const bool ended = endHardwareReport(std::move(sender), sendEnds ? OrvantaTest::waitLimit(30000) : 200);
    returned.set_value();
    guard.join();
    const QString told = capture.text();
    QCOMPARE(ended, sendEnds);
    QCOMPARE(told.contains(QLatin1String("Hardware report: send still running after 200 ms")), !sendEnds);
    QCOMPARE(gone->load(), sendEnds);
    if (!sendEnds) {
        // Let go, the send ends and the sender goes on its own thread.
        letGo();
        QTRY_VERIFY_WITH_TIMEOUT(gone->load(), OrvantaTest::waitLimit(30000));
    }
}

QTEST_GUILESS_MAIN(TestHardwareReport)
#include "TestHardwareReport.moc"
