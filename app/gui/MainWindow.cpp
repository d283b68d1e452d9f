#include "MainWindow.h"

#include "AboutDialog.h"
#include "AddMinerFrame.h"
#include "AlsoMiningFrame.h"
#include "CoinTableView.h"
#include "ExternalLinks.h"
#include "LoginDlg.h"
#include "MainWindowForm.h"
#include "MinerHeaderView.h"
#include "PageSizing.h"
#include "ProxyDialog.h"
#include "PushMessageController.h"
#include "PushMessageWidget.h"
#include "SmartMiningFrame.h"
#include "StatusLine.h"
#include "ToolTip.h"
#include "UpdateDialog.h"
#include "WalletFrameFactory.h"

#include "api/ServerApi.h"
#include "api/Tracker.h"
#include "core/AppInfo.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/CrashMarker.h"
#include "core/Logger.h"
#include "core/PartStatus.h"
#include "core/PrivateFiles.h"
#include "core/QuitWait.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinDelegate.h"
#include "gui/models/CoinModel.h"
#include "gui/models/CustomMinersModel.h"
#include "gui/models/GpuFilteredMinerModel.h"
#include "gui/models/ItemButton.h"
#include "gui/models/NativeMinersModel.h"
#include "gui/models/SendLedger.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/TransactionModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLayout>
#include <QMap>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSharedPointer>
#include <QState>
#include <QStateMachine>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <functional>
#include <utility>

