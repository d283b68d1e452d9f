// The coin table model over the fixture coins: rows that follow the coin manager, the roles the
// pages draw from, and edits that command the coins.

#include "ModelBench.h"

#include "GuiTest.h"

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/CustomMinersModel.h"
#include "gui/models/NativeMinersModel.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

QModelIndex cell(const QString& id, int column)
{
    auto* model = CoinModel::instance();
    return model->index(rowOf(model, id), column);
}

QString colorAt(const QString& id, int column, int role)
{
    return cell(id, column).data(role).value<QColor>().name();
}

} // namespace

class TestCoinModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyModel();
    void rowsFollowCoinManager();
    void brushesByState_data();
    void brushesByState();
    void textColours_data();
    void textColours();
    void toolTips();
    void valueRoles();
    void headerAndFlags();
    void edits();
    void staleEditsAndUnknownRowsAreIgnored();
    void coinLeftOutKeepsTheUsersChoice();
    void changesOfManyCoinsMerge();

private:
    std::unique_ptr<CoinBench> m_bench;
    std::unique_ptr<ServiceDriver> m_service;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

void TestCoinModel::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    // Every model of the chain watched from the start, so each row change passes all of them.
    for (QAbstractItemModel* model : std::initializer_list<QAbstractItemModel*>{
             CoinModel::instance(), NativeMinersModel::instance(), CustomMinersModel::instance(),
             WalletCurrencyModel::instance(), &SmartMiningModel::instance()}) {
        m_testers.push_back(
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
}

void TestCoinModel::init()
{
    m_bench = std::make_unique<CoinBench>();
}

void TestCoinModel::cleanup()
{
    removeCoinsThroughModel();
    m_bench.reset();
    Settings::instance().setValue(SettingsKey::Minimal, false);
}

void TestCoinModel::emptyModel()
{
    auto* model = CoinModel::instance();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 12);
    QVERIFY(!model->index(0, 0).isValid());
    QVERIFY(!model->index(-1, 0).isValid());
}

void TestCoinModel::rowsFollowCoinManager()
{
    auto* model = CoinModel::instance();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    m_bench->load();
    QCOMPARE(idsOf(model), (QStringList{"mro", "xmr", "aeon", "zec", "etc", "xhv", "CUST", "OTHR"}));
    // The new rows, custom miners included, come in one insertion.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 7);
    QVERIFY(!model->index(0, 0, model->index(0, 0)).isValid());
    QCOMPARE(model->rowCount(model->index(0, 0)), 0);
    QVERIFY(!model->index(model->rowCount(), 0).isValid());

    // A second configuration without "zec": its row goes, the others stay.
    QJsonObject config = QJsonDocument::fromJson(CoinBench::poolsConfig()).object();
    config.remove(QStringLiteral("zec"));
    CoinManager::instance()->applyPoolConfig(config.toVariantMap(), true);
    QCOMPARE(idsOf(model), (QStringList{"mro", "xmr", "aeon", "etc", "xhv", "CUST", "OTHR"}));

    // A custom miner added and removed through the delete column.
    CoinManager::instance()->addCustomMiner({{SettingsKey::Ticker, "NEW"},
                                             {SettingsKey::Name, "New coin"},
                                             {SettingsKey::PoolAddress, "new.pool.test"},
                                             {SettingsKey::PoolPort, 1234},
                                             {SettingsKey::Login, "w"}});
    QCOMPARE(model->rowCount(), 8);
    QVERIFY(rowOf(model, "NEW") >= 0);
    const int row = rowOf(model, "CUST");
    QVERIFY(model->setData(model->index(row, CoinModel::DeleteColumn), QVariant()));
    QCOMPARE(rowOf(model, "CUST"), -1);
    QVERIFY(!CoinManager::instance()->coinById("CUST"));
    QCOMPARE(rowOf(CustomMinersModel::instance(), "CUST"), -1);
}

