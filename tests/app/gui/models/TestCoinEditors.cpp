// The coin table's editors, clicks and tool tips in a live view over the real proxy chain.

#include "GuiTest.h"
#include "LogCapture.h"
#include "ModelBench.h"

#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinDelegate.h"
#include "gui/models/CoinModel.h"
#include "gui/models/CustomMinersModel.h"
#include "gui/models/GpuListButton.h"
#include "gui/models/NativeMinersModel.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/SpeedItemModel.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

int columnOf(const QAbstractItemModel* model, int columnId)
{
    return columnIdsOf(model).indexOf(columnId);
}

void press(CoinDelegate& delegate, QAbstractItemModel* model, const QModelIndex& index)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    QVERIFY(!delegate.editorEvent(&event, model, option, index));
}

QString toolTipAt(CoinDelegate& delegate, QAbstractItemView* view, const QModelIndex& index, const QPoint& pos)
{
    // Hiding takes a moment: start from no tip at all, so an empty answer shows nothing.
    QToolTip::hideText();
    static_cast<void>(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, OrvantaTest::waitLimit(3000)));
    QHelpEvent event(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
    QStyleOptionViewItem option;
    option.rect = view->visualRect(index);
    delegate.helpEvent(&event, view, option, index);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestCoinEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void editorsByColumn();
    void oneDeviceHasNoButton();
    void smartPageHasNoMergedChooser();
    void enableRuleWhileProcessorMines();
    void choosingWrites();
    void mergedChooserRefresh();
    void clicks();
    void rateToolTips();
    void minimumAmountToolTip_data();
    void minimumAmountToolTip();
    void failedSidesShowTheirCause_data();
    void failedSidesShowTheirCause();

private:
    void open(int gpus = 2, QAbstractItemModel* model = nullptr);
    QModelIndex cell(const QString& id, int columnId) const;
    QWidget* editor(const QString& id, int columnId) const;

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
    std::unique_ptr<QTreeView> m_view;
    std::unique_ptr<CoinDelegate> m_delegate;
};

void TestCoinEditors::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    NativeMinersModel::instance();
    SmartMiningModel::instance();
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, false);
}

void TestCoinEditors::init()
{
    m_service->signIn();
}

void TestCoinEditors::cleanup()
{
    m_view.reset();
    m_delegate.reset();
    removeCoinsThroughModel();
    m_bench.reset();
    QCoreApplication::processEvents();
}

void TestCoinEditors::open(int gpus, QAbstractItemModel* model)
{
    m_bench = std::make_unique<CoinBench>(gpus);
    m_bench->load();
    m_view = std::make_unique<QTreeView>();
    m_delegate = std::make_unique<CoinDelegate>(m_view.get());
    m_view->setItemDelegate(m_delegate.get());
    m_view->setModel(model ? model : NativeMinersModel::instance());
    m_view->resize(1400, 500);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    for (int row = 0; row < m_view->model()->rowCount(); ++row)
        for (int column = 0; column < m_view->model()->columnCount(); ++column)
            m_view->openPersistentEditor(m_view->model()->index(row, column));
}

QModelIndex TestCoinEditors::cell(const QString& id, int columnId) const
{
    const QAbstractItemModel* model = m_view->model();
    return model->index(rowOf(model, id), columnOf(model, columnId));
}

QWidget* TestCoinEditors::editor(const QString& id, int columnId) const
{
    return m_view->indexWidget(cell(id, columnId));
}