namespace Orvanta {

namespace {

// The service's support page, built in: "web-server" may point at another site.
const QString SupportPage = QStringLiteral("https://www.orvanta.invalid/support");

QUrl webServer()
{
    return QUrl(Settings::instance().value(SettingsKey::WebServer, SettingsDefault::WebServer).toString());
}

QString entryText(const QModelIndex& index)
{
    if (index.data(CoinModel::CustomMinerRole).toBool())
        return index.data(CoinModel::NameRole).toString();
    return index.data(CoinModel::TickerRole).toString().toUpper();
}

// Folders whose file system keeps no modes are named once, beside the window: their files are
// written as the mount gives them, readable by other users where it lets them.
void tellFoldersNotKeptPrivate(QWidget* window)
{
    const QStringList folders = takeFoldersNotKeptPrivate();
    if (folders.isEmpty())
        return;
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvanta"),
                        QCoreApplication::translate("MainWindow", "Orvanta cannot keep its files private in %1.")
                            .arg(folders.join(QStringLiteral(", "))),
                        QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("foldersNotPrivateBox"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QCoreApplication::translate(
        "MainWindow",
        "Its file system keeps no file permissions (FAT or exFAT, for example): other users of this "
        "computer may be able to read the settings and records kept there. Orvanta saves them there all "
        "the same."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Tells when a widget's layout is to be done again: its contents ask for other sizes.
class LayoutWatch : public QObject
{
public:
    LayoutWatch(QWidget* watched, std::function<void()> changed)
        : QObject(watched)
        , m_changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

class MainWindowPrivate
{
public:
    std::unique_ptr<LoginDlg> loginDialog;
    std::unique_ptr<UpdateDialog> updateDialog;
    QMap<QString, QAbstractState*> states;
    std::unique_ptr<QStateMachine> machine;
    QTimer pauseTimer;
    // The rows of the table that wait for their editors, by their first cell, from waitingNext
    // on; each turn of the event loop takes the next slice of them.
    QVector<QPersistentModelIndex> waitingRows;
    int waitingNext = 0;
    QSharedPointer<CoinDelegate> delegate;
    QPushButton* showAllButton = nullptr;
    QAction* viewSeparator = nullptr;
    // Each coin's View and Logs entries by coin id: one lookup per change, however many coins.
    QHash<QString, QAction*> viewEntries;
    QHash<QString, QAction*> logEntries;
    // The coin id that heads the profit ranking, as the View entries last saw it.
    QString rankedFirst;
    std::unique_ptr<PushMessageController> push;
    // The quit sequence runs once for the window, however many requests arrive.
    bool quitting = false;
    // This window holds every coin's start for a required update.
    bool holdingStarts = false;
    // The page buttons' compact choice, which the page's narrowing adds to.
    bool minimalChosen = false;
    Ui_MainWindow ui;
    // Go before the form they show on.
    std::unique_ptr<StatusLine> status;
    std::unique_ptr<PageSizing> sizing;
};

MainWindow::MainWindow()
    : QMainWindow(nullptr,
                  Qt::Window | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
    , d(std::make_unique<MainWindowPrivate>())
{
    d->loginDialog = std::make_unique<LoginDlg>();
    d->updateDialog = std::make_unique<UpdateDialog>();
    d->machine = std::make_unique<QStateMachine>();
    qApp->installEventFilter(this);

    Ui_MainWindow& ui = d->ui;
    ui.setupUi(this);
    d->sizing = std::make_unique<PageSizing>(this, ui);
    connect(d->sizing.get(), &PageSizing::arrangementChangedSignal, this, [this] { miniToggled(d->minimalChosen); });
    connect(d->sizing.get(), &PageSizing::headerHiddenChangedSignal, this, &MainWindow::updateShowAllButton);
    ui.m_other_pools_pb->hide();
    ui.m_updates_icon_lb->hide();

    d->showAllButton = new QPushButton(tr("Show all"), ui.m_miners_view);
    d->showAllButton->setObjectName(QStringLiteral("m_showAllButton"));
    d->delegate = QSharedPointer<CoinDelegate>(new CoinDelegate(ui.m_miners_view));

    connect(ui.m_mini_tray_act, &QAction::toggled, this, &MainWindow::minimizeToTray);
    connect(ui.m_close_tray_act, &QAction::toggled, this, &MainWindow::closeToTray);
    connect(ui.m_on_top_act, &QAction::toggled, this, &MainWindow::alwaysOnTop);
    connect(ui.m_gpu_mining_act, &QAction::toggled, this, &MainWindow::showGpu);
    connect(ui.m_other_pools_action, &QAction::triggered, this, &MainWindow::showOtherPools);
    connect(ui.m_autostart_act, &QAction::triggered, this, &MainWindow::startOnLoginChecked);
    connect(ui.m_proxy_act, &QAction::triggered, this, &MainWindow::showProxySettings);
    connect(ui.m_faq_act, &QAction::triggered, this, &MainWindow::showFAQ);
    connect(ui.m_about_act, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui.m_support_button, &QPushButton::clicked, this, &MainWindow::on_m_support_button_clicked);
    connect(ui.buttonGroup, QOverload<QAbstractButton*, bool>::of(&QButtonGroup::buttonToggled), this,
            &MainWindow::switchFrame);

    Settings& settings = Settings::instance();
    ui.m_mini_tray_act->setChecked(
        settings.value(SettingsKey::MinimizeToTray, SettingsDefault::MinimizeToTray).toBool());
    ui.m_close_tray_act->setChecked(settings.value(SettingsKey::CloseToTray, SettingsDefault::CloseToTray).toBool());
    ui.m_on_top_act->setChecked(settings.value(SettingsKey::OnTop, SettingsDefault::OnTop).toBool());
    ui.m_gpu_mining_act->setChecked(settings.value(SettingsKey::ShowGpu, SettingsDefault::ShowGpu).toBool());
    ui.m_other_pools_action->setChecked(
        settings.value(SettingsKey::ShowOtherPools, SettingsDefault::ShowOtherPools).toBool());
    d->viewSeparator = ui.menuView->insertSeparator(ui.m_other_pools_action);
    ui.m_miners_view->viewport()->setAttribute(Qt::WA_Hover, true);
    ui.m_autostart_act->setChecked(Settings::isAutostartEnabled());
    d->status = std::make_unique<StatusLine>(ui.statusBar, ui.m_retryDrivers_pb);
    connect(d->status.get(), &StatusLine::changedSignal, this, &MainWindow::setActualSize);
    d->status->showSaveState();
    // A part that does not work is said above the page, never left to read as zero figures.
    const auto showParts = [this] {
        const QStringList texts = PartStatus::instance().texts();
        QLabel* line = d->ui.m_partsProblem_lb;
        line->setText(texts.join(QLatin1Char('\n')));
        // The height its wrapped lines take at the page's width, fixed: a wrapping label left to
        // the layout makes the page ask for its contents' preferred heights.
        line->setFixedHeight(texts.isEmpty() ? 0 : qMax(0, line->heightForWidth(actualWidth())));
        // Nor may the page take its height from its parts' wishes instead of the window's: the
        // label asks for none (its text sets it again).
        QSizePolicy policy = line->sizePolicy();
        policy.setHeightForWidth(false);
        line->setSizePolicy(policy);
        line->setVisible(!texts.isEmpty());
        setActualSize();
    };
    connect(&PartStatus::instance(), &PartStatus::changedSignal, this, showParts);
    showParts();

    ui.buttonGroup->setExclusive(true);
    ui.m_smart_pb->setChecked(true);

    ui.m_miners_view->setHeader(new MinerHeaderView(ui.m_miners_view));
    ui.m_miners_view->setModel(&SmartMiningModel::instance());
    ui.m_miners_view->setItemDelegate(d->delegate.data());
    ui.m_miners_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui.m_miners_view->header()->setStretchLastSection(false);
    connect(ui.m_miners_view->header(), &QHeaderView::sectionResized, this, &MainWindow::setActualSize);

    ui.m_mini_pb->setChecked(settings.value(SettingsKey::Minimal, SettingsDefault::Minimal).toBool());
    connect(ui.m_mini_pb, &QPushButton::toggled, this, &MainWindow::miniToggled);
    // The stored choice reaches the page buttons now, not only at the next sign-in.
    miniToggled(ui.m_mini_pb->isChecked());

    connect(CoinModel::instance(), &QAbstractItemModel::rowsInserted, this, &MainWindow::rowsInserted);
    connect(CoinModel::instance(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &MainWindow::rowsRemoved);
    connect(CoinModel::instance(), &QAbstractItemModel::dataChanged, this, &MainWindow::coinDataChanged);
    connect(CoinModel::instance(), &QAbstractItemModel::dataChanged, this, &MainWindow::farmCellsChanged);
    // Rows that exist already get their entries as well.
    if (CoinModel::instance()->rowCount() > 0)
        rowsInserted(QModelIndex(), 0, CoinModel::instance()->rowCount() - 1);

    setWindowTitle(QStringLiteral("Orvanta Brisa Miner v.%1").arg(appVersion()));
    setAttribute(Qt::WA_AlwaysShowToolTips);

    settings.setValue(SettingsKey::MinimizeToTray, false);
    settings.setValue(SettingsKey::CloseToTray, false);
    // No tray exists: the marks show what is stored, off, not what a first start read before.
    ui.m_mini_tray_act->setChecked(false);
    ui.m_close_tray_act->setChecked(false);
    ui.m_mini_tray_act->setEnabled(false);
    ui.m_close_tray_act->setEnabled(false);
    ui.menuOptions->removeAction(ui.m_on_top_act);

    auto* api = ServerApi::instance();
    connect(d->showAllButton, &QPushButton::clicked, this, &MainWindow::showAll);
    connect(CoinManager::instance(), &CoinManager::serverErrorSignal, d->loginDialog.get(), &LoginDlg::error);
    connect(CoinManager::instance(), &CoinManager::commonErrorSignal, this, &MainWindow::commonError);
    // A configuration answered again brings the coins' minimums and fees: the wallet's coin takes
    // them, its form keeps what the user typed.
    connect(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal, this, &MainWindow::showWalletCoin);
    connect(api, &ServerApi::updatesAvailableSignal, this, &MainWindow::updatesAvailable);
    connect(api, &ServerApi::loggedInSignal, this, &MainWindow::loggedIn);
    connect(api, &ServerApi::loggedOutSignal, this, &MainWindow::loggedOut);
    connect(api, &ServerApi::stateChangedSignal, this, &MainWindow::serverApiStateChanged);
    connect(api, &ServerApi::profitDataUpdatedSignal, this, &MainWindow::rankingChanged);
    connect(ui.m_profile_act, &QAction::triggered, this, &MainWindow::profile);
    connect(ui.m_logout_act, &QAction::triggered, this, &MainWindow::logout);

    auto* mainLog = new QAction(QStringLiteral("Orvanta"), this);
    mainLog->setData(QStringLiteral("orvanta"));
    ui.menuLogs->addAction(mainLog);
    ui.menuLogs->addSeparator();
    connect(mainLog, &QAction::triggered, this, &MainWindow::showLog);

    initStateMachine();
    d->machine->start();
    setActualSize();

    const QRect headerRect = ui.m_miners_view->header()->geometry();
    d->showAllButton->move(headerRect.topLeft() + QPoint(140, 17));
    d->showAllButton->setFixedWidth(40);
    d->showAllButton->raise();
    d->showAllButton->setCursor(Qt::PointingHandCursor);
    d->showAllButton->setFocusPolicy(Qt::NoFocus);

    ui.m_updates_icon_lb->installEventFilter(this);
    ui.m_other_pools_pb->setVisible(
        settings.value(SettingsKey::ShowOtherPools, SettingsDefault::ShowOtherPools).toBool());
    ui.m_new_ivoices_lb->hide();
    connect(TransactionModel::instance(), &TransactionModel::newInvoiceCountChanged, this,
            &MainWindow::updateInvoiceBadge);
    d->pauseTimer.setInterval(3000);
    connect(&d->pauseTimer, &QTimer::timeout, this, &MainWindow::pauseTimeout);

    CoinManager::instance()->loadPoolConfig();
    ui.m_other_pools_pb->hide();
    ui.m_other_pools_action->setVisible(false);
    createPushMessageController();
    // A panel that needs more room (the withdraw form) or less sizes the window again.
    new LayoutWatch(ui.centralwidget, [this] { setActualSize(); });
}

MainWindow::~MainWindow()
{
    if (d->holdingStarts)
        Coin::setStartsHeld(false);
    qApp->removeEventFilter(this);
    d->push.reset();
    d->machine->stop();
    // The table, its editors and the delegate go before the widgets are torn down.
    QTreeView* view = d->ui.m_miners_view;
    if (QAbstractItemModel* model = view->model()) {
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column)
                view->closePersistentEditor(model->index(row, column));
        }
    }
    view->setModel(nullptr);
    view->setItemDelegate(nullptr);
    // The choosers share the delegate's speed list; with it gone first each chooser leaves without
    // searching the list's connections to all the others, seconds with thousands of coins.
    d->delegate.reset();
    delete view;
}

Ui_MainWindow* MainWindow::form() const
{
    return &d->ui;
}

void MainWindow::setPauseInterval(int ms)
{
    d->pauseTimer.setInterval(ms);
}

void MainWindow::initStateMachine()
{
    auto* login = new QState;
    auto* mining = new QState;
    auto* critical = new QState;
    d->states.insert(QStringLiteral("loginState"), login);
    d->states.insert(QStringLiteral("miningState"), mining);
    d->states.insert(QStringLiteral("critUpdatesState"), critical);
    auto* api = ServerApi::instance();

    login->assignProperty(this, "visible", false);
    login->assignProperty(d->loginDialog.get(), "visible", true);
    login->assignProperty(d->ui.m_smart_pb, "checked", true);
    login->addTransition(api, &ServerApi::loggedInSignal, mining);
    login->addTransition(api, &ServerApi::criticalUpdatesAvailableSignal, critical);
    connect(d->loginDialog.get(), &QDialog::finished, this, &MainWindow::loginDialogFinished, Qt::QueuedConnection);

    mining->assignProperty(this, "visible", true);
    mining->assignProperty(d->ui.statusBar, "visible", false);
    mining->addTransition(api, &ServerApi::loggedOutSignal, login);
    // Entering mining hides the bar; a failed save shows it again.
    connect(mining, &QState::propertiesAssigned, this, [this] {
        d->status->showSaveState();
        setActualSize();
        tellFoldersNotKeptPrivate(this);
    });
    mining->addTransition(api, &ServerApi::criticalUpdatesAvailableSignal, critical);

    critical->assignProperty(this, "visible", false);
    critical->assignProperty(d->loginDialog.get(), "visible", false);
    critical->assignProperty(d->updateDialog.get(), "visible", true);
    connect(critical, &QState::entered, this, &MainWindow::stopMiningForUpdate);

    for (QAbstractState* state : d->states)
        d->machine->addState(state);
    if (ServerApi::hasStoredSession()) {
        api->setSignedIn(true);
        d->machine->setInitialState(mining);
    } else {
        d->machine->setInitialState(login);
    }
}

QUrl MainWindow::profileUrl()
{
    // The session token stays out of URLs: browser history, proxies and server logs keep them.
    QUrl url = webServer();
    url.setPath(QStringLiteral("/login/"), QUrl::DecodedMode);
    return url;
}

void MainWindow::loggedIn()
{
    Ui_MainWindow& ui = d->ui;
    if (!d->machine->isRunning())
        d->machine->setInitialState(d->states.value(QStringLiteral("miningState")));
    d->loginDialog->resetStates();
    Settings& settings = Settings::instance();
    const QString email = settings.value(SettingsKey::Email).toString();
    ui.m_profile_act->setText(email);
    if (settings.value(SettingsKey::OnTop, SettingsDefault::OnTop).toBool())
        ui.m_on_top_act->setChecked(true);
    ui.m_profile_label->setText(
        QStringLiteral(
            "<html><head/><body><p><a href=\"%1\"><span style=\"color:#969696;\">%2</span></a></p></body></html>")
            .arg(profileUrl().toString(QUrl::FullyEncoded).toHtmlEscaped(), email.toHtmlEscaped()));
    ui.m_profile_label->setOpenExternalLinks(true);
    if (ServerApi::hasStoredSession()) {
        ui.m_wallet_pb->show();
        miniToggled(settings.value(SettingsKey::Minimal, SettingsDefault::Minimal).toBool());
        ui.m_mini_pb->show();
    } else {
        ui.m_wallet_pb->hide();
        miniToggled(true);
        ui.m_mini_pb->hide();
    }
    if (ui.m_wallet_pb->isChecked())
        ServerApi::instance()->resumeTransactionPolling();
    else
        ServerApi::instance()->pauseTransactionPolling();
    ui.m_smart_pb->click();
    setActualSize();
    setPushMessagesEnabled(true);
}

void MainWindow::loggedOut()
{
    setPushMessagesEnabled(false);
}

void MainWindow::serverApiStateChanged()
{
    if (ServerApi::instance()->userSession()->state() == UserSession::LoggedIn) {
        d->ui.m_wallet_pb->show();
    } else {
        d->ui.m_miner_pb->click();
        d->ui.m_wallet_pb->hide();
    }
}

void MainWindow::updatesAvailable(const QUrl& url)
{
    d->ui.m_logo_label->setPixmap(QPixmap(QStringLiteral(":images/logo-with-updates")));
    d->ui.m_updates_icon_lb->show();
    d->ui.m_updates_icon_lb->setProperty("url", url);
}

void MainWindow::updateInvoiceBadge()
{
    const int count = TransactionModel::instance()->newInvoiceCount(QString());
    if (count > 0) {
        d->ui.m_new_ivoices_lb->setText(QStringLiteral("+%1").arg(count));
        d->ui.m_new_ivoices_lb->show();
    } else {
        d->ui.m_new_ivoices_lb->hide();
    }
}

void MainWindow::createPushMessageController()
{
    const QUrl url(Settings::instance().value(SettingsKey::WsServerNew, SettingsDefault::WsServerNew).toString());
    Logger::debug(QString(), QStringLiteral("ws server for push notification %1").arg(url.toString()));
    d->push = std::make_unique<PushMessageController>(this, url);
    // Over the page, never over its scroll bars, the page buttons, the account, the coin table's
    // rows and their switches, the smart mining panel, the coins also mining, the pool form, the
    // wallet panel's buttons, fields and texts (the balance, Withdraw, the withdraw form, the
    // banner's words) or the transaction list's rows.
    const Ui_MainWindow& ui = d->ui;
    auto* form = ui.m_wallet_frame->findChild<QWidget*>(QStringLiteral("PayoutFrame"));
    QList<QWidget*> free = {ui.m_header_frame, ui.m_miners_view};
    for (QWidget* panel : std::initializer_list<QWidget*>{ui.m_wallet_frame, form, ui.m_smart_frame,
                                                          ui.m_also_mining_frame, ui.m_add_miner_frame}) {
        if (panel)
            panel->setProperty("keepFieldsFree", true);
        free << panel;
    }
    // The parts that show, hide or move inside the panel are named too: each change places the
    // message again.
    for (const char* name : {"m_wallet_withdraw_pb", "m_wallet_balance_label", "m_outcome_label", "m_tx_frame",
                             "m_noitems_w", "m_swapmoor_w", "m_transactions_view"}) {
        QWidget* part = ui.m_wallet_frame->findChild<QWidget*>(QLatin1String(name));
        // A part that holds others keeps only its own controls and texts free, not its whole box.
        if (part && !part->findChildren<QWidget*>().isEmpty() && !qobject_cast<QAbstractItemView*>(part))
            part->setProperty("keepFieldsFree", true);
        free << part;
    }
    d->push->setPlace(ui.m_page_area->viewport(), free);
    // The window grows by the message's strip, or its page scrolls where the screen is short.
    connect(d->push.get(), &PushMessageController::stripChangedSignal, this, &MainWindow::setActualSize,
            Qt::QueuedConnection);
}

void MainWindow::setPushMessagesEnabled(bool on)
{
    if (!d->push)
        return;
    if (on)
        d->push->start();
    else
        d->push->stop();
}

// ---- Pages, coin table and size ----

void MainWindow::applyEditors(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    QAbstractItemModel* model = d->ui.m_miners_view->model();
    if (!model)
        return;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const QModelIndex index = model->index(row, column);
            if (!index.isValid())
                continue;
            const int id = index.data(CoinModel::ColumnIdRole).toInt();
            if (id == CoinModel::MergedMiningColumn) {
                const auto coin = CoinManager::instance()->coinById(index.data(CoinModel::CoinIdRole).toString());
                if (!coin || !coin->hasMergedPools())
                    continue;
            }
            d->ui.m_miners_view->openPersistentEditor(index);
        }
    }
}

namespace {

// How long one turn of the event loop opens editors: each takes a style sheet's polish and, once
// shown, a paint, so thousands of rows at once held the window for seconds.
qint64 editorSliceNs = 20 * 1000 * 1000;
// The rows a page shows first (a screen's height of them) get their editors at once however slow
// the machine, so no row in sight waits for its chooser.
constexpr int EditorRowsAtOnce = 16;

} // namespace

void MainWindow::setEditorSlice(qint64 nanoseconds)
{
    editorSliceNs = nanoseconds;
}

void MainWindow::openEditorsOfAllRows()
{
    QAbstractItemModel* model = d->ui.m_miners_view->model();
    d->waitingRows.clear();
    d->waitingNext = 0;
    // Held by index, not by number: rows may come, go or be sorted before their turn.
    d->waitingRows.reserve(model->rowCount());
    for (int row = 0; row < model->rowCount(); ++row)
        d->waitingRows.append(model->index(row, 0));
    openWaitingEditors();
}

void MainWindow::openWaitingEditors()
{
    const QAbstractItemModel* model = d->ui.m_miners_view->model();
    QElapsedTimer slice;
    slice.start();
    while (d->waitingNext < d->waitingRows.size()) {
        const QPersistentModelIndex cell = d->waitingRows.at(d->waitingNext++);
        if (cell.isValid())
            applyEditors(cell.row(), cell.row(), 0, model->columnCount() - 1);
        if (d->waitingNext >= EditorRowsAtOnce && slice.nsecsElapsed() >= editorSliceNs)
            break;
    }
    // A turn left over from a page before is harmless: it takes a slice of this page's rows.
    if (d->waitingNext < d->waitingRows.size())
        QTimer::singleShot(0, this, &MainWindow::openWaitingEditors);
    else
        d->waitingRows.clear();
}

void MainWindow::farmCellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // Read from the coin list itself: the pages' lists name every column of a changed row, so the
    // statistics of every coin would reach each farm cell. Only a change of a coin's graphics side
    // names its farm cell; of those, only a coin with cards to choose from gets a chooser. The
    // cards may be listed after the row got its editors: a driver's check that settles late or is
    // tried again. A cell whose chooser is open keeps it.
    if (topLeft.column() > CoinModel::FarmSettingsColumn || bottomRight.column() < CoinModel::FarmSettingsColumn)
        return;
    QTreeView* view = d->ui.m_miners_view;
    QVector<const QAbstractProxyModel*> chain;
    const QAbstractItemModel* shown = view->model();
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(shown)) {
        chain.prepend(proxy);
        shown = proxy->sourceModel();
    }
    if (shown != topLeft.model())
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        QModelIndex cell = topLeft.sibling(row, CoinModel::FarmSettingsColumn);
        if (!CoinDelegate::hasCardChooser(cell))
            continue;
        for (const QAbstractProxyModel* proxy : qAsConst(chain))
            cell = proxy->mapFromSource(cell);
        // A row or column the page does not show, or one whose cell does not offer the cards.
        if (cell.isValid() && CoinDelegate::hasCardChooser(cell) && !view->indexWidget(cell))
            view->openPersistentEditor(cell);
    }
}

void MainWindow::switchFrame(QAbstractButton* button, bool checked)
{
    if (!checked)
        return;
    Ui_MainWindow& ui = d->ui;
    QTreeView* view = ui.m_miners_view;
    if (QAbstractItemModel* old = view->model()) {
        for (int row = 0; row < old->rowCount(); ++row) {
            for (int column = 0; column < old->columnCount(); ++column)
                view->closePersistentEditor(old->index(row, column));
        }
        disconnect(old, &QAbstractItemModel::rowsInserted, this, &MainWindow::rowsVisible);
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &MainWindow::rowsHidden);
        disconnect(old, &QAbstractItemModel::columnsInserted, this, &MainWindow::columnsVisible);
        disconnect(old, &QAbstractItemModel::columnsRemoved, this, &MainWindow::columnsHidden);
        disconnect(old, &QAbstractItemModel::dataChanged, this, nullptr);
    }

