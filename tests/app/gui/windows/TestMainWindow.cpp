// The main window over fixture coins: window states, pages, menus, badge and the quit sequence.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"

#include "AddMinerFrame.h"
#include "AlsoMiningFrame.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "SmartMiningFrame.h"
#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/CustomMinersModel.h"
#include "gui/models/ItemButton.h"
#include "gui/models/NativeMinersModel.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QDialog>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

QList<QWidget*> visibleTopLevels()
{
    QList<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && (qobject_cast<QMainWindow*>(widget) || qobject_cast<QDialog*>(widget)))
            shown << widget;
    }
    return shown;
}

QStringList visibleNames()
{
    QStringList names;
    for (QWidget* widget : visibleTopLevels())
        names << widget->objectName();
    names.sort();
    return names;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void storedSessionOpensTheWindow();
    void signOutAndInAgain();
    void criticalUpdateLeavesOnlyTheDialog();
    void pages();
    void menusFollowRows();
    void invoiceBadge();
    void quitSequenceRunsOnce(); // last: the window ignores quit requests afterwards

private:
    std::unique_ptr<MainWindow> makeWindow(bool storedSession);

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestMainWindow::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_bench = std::make_unique<CoinBench>();
    m_bench->load(); // the cached configuration the window loads at construction
}

void TestMainWindow::cleanup()
{
    QCoreApplication::processEvents();
}

std::unique_ptr<MainWindow> TestMainWindow::makeWindow(bool storedSession)
{
    m_service->setStoredSession(storedSession);
    auto window = std::make_unique<MainWindow>();
    if (storedSession)
        m_service->signIn();
    QTest::qWait(50); // the state machine enters its first state from the event loop
    return window;
}

void TestMainWindow::storedSessionOpensTheWindow()
{
    auto window = makeWindow(true);
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    Ui_MainWindow* ui = window->form();
    QVERIFY(ui->m_smart_pb->isChecked());
    QCOMPARE(ui->m_miners_view->model(), static_cast<QAbstractItemModel*>(&SmartMiningModel::instance()));
    QVERIFY(ui->m_wallet_pb->isVisible());
    QVERIFY(!ui->statusBar->isVisible());
    QCOMPARE(window->width(), 1177);
    QVERIFY(window->windowTitle().startsWith("Orvanta Brisa Miner v.1.7"));
    // The profile link carries no session token.
    QVERIFY(!ui->m_profile_label->text().contains("test-session-token"));
    QVERIFY(!MainWindow::profileUrl().toString().contains("token"));
    saveSnapshot(window.get(), "smart-page");
}

void TestMainWindow::signOutAndInAgain()
{
    auto window = makeWindow(true);
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    window->form()->m_miner_pb->click();
    m_service->signOut();
    QTRY_COMPARE(visibleNames(), QStringList{"LoginDlg"});
    QVERIFY(window->form()->m_smart_pb->isChecked());
    // An e-mail-only sign-in: no wallet, compact page buttons.
    m_service->setStoredSession(false);
    m_service->signIn();
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    QVERIFY(!window->form()->m_wallet_pb->isVisible());
    QVERIFY(!window->form()->m_mini_pb->isVisible());
}

void TestMainWindow::criticalUpdateLeavesOnlyTheDialog()
{
    auto window = makeWindow(false);
    QTRY_COMPARE(visibleNames(), QStringList{"LoginDlg"});
    emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl("https://www.orvanta.test/new"));
    QTRY_COMPARE(visibleNames(), QStringList{"UpdateDialog"});
    m_service->signIn();
    QTest::qWait(20);
    QCOMPARE(visibleNames(), QStringList{"UpdateDialog"});
}