void TestCoinEditors::editorsByColumn()
{
    open();
    m_bench->coin("mro")->setCpuCores(2);
    QCoreApplication::processEvents();

    for (int column = 0; column < CoinModel::ColumnCount; ++column) {
        QWidget* widget = editor("xmr", column);
        const bool expected = column == CoinModel::CpuCoresColumn || column == CoinModel::FarmSettingsColumn
            || column == CoinModel::MergedMiningColumn;
        QVERIFY2((widget != nullptr) == expected, qPrintable(QString("column %1").arg(column)));
    }

    auto* threads = qobject_cast<QComboBox*>(editor("mro", CoinModel::CpuCoresColumn));
    QVERIFY(threads);
    QCOMPARE(threads->property("dark_background").toInt(), 1);
    QCOMPARE(threads->count(), SpeedItemModel::shared()->threadCount());
    m_view->closePersistentEditor(cell("mro", CoinModel::CpuCoresColumn));
    m_view->openPersistentEditor(cell("mro", CoinModel::CpuCoresColumn));
    threads = qobject_cast<QComboBox*>(editor("mro", CoinModel::CpuCoresColumn));
    QCOMPARE(threads->currentData(Qt::UserRole).toInt(), m_bench->coin("mro")->cpuCores());

    // A thread count that is no entry leaves the chooser without a current entry.
    m_delegate->setEditorData(threads, cell("mro", CoinModel::CpuCoresColumn).sibling(0, 0));
    QStandardItemModel odd(1, 3);
    odd.setData(odd.index(0, 0), CoinModel::CpuCoresColumn, CoinModel::ColumnIdRole);
    odd.setData(odd.index(0, 0), 9999, CoinModel::CpuCoresRole);
    m_delegate->setEditorData(threads, odd.index(0, 0));
    QCOMPARE(threads->currentIndex(), -1);

    CustomMinersModel* customs = CustomMinersModel::instance();
    const QModelIndex customCores =
        customs->index(rowOf(customs, "CUST"), columnOf(customs, CoinModel::CpuCoresColumn));
    std::unique_ptr<QWidget> customEditor(
        m_delegate->createEditor(m_view->viewport(), QStyleOptionViewItem(), customCores));
    auto* custom = qobject_cast<QComboBox*>(customEditor.get());
    QVERIFY(custom);
    QCOMPARE(custom->property("dark_background_custom").toInt(), 1);
    QVERIFY(!custom->property("dark_background").isValid());

    auto* merged = qobject_cast<QComboBox*>(editor("xmr", CoinModel::MergedMiningColumn));
    QVERIFY(merged);
    QCOMPARE(merged->objectName(), QStringLiteral("merged_combo"));
    QCOMPARE(merged->count(), cell("xmr", 0).data(CoinModel::MergedTickersRole).toStringList().size());

    auto* button = qobject_cast<GpuListButton*>(editor("xmr", CoinModel::FarmSettingsColumn));
    QVERIFY(button);
    QCOMPARE(button->findChild<QLabel*>("lbCounts")->text(), QStringLiteral("0 of 2"));
}

void TestCoinEditors::oneDeviceHasNoButton()
{
    open(1);
    QVERIFY(!editor("xmr", CoinModel::FarmSettingsColumn));
    QVERIFY(editor("xmr", CoinModel::CpuCoresColumn));
}

void TestCoinEditors::smartPageHasNoMergedChooser()
{
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, true);
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
    m_service->setProfitData({"xmr"});
    auto& smart = SmartMiningModel::instance();
    QCOMPARE(smart.rowCount(), 1);
    QTreeView view;
    CoinDelegate delegate(&view);
    view.setModel(&smart);
    const QModelIndex merged = smart.index(0, columnOf(&smart, CoinModel::MergedMiningColumn));
    QVERIFY(!delegate.createEditor(view.viewport(), QStyleOptionViewItem(), merged));
    const QModelIndex cores = smart.index(0, columnOf(&smart, CoinModel::CpuCoresColumn));
    std::unique_ptr<QWidget> chooser(delegate.createEditor(view.viewport(), QStyleOptionViewItem(), cores));
    QVERIFY(qobject_cast<QComboBox*>(chooser.get()));
    smart.setSmartMiningIsEnabled(false);
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, false);
}

