// The proxy chain of the coin table: which rows and columns each page shows, and its headers.

#include "ModelBench.h"

#include "GuiTest.h"

#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CustomMinersModel.h"
#include "gui/models/GpuFilteredMinerModel.h"
#include "gui/models/NativeMinersModel.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/VisibleRowsFilterModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QAbstractItemModelTester>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

class TestCoinProxies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void columnsPerPage_data();
    void columnsPerPage();
    void setShowGpuRefiltersWithTheSameValue();
    void rowFilters();
    void pageHeaderLook();

private:
    std::unique_ptr<CoinBench> m_bench;
    std::unique_ptr<ServiceDriver> m_service;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

void TestCoinProxies::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    for (QAbstractItemModel* model : std::initializer_list<QAbstractItemModel*>{
             VisibleRowsFilterModel::instance(), GpuFilteredMinerModel::instance(), NativeMinersModel::instance(),
             CustomMinersModel::instance(), WalletCurrencyModel::instance()}) {
        m_testers.push_back(
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
}

void TestCoinProxies::init()
{
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
}

void TestCoinProxies::cleanup()
{
    removeCoinsThroughModel();
    m_bench.reset();
    GpuFilteredMinerModel::instance()->setShowGpu(true);
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, true);
}

void TestCoinProxies::columnsPerPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("showGpu");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("widths");

    QTest::newRow("miner, gpu") << "native" << true << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}
                                << QList<int>{202, 132, 69, 132, 69, 127, 85, 180, 66, 70, 45};
    QTest::newRow("miner, no gpu") << "native" << false << QList<int>{0, 1, 2, 5, 6, 7, 8, 9, 11}
                                   << QList<int>{202, 333, 69, 127, 85, 180, 66, 70, 45};
    QTest::newRow("other pools, gpu") << "custom" << true << QList<int>{0, 1, 2, 3, 4, 5, 6, 10, 11}
                                      << QList<int>{203, 132, 69, 132, 69, 277, 205, 45, 45};
    QTest::newRow("other pools, no gpu") << "custom" << false << QList<int>{0, 1, 2, 5, 6, 10, 11}
                                         << QList<int>{203, 333, 69, 277, 205, 45, 45};
    QTest::newRow("wallet") << "wallet" << true << QList<int>{0} << QList<int>{};
    QTest::newRow("wallet, no gpu") << "wallet" << false << QList<int>{0} << QList<int>{};
}

void TestCoinProxies::columnsPerPage()
{
    QFETCH(QString, page);
    QFETCH(bool, showGpu);
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, widths);

    GpuFilteredMinerModel::instance()->setShowGpu(showGpu);
    QAbstractItemModel* model = page == "native" ? static_cast<QAbstractItemModel*>(NativeMinersModel::instance())
        : page == "custom"                       ? static_cast<QAbstractItemModel*>(CustomMinersModel::instance())
                                                 : static_cast<QAbstractItemModel*>(WalletCurrencyModel::instance());
    QCOMPARE(columnIdsOf(model), ids);
    for (int section = 0; section < widths.size(); ++section) {
        QCOMPARE(model->headerData(section, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(widths[section], 50));
    }
}

void TestCoinProxies::setShowGpuRefiltersWithTheSameValue()
{
    auto* gpuFiltered = GpuFilteredMinerModel::instance();
    QVERIFY(columnIdsOf(gpuFiltered).contains(CoinModel::GpuMiningColumn));
    // The setting changes behind the proxy's back; storing the same value again re-filters.
    Settings::instance().setValue(SettingsKey::ShowGpu, false);
    QVERIFY(columnIdsOf(gpuFiltered).contains(CoinModel::GpuMiningColumn));
    gpuFiltered->setShowGpu(false);
    QVERIFY(!columnIdsOf(gpuFiltered).contains(CoinModel::GpuMiningColumn));
    QVERIFY(!columnIdsOf(NativeMinersModel::instance()).contains(CoinModel::FarmSettingsColumn));
}

void TestCoinProxies::rowFilters()
{
    QCOMPARE(idsOf(NativeMinersModel::instance()), CoinBench::serviceCoinIds());
    QCOMPARE(idsOf(WalletCurrencyModel::instance()), CoinBench::serviceCoinIds());
    QCOMPARE(idsOf(CustomMinersModel::instance()), (QStringList{"CUST", "OTHR"}));

    // Hiding a row takes effect at once; the smart-mining coin stays while smart mining is on.
    auto* model = CoinModel::instance();
    model->setData(model->index(rowOf(model, "zec"), CoinModel::VisibilityColumn), false);
    QCOMPARE(rowOf(NativeMinersModel::instance(), "zec"), -1);
    model->setData(model->index(rowOf(model, "etc"), CoinModel::VisibilityColumn), false);

    m_service->setProfitData({"etc"});
    SmartMiningModel::instance();
    m_bench->coin("etc")->setVisible(false);
    m_bench->cpuRunning("etc"); // its next change re-filters the row
    QVERIFY(rowOf(NativeMinersModel::instance(), "etc") >= 0);
    QVERIFY(rowOf(WalletCurrencyModel::instance(), "etc") >= 0);

    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, false);
    m_bench->cpuStopped("etc");
    QCOMPARE(rowOf(NativeMinersModel::instance(), "etc"), -1);
    QCOMPARE(rowOf(NativeMinersModel::instance(), "zec"), -1);
}

void TestCoinProxies::pageHeaderLook()
{
    auto* native = NativeMinersModel::instance();
    auto* custom = CustomMinersModel::instance();
    QCOMPARE(describeBrush(native->headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>()),
             QString("#464f64>#293c46@1"));
    QCOMPARE(describeBrush(custom->headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>()),
             QString("#ffffff>#e6e7e8@1"));
    QCOMPARE(describeBrush(native->headerData(5, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>()),
             QString("solid #ffffffff"));
    QCOMPARE(native->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QColor>().name(), QString("#ffffff"));
    QCOMPARE(native->headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>().name(), QString("#808284"));
    QCOMPARE(custom->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QColor>().name(), QString("#808284"));
    QCOMPARE(native->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().pixelSize(), 10);
    // Titles still come from the coin model.
    QCOMPARE(native->headerData(2, Qt::Horizontal).toString(), QString("CPU\nCORES"));
}

ORVANTA_GUI_TEST_MAIN(TestCoinProxies)
#include "TestCoinProxies.moc"
