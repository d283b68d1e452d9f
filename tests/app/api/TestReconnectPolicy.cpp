#include "TestEnvironment.h"

#include "api/ReconnectPolicy.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Orvanta;

class TestReconnectPolicy : public QObject
{
    Q_OBJECT

private slots:
    void delaysDoubleUpToTheCeiling();
    void onlyAHealthyConnectionResetsTheDelay_data();
    void onlyAHealthyConnectionResetsTheDelay();
    void oneLossSchedulesOneAttempt();
    void openingThatHangsTimesOut();
    void stoppedSchedulesNothing();
    void jitterOnlyLengthensLaterDelays();
};

namespace {

struct Fixture
{
    qint64 clock = 0;
    ReconnectPolicy policy{100};

    Fixture()
    {
        policy.setMaxDelay(1000);
        policy.setHealthyAfter(5000);
        policy.setJitter(false);
        policy.setClock([this] { return clock; });
    }
    // A connection that opens, lives this long and fails; returns the wait before the next attempt.
    int session(qint64 lifeMs)
    {
        policy.attemptStarted();
        policy.connected();
        clock += lifeMs;
        policy.failed();
        return policy.retryInterval();
    }
};

} // namespace

void TestReconnectPolicy::delaysDoubleUpToTheCeiling()
{
    Fixture f;
    QList<int> waits;
    for (int i = 0; i < 6; ++i) {
        f.policy.attemptStarted();
        f.policy.failed();
        waits << f.policy.retryInterval();
    }
    QCOMPARE(waits, (QList<int>{100, 200, 400, 800, 1000, 1000}));
}

void TestReconnectPolicy::onlyAHealthyConnectionResetsTheDelay_data()
{
    QTest::addColumn<qint64>("lifeMs");
    QTest::addColumn<int>("wait");
    QTest::newRow("cut at once") << qint64(0) << 800;
    QTest::newRow("just short of healthy") << qint64(4999) << 800;
    QTest::newRow("healthy") << qint64(5000) << 100;
}

// Three failed openings raise the delay; a session that ends reconnects after the first delay
// only when it lived long enough, otherwise the back-off goes on.
void TestReconnectPolicy::onlyAHealthyConnectionResetsTheDelay()
{
    QFETCH(qint64, lifeMs);
    QFETCH(int, wait);
    Fixture f;
    for (int i = 0; i < 3; ++i) {
        f.policy.attemptStarted();
        f.policy.failed();
    }
    QCOMPARE(f.session(lifeMs), wait);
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
    QCOMPARE(f.policy.nextDelay(), 200);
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

void TestReconnectPolicy::jitterOnlyLengthensLaterDelays()
{
    Fixture f;
    f.policy.setJitter(true);
    f.policy.setMaxDelay(100000);
    int expected = 100;
    for (int i = 0; i < 8; ++i) {
        f.policy.attemptStarted();
        f.policy.failed();
        const int wait = f.policy.retryInterval();
        if (i == 0)
            QCOMPARE(wait, 100);
        QVERIFY2(wait >= expected && wait <= expected + expected / 4, qPrintable(QString::number(wait)));
        expected *= 2;
    }
}

QTEST_GUILESS_MAIN(TestReconnectPolicy)
#include "TestReconnectPolicy.moc"