void TestCoinEditors::enableRuleWhileProcessorMines()
{
    open();
    const QList<int> columns{CoinModel::CpuCoresColumn, CoinModel::FarmSettingsColumn, CoinModel::MergedMiningColumn};
    for (int column : columns)
        QVERIFY(editor("xmr", column)->isEnabled());
    m_bench->cpuRunning("xmr");
    for (int column : columns)
        QTRY_VERIFY(!editor("xmr", column)->isEnabled());
    // Another row's change leaves these alone.
    QVERIFY(editor("mro", CoinModel::CpuCoresColumn)->isEnabled());
    m_bench->cpuStopped("xmr");
    for (int column : columns)
        QTRY_VERIFY(editor("xmr", column)->isEnabled());
}

void TestCoinEditors::choosingWrites()
{
    open();
    auto* threads = qobject_cast<QComboBox*>(editor("mro", CoinModel::CpuCoresColumn));
    const int last = threads->count() - 1;
    threads->setCurrentIndex(last);
    emit threads->activated(last);
    QCOMPARE(int(m_bench->coin("mro")->cpuCores()), threads->itemData(last, Qt::UserRole).toInt());

    auto* merged = qobject_cast<QComboBox*>(editor("xmr", CoinModel::MergedMiningColumn));
    merged->setCurrentIndex(1);
    emit merged->activated(1);
    QCOMPARE(m_bench->coin("xmr")->poolIndex(), quint8(1));

    // Committing the merged chooser writes its position too.
    merged->setCurrentIndex(2);
    m_delegate->setModelData(merged, m_view->model(), cell("xmr", CoinModel::MergedMiningColumn));
    QCOMPARE(m_bench->coin("xmr")->poolIndex(), quint8(2));
}

void TestCoinEditors::mergedChooserRefresh()
{
    open();
    auto* merged = qobject_cast<QComboBox*>(editor("xmr", CoinModel::MergedMiningColumn));
    QCOMPARE(merged->currentIndex(), 0);
    m_bench->coin("xmr")->setPoolIndex(2);
    const int position = rowOf(CoinModel::instance(), "xmr");
    // Another coin's update changes nothing; the chooser's own takes the coin's pool.
    emit CoinManager::instance()->poolListUpdatedSignal(position == 0 ? 1 : 0);
    QVERIFY(merged->currentIndex() != 2 || merged->count() < 3);
    emit CoinManager::instance()->poolListUpdatedSignal(position);
    QCOMPARE(merged->currentIndex(), 2);
    QCOMPARE(merged->count(), cell("xmr", 0).data(CoinModel::MergedTickersRole).toStringList().size());
}

void TestCoinEditors::clicks()
{
    open();
    QAbstractItemModel* model = m_view->model();

    // Processor: a press starts, the next one stops.
    press(*m_delegate, model, cell("mro", CoinModel::CpuMiningColumn));
    QTRY_VERIFY(m_bench->cpu("mro")->callCount("start") == 1);
    m_bench->cpuRunning("mro");
    press(*m_delegate, model, cell("mro", CoinModel::CpuMiningColumn));
    QTRY_VERIFY(m_bench->cpu("mro")->callCount("stop") >= 1);

    // Every device busy in another coin: the press on the idle graphics cell does nothing.
    m_bench->gpuRunning("etc", {0, 1});
    m_bench->tickAll();
    QVERIFY(cell("xmr", CoinModel::GpuMiningColumn).data(CoinModel::AllGpusBusyRole).toBool());
    const int starts = m_bench->gpu("xmr") ? m_bench->gpu("xmr")->callCount("start") : 0;
    press(*m_delegate, model, cell("xmr", CoinModel::GpuMiningColumn));
    QCoreApplication::processEvents();
    QCOMPARE(m_bench->gpu("xmr") ? m_bench->gpu("xmr")->callCount("start") : 0, starts);

    // The visibility of an active coin stays; an idle one's toggles.
    m_bench->cpuRunning("aeon");
    const bool shown = cell("aeon", 0).data(CoinModel::VisibleRole).toBool();
    press(*m_delegate, model, cell("aeon", CoinModel::VisibilityColumn));
    QCOMPARE(cell("aeon", 0).data(CoinModel::VisibleRole).toBool(), shown);
    const bool zecShown = cell("zec", 0).data(CoinModel::VisibleRole).toBool();
    // Only a left press acts.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QVERIFY(!m_delegate->editorEvent(&right, model, QStyleOptionViewItem(), cell("zec", CoinModel::VisibilityColumn)));
    QCOMPARE(cell("zec", 0).data(CoinModel::VisibleRole).toBool(), zecShown);
    press(*m_delegate, model, cell("zec", CoinModel::VisibilityColumn));
    QCOMPARE(cell("zec", 0).data(CoinModel::VisibleRole).toBool(), !zecShown);
}