void TestMainWindow::pages()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    struct Page
    {
        ItemButton* button;
        QAbstractItemModel* model;
        bool smart, wallet, add;
    };
    const QList<Page> pages{
        {ui->m_miner_pb, NativeMinersModel::instance(), false, false, false},
        {ui->m_wallet_pb, WalletCurrencyModel::instance(), false, true, false},
        {ui->m_other_pools_pb, CustomMinersModel::instance(), false, false, true},
        {ui->m_smart_pb, &SmartMiningModel::instance(), true, false, false},
    };
    for (const Page& page : pages) {
        page.button->click();
        QCOMPARE(ui->m_miners_view->model(), page.model);
        QCOMPARE(ui->m_smart_frame->isVisibleTo(window.get()), page.smart);
        QCOMPARE(ui->m_also_mining_frame->isVisibleTo(window.get()), page.smart);
        QCOMPARE(ui->m_add_miner_frame->isVisibleTo(window.get()), page.add);
        QCOMPARE(window->width(), 1177);
        QCOMPARE(window->height(), window->actualHeight());
    }
    ui->m_miner_pb->click();
    // A coin with merged pools has an editor in its merged-mining cell; a coin with one pool has none.
    QAbstractItemModel* model = ui->m_miners_view->model();
    int mergedColumn = -1;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal, CoinModel::ColumnIdRole).toInt() == CoinModel::MergedMiningColumn)
            mergedColumn = column;
    }
    QVERIFY(mergedColumn >= 0);
    QCOMPARE(model->rowCount(), CoinBench::serviceCoinIds().size());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, mergedColumn);
        const QString id = index.data(CoinModel::CoinIdRole).toString();
        QCOMPARE(ui->m_miners_view->isPersistentEditorOpen(index), id == QLatin1String("xmr"));
    }
    saveSnapshot(window.get(), "miner-page");
}

void TestMainWindow::menusFollowRows()
{
    auto window = makeWindow(true);
    Ui_MainWindow* ui = window->form();
    QStringList entries;
    for (QAction* action : ui->menuView->actions()) {
        if (!action->data().toString().isEmpty())
            entries << action->data().toString();
    }
    QCOMPARE(entries.size(), CoinModel::instance()->rowCount());
    m_bench->cpuRunning("mro");
    for (QAction* action : ui->menuView->actions()) {
        if (action->data() == "mro")
            QVERIFY(!action->isEnabled());
    }
    m_bench->cpuStopped("mro");
    for (QAction* action : ui->menuView->actions()) {
        if (action->data() == "mro")
            QVERIFY(action->isEnabled());
    }

    // A middle row goes: its entries leave, and the last coin's entry still toggles that coin.
    CoinModel* model = CoinModel::instance();
    int middle = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(CoinModel::CoinIdRole) == "aeon")
            middle = row;
    }
    QVERIFY(middle > 0);
    model->coinRemoved(middle);
    QStringList left;
    for (QAction* action : ui->menuView->actions())
        left << action->data().toString();
    QVERIFY(!left.contains("aeon"));
    const bool visible = m_bench->coin("xhv")->isVisible();
    for (QAction* action : ui->menuView->actions()) {
        if (action->data() == "xhv")
            action->trigger();
    }
    QCOMPARE(m_bench->coin("xhv")->isVisible(), !visible);
}

void TestMainWindow::invoiceBadge()
{
    auto window = makeWindow(true);
    Ui_MainWindow* ui = window->form();
    QVERIFY(!ui->m_new_ivoices_lb->isVisibleTo(window.get()));
    m_service->deliverInvoice(QJsonObject{{"token", "inv-1"},
                                          {"currency", "xmr"},
                                          {"amount", "1.5"},
                                          {"status", 1},
                                          {"created", "2026-12-14T10:00:00Z"},
                                          {"comment", "test"}});
    QTRY_VERIFY(ui->m_new_ivoices_lb->isVisibleTo(window.get()));
    QCOMPARE(ui->m_new_ivoices_lb->text(), QString("+1"));
}

void TestMainWindow::quitSequenceRunsOnce()
{
    auto window = makeWindow(true);
    m_bench->cpuRunning("mro");
    QCOMPARE(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool(), true);
    QSignalSpy stopped(m_bench->coin("mro").data(), &Coin::cpuStoppedSignal);
    QEvent quit(QEvent::Quit);
    QVERIFY(!QCoreApplication::sendEvent(qApp, &quit) || !quit.isAccepted());
    QCOMPARE(stopped.size(), 1);
    // Shutting down for exit keeps the stored flag, so the next sign-in mines again.
    QCOMPARE(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool(), true);
    QEvent again(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &again);
    QCOMPARE(stopped.size(), 1);
}

ORVANTA_GUI_TEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