void TestCoinModel::brushesByState_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("expected"); // column ids 1, 2, 3, 4, then 5

    const QString scale = QString::number(1.0 / qApp->devicePixelRatio());
    auto g = [&](const char* a, const char* b) { return QStringLiteral("%1>%2@%3").arg(a, b, scale); };
    const QString normalWide = g("#4c5669", "#3a4955"), normalNarrow = g("#3a4955", "#31444d");
    const QString green = g("#9dd733", "#7dbb2c"), greenNarrow = g("#7dbb2c", "#6eaf29");
    const QString red = g("#f46767", "#eb424b"), redNarrow = g("#eb424b", "#ea3d3d");
    const QString white = "solid #ffffffff", busy = "solid #fff4f9ec";

    QTest::newRow("idle") << "mro"
                          << "idle" << QStringList{normalWide, normalNarrow, normalWide, normalNarrow, white};
    QTest::newRow("cpu running") << "mro"
                                 << "cpu" << QStringList{green, greenNarrow, normalWide, normalNarrow, busy};
    QTest::newRow("cpu warming up") << "mro"
                                    << "warming"
                                    << QStringList{normalWide, normalNarrow, normalWide, normalNarrow, busy};
    QTest::newRow("cpu reconnecting") << "mro"
                                      << "reconnecting" << QStringList{red, redNarrow, normalWide, normalNarrow, busy};
    QTest::newRow("gpu running") << "mro"
                                 << "gpu" << QStringList{normalWide, normalNarrow, green, greenNarrow, busy};
    QTest::newRow("gpu error") << "mro"
                               << "gpuError" << QStringList{normalWide, normalNarrow, red, redNarrow, white};
    QTest::newRow("gpu calibrating") << "mro"
                                     << "calibrating"
                                     << QStringList{normalWide, normalNarrow, normalWide, normalNarrow, busy};
    // Mined only through another coin's merged pool: its own sides idle, the row busy.
    QTest::newRow("merge-mined") << "aeon"
                                 << "merged" << QStringList{normalWide, normalNarrow, normalWide, normalNarrow, busy};
    QTest::newRow("custom idle") << "CUST"
                                 << "idle"
                                 << QStringList{g("#ffffff", "#fbfbfb"), g("#fbfbfb", "#e6e7e8"),
                                                g("#ffffff", "#fbfbfb"), g("#fbfbfb", "#e6e7e8"), white};
    QTest::newRow("custom running") << "CUST"
                                    << "cpu"
                                    << QStringList{green, greenNarrow, g("#ffffff", "#fbfbfb"), g("#fbfbfb", "#e6e7e8"),
                                                   busy};
}

void TestCoinModel::brushesByState()
{
    QFETCH(QString, coin);
    QFETCH(QString, state);
    QFETCH(QStringList, expected);

    m_bench->load();
    if (state == "cpu")
        m_bench->cpuRunning(coin);
    else if (state == "warming")
        m_bench->cpuWarmingUp(coin, 40);
    else if (state == "reconnecting")
        m_bench->cpuReconnecting(coin);
    else if (state == "gpu")
        m_bench->gpuRunning(coin, {0});
    else if (state == "gpuError")
        m_bench->gpuError(coin, 0);
    else if (state == "calibrating")
        m_bench->gpuCalibrating(coin, 0, 30);
    if (state == "merged") {
        // The merged pool chosen in the chooser of the coin that mines for it, then that coin mines.
        const int aeonPool = m_bench->coin("xmr")->poolIndexOf(coin);
        QVERIFY(aeonPool > 0);
        QVERIFY(CoinModel::instance()->setData(cell("xmr", CoinModel::MergedMiningColumn), aeonPool));
        m_bench->cpuRunning("xmr");
        QVERIFY(m_bench->coin(coin)->isMergedActive());
        QVERIFY(!m_bench->coin(coin)->isCpuRunning());
    }

    QStringList actual;
    for (int column : {1, 2, 3, 4, 5})
        actual << describeBrush(cell(coin, column).data(CoinModel::CellBrushRole).value<QBrush>());
    QCOMPARE(actual, expected);

    // Currency column: its own gradient, and the selected look of the dark rows.
    const bool custom = coin == "CUST";
    const QString scale = QString::number(1.0 / qApp->devicePixelRatio());
    QCOMPARE(describeBrush(cell(coin, 0).data(CoinModel::CellBrushRole).value<QBrush>()),
             QStringLiteral("%1@%2").arg(custom ? "#ffffff>#e6e7e8" : "#464f64>#293c46", scale));
    QCOMPARE(describeBrush(cell(coin, 0).data(CoinModel::SelectedCellBrushRole).value<QBrush>()), "solid #ff1a2938");
    QCOMPARE(cell(coin, 5).data(CoinModel::HoverCellBrushRole), cell(coin, 5).data(CoinModel::CellBrushRole));
}

