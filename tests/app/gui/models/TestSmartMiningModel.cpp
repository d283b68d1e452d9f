// Smart mining: the row of the ranking's first coin, what it starts, and when it switches off.

#include "ModelBench.h"

#include "GuiTest.h"
#include "LogCapture.h"

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/SmartMiningModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThread>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

bool enabledSetting()
{
    return Settings::instance().value(SettingsKey::SmartMiningEnabled, true).toBool();
}

// Devices of the coin's graphics starts so far.
std::vector<unsigned long> gpuStartDevices(CoinBench& bench, const QString& id)
{
    std::vector<unsigned long> devices;
    if (FakePoolClient* client = bench.gpu(id)) {
        for (const auto& call : client->calls()) {
            if (call.name == "start")
                devices.insert(devices.end(), call.devices.begin(), call.devices.end());
        }
    }
    return devices;
}

} // namespace

class TestSmartMiningModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowAndLook();
    void applyStartCases_data();
    void applyStartCases();
    void stopSwitchesOff();
    void watchdogAndSwitching();
    void repeatedSignInConnectsOnce();
    void rankingChangeStopsThePreviousCoin();
    void rankingPassesOverCoinsItCannotMine_data();
    void rankingPassesOverCoinsItCannotMine();
    void defaultThreadsLeaveOneFree();
    void exitKeepsTheSetting(); // leaves the model exiting: last