    QAbstractItemModel* model = nullptr;
    const bool wallet = button == ui.m_wallet_pb;
    const bool smart = button == ui.m_smart_pb;
    const bool other = button == ui.m_other_pools_pb;
    d->delegate->setMode(wallet ? CoinDelegate::WalletMode : CoinDelegate::MinerMode);
    if (wallet)
        ServerApi::instance()->resumeTransactionPolling();
    else
        ServerApi::instance()->pauseTransactionPolling();
    ui.m_smart_frame->setVisible(smart);
    ui.m_also_mining_frame->setVisible(smart);
    ui.m_wallet_frame->setVisible(wallet);
    ui.m_add_miner_frame->setVisible(other);
    view->show();
    view->setSelectionMode(wallet ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    if (!wallet && view->selectionModel()) {
        view->selectionModel()->clearSelection();
        view->selectionModel()->clearCurrentIndex();
    }
    if (wallet)
        model = WalletCurrencyModel::instance();
    else if (smart)
        model = &SmartMiningModel::instance();
    else if (other)
        model = CustomMinersModel::instance();
    else
        model = NativeMinersModel::instance();
    view->setModel(model);

    if (wallet) {
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &MainWindow::currentChanged);
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last) {
                    const int row = d->ui.m_miners_view->currentIndex().row();
                    if (row >= first.row() && row <= last.row())
                        updateWalletBalance(d->ui.m_wallet_frame);
                });
        // Back on the page, the coin the wallet shows stays chosen, its form as it was.
        QModelIndex chosen = model->index(0, 0);
        const QString shown = walletCoinId(ui.m_wallet_frame);
        for (int row = 0; !shown.isEmpty() && row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(CoinModel::CoinIdRole).toString() == shown)
                chosen = model->index(row, 0);
        }
        view->selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect);
        showWalletCoin();
        updateShowAllButton();
    } else if (button == ui.m_miner_pb) {
        updateShowAllButton();
    } else {
        d->showAllButton->hide();
    }
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    openEditorsOfAllRows();
    connect(model, &QAbstractItemModel::rowsInserted, this, &MainWindow::rowsVisible);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &MainWindow::rowsHidden);
    connect(model, &QAbstractItemModel::columnsInserted, this, &MainWindow::columnsVisible);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &MainWindow::columnsHidden);
    setActualSize();
    trackScreenView();
}