void TestCoinModel::textColours_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("text"); // columns 0 .. 11
    QTest::addColumn<QStringList>("hover"); // columns 1, 3, 10

    QTest::newRow("service idle") << "mro" << false
                                  << QStringList{"#ffffff", "#808284", "#ffffff", "#808284", "#ffffff", "#000000",
                                                 "#000000", "#000000", "#000000", "#000000", "#898989", "#000000"}
                                  << QStringList{"#ffffff", "#ffffff", "#000000"};
    QTest::newRow("service running") << "mro" << true
                                     << QStringList{"#ffffff", "#ffffff", "#ffffff", "#808284", "#ffffff", "#000000",
                                                    "#000000", "#000000", "#000000", "#000000", "#898989", "#000000"}
                                     << QStringList{"#ffffff", "#ffffff", "#000000"};
    QTest::newRow("custom idle") << "CUST" << false
                                 << QStringList{"#000000", "#898989", "#000000", "#898989", "#000000", "#000000",
                                                "#000000", "#000000", "#000000", "#000000", "#898989", "#000000"}
                                 << QStringList{"#000000", "#000000", "#000000"};
}

void TestCoinModel::textColours()
{
    QFETCH(QString, coin);
    QFETCH(bool, running);
    QFETCH(QStringList, text);
    QFETCH(QStringList, hover);

    m_bench->load();
    if (running)
        m_bench->cpuRunning(coin);
    QStringList actual;
    for (int column = 0; column < 12; ++column)
        actual << colorAt(coin, column, CoinModel::TextColorRole);
    QCOMPARE(actual, text);
    QStringList actualHover;
    for (int column : {1, 3, 10})
        actualHover << colorAt(coin, column, CoinModel::HoverTextColorRole);
    QCOMPARE(actualHover, hover);
    QCOMPARE(colorAt(coin, 1, CoinModel::SelectedTextColorRole), colorAt(coin, 1, CoinModel::TextColorRole));
}

void TestCoinModel::toolTips()
{
    m_bench->load();
    QCOMPARE(cell("mro", 1).data(Qt::ToolTipRole).toString(), QString());
    QCOMPARE(cell("mro", 0).data(Qt::ToolTipRole).toString(), QString("Miners online"));
    m_service->setSessionState(2);
    QCOMPARE(cell("mro", 0).data(Qt::ToolTipRole).toString(), QString("Please log in again"));
    m_service->setSessionState(1);

    m_bench->cpuRunning("mro");
    QCOMPARE(cell("mro", 1).data(Qt::ToolTipRole).toString(), QString("Instant hashrate\n10 seconds average"));
    Settings::instance().setValue(SettingsKey::Minimal, true);
    QCOMPARE(cell("mro", 1).data(Qt::ToolTipRole).toString(), QString("10 seconds average"));
    m_bench->cpuWarmingUp("mro", 40);
    QCOMPARE(cell("mro", 1).data(Qt::ToolTipRole).toString(), QString("DAG\ngenerating in progress"));

    m_bench->gpuRunning("zec", {0});
    QCOMPARE(cell("zec", 3).data(Qt::ToolTipRole).toString(), QString("1 minute average"));
    Settings::instance().setValue(SettingsKey::Minimal, false);
    QCOMPARE(cell("zec", 3).data(Qt::ToolTipRole).toString(), QString("Instant hashrate\n1 minute average"));
    m_bench->gpuCalibrating("zec", 0, 10);
    QCOMPARE(cell("zec", 3).data(Qt::ToolTipRole).toString(), QString("Calibrating"));
}