private:
    void start(int gpus);

    std::unique_ptr<CoinBench> m_bench;
    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestSmartMiningModel::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_tester = std::make_unique<QAbstractItemModelTester>(&SmartMiningModel::instance(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Nothing started yet: on, but unwatched.
    QVERIFY(SmartMiningModel::isSmartMiningEnabled());
    QVERIFY(!SmartMiningModel::instance().isWatchdogActive());
}

void TestSmartMiningModel::init()
{
    Settings::instance().remove(SettingsKey::SmartMiningEnabled);
}

void TestSmartMiningModel::start(int gpus)
{
    // Signed in before the coins exist, so the sign-in applies nothing left from an earlier test.
    m_service->signIn();
    m_bench = std::make_unique<CoinBench>(gpus);
    m_bench->load();
}

void TestSmartMiningModel::cleanup()
{
    auto& model = SmartMiningModel::instance();
    if (model.isWatchdogActive())
        model.setSmartMiningIsEnabled(false);
    removeCoinsThroughModel();
    m_bench.reset();
    // Queued graphics stops of the coins just removed land here, not in the next test.
    QCoreApplication::processEvents();
}

void TestSmartMiningModel::rowAndLook()
{
    start(2);
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, false);
    m_service->setProfitData({"xmr", "etc"});
    auto& model = SmartMiningModel::instance();
    QCOMPARE(model.currentCoin(), QString("xmr"));
    QCOMPARE(model.rowCount(), 0); // off: no row

    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, true);
    m_service->setProfitData({"xmr", "etc"});
    QCOMPARE(idsOf(&model), QStringList{"xmr"});
    QVERIFY(!columnIdsOf(&model).contains(CoinModel::VisibilityColumn));

    const int merged = columnIdsOf(&model).indexOf(CoinModel::MergedMiningColumn);
    QCOMPARE(model.index(0, merged).data().toString(), QString("none"));
    m_bench->coin("xmr")->setPoolIndex(1);
    QCOMPARE(model.index(0, merged).data().toString(), QString("AEON"));
    // The new pool's graphics client starts behind the old one's stop, on the engine's task. Until
    // it runs, a processor stop leaves the coin idle, which ends smart mining and its row.
    QTRY_VERIFY_WITH_TIMEOUT((m_bench->tick("xmr"), m_bench->coin("xmr")->isGpuRunning()),
                             OrvantaTest::waitLimit(10000));
    QVERIFY(!model.setData(model.index(0, merged), 0));
    QCOMPARE(m_bench->coin("xmr")->poolIndex(), quint8(1));

    const int cores = columnIdsOf(&model).indexOf(CoinModel::CpuCoresColumn);
    QVERIFY(model.setData(model.index(0, cores), 3));
    QCOMPARE(SmartMiningModel::cpuSpeed(), quint16(3));
    QCOMPARE(m_bench->coin("xmr")->cpuCores(), quint16(3));

    // White text everywhere; green cells while the processor runs.
    QCOMPARE(model.index(0, 0).data(CoinModel::TextColorRole).value<QColor>(), QColor(Qt::white));
    const int cpu = columnIdsOf(&model).indexOf(CoinModel::CpuMiningColumn);
    m_bench->cpuRunning("xmr");
    const QString scale = QString::number(1.0 / qApp->devicePixelRatio());
    QCOMPARE(describeBrush(model.index(0, cpu).data(CoinModel::CellBrushRole).value<QBrush>()),
             QStringLiteral("#9dd733>#7dbb2c@%1").arg(scale));
    QCOMPARE(describeBrush(model.index(0, cores).data(CoinModel::CellBrushRole).value<QBrush>()),
             QStringLiteral("#7dbb2c>#6eaf29@%1").arg(scale));
    QCOMPARE(describeBrush(model.index(0, 0).data(CoinModel::CellBrushRole).value<QBrush>()),
             QString("solid #00000000"));
    // Red cells, its speed's too, when the processor side failed to start.
    m_bench->cpu("xmr")->setMinerStartError("not enough memory");
    m_bench->cpuStopped("xmr");
    m_bench->coin("xmr")->startCpu();
    m_bench->tick("xmr");
    QCOMPARE(CoinModel::cpuStateOf(model.index(0, cpu)), MinerState::Error);
    QCOMPARE(describeBrush(model.index(0, cpu).data(CoinModel::CellBrushRole).value<QBrush>()),
             QStringLiteral("#f46767>#eb424b@%1").arg(scale));
    QCOMPARE(describeBrush(model.index(0, cores).data(CoinModel::CellBrushRole).value<QBrush>()),
             QStringLiteral("#eb424b>#ea3d3d@%1").arg(scale));
    m_bench->cpu("xmr")->setMinerStartError(std::string());

    const int shares = columnIdsOf(&model).indexOf(CoinModel::SharesColumn);
    QCOMPARE(model.headerData(shares, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 127 + 25);
    QCOMPARE(model.headerData(merged, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 70 + 20);
}

void TestSmartMiningModel::applyStartCases_data()
{
    QTest::addColumn<int>("gpus");
    QTest::addColumn<bool>("storedRunning");
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<bool>("cpuStarted");
    QTest::addColumn<QList<int>>("gpuStarted");

    QTest::newRow("no devices") << 0 << true << QList<int>{} << true << QList<int>{};
    QTest::newRow("running, no selection") << 2 << true << QList<int>{} << true << QList<int>{};
    QTest::newRow("running, selection") << 2 << true << QList<int>{1} << false << QList<int>{};
    QTest::newRow("first run") << 2 << false << QList<int>{} << true << QList<int>{0, 1};
    QTest::newRow("selection only") << 2 << false << QList<int>{1} << false << QList<int>{1};
}

void TestSmartMiningModel::applyStartCases()
{
    QFETCH(int, gpus);
    QFETCH(bool, storedRunning);
    QFETCH(QList<int>, selection);
    QFETCH(bool, cpuStarted);
    QFETCH(QList<int>, gpuStarted);

    start(gpus);
    Settings::instance().setValue(QStringLiteral("%1/etc/%2").arg(SettingsKey::MinersGroup, SettingsKey::Running),
                                  storedRunning);
    for (int device : selection)
        Settings::instance().setGpuState("etc", quint16(device), true);
    Settings::instance().remove(SettingsKey::SmartMiningEnabled);
    m_service->setProfitData({"etc", "mro"});

    QCOMPARE(m_bench->cpu("etc")->callCount("start"), cpuStarted ? 1 : 0);
    if (!gpuStarted.isEmpty())
        QTRY_VERIFY(!gpuStartDevices(*m_bench, "etc").empty());
    std::vector<unsigned long> expected(gpuStarted.begin(), gpuStarted.end());
    QCOMPARE(gpuStartDevices(*m_bench, "etc"), expected);
    // The setting is written only when something started.
    const bool written = Settings::instance().value(SettingsKey::SmartMiningEnabled).isValid();
    QCOMPARE(written, cpuStarted || !gpuStarted.isEmpty());
}

void TestSmartMiningModel::stopSwitchesOff()
{
    start(2);
    Settings::instance().setValue(QStringLiteral("%1/etc/%2").arg(SettingsKey::MinersGroup, SettingsKey::Running),
                                  true); // processor only
    m_service->setProfitData({"etc"});
    QVERIFY(m_bench->coin("etc")->isCpuRunning());
    m_bench->gpuRunning("etc", {0, 1});
    QVERIFY(m_bench->coin("etc")->isGpuRunning());

    // The processor stops while the graphics side runs: still on.
    QSignalSpy switched(&SmartMiningModel::instance(), &SmartMiningModel::smartMiningIsEnabledSignal);
    m_bench->coin("etc")->stopCpu();
    QVERIFY(enabledSetting());
    QCOMPARE(SmartMiningModel::instance().rowCount(), 1);

    m_bench->coin("etc")->stopGpu(false);
    QTRY_VERIFY(!enabledSetting());
    QCOMPARE(SmartMiningModel::instance().rowCount(), 0);
    QVERIFY(!switched.isEmpty());
    QCOMPARE(switched.last().at(0).toBool(), false);
}

void TestSmartMiningModel::watchdogAndSwitching()
{
    start(0);
    auto& model = SmartMiningModel::instance();
    m_service->setProfitData({"mro"});
    QVERIFY(m_bench->coin("mro")->isCpuRunning());

    QSignalSpy switched(&model, &SmartMiningModel::smartMiningIsEnabledSignal);
    model.setSmartMiningIsEnabled(true);
    QCOMPARE(switched.size(), 1);
    QCOMPARE(switched.last().at(0).toBool(), true);
    QVERIFY(model.isWatchdogActive());

    // The coin stops without its stop signal reaching the model: the watchdog notices.
    m_bench->cpuStopped("mro");
    QVERIFY(!m_bench->coin("mro")->isCpuRunning());
    QTRY_VERIFY(!enabledSetting());
    QVERIFY(!model.isWatchdogActive());

    // Switching on with an empty ranking and no coin chosen is refused.
    model.setSmartMiningIsEnabled(false);
    QCOMPARE(model.rowCount(), 0);
}

void TestSmartMiningModel::repeatedSignInConnectsOnce()
{
    start(0);
    m_service->setProfitData({"aeon"});
    m_service->signIn();
    m_service->signIn();
    QSignalSpy switched(&SmartMiningModel::instance(), &SmartMiningModel::smartMiningIsEnabledSignal);
    m_bench->coin("aeon")->stopCpu();
    QCOMPARE(switched.size(), 1);
    QVERIFY(!enabledSetting());
}

void TestSmartMiningModel::rankingChangeStopsThePreviousCoin()
{
    start(0);
    m_service->setProfitData({"mro"});
    const QSharedPointer<Coin> mro = m_bench->coin("mro");
    QVERIFY(mro->isCpuRunning());

    m_service->setProfitData({"zec", "mro"});
    QCOMPARE(SmartMiningModel::instance().currentCoin(), QString("zec"));
    QCOMPARE(idsOf(&SmartMiningModel::instance()), QStringList{"zec"});
    QVERIFY(!mro->isCpuRunning());
    QVERIFY(m_bench->coin("zec")->isCpuRunning());
    // Stopping the old coin never reaches smart mining; stopping the new one does.
    QVERIFY(enabledSetting());
    m_bench->coin("zec")->stopCpu();
    QVERIFY(!enabledSetting());
}

void TestSmartMiningModel::rankingPassesOverCoinsItCannotMine_data()
{
    QTest::addColumn<QStringList>("ranking");
    QTest::addColumn<QString>("mined"); // empty: nothing
    QTest::addColumn<QString>("logged"); // the line naming what was passed over; empty: none

    QTest::newRow("first not configured") << QStringList{"doge", "xmr", "mro"} << "xmr"
                                          << "Smart mining takes xmr, passed over doge (not a coin this client mines)";
    QTest::newRow("two not configured") << QStringList{"doge", "btc", "mro", "xmr"} << "mro"
                                        << "passed over doge (not a coin this client mines), btc (not a coin";
    QTest::newRow("first minable") << QStringList{"aeon", "doge"} << "aeon" << QString();
    QTest::newRow("none minable") << QStringList{"doge", "btc"} << QString()
                                  << "no coin of the ranking can be mined here; passed over doge";
}

void TestSmartMiningModel::rankingPassesOverCoinsItCannotMine()
{
    QFETCH(QStringList, ranking);
    QFETCH(QString, mined);
    QFETCH(QString, logged);
    start(0);
    LogCapture log;
    m_service->setProfitData(ranking);
    auto& model = SmartMiningModel::instance();
    for (const QString& id : CoinBench::serviceCoinIds()) {
        const auto coin = m_bench->coin(id);
        QVERIFY2(!coin || coin->isCpuRunning() == (id == mined), qPrintable(id));
    }
    if (!mined.isEmpty()) {
        QCOMPARE(model.currentCoin(), mined);
        QCOMPARE(idsOf(&model), QStringList{mined});
        QCOMPARE(m_bench->cpu(mined)->callCount("start"), 1);
    }
    if (logged.isEmpty()) {
        QCOMPARE(log.count(QStringLiteral("passed over")), 0);
        return;
    }
    QCOMPARE(log.count(logged), 1);
    // The same ranking again says nothing new.
    m_service->setProfitData(ranking);
    QCOMPARE(log.count(QStringLiteral("passed over")), 1);
}

void TestSmartMiningModel::defaultThreadsLeaveOneFree()
{
    Settings::instance().remove(SettingsKey::SmartMiningCpuSpeed);
    const int ideal = QThread::idealThreadCount();
    // One thread is left to the rest of the machine (on a machine of one thread, that one).
    QCOMPARE(int(SmartMiningModel::cpuSpeed()), ideal > 1 ? ideal - 1 : 1);
}

void TestSmartMiningModel::exitKeepsTheSetting()
{
    start(0);
    m_service->setProfitData({"mro"});
    SmartMiningModel::instance().setSmartMiningIsEnabled(true);
    QVERIFY(m_bench->coin("mro")->isCpuRunning());
    QVERIFY(SmartMiningModel::instance().isWatchdogActive());
    SmartMiningModel::instance().prepareExit();
    m_bench->coin("mro")->shutdown();
    m_bench->coin("mro")->stopCpu();
    // The watchdog's next round sees the exit and stops it; a round that switched smart mining
    // off would stop it too, and leave the setting off.
    QTRY_VERIFY_WITH_TIMEOUT(!SmartMiningModel::instance().isWatchdogActive(), OrvantaTest::waitLimit(10000));
    QVERIFY(enabledSetting());
    QVERIFY(!SmartMiningModel::instance().isWatchdogActive());
}

ORVANTA_GUI_TEST_MAIN(TestSmartMiningModel)
#include "TestSmartMiningModel.moc"
