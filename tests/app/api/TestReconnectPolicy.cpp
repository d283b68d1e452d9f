#include "TestEnvironment.h"

#include "api/ReconnectPolicy.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Orvanta;

class TestReconnectPolicy : public QObject
{
    Q_OBJECT

private slots:
    void everyLossWaitsThePeriod_data();
    void everyLossWaitsThePeriod();
    void oneLossSchedulesOneAttempt();
    void openingThatHangsTimesOut();
    void periodFromAttemptStart_data();
    void periodFromAttemptStart();
    void stoppedSchedulesNothing();
};

namespace {

struct Fixture
{
    ReconnectPolicy policy{100};
};

// Waits for a precise timer of msec: it never runs out early, and the timers due before it have
// run by then.
bool timerRunsOut(int msec)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QSignalSpy ranOut(&timer, &QTimer::timeout);
    timer.start(msec);
    return ranOut.wait(msec + 5000);
}

} // namespace

void TestReconnectPolicy::everyLossWaitsThePeriod_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("openings that fail") << false;
    // However long each lived: a service that ends every connection after a while.
    QTest::newRow("connections that end") << true;
}

// No back-off: the tenth loss in a row waits the channel's period like the first.
void TestReconnectPolicy::everyLossWaitsThePeriod()
{
    QFETCH(bool, opens);
    Fixture f;
    QVector<int> waits;
    for (int i = 0; i < 10; ++i) {
        f.policy.attemptStarted();
        if (opens)
            f.policy.connected();
        f.policy.failed();
        waits << f.policy.retryInterval();
    }
    QCOMPARE(waits, QVector<int>(10, 100));
}

// An error and the close that follows it are one loss: one attempt, one doubling.
void TestReconnectPolicy::oneLossSchedulesOneAttempt()
{
    Fixture f;
    QSignalSpy retries(&f.policy, &ReconnectPolicy::retrySignal);
    f.policy.attemptStarted();
    f.policy.failed();
    f.policy.failed();
    f.policy.failed();
    QCOMPARE(f.policy.retryInterval(), 100);
    QVERIFY(retries.wait(5000));
    QCOMPARE(retries.count(), 1);
    QVERIFY(!f.policy.retryPending());
}

void TestReconnectPolicy::openingThatHangsTimesOut()
{
    Fixture f;
    f.policy.setOpeningTimeout(50);
    QSignalSpy timedOut(&f.policy, &ReconnectPolicy::openingTimedOutSignal);
    f.policy.attemptStarted();
    QVERIFY(timedOut.wait(5000));
    // Once open, the opening time-out no longer runs: a timer twice as long runs out first.
    f.policy.attemptStarted();
    f.policy.connected();
    QVERIFY(timerRunsOut(100));
    QCOMPARE(timedOut.count(), 1);
    QSignalSpy retries(&f.policy, &ReconnectPolicy::retrySignal);
    f.policy.setOpeningTimeout(1);
    f.policy.attemptStarted();
    f.policy.connected();
    f.policy.failed();
    QVERIFY(retries.wait(5000));
    QCOMPARE(timedOut.count(), 1);
}

void TestReconnectPolicy::periodFromAttemptStart_data()
{
    QTest::addColumn<bool>("fromStart");
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("wasOpen");
    QTest::addColumn<int>("longest");
    QTest::addColumn<int>("shortest");
    // The attempt took 300 ms to fail.
    QTest::newRow("opening failed within the period") << true << 1000 << false << false << 700 << 0;
    QTest::newRow("opening failed past the period") << true << 100 << false << false << 0 << 0;
    QTest::newRow("connection lost") << true << 1000 << true << false << 1000 << 1000;
    // A new session started over a live one (its heartbeats stopped), whose handshake then failed.
    QTest::newRow("opening over an open connection failed") << true << 1000 << false << true << 700 << 0;
    QTest::newRow("by default from the failure") << false << 1000 << false << false << 1000 << 1000;
}

// Attempts that never opened start one period apart, however long each took to fail; a lost
// connection waits the whole period.
void TestReconnectPolicy::periodFromAttemptStart()
{
    QFETCH(bool, fromStart);
    QFETCH(int, period);
    QFETCH(bool, opens);
    QFETCH(bool, wasOpen);
    QFETCH(int, longest);
    QFETCH(int, shortest);
    ReconnectPolicy policy(period);
    // By default the period follows each failure, as the ranking and push channels count it.
    if (fromStart)
        policy.setPeriodFromAttemptStart(true);
    policy.setOpeningTimeout(60000);
    if (wasOpen) {
        policy.attemptStarted();
        policy.connected();
    }
    policy.attemptStarted();
    if (opens)
        policy.connected();
    QVERIFY(timerRunsOut(300));
    policy.failed();
    QVERIFY(policy.retryPending());
    QVERIFY2(policy.retryInterval() >= shortest && policy.retryInterval() <= longest,
             qPrintable(QString::number(policy.retryInterval())));
}

void TestReconnectPolicy::stoppedSchedulesNothing()
{
    Fixture f;
    f.policy.setOpeningTimeout(10);
    f.policy.attemptStarted();
    f.policy.failed();
    QVERIFY(f.policy.retryPending());
    f.policy.stop();
    QVERIFY(!f.policy.retryPending());
    f.policy.attemptStarted();
    f.policy.stop();
    QSignalSpy timedOut(&f.policy, &ReconnectPolicy::openingTimedOutSignal);
    QVERIFY(!timedOut.wait(200));
}

QTEST_GUILESS_MAIN(TestReconnectPolicy)
#include "TestReconnectPolicy.moc"