void TestCoinModel::valueRoles()
{
    m_bench->load();
    const QModelIndex xmr = cell("xmr", 0);
    QCOMPARE(xmr.data(CoinModel::MergedTickersRole).toStringList(), (QStringList{"None", "AEON", "XHV"}));
    QCOMPARE(cell("mro", 0).data(CoinModel::MergedTickersRole).toStringList(), QStringList{"None"});
    QCOMPARE(xmr.data(CoinModel::CoinIdRole).toString(), QString("xmr"));
    QCOMPARE(xmr.data(CoinModel::PrecisionRole).toInt(), 12);
    QCOMPARE(cell("xhv", 0).data(CoinModel::PartnerWalletOnlyRole).toBool(), true);
    QCOMPARE(cell("CUST", 0).data(CoinModel::CustomMinerRole).toBool(), true);
    QCOMPARE(xmr.data(CoinModel::RowRole).toInt(), xmr.row());
    QCOMPARE(cell("mro", 6).data(CoinModel::ColumnIdRole).toInt(), 6);
    QCOMPARE(cell("mro", 10).data().toString(), QString("Delete"));

    // No share yet: all bits set, -1 read back as signed.
    const QVariant age = cell("mro", 5).data(CoinModel::LastShareAgeRole);
    QCOMPARE(age.toULongLong(), ~quint64(0));
    QCOMPARE(qint64(age.toULongLong()), qint64(-1));
    QCOMPARE(cell("mro", 1).data(CoinModel::CpuProgressRole).toInt(), -1);
    m_bench->cpuWarmingUp("mro", 40);
    QCOMPARE(cell("mro", 1).data(CoinModel::CpuProgressRole).toInt(), 40);
    QCOMPARE(cell("mro", 1).data(CoinModel::CpuPreparingStateRole).toInt(), 2);

    // Error texts: the engine's text, else the code's, else a plain "Error".
    QCOMPARE(cell("zec", 3).data(CoinModel::LastErrorTextRole).toString(), QString("Error"));
    m_bench->coin("zec")->setLastError(QString());
    m_bench->coin("zec")->setLastErrorCode(Error(24));
    QCOMPARE(cell("zec", 3).data(CoinModel::LastErrorTextRole).toString(), QString("Low memory"));
    m_bench->setError("zec", 24, "out of device memory");
    QCOMPARE(cell("zec", 3).data(CoinModel::LastErrorTextRole).toString(), QString("out of device memory"));

    // Active: heads the ranking, or mines.
    QVERIFY(!cell("etc", 0).data(CoinModel::ActiveRole).toBool());
    m_service->setProfitData({"etc"});
    QVERIFY(cell("etc", 0).data(CoinModel::ActiveRole).toBool());
    m_bench->cpuRunning("aeon");
    QVERIFY(cell("aeon", 0).data(CoinModel::ActiveRole).toBool());
    QCOMPARE(cell("aeon", 0).data(CoinModel::GpuCountRole).toInt(), 2);
    QVERIFY(cell("aeon", 0).data(CoinModel::CpuAvailableRole).toBool());
}