void MainWindow::rowsVisible(const QModelIndex& parent, int first, int last)
{
    QTreeView* view = d->ui.m_miners_view;
    view->show();
    QAbstractItemModel* model = view->model();
    applyEditors(first, last, 0, model->columnCount(parent) - 1);
    showWalletCoin();
    setActualSize();
}

void MainWindow::rowsHidden(const QModelIndex&, int, int)
{
    QTreeView* view = d->ui.m_miners_view;
    if (view->model()->rowCount() == 0)
        view->hide();
    setActualSize();
    showWalletCoin();
}

void MainWindow::columnsVisible(const QModelIndex&, int first, int last)
{
    applyEditors(0, d->ui.m_miners_view->model()->rowCount() - 1, first, last);
}

void MainWindow::columnsHidden(const QModelIndex&, int, int)
{
    setActualSize();
}

void MainWindow::currentChanged(const QModelIndex&, const QModelIndex&)
{
    // The list also moves its current row while a row leaves, before the row is gone: the wallet
    // looks once the change is over, so that it tells a coin that left from the user's pick.
    QMetaObject::invokeMethod(this, &MainWindow::showWalletCoin, Qt::QueuedConnection);
}

void MainWindow::showWalletCoin()
{
    QTreeView* view = d->ui.m_miners_view;
    QItemSelectionModel* selection = view->selectionModel();
    if (!d->ui.m_wallet_pb->isChecked() || !selection || view->model() != WalletCurrencyModel::instance())
        return;
    QModelIndex current = view->currentIndex();
    if (!current.isValid()) {
        // No coin chosen (the first row came, or the chosen one left): the first one, or none left.
        current = view->model()->index(0, 0);
        if (current.isValid())
            selection->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    } else if (!selection->isSelected(current)) {
        // The row that took the place of a coin that left is the one shown as chosen.
        selection->select(current, QItemSelectionModel::ClearAndSelect);
    }
    setWalletCurrency(d->ui.m_wallet_frame, current, view->visualRect(current));
}

