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
    void stoppedSchedulesNothing();
};

namespace {

struct Fixture
{
    ReconnectPolicy policy{100};
};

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
    // Once open, the opening time-out no longer runs.
    f.policy.attemptStarted();
    f.policy.connected();
    QSignalSpy retries(&f.policy, &ReconnectPolicy::retrySignal);
    f.policy.setOpeningTimeout(1);
    f.policy.attemptStarted();
    f.policy.connected();
    f.policy.failed();
    QVERIFY(retries.wait(5000));
    QCOMPARE(timedOut.count(), 1);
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