void TestCoinModel::headerAndFlags()
{
    auto* model = CoinModel::instance();
    const QList<int> widths{0, 132, 69, 132, 69, 127, 85, 180, 66, 70, 45, 45, 0};
    for (int section = 0; section < widths.size(); ++section) {
        QCOMPARE(model->headerData(section, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(widths[section], 50));
        QCOMPARE(model->headerData(section, Qt::Horizontal, CoinModel::ColumnIdRole).toInt(), section);
    }
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("CPU\nCORES"));
    QVERIFY(!model->headerData(10, Qt::Horizontal).isValid());
    QVERIFY(!model->headerData(11, Qt::Horizontal).isValid());
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
    QCOMPARE(model->headerData(4, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignLeft | Qt::AlignVCenter));
    QCOMPARE(model->headerData(3, Qt::Horizontal, Qt::ForegroundRole).value<QColor>().name(), QString("#ffffff"));
    QCOMPARE(model->headerData(5, Qt::Horizontal, Qt::ForegroundRole).value<QColor>().name(), QString("#808284"));

    CoinBench noGpus(0);
    m_bench.reset();
    noGpus.load();
    const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    QCOMPARE(cell("mro", 0).flags(), base);
    QCOMPARE(cell("mro", 1).flags(), base | Qt::ItemIsEditable);
    QCOMPARE(cell("mro", 3).flags(), base); // no supported device
    QCOMPARE(cell("mro", 11).flags(), base | Qt::ItemIsEditable);
    QCOMPARE(model->flags(QModelIndex()), Qt::NoItemFlags);
    removeCoinsThroughModel();
}

void TestCoinModel::edits()
{
    auto* model = CoinModel::instance();
    m_bench->load();
    const QSharedPointer<Coin> mro = m_bench->coin("mro");

    // Processor cell: start when idle, stop otherwise.
    QVERIFY(model->setData(cell("mro", CoinModel::CpuMiningColumn), QVariant()));
    QCOMPARE(m_bench->cpu("mro")->callCount("start"), 1);
    m_bench->cpuRunning("mro");
    QVERIFY(model->setData(cell("mro", CoinModel::CpuMiningColumn), QVariant()));
    QVERIFY(!mro->isCpuRunning());

    QVERIFY(model->setData(cell("mro", CoinModel::CpuCoresColumn), 3));
    QCOMPARE(mro->cpuCores(), quint16(3));
    QCOMPARE(Settings::instance().minerValue("mro", SettingsKey::Speed, false).toInt(), 3);

    // Graphics cell: starts the free supported devices; error or running: stop and forget them.
    QVERIFY(model->setData(cell("mro", CoinModel::GpuMiningColumn), QVariant()));
    QCOMPARE(Settings::instance().enabledGpus("mro"), (QList<quint16>{0, 1}));
    m_bench->gpuError("mro", 0);
    QVERIFY(model->setData(cell("mro", CoinModel::GpuMiningColumn), QVariant()));
    QVERIFY(Settings::instance().enabledGpus("mro").isEmpty());
    // A start still readying its devices on the engine's task takes the stop behind it.
    QTRY_VERIFY(m_bench->gpu("mro")->callCount("stop") >= 1);

    QVERIFY(model->setData(cell("xmr", CoinModel::MergedMiningColumn), 2));
    QCOMPARE(m_bench->coin("xmr")->poolIndex(), quint8(2));
    QVERIFY(model->setData(cell("xmr", CoinModel::MergedMiningColumn), "none"));
    QCOMPARE(m_bench->coin("xmr")->poolIndex(), quint8(0));

    // Visibility: a null value toggles, a bool sets.
    const bool visible = mro->isVisible();
    QVERIFY(model->setData(cell("mro", CoinModel::VisibilityColumn), QVariant()));
    QCOMPARE(mro->isVisible(), !visible);
    QVERIFY(model->setData(cell("mro", CoinModel::VisibilityColumn), true));
    QVERIFY(mro->isVisible());

    // Columns without an edit change nothing, still answer true and announce the cell.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QVERIFY(model->setData(cell("mro", CoinModel::SharesColumn), 5));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), cell("mro", CoinModel::SharesColumn));
}