void TestCoinEditors::rateToolTips()
{
    open();
    m_bench->cpuRunning("mro", 2000.f);
    const QModelIndex mining = cell("mro", CoinModel::CpuMiningColumn);
    m_view->viewport()->repaint();
    const QRect average = m_delegate->rowRect(mining.row(), CoinDelegate::CpuAverageRect);
    const QRect instant = m_delegate->rowRect(mining.row(), CoinDelegate::CpuRateRect);
    QVERIFY(!average.isEmpty() && !instant.isEmpty());
    QCOMPARE(toolTipAt(*m_delegate, m_view.get(), mining, average.center()),
             mining.data(CoinModel::AverageCaptionRole).toString());
    QCOMPARE(toolTipAt(*m_delegate, m_view.get(), mining, instant.center()),
             mining.data(CoinModel::HashrateCaptionRole).toString());
    QCOMPARE(toolTipAt(*m_delegate, m_view.get(), mining, QPoint(m_view->visualRect(mining).left() + 2, instant.top())),
             QString());

    // "minimal": no instant rectangle, so nothing where the instant rate was.
    Settings::instance().setValue(SettingsKey::Minimal, true);
    m_view->viewport()->repaint();
    QVERIFY(m_delegate->rowRect(mining.row(), CoinDelegate::CpuRateRect).isEmpty());
    const QPoint above(instant.center().x(), instant.top() + 1);
    QVERIFY(!m_delegate->rowRect(mining.row(), CoinDelegate::CpuAverageRect).contains(above));
    QCOMPARE(toolTipAt(*m_delegate, m_view.get(), mining, above), QString());
    Settings::instance().setValue(SettingsKey::Minimal, false);

    // Elsewhere in a row nothing shows.
    QCOMPARE(toolTipAt(*m_delegate, m_view.get(), cell("mro", CoinModel::SharesColumn),
                       m_view->visualRect(cell("mro", CoinModel::SharesColumn)).center()),
             QString());
}