void MainWindow::updateShowAllButton()
{
    Ui_MainWindow& ui = d->ui;
    if (ui.m_smart_pb->isChecked() || ui.m_other_pools_pb->isChecked() || ui.m_miners_view->isHeaderHidden()) {
        d->showAllButton->hide();
        return;
    }
    CoinModel* model = CoinModel::instance();
    bool hidden = false;
    for (int row = 0; row < model->rowCount() && !hidden; ++row)
        hidden = !model->index(row, 0).data(CoinModel::VisibleRole).toBool();
    d->showAllButton->setVisible(hidden);
    d->showAllButton->raise();
}

void MainWindow::showAll()
{
    CoinModel* model = CoinModel::instance();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!model->index(row, 0).data(CoinModel::VisibleRole).toBool())
            model->setData(model->index(row, CoinModel::VisibilityColumn), QVariant(), Qt::EditRole);
    }
    d->showAllButton->hide();
}

int MainWindow::actualWidth() const
{
    return d->sizing->actualWidth();
}

int MainWindow::actualHeight() const
{
    return d->sizing->actualHeight();
}

void MainWindow::setActualSize()
{
    d->sizing->apply();
}

void MainWindow::miniToggled(bool on)
{
    d->minimalChosen = on;
    for (QAbstractButton* button : d->ui.buttonGroup->buttons()) {
        if (auto* item = qobject_cast<ItemButton*>(button))
            item->setMinimal(on || d->sizing->arrangement() >= PageSizing::CompactHeader);
    }
    // The support button keeps its label but where the header has no room for it.
    d->ui.m_support_button->setMinimal(d->sizing->arrangement() >= PageSizing::CompactHeader);
}