void TestCoinModel::staleEditsAndUnknownRowsAreIgnored()
{
    auto* model = CoinModel::instance();
    m_bench->load();
    const int rows = model->rowCount();
    QSignalSpy removing(model, &QAbstractItemModel::rowsAboutToBeRemoved);
    model->coinRemoved(-1);
    model->coinRemoved(rows);
    QCOMPARE(removing.size(), 0);
    QCOMPARE(model->rowCount(), rows);

    // An index kept across the removal of its coin commands nothing.
    const QPersistentModelIndex kept = cell("zec", CoinModel::CpuMiningColumn);
    const QModelIndex stale = model->index(kept.row(), CoinModel::CpuMiningColumn);
    const QSharedPointer<Coin> zec = m_bench->coin("zec");
    m_bench->cpuRunning("zec");
    model->coinRemoved(stale.row());
    QVERIFY(!zec->isCpuRunning()); // a removed coin that mines is stopped
    QVERIFY(model->setData(stale, QVariant()));
    QVERIFY(!zec->isCpuRunning());
    QCOMPARE(model->rowCount(), rows - 1);
}

// A configuration that leaves a coin out for a while stops it; it mines again when it returns.
// Only the user's own stop stores "not running".
void TestCoinModel::coinLeftOutKeepsTheUsersChoice()
{
    m_bench->load();
    ServerApi::instance()->setSignedIn(true);
    const QString zec = QStringLiteral("zec");
    auto running = [&] { return Settings::instance().minerValue(zec, SettingsKey::Running, false).toBool(); };
    m_bench->cpuRunning(zec);
    QVERIFY(running());
    const QSharedPointer<Coin> left = m_bench->coin(zec);

    QJsonObject config = QJsonDocument::fromJson(CoinBench::poolsConfig()).object();
    CoinManager::instance()->applyPoolConfig(QVariantMap(), true);
    QCOMPARE(CoinModel::instance()->rowCount(), 2); // the miners of other pools stay
    QVERIFY(!left->isCpuRunning());
    QVERIFY(running());

    CoinManager::instance()->applyPoolConfig(config.toVariantMap(), true);
    const QSharedPointer<Coin> back = m_bench->coin(zec);
    QVERIFY(back);
    QVERIFY(m_bench->cpu(zec));
    QCOMPARE(m_bench->cpu(zec)->callCount("start"), 1);
    QCOMPARE(m_bench->cpu(QStringLiteral("xmr"))->callCount("start"), 0);

    back->stopCpu();
    QVERIFY(!running());
    ServerApi::instance()->setSignedIn(false);
}

// A change of many coins at once (a status tick, a statistics event) reaches the views when it
// ends, merged into runs of rows; a change of one coin alone, at once.
void TestCoinModel::changesOfManyCoinsMerge()
{
    auto* model = CoinModel::instance();
    m_bench->load();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const auto spans = [&changed] {
        QStringList texts;
        for (const QList<QVariant>& arguments : qAsConst(changed)) {
            const QModelIndex first = arguments.at(0).toModelIndex();
            const QModelIndex last = arguments.at(1).toModelIndex();
            texts << QStringLiteral("rows %1-%2 columns %3-%4")
                         .arg(first.row())
                         .arg(last.row())
                         .arg(first.column())
                         .arg(last.column());
        }
        texts.sort();
        return texts;
    };
    {
        const CoinManager::ChangeBatch batch;
        {
            const CoinManager::ChangeBatch inner;
            m_bench->setBalance("mro", 5);
            m_bench->setBalance("xmr", 6);
        }
        m_bench->setBalance("zec", 7);
        m_bench->setBalance("mro", 8);
        QCOMPARE(changed.size(), 0);
    }
    // mro and xmr are rows 0 and 1, zec row 3; a balance shows in columns 0 and 7.
    QCOMPARE(
        spans(),
        (QStringList{"rows 0-1 columns 0-0", "rows 0-1 columns 7-7", "rows 3-3 columns 0-0", "rows 3-3 columns 7-7"}));
    changed.clear();
    m_bench->setBalance("aeon", 9);
    QCOMPARE(spans(), (QStringList{"rows 2-2 columns 0-0", "rows 2-2 columns 7-7"}));
}

ORVANTA_GUI_TEST_MAIN(TestCoinModel)
#include "TestCoinModel.moc"