void TestCoinEditors::failedSidesShowTheirCause_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<QString>("reason"); // empty: a lost connection, "Network error" and no tip
    QTest::addColumn<QString>("shown"); // in the cell: the client's words first where the reason says nothing to do

    const QString refused = QStringLiteral("Resource temporarily unavailable");
    const QString refusedShown =
        QStringLiteral("No more threads: the system's thread limit is reached or its memory short; close other "
                       "programs or choose fewer threads. (Resource temporarily unavailable)");
    const QString memory = QStringLiteral("Worker failed: Not enough memory for the Ethash context of epoch 0");
    const QString memoryShown =
        QStringLiteral("Worker failed: Not enough free memory for mining: close other programs or choose fewer "
                       "threads. (Not enough memory for the Ethash context of epoch 0)");
    const QString cuda = QStringLiteral("Worker failed: CUDA error 700 on device 0");
    QTest::newRow("clicked start refused") << "clicked" << false << refused << refusedShown;
    QTest::newRow("start from the settings refused") << "settings" << false << refused << refusedShown;
    QTest::newRow("clicked graphics start refused") << "clicked" << true << "No device memory for the DAG"
                                                    << "No device memory for the DAG";
    // The engine's client returns from a start its miner refused, "stopped" with the reason.
    QTest::newRow("workers refused at the start") << "miner" << false << refused << refusedShown;
    QTest::newRow("graphics device refused at the start") << "miner" << true << "No OpenCL device with index 3"
                                                          << "No OpenCL device with index 3";
    QTest::newRow("graphics device not one the kernels support")
        << "miner" << true << "Error while initializing OpenCL (API Error)"
        << "The RandomX programs could not be set up on this graphics device: they run on AMD GCN devices only. "
           "(Error while initializing OpenCL (API Error))";
    QTest::newRow("graphics device refused by the OpenCL set-up")
        << "miner" << true << "Error while initializing OpenCL"
        << "The mining programs could not be set up on this graphics device through OpenCL: the device may not be one "
           "they support, or its OpenCL driver is missing. (Error while initializing OpenCL)";
    QTest::newRow("worker out of memory") << "worker" << false << memory << memoryShown;
    QTest::newRow("graphics device failed") << "worker" << true << cuda << cuda;
    // Mining stopped for a required update: the failure goes with it.
    QTest::newRow("graphics device failed, stopped for an update") << "worker, update" << true << cuda << cuda;
    // A failure that passed: once the side hashes again the row is green, with no reason.
    QTest::newRow("worker failed once, then hashes") << "worker, hashes" << false << memory << memoryShown;
    QTest::newRow("graphics device failed once, then hashes") << "worker, hashes" << true << cuda << cuda;
    QTest::newRow("lost connection") << "lost" << false << QString() << QString();
    // The pool's reason after the client's own words; the side is tried again meanwhile.
    const QString login =
        QStringLiteral("The pool refused the login, trying again; check the login of this coin. The pool says: %1");
    QTest::newRow("pool refused the login") << "login" << false << login.arg("Invalid address used for login")
                                            << login.arg("Invalid address used for login");
    // Why the connection could not be made, while it is tried again: a lookup the system's thread
    // limit left without a thread names that limit.
    const QString noThread =
        QStringLiteral("resolve: no thread for the lookup, the system's thread limit is reached or its memory short: "
                       "Resource temporarily unavailable");
    QTest::newRow("no thread for the lookup")
        << "connection" << false << noThread
        << QStringLiteral("No more threads: the system's thread limit is reached or its memory short; close other "
                          "programs or choose fewer threads. (%1)")
               .arg(noThread);
    QTest::newRow("graphics pool unreachable")
        << "connection" << true << "Cannot connect to pool.example:3333: Connection refused"
        << "Cannot connect to pool.example:3333: Connection refused";
    QTest::newRow("pool refused the graphics login")
        << "login" << true << login.arg("Unauthorized worker") << login.arg("Unauthorized worker");
}