void MainWindow::trackScreenView()
{
    if (QAbstractButton* page = d->ui.buttonGroup->checkedButton())
        Tracker::instance().sendAppView(page->text());
}

// ---- Menus and actions ----

void MainWindow::rowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    CoinModel* model = CoinModel::instance();
    const QList<QSharedPointer<Coin>>& coins = CoinManager::instance()->coins();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, CoinModel::VisibilityColumn);
        if (!index.isValid() || row >= coins.size())
            continue;
        const QString id = index.data(CoinModel::CoinIdRole).toString();
        auto* view = new QAction(entryText(index), this);
        view->setCheckable(true);
        view->setChecked(index.data(CoinModel::VisibleRole).toBool());
        view->setEnabled(!index.data(CoinModel::ActiveRole).toBool());
        view->setData(id);
        d->ui.menuView->insertAction(d->viewSeparator, view);
        d->viewEntries.insert(id, view);
        // The entry finds its coin's row when triggered, so removals above it do not matter.
        connect(view, &QAction::triggered, this, [coin = QPointer<Coin>(coins.at(row).data())] {
            CoinModel* model = CoinModel::instance();
            const int row = coin ? CoinManager::instance()->rowOf(coin) : -1;
            if (row >= 0 && row < model->rowCount())
                model->setData(model->index(row, CoinModel::VisibilityColumn), QVariant(), Qt::EditRole);
        });

        auto* log = new QAction(entryText(index), this);
        log->setData(index.data(CoinModel::TickerRole).toString().toLower());
        d->ui.menuLogs->addAction(log);
        d->logEntries.insert(id, log);
        connect(log, &QAction::triggered, this, &MainWindow::showLog);
    }
}

