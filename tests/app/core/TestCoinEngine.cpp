// A coin mining through the real engine against the fake CryptoNight pool on loopback.

#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakeCryptoNightPool.h"
#include "FakePoolClient.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QtTest>

using namespace Orvanta;

namespace {

// Threads of this process, from the kernel's list.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestCoinEngine : public QObject
{
    Q_OBJECT

private slots:
    void minesOnTwoThreadsAndStops();
    void refusedLoginIsRedAndTriedAgain();
};

void TestCoinEngine::minesOnTwoThreadsAndStops()
{
    resetCoinSettings();
    // Variant 2 of CryptoNight, as family 2 mines it; difficulty 8 keeps shares coming.
    FakeCryptoNightPool pool(3);
    pool.setJob(FakeCryptoNightPool::makeJob("job-a", "ffffff1f", 8));

    QSharedPointer<Coin> coin(new Coin(fakeCoinInfo(QStringLiteral("xmr"), 2)));
    coin->addPool(QString::fromStdString(pool.host()), pool.port(), QString());
    CoinManager::instance()->addCoin(coin, QStringLiteral("xmr"));
    coin->setCpuCores(2);
    coin->setPoolIndex(0);
    // The log's writer thread lives as long as the process: start it before counting.
    Logger::info(QStringLiteral("test"), QStringLiteral("counting threads"));
    Logger::flush();
    const int threadsBefore = threadCount();

    coin->startCpu();
    QVERIFY(coin->isCpuRunning());
    QTRY_VERIFY_WITH_TIMEOUT((coin->pollClients(), coin->cpuHashrate().first > 0 && coin->goodShares() > 0), 60000);
    QVERIFY(pool.accepted() > 0);
    QVERIFY(pool.rejections().empty());
    QVERIFY(!coin->difficulty().isEmpty());
    QVERIFY(coin->secondsSinceLastShare() >= 0);
    QVERIFY(threadCount() >= threadsBefore + 3); // two workers and the network thread

    coin->stopCpu();
    QVERIFY(!coin->isCpuRunning());
    // The workers have finished their work when stop returns; their threads are detached
    // and leave the kernel's list once the scheduler lets them run again.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 30000);
    QCOMPARE(Settings::instance().minerValue(QStringLiteral("xmr"), SettingsKey::Running, false).toBool(), false);

    removeAllCoins();
}

void TestCoinEngine::refusedLoginIsRedAndTriedAgain()
{
    resetCoinSettings();
    // Shortened, so that several tries fit in the test; the order of the waits is what counts.
    Coin::setRestartPace(200, 400);
    const QString reason = QStringLiteral("Invalid address used for login");
    FakeCryptoNightPool pool(3);
    pool.setJob(FakeCryptoNightPool::makeJob("job-b", "ffffff1f", 8));
    pool.setLoginRefusal(reason.toStdString());

    QSharedPointer<Coin> coin(new Coin(fakeCoinInfo(QStringLiteral("xmr"), 2)));
    coin->addPool(QString::fromStdString(pool.host()), pool.port(), QString());
    CoinManager::instance()->addCoin(coin, QStringLiteral("xmr"));
    coin->setCpuCores(1);
    coin->setPoolIndex(0);
    coin->startCpu();

    // Red with the pool's reason, never green at no rate.
    QTRY_VERIFY_WITH_TIMEOUT((coin->pollClients(), coin->cpuState() == MinerState::Error),
                             OrvantaTest::waitLimit(30000));
    QVERIFY2(coin->cpuFailure().endsWith(QStringLiteral("The pool says: ") + reason), qPrintable(coin->cpuFailure()));
    // Tried again, on new connections, and still red between the tries.
    QTRY_VERIFY_WITH_TIMEOUT((coin->pollClients(), pool.pool().requests("login").size() >= 3),
                             OrvantaTest::waitLimit(30000));
    QVERIFY(pool.pool().connectionCount() >= 3);
    QCOMPARE(int(coin->cpuState()), int(MinerState::Error));

    // The pool takes the login again: the reason goes and the coin mines.
    pool.setLoginRefusal(std::string());
    QTRY_VERIFY_WITH_TIMEOUT((coin->pollClients(), coin->cpuHashrate().first > 0), OrvantaTest::waitLimit(60000));
    QCOMPARE(int(coin->cpuState()), int(MinerState::Running));
    QCOMPARE(coin->cpuFailure(), QString());

    coin->stopCpu();
    Coin::setRestartPace(Coin::DefaultRestartFirstWaitMs, Coin::DefaultRestartLongestWaitMs);
    removeAllCoins();
}

QTEST_GUILESS_MAIN(TestCoinEngine)
#include "TestCoinEngine.moc"