void TestCoinEditors::failedSidesShowTheirCause()
{
    QFETCH(QString, cause);
    QFETCH(bool, gpu);
    QFETCH(QString, reason);
    QFETCH(QString, shown);
    open();
    const QString id = gpu ? QStringLiteral("zec") : QStringLiteral("mro");
    const QSharedPointer<Coin> coin = m_bench->coin(id);
    FakePoolClient* client = gpu ? m_bench->gpu(id) : m_bench->cpu(id);
    const QString workerError = reason.mid(QStringLiteral("Worker failed: ").size());
    LogCapture log;
    if (cause == "clicked" || cause == "settings" || cause == "miner") {
        if (cause == "miner")
            client->setMinerStartError(reason.toStdString());
        else
            client->setStartError(reason.toStdString());
        if (cause == "settings")
            Settings::instance().setMinerValue(id, SettingsKey::Running, false, true);
        if (gpu)
            coin->startGpu({0});
        else if (cause == "settings")
            coin->restoreState();
        else
            coin->startCpu();
        // The graphics start's refusal comes back from its task, taken by a status tick.
        QTRY_COMPARE((m_bench->tick(id), gpu ? coin->gpuStartFailure() : coin->cpuStartFailure()), shown);
        // And the log says it too, once, in the same words.
        QCOMPARE(log.count(QStringLiteral("%1: pool client refused to start: %2").arg(gpu ? "GPU" : "CPU", shown)), 1);
    } else if (cause.startsWith("worker")) {
        if (gpu) {
            m_bench->gpuRunning(id, {0});
            client->setWorkersHashrate(0);
        } else {
            m_bench->cpuRunning(id);
        }
        // Still restarting once started again: no "Network error" for it. Left so by the start
        // itself, whichever of the test's ticks and the coin's own polls sees it first.
        client->setStartedState("connecting");
        client->failWorker(workerError.toStdString());
        m_bench->tick(id); // restarts the side, as after any ended connection
        QTRY_COMPARE(client->callCount("start"), 2);
        client->setStartedState("running");
        m_bench->tick(id);
        QVERIFY(gpu ? coin->isGpuStarting() : coin->isCpuStarting());
    } else if (cause == "login") {
        if (gpu)
            m_bench->gpuRunning(id, {0});
        else
            m_bench->cpuRunning(id);
        client->refuseLogin(reason.section(QStringLiteral("The pool says: "), 1).toStdString());
        m_bench->tick(id); // tried again at once
        QTRY_COMPARE(client->callCount("start"), 2);
        client->setState("running");
        m_bench->tick(id);
    } else if (cause == "connection") {
        if (gpu)
            m_bench->gpuRunning(id, {0});
        else
            m_bench->cpuRunning(id);
        client->failConnection(reason.toStdString());
        m_bench->tick(id); // tried again at once, and failing again
        QTRY_COMPARE(client->callCount("start"), 2);
        QTRY_COMPARE(client->state(), std::string("running")); // the graphics start ends on its task
        client->failConnection(reason.toStdString());
        m_bench->tick(id);
    } else {
        m_bench->cpuReconnecting(id);
    }

    const QModelIndex mining = cell(id, gpu ? CoinModel::GpuMiningColumn : CoinModel::CpuMiningColumn);
    // The other side of the row stays idle.
    QVERIFY(!cell(id, gpu ? CoinModel::CpuMiningColumn : CoinModel::GpuMiningColumn)
                 .data(gpu ? CoinModel::CpuStartingRole : CoinModel::GpuStartingRole)
                 .toBool());
    m_view->viewport()->repaint();
    const QString tip = toolTipAt(*m_delegate, m_view.get(), mining, m_view->visualRect(mining).center());
    if (reason.isEmpty()) {
        QVERIFY(mining.data(CoinModel::CpuStartingRole).toBool());
        QVERIFY(coin->cpuState() != MinerState::Error);
        QCOMPARE(tip, QString());
        return;
    }
    QVERIFY2(!mining.data(gpu ? CoinModel::GpuStartingRole : CoinModel::CpuStartingRole).toBool(),
             "shown as a network error");
    QCOMPARE(int(gpu ? coin->gpuState() : coin->cpuState()), int(MinerState::Error));
    QCOMPARE(mining.data(CoinModel::LastErrorTextRole).toString(), shown);
    QCOMPARE(mining.data(Qt::ToolTipRole).toString(), shown);
    QTextDocument tipText;
    tipText.setHtml(tip);
    QCOMPARE(tipText.toPlainText(), shown);
    // The whole reason is readable: on one line of the tip, or wrapped within its width.
    QLabel* label = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            label = qobject_cast<QLabel*>(top);
    }
    QVERIFY(label);
    QVERIFY2(label->wordWrap() || label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width(),
             "the tip cuts the reason");
    // A look at the row: ORVANTA_SAVE_PNG names a folder for the pictures.
    if (!qEnvironmentVariableIsEmpty("ORVANTA_SAVE_PNG")) {
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        m_view->grab().save(QStringLiteral("%1/%2.png").arg(qEnvironmentVariable("ORVANTA_SAVE_PNG"), name));
        label->grab().save(QStringLiteral("%1/%2-tip.png").arg(qEnvironmentVariable("ORVANTA_SAVE_PNG"), name));
    }

    // The cell shows the control a click performs: the stop on a side the user has on (tried
    // again by the coin, or at the next sign-in), the start again on one that is off. Retrying
    // is said only where the coin starts the side again by itself.
    const bool on = gpu ? coin->isGpuSwitchedOn() : coin->isCpuSwitchedOn();
    QCOMPARE(on, gpu || (cause != "clicked" && cause != "miner"));
    QCOMPARE(mining.data(CoinModel::ClickStopsRole).toBool(), on);
    QCOMPARE(mining.data(CoinModel::RetryingRole).toBool(),
             cause.startsWith("worker") || cause == "login" || cause == "connection");
    const QRect shownCell = m_view->visualRect(mining);
    const QColor control = m_view->viewport()->grab().toImage().pixelColor(shownCell.topLeft() + QPoint(23, 37));
    const QColor expected(on ? "#3dacf1" : "#bcbec0"); // the pause, or the grey start
    QVERIFY2(qAbs(control.red() - expected.red()) + qAbs(control.green() - expected.green())
                     + qAbs(control.blue() - expected.blue())
                 < 60,
             qPrintable(control.name()));

    // Held until the user acts on it: a click stops a side that is on and the reason goes; one
    // that is off is started again, once.
    if (cause.endsWith("hashes")) {
        if (gpu)
            m_bench->gpuRunning(id, {0});
        else
            m_bench->cpuRunning(id);
        QCOMPARE(int(gpu ? coin->gpuState() : coin->cpuState()), int(MinerState::Running));
        QCOMPARE(mining.data(Qt::ToolTipRole).toString().contains(shown), false);
        return;
    }
    const int starts = client->callCount("start");
    const int stops = client->callCount("stop");
    if (cause.endsWith("update"))
        coin->shutdown();
    else
        press(*m_delegate, m_view->model(), mining);
    m_bench->tick(id);
    if (!on) {
        QTRY_COMPARE((m_bench->tick(id), client->callCount("start")), starts + 1);
        QCOMPARE(client->callCount("stop"), stops);
        return;
    }
    QCOMPARE(client->callCount("start"), starts);
    QCOMPARE(mining.data(Qt::ToolTipRole).toString(), QString());
    QCOMPARE(int(gpu ? coin->gpuState() : coin->cpuState()), int(MinerState::Idle));
}