void MainWindow::coinDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // A View entry shows its coin's visibility and may be used while the coin is not active, which
    // only a side's state or the visibility changes: statistics naming every coin leave the
    // entries alone.
    const int column = topLeft.column();
    const bool visibility =
        column <= CoinModel::VisibilityColumn && bottomRight.column() >= CoinModel::VisibilityColumn;
    const bool state = column <= CoinModel::FarmSettingsColumn && bottomRight.column() >= CoinModel::CpuMiningColumn;
    if (!visibility && !state)
        return;
    CoinModel* model = CoinModel::instance();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex changed = model->index(row, CoinModel::VisibilityColumn);
        QAction* view = d->viewEntries.value(changed.data(CoinModel::CoinIdRole).toString());
        if (!view)
            continue;
        if (visibility) {
            const bool visible = changed.data(CoinModel::VisibleRole).toBool();
            if (view->isChecked() != visible)
                view->setChecked(visible);
        }
        view->setEnabled(!changed.data(CoinModel::ActiveRole).toBool());
    }
    if (visibility)
        updateShowAllButton();
}

void MainWindow::rankingChanged()
{
    // The coin that heads the ranking counts as active: the one before and the new one change. An
    // empty ranking keeps the one before.
    const QString first = ServerApi::instance()->profitData().value(0);
    if (first == d->rankedFirst)
        return;
    const QString before = std::exchange(d->rankedFirst, first);
    CoinModel* model = CoinModel::instance();
    for (const QString& id : {before, first}) {
        QAction* view = d->viewEntries.value(id);
        const auto coin = id.isEmpty() ? QSharedPointer<Coin>() : CoinManager::instance()->coinById(id);
        const int row = coin ? CoinManager::instance()->rowOf(coin.data()) : -1;
        if (view && row >= 0 && row < model->rowCount())
            view->setEnabled(!model->index(row, 0).data(CoinModel::ActiveRole).toBool());
    }
}

void MainWindow::rowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    CoinModel* model = CoinModel::instance();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!index.isValid())
            continue;
        const QString id = index.data(CoinModel::CoinIdRole).toString();
        if (QAction* log = d->logEntries.take(id))
            d->ui.menuLogs->removeAction(log);
        if (QAction* view = d->viewEntries.take(id))
            d->ui.menuView->removeAction(view);
    }
}

void MainWindow::showLog()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QString data = action->data().toString();
    // The name goes through the logger's own mapping, so a ticker cannot point outside the folder.
    const QString base = data == QLatin1String("orvanta") ? data : Logger::categoryKey(data);
    const QDir folder(Logger::logDirectoryPath());
    const QFileInfo file(folder.filePath(QStringLiteral("%1.log").arg(base)));
    if (!file.exists() || file.absoluteDir().canonicalPath() != folder.canonicalPath())
        return;
    Logger::info(QString(), QStringLiteral("Show %1 log").arg(action->text()));
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(file.absoluteFilePath(), QUrl::DecodedMode);
    QDesktopServices::openUrl(url);
}

void MainWindow::profile()
{
    QDesktopServices::openUrl(profileUrl());
}

void MainWindow::logout()
{
    ServerApi::instance()->logout();
}

void MainWindow::showFAQ()
{
    QUrl url = webServer();
    url.setPath(QStringLiteral("/faq/"), QUrl::DecodedMode);
    QDesktopServices::openUrl(url);
}

void MainWindow::on_m_support_button_clicked()
{
    QDesktopServices::openUrl(QUrl::fromUserInput(SupportPage));
}

void MainWindow::showAbout()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::showProxySettings()
{
    ProxyDialog dialog(this);
    dialog.exec();
}

void MainWindow::showGpu(bool on)
{
    GpuFilteredMinerModel::instance()->setShowGpu(on);
}

void MainWindow::startOnLoginChecked(bool on)
{
    QString error;
    const bool stored = Settings::writeAutostartEntry(on, &error);
    // The tick shows what is on disk, not what was asked for.
    d->ui.m_autostart_act->setChecked(Settings::isAutostartEnabled());
    if (!stored) {
        d->status->showWarning(tr("Start on system startup could not be changed: %1").arg(error));
        setActualSize();
    }
}

void MainWindow::alwaysOnTop(bool on)
{
    if (on) {
        setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowStaysOnBottomHint);
        show();
        raise();
    }
    Settings::instance().setValue(SettingsKey::OnTop, on);
}

void MainWindow::minimizeToTray(bool on)
{
    Settings::instance().setValue(SettingsKey::MinimizeToTray, on);
}

void MainWindow::closeToTray(bool on)
{
    Settings::instance().setValue(SettingsKey::CloseToTray, on);
}

void MainWindow::showOtherPools(bool on)
{
    Settings::instance().setValue(SettingsKey::ShowOtherPools, on);
    d->ui.m_other_pools_pb->setVisible(on);
}

void MainWindow::commonError(Orvanta::Error code)
{
    if (code == Error::TooManyCpuThreads) {
        const QString text = tr("Warning! Number of selected CPU cores is greater than the number of physical CPU "
                                "cores. Mining speed will not be optimal.");
        Logger::debug(QString(), text);
        d->status->showWarning(text);
    } else {
        d->status->clearWarning();
    }
    setActualSize();
}

// ---- Minimising, closing, quitting ----

void MainWindow::minimize()
{
    emit minimizeSignal();
}

void MainWindow::normalize()
{
    emit normalizeSignal();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        const QString title = windowTitle();
        d->ui.retranslateUi(this);
        setWindowTitle(title);
    } else if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized()) {
            Logger::debug(QString(), QStringLiteral("Window hidden. Pause API and WSA..."));
            ServerApi::instance()->pauseTransactionPolling();
            d->pauseTimer.start();
        } else {
            Logger::debug(QString(), QStringLiteral("Window visible. Resume API and WSA..."));
            if (d->pauseTimer.isActive())
                d->pauseTimer.stop();
            if (d->ui.m_wallet_pb->isChecked())
                ServerApi::instance()->resumeTransactionPolling();
            ServerApi::instance()->resumeWsa();
        }
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    d->sizing->watchScreen();
    setActualSize();
    d->sizing->keepOnScreen();
}

// The window manager's frame is known once it has placed the window, which moves it: the frame
// takes its share of the screen's room.
void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    setActualSize();
}

void MainWindow::pauseTimeout()
{
    if (d->pauseTimer.isActive()) {
        d->pauseTimer.stop();
        ServerApi::instance()->pauseWsa();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The close itself quits: the quit Qt queues for the last closed window is dropped again
    // when any other window (a pop-up, a dialog) shows up before it is handled.
    quit();
}

void MainWindow::quit()
{
    if (d->quitting)
        return;
    d->quitting = true;
    // From the close on, every wait of the quit shares one bound.
    startQuitClock();
    // The window goes at once; what the quit ends runs behind it, and the window's thread never
    // waits meanwhile (a slow disk, a device preparation, a thread).
    hide();
    // A start from now on waits for this process to end instead of knocking at it.
    CoinManager::instance()->stopTakingKnocks();
    Logger::setDisabled(true);
    // The orderly end and the user's choices first: a session's end may cut what follows.
    recordOrderlyEnd();
    // A send still being recorded never leaves now, and its record says so at the next start.
    SendLedger::instance()->endOfRun();
    ServerApi::instance()->cancelSignIn();
    if (d->push)
        d->push->stop();
    SmartMiningModel::instance().prepareExit();
    const QList<QSharedPointer<Coin>> coins = CoinManager::instance()->coins();
    for (const QSharedPointer<Coin>& coin : coins) {
        if (coin->isCpuRunning() || coin->isGpuRunning() || coin->engineStopping())
            coin->shutdown();
    }
    // The miners get a moment to stop, longer while the engine still stops, never for ever;
    // exit() ends every event loop, nested ones too.
    exitLoopWhenDone(
        [] {
            const QList<QSharedPointer<Coin>> left = CoinManager::instance()->coins();
            return !Coin::goneCoinsStopping()
                && std::none_of(left.begin(), left.end(),
                                [](const QSharedPointer<Coin>& coin) { return coin->engineStopping(); });
        },
        "Mining engine");
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp) {
        // Every request to quit runs the one quit sequence, which ends the program itself.
        if (event->type() == QEvent::Quit) {
            event->ignore();
            quit();
            return true;
        }
        return false;
    }
    if (watched == d->ui.m_updates_icon_lb) {
        if (event->type() == QEvent::MouseButtonPress) {
            // The link comes from the service: only https (or http to this machine) is opened.
            openServiceLink(d->ui.m_updates_icon_lb->property("url").toUrl(), QStringLiteral("Update"));
            return true;
        }
        if (event->type() == QEvent::ToolTip) {
            ToolTip::showText(d->ui.m_updates_icon_lb->mapToGlobal(QPoint(0, 0)) + QPoint(-5, -28),
                              QStringLiteral("Updates available"), ToolTip::PointerLeft);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindow::stopMiningForUpdate()
{
    // The update dialog says this version may no longer mine: every coin stops, and nothing (a
    // ranking, a sign-in, a pool configuration) starts one again. The stored running marks and
    // smart mining's setting stay, so the new version resumes mining.
    Coin::setStartsHeld(true);
    d->holdingStarts = true;
    SmartMiningModel::instance().prepareExit();
    const QList<QSharedPointer<Coin>> coins = CoinManager::instance()->coins();
    for (const QSharedPointer<Coin>& coin : coins) {
        if (coin->isCpuRunning() || coin->isGpuRunning() || coin->isCpuStarting())
            coin->shutdown();
    }
    Logger::info(QString(), QStringLiteral("Mining stopped: this version needs to be updated"));
}

void MainWindow::loginDialogFinished()
{
    if (!d->machine->configuration().contains(d->states.value(QStringLiteral("loginState"))))
        return;
    ServerApi::instance()->abortRequests();
    close();
    QTimer::singleShot(2000, Qt::CoarseTimer, qApp, &QCoreApplication::quit);
}

} // namespace Orvanta