void TestCoinEditors::minimumAmountToolTip_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("ticker");
    QTest::addColumn<QString>("text");
    QTest::newRow("half") << 0.5 << 8 << "xmr"
                          << "The minimum amount for confirmation is 0.5 xmr.";
    QTest::newRow("whole") << 5.0 << 8 << "XMR"
                           << "The minimum amount for confirmation is 5.0 XMR.";
    QTest::newRow("no decimals") << 5.0 << 0 << "XMR"
                                 << "The minimum amount for confirmation is 5 XMR.";
    QTest::newRow("grouped") << 12500.25 << 4 << "ZEC"
                             << "The minimum amount for confirmation is 12,500.25 ZEC.";
    QTest::newRow("markup shown as typed") << 1.0 << 2 << "<b>X</b>"
                                           << "The minimum amount for confirmation is 1.0 <b>X</b>.";
}

void TestCoinEditors::minimumAmountToolTip()
{
    QFETCH(double, minimum);
    QFETCH(int, precision);
    QFETCH(QString, ticker);
    QFETCH(QString, text);
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    model.setData(index, CoinModel::UnconfirmedBalanceColumn, CoinModel::ColumnIdRole);
    model.setData(index, minimum, CoinModel::MinBalanceTransferRole);
    model.setData(index, precision, CoinModel::PrecisionRole);
    model.setData(index, ticker, CoinModel::TickerRole);
    QTreeView view;
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    CoinDelegate delegate(&view);
    const QString shown = toolTipAt(delegate, &view, index, view.visualRect(index).center());
    if (Qt::mightBeRichText(text)) {
        // Rich text would swallow the markup: what the user reads is the text itself.
        QTextDocument document;
        document.setHtml(shown);
        QCOMPARE(document.toPlainText(), text);
    } else {
        QCOMPARE(shown, text);
    }
}

ORVANTA_GUI_TEST_MAIN(TestCoinEditors)
#include "TestCoinEditors.moc"
