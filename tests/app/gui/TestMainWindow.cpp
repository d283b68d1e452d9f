// The main window over fixture coins: window states, pages, menus, links, notices, the badge and the
// quit sequence.

#include "CoinBench.h"
#include "FakeSocketIoServer.h"
#include "FileSizeLimit.h"
#include "GuiTest.h"
#include "ModelBench.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "UrlCapture.h"

#include "AddMinerFrame.h"
#include "AlsoMiningFrame.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "PushMessageController.h"
#include "PushMessageWidget.h"
#include "ScreenFit.h"
#include "SmartMiningFrame.h"
#include "ToolTip.h"
#include "api/PushNotification.h"
#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/GraphicsDrivers.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/ThreadStart.h"
#include "gui/models/CoinDelegate.h"
#include "gui/models/CoinModel.h"
#include "gui/models/CustomMinersModel.h"
#include "gui/models/GpuListButton.h"
#include "gui/models/ItemButton.h"
#include "gui/models/NativeMinersModel.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/SpeedItemProxyModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>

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

QWidget* visibleTopLevel(const QString& name)
{
    for (QWidget* widget : visibleTopLevels()) {
        if (widget->objectName() == name)
            return widget;
    }
    return nullptr;
}

// Every window on screen, by object name, and the push messages drawn over them.
QStringList shownWindows()
{
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            names << widget->objectName();
        for (PushMessageWidget* popup : widget->findChildren<PushMessageWidget*>()) {
            if (popup->isVisible())
                names << popup->objectName();
        }
    }
    names.sort();
    return names;
}

// What the screen shows: every visible window drawn where it stands, saved beside the snapshots.
void saveScreen(const QString& name)
{
    QRect screen;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            screen |= widget->frameGeometry();
    }
    QImage image(screen.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    image.fill(QColor("#404040"));
    {
        // The main window below, pop-ups on top.
        QWidgetList windows = QApplication::topLevelWidgets();
        std::stable_partition(windows.begin(), windows.end(),
                              [](QWidget* widget) { return qobject_cast<QMainWindow*>(widget) != nullptr; });
        QPainter painter(&image);
        for (QWidget* widget : qAsConst(windows)) {
            if (widget->isVisible())
                painter.drawPixmap(widget->geometry().topLeft() - screen.topLeft(), widget->grab());
        }
    }
    QDir().mkpath(snapshotFolder());
    QVERIFY(image.save(QDir(snapshotFolder()).filePath(name + QStringLiteral(".png")), "PNG"));
}

PushMessage pushMessage(const QString& uuid)
{
    PushMessage message;
    message.uuid = uuid;
    message.title = QStringLiteral("Maintenance tonight");
    message.desc = QStringLiteral("The pools restart at midnight for about ten minutes");
    return message;
}

// The fixture's configuration with one coin's family replaced.
QVariantMap poolsConfigWithFamily(const QString& id, const QString& family)
{
    QVariantMap config = QJsonDocument::fromJson(CoinBench::poolsConfig()).object().toVariantMap();
    QVariantMap coin = config.value(id).toMap();
    coin.insert(QStringLiteral("family"), family);
    config.insert(id, coin);
    return config;
}

// The MINER page never offers a start for a coin the settings record as running.
QStringList runningButIdle()
{
    QStringList ids;
    CoinModel* model = CoinModel::instance();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cpu = model->index(row, CoinModel::CpuMiningColumn);
        const QString id = cpu.data(CoinModel::CoinIdRole).toString();
        const bool custom = cpu.data(CoinModel::CustomMinerRole).toBool();
        if (Settings::instance().minerValue(id, SettingsKey::Running, custom).toBool()
            && CoinModel::cpuStateOf(cpu) == MinerState::Idle)
            ids << id;
    }
    return ids;
}

QAction* entryOf(QMenu* menu, const QString& data)
{
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == data)
            return action;
    }
    return nullptr;
}

// The coin table shows every row of its page: no scrolling, no empty band under the last row; the
// wallet page, whose panel may need more height than the rows, leaves whole rows' steps below.
bool tableFits(MainWindow* window, QString* why)
{
    QTreeView* view = window->form()->m_miners_view;
    QAbstractItemModel* model = view->model();
    const int rows = model ? model->rowCount() : 0;
    if (rows == 0) {
        *why = QStringLiteral("no rows, table %1").arg(view->isVisible() ? "shown" : "hidden");
        return !view->isVisible();
    }
    const int lastBottom = view->visualRect(model->index(rows - 1, 0)).bottom() + 1;
    *why = QStringLiteral("%1 rows end at %2 in a viewport of %3, scroll range %4")
               .arg(rows)
               .arg(lastBottom)
               .arg(view->viewport()->height())
               .arg(view->verticalScrollBar()->maximum());
    const int below = view->viewport()->height() - lastBottom;
    const bool steps = window->form()->m_wallet_pb->isChecked() && below > 0 && below % view->sizeHintForRow(0) == 0;
    return view->verticalScrollBar()->maximum() == 0 && (below == 0 || steps);
}

} // namespace

namespace {

// The toolkit's own warnings ("QWidget::setMinimumSize: ... Negative sizes") while it lives; every
// message still reaches the handler before it.
class ToolkitWarnings
{
public:
    ToolkitWarnings() { s_previous = qInstallMessageHandler(&ToolkitWarnings::handle); }
    ~ToolkitWarnings() { qInstallMessageHandler(s_previous); }
    QStringList texts() const { return s_texts; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        static const QRegularExpression toolkit(QStringLiteral("^Q[A-Za-z]+::[A-Za-z]+: "));
        if (type == QtWarningMsg && toolkit.match(text).hasMatch())
            s_texts.append(text);
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_texts;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void storedSessionOpensTheWindow();
    void signOutAndInAgain();
    void folderNotKeptPrivateIsToldOnce();
    void updateStopHoldsMining(); // before any other update stop: needs smart mining not exiting
    void criticalUpdateLeavesOnlyTheDialog();
    void criticalUpdateHidesThePushMessage();
    void pushMessageComesBackWithTheWindow_data();
    void pushMessageComesBackWithTheWindow();
    void messageStripTakesNoRow_data();
    void messageStripTakesNoRow();
    void signOutLeavesNoErrorBehind();
    void familyChangeKeepsMining_data();
    void familyChangeKeepsMining();
    void pages();
    void closeReleasesSpeedListFirst();
    void menusFollowRows();
    void menusListEveryLoadedCoin();
    void invoiceBadge();
    void minimiseAndRestore();
    void statusBarWarning();
    void partNotWorkingIsShown();
    void driverFailureOffersTryAgain();
    void cardsListedLateGetTheirChooser_data();
    void cardsListedLateGetTheirChooser();
    void failedSaveIsShown();
    void failedSaveShownOnSignIn();
    void logMenu_data();
    void logMenu();
    void links_data();
    void links();
    void alwaysOnTop();
    void autostartAction();
    void updateNotice();
    void sessionStateFollowsTheService();
    void showAllLink();
    void editorsReachEveryRow();
    void firstScreenGetsItsEditorsInTheFirstTurn();
    void leftPageEditorsGoInSlices();
    // The last two end the application: nothing after them may run an event loop.
    void closingSignInQuits();
    void quitSequenceRunsOnce();

private:
    std::unique_ptr<MainWindow> makeWindow(bool storedSession);

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
    FakeSocketIoServer m_socketIo;
};

void TestMainWindow::initTestCase()
{
    // The service client takes its event channel's address once, when it is made.
    QVERIFY(m_socketIo.listen());
    QUrl channel = m_socketIo.url();
    channel.setPath(QString());
    Settings::instance().setValue(SettingsKey::WsServer, channel.toString());
    ServerApi::instance();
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
    return m_service->makeWindow(storedSession);
}

void TestMainWindow::storedSessionOpensTheWindow()
{
    ToolkitWarnings warnings;
    auto window = makeWindow(true);
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    // A normal start: the toolkit warns of nothing the window asked of it.
    QVERIFY2(warnings.texts().isEmpty(), qPrintable(warnings.texts().join('\n')));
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

namespace {
int refuseModeAsFat(int, unsigned)
{
    errno = EPERM;
    return -1;
}
} // namespace

// A folder whose file system keeps no modes is named once, beside the window, when it opens; a
// later sign-in does not name it again.
void TestMainWindow::folderNotKeptPrivateIsToldOnce()
{
    takeFoldersNotKeptPrivate();
    const QString folder = QDir(dataFolderPath()).filePath(QStringLiteral("fat-like"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    setModeHook(&refuseModeAsFat);
    const bool used = makePrivateFolder(folder, true);
    setModeHook(nullptr);
    QVERIFY(used);

    auto window = makeWindow(true);
    QTRY_COMPARE(visibleNames(), (QStringList{"MainWindow", "foldersNotPrivateBox"}));
    auto* box = qobject_cast<QMessageBox*>(visibleTopLevel(QStringLiteral("foldersNotPrivateBox")));
    QVERIFY(box);
    QVERIFY(box->text().contains(folder));
    saveSnapshot(box, QStringLiteral("folder-not-private"));
    const QPointer<QMessageBox> told(box);
    box->close();
    QTRY_VERIFY(told.isNull());

    m_service->signOut();
    QTRY_COMPARE(visibleNames(), QStringList{"LoginDlg"});
    m_service->signIn();
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    QVERIFY(!window->findChild<QMessageBox*>(QStringLiteral("foldersNotPrivateBox")));
}

void TestMainWindow::updateStopHoldsMining()
{
    const auto starts = [this] {
        int count = 0;
        for (const QString& id : CoinBench::serviceCoinIds() + CoinBench::customMinerIds()) {
            for (FakePoolClient* client : {m_bench->cpu(id), m_bench->gpu(id)}) {
                for (const auto& call : client ? client->calls() : std::vector<FakePoolClient::Call>()) {
                    if (call.name == "start")
                        ++count;
                }
            }
        }
        return count;
    };
    const auto mining = [this] {
        QStringList ids;
        for (const QString& id : CoinBench::serviceCoinIds() + CoinBench::customMinerIds()) {
            if (m_bench->coin(id)->isCpuRunning() || m_bench->coin(id)->isGpuRunning())
                ids << id;
        }
        return ids;
    };
    Settings::instance().remove(SettingsKey::SmartMiningEnabled);
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    const int initial = starts();
    m_service->setProfitData({"mro"});
    m_bench->cpuRunning("mro");
    QCOMPARE(mining(), QStringList{"mro"});
    // The processor and, from a thread of its own, the graphics devices.
    QTRY_COMPARE(starts(), initial + 2);

    emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl("https://www.orvanta.test/new"));
    QTRY_COMPARE(visibleNames(), QStringList{"UpdateDialog"});
    QCOMPARE(mining(), QStringList());
    // The stop is not the user's: smart mining and the coin's mark stay on for the new version.
    QVERIFY(SmartMiningModel::isSmartMiningEnabled());
    QVERIFY(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool());

    // A new ranking, the same one again, a sign-in, a click in the coin table, a status tick:
    // nothing starts while the update dialog is up.
    const int before = starts();
    m_service->setProfitData({"zec", "mro"});
    m_service->setProfitData({"mro"});
    m_service->signIn();
    CoinModel* model = CoinModel::instance();
    model->setData(model->index(rowOf(model, "xmr"), CoinModel::CpuMiningColumn), true, Qt::EditRole);
    m_bench->cpu("mro")->setState("disconnected");
    m_bench->tickAll();
    QCoreApplication::processEvents();
    QCOMPARE(starts(), before);
    QCOMPARE(mining(), QStringList());
    QVERIFY(SmartMiningModel::isSmartMiningEnabled());
    QCOMPARE(visibleNames(), QStringList{"UpdateDialog"});

    // Without the update stop, a coin started after a shutdown is polled again.
    window.reset();
    m_service->setProfitData({"xmr", "zec"});
    m_bench->cpuRunning("mro");
    m_bench->cpu("mro")->setHashrate(4321.f);
    QTRY_COMPARE(m_bench->coin("mro")->cpuHashrate().first, 4321.0);
    m_bench->coin("mro")->stopAll(); // no stored choice left for the next sign-in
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

void TestMainWindow::criticalUpdateHidesThePushMessage()
{
    auto window = makeWindow(true);
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    emit push->notification()->showMessage(pushMessage(QStringLiteral("m-1")));
    QTRY_COMPARE(shownWindows(), (QStringList{"MainWindow", "PushMessageWidget"}));
    saveScreen(QStringLiteral("push-message-before-update"));

    emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl("https://www.orvanta.test/new"));
    QTRY_COMPARE(visibleNames(), QStringList{"UpdateDialog"});
    QCOMPARE(shownWindows(), QStringList{"UpdateDialog"});
    // A message that comes while the update dialog is up shows nothing either.
    emit push->notification()->showMessage(pushMessage(QStringLiteral("m-2")));
    QCoreApplication::processEvents();
    QCOMPARE(shownWindows(), QStringList{"UpdateDialog"});
    saveScreen(QStringLiteral("push-message-under-update"));
}

void TestMainWindow::pushMessageComesBackWithTheWindow_data()
{
    QTest::addColumn<bool>("minimise"); // else the window is hidden, as a window manager unmaps it
    QTest::newRow("minimised") << true;
    QTest::newRow("hidden") << false;
}

// A message not dismissed yet leaves the screen with its window and comes back with it, in the
// corner, still waiting to be dismissed and reported.
void TestMainWindow::pushMessageComesBackWithTheWindow()
{
    QFETCH(bool, minimise);
    auto window = makeWindow(true);
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    emit push->notification()->showMessage(pushMessage(QStringLiteral("m-3")));
    QTRY_COMPARE(shownWindows(), (QStringList{"MainWindow", "PushMessageWidget"}));
    QSignalSpy reported(push->popup(), &PushMessageWidget::messageShowed);

    if (minimise)
        window->setWindowState(Qt::WindowMinimized);
    else
        window->hide();
    // Drawn inside its window only, it leaves the screen with it.
    QVERIFY(!push->popup()->isWindow());
    QTRY_VERIFY(minimise ? window->isMinimized() : !push->popup()->isVisible());
    if (minimise)
        window->setWindowState(Qt::WindowNoState);
    else
        window->show();
    QTRY_COMPARE(shownWindows(), (QStringList{"MainWindow", "PushMessageWidget"}));
    QTRY_COMPARE(push->popup()->geometry().bottomRight(), window->rect().bottomRight() - QPoint(10, 10));
    QVERIFY(reported.isEmpty());
    saveScreen(QStringLiteral("push-message-after-restore"));

    QTest::mouseClick(push->popup()->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QCOMPARE(reported.size(), 1);
    QTRY_COMPARE(shownWindows(), QStringList{"MainWindow"});
    // Dismissed, it stays away through the next trip.
    if (minimise) {
        window->setWindowState(Qt::WindowMinimized);
        window->setWindowState(Qt::WindowNoState);
    } else {
        window->hide();
        window->show();
    }
    QCoreApplication::processEvents();
    QCOMPARE(shownWindows(), QStringList{"MainWindow"});
}

void TestMainWindow::messageStripTakesNoRow_data()
{
    QTest::addColumn<int>("extraCoins"); // beside the fixture's, on the Miner page
    QTest::addColumn<bool>("roomBelow"); // the screen holds the page and the strip
    QTest::newRow("room below") << 0 << true;
    QTest::newRow("no room") << 60 << false;
}

// The Miner page's rows reach its foot: a message there stands in a strip below the page. The
// window grows by the strip where the screen has room, its last row whole above the strip; where
// the screen has none, the window keeps its height and the page scrolls to its last row, whole.
void TestMainWindow::messageStripTakesNoRow()
{
    QFETCH(int, extraCoins);
    QFETCH(bool, roomBelow);
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    if (extraCoins > 0) {
        QSignalSpy applied(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal);
        CoinManager::instance()->applyPoolConfig(CoinBench::poolsConfigWithExtraCoins(extraCoins), false);
        QVERIFY(applied.count() > 0 || applied.wait(waitLimit(20000)));
    }
    Ui_MainWindow* ui = window->form();
    ui->m_miner_pb->click();
    QTreeView* view = ui->m_miners_view;
    QAbstractItemModel* model = view->model();
    QVERIFY(model->rowCount() > extraCoins);
    const QSize room = ScreenFit::room(window.get());
    QTRY_COMPARE(window->height(), qMin(window->actualHeight(), room.height()));
    const int before = window->height();
    // Room for the page and a strip of one line, or none at all.
    QCOMPARE(before + 20 <= room.height(), roomBelow);
    QCOMPARE(before == room.height(), !roomBelow);

    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    emit push->notification()->showMessage(pushMessage(QStringLiteral("m-strip")));
    QTRY_VERIFY(push->popup() && push->popup()->isVisible());
    PushMessageWidget* popup = push->popup();
    QTRY_VERIFY(popup->strip() > 0);
    QTRY_COMPARE(popup->geometry().bottom(), window->rect().bottom());
    QCOMPARE(popup->height(), popup->strip());
    QTRY_COMPARE(window->height(), roomBelow ? before + popup->strip() : before);

    // The last row, scrolled to where the page scrolls: whole, in sight, above the strip.
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    view->scrollTo(last);
    ui->m_page_area->ensureWidgetVisible(view->viewport());
    QScrollBar* pageBar = ui->m_page_area->verticalScrollBar();
    pageBar->setValue(pageBar->maximum());
    QCoreApplication::processEvents();
    const QRect row = view->visualRect(last);
    const QRect rowInWindow(view->viewport()->mapTo(window.get(), row.topLeft()), row.size());
    QRect inSight(view->viewport()->mapTo(window.get(), QPoint(0, 0)), view->viewport()->size());
    inSight &=
        QRect(ui->m_page_area->viewport()->mapTo(window.get(), QPoint(0, 0)), ui->m_page_area->viewport()->size());
    QVERIFY2(inSight.contains(rowInWindow),
             qPrintable(QStringLiteral("last row %1,%2 %3x%4 in sight %5,%6 %7x%8")
                            .arg(rowInWindow.x())
                            .arg(rowInWindow.y())
                            .arg(rowInWindow.width())
                            .arg(rowInWindow.height())
                            .arg(inSight.x())
                            .arg(inSight.y())
                            .arg(inSight.width())
                            .arg(inSight.height())));
    QVERIFY(rowInWindow.bottom() < popup->geometry().top());
    // Where the window grew, every row is in sight without scrolling.
    QCOMPARE(view->verticalScrollBar()->maximum() == 0 && pageBar->maximum() == 0, roomBelow);
    saveSnapshot(window.get(), roomBelow ? "miner-page-strip-room-below" : "miner-page-strip-no-room");

    // Closed, the strip goes and the window is as before.
    popup->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QTRY_COMPARE(window->height(), before);
    QCOMPARE(popup->strip(), 0);
    window.reset();
    if (extraCoins > 0)
        m_bench->load();
}

// An error that reached the hidden sign-in dialog while the user mined (a list request that
// failed) is not shown after a sign-out; one that comes after it is.
void TestMainWindow::signOutLeavesNoErrorBehind()
{
    auto window = makeWindow(true);
    QTRY_COMPARE(visibleNames(), QStringList{"MainWindow"});
    // A list request that got no answer, as the service client decodes it.
    const auto noAnswer = [] {
        emit ServerApi::instance()->errorSignal(ServerApi::instance()->decodeApiError(0, QByteArray(), "test"));
    };
    noAnswer();
    emit ServerApi::instance()->errorSignal(Error::LoginMaxCountExceeded);
    m_service->signOut();
    QTRY_COMPARE(visibleNames(), QStringList{"LoginDlg"});
    QWidget* dialog = visibleTopLevel(QStringLiteral("LoginDlg"));
    for (const char* name : {"m_networkError_lb", "m_loginError"})
        QVERIFY2(!dialog->findChild<QLabel*>(QLatin1String(name))->isVisibleTo(dialog), name);
    saveSnapshot(dialog, QStringLiteral("sign-in-after-logout"));

    noAnswer();
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("m_networkError_lb"))->isVisibleTo(dialog));
}

void TestMainWindow::familyChangeKeepsMining_data()
{
    QTest::addColumn<QString>("refusal"); // what the new family's clients answer a start with
    QTest::newRow("mining again") << QString();
    QTest::newRow("new family refused") << QStringLiteral("Not enough memory for the dataset");
}

void TestMainWindow::familyChangeKeepsMining()
{
    QFETCH(QString, refusal);
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    window->form()->m_miner_pb->click();
    const QSharedPointer<Coin> mro = m_bench->coin("mro");
    m_bench->cpuRunning("mro");

    m_bench->clients().setStartErrorOfNewClients(refusal.toStdString());
    CoinManager::instance()->applyPoolConfig(poolsConfigWithFamily("mro", "cryptonightXMR"), true);
    m_bench->clients().setStartErrorOfNewClients(std::string());
    QCOMPARE(m_bench->coin("mro"), mro);
    QCOMPARE(int(mro->info().family), int(HashFamily::CryptoNightXmr));
    QVERIFY(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool());
    QCOMPARE(runningButIdle(), QStringList());
    CoinModel* model = CoinModel::instance();
    const QModelIndex cell = model->index(rowOf(model, "mro"), CoinModel::CpuMiningColumn);
    if (refusal.isEmpty()) {
        QCOMPARE(m_bench->cpu("mro")->callCount("start"), 1);
        m_bench->cpuRunning("mro", 2345.f);
        QCOMPARE(CoinModel::cpuStateOf(cell), MinerState::Running);
        QCOMPARE(CoinModel::lastErrorCodeOf(cell), Error::Success);
        saveSnapshot(window.get(), "family-change-mining");
    } else {
        QCOMPARE(CoinModel::cpuStateOf(cell), MinerState::Error);
        // The client's advice first, the refusal's own text after it.
        const QString shown = cell.data(CoinModel::LastErrorTextRole).toString();
        QVERIFY2(shown.startsWith(QLatin1String("Not enough free memory")) && shown.endsWith("(" + refusal + ")"),
                 qPrintable(shown));
        QCOMPARE(CoinModel::lastErrorCodeOf(cell), Error::MinerError); // the reason alone, no "Retrying..."
        saveSnapshot(window.get(), "family-change-refused");
        // The cell's click stops what the settings record; then, and only then, a start is offered.
        model->setData(cell, QVariant(), Qt::EditRole);
        QCOMPARE(CoinModel::cpuStateOf(cell), MinerState::Idle);
        QVERIFY(!Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool());
    }

    mro->stopAll();
    CoinManager::instance()->applyPoolConfig(poolsConfigWithFamily("mro", "cryptonight"), true);
    QCOMPARE(runningButIdle(), QStringList());
}

void TestMainWindow::pages()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    m_service->setProfitData({"xmr", "zec"});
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
        // The page's width, more where the coin list beside the wallet panel needs it.
        QVERIFY(window->actualWidth() >= 1177);
        QTRY_COMPARE(window->width(), window->actualWidth());
        QString why;
        QTRY_VERIFY2(tableFits(window.get(), &why), qPrintable(page.button->objectName() + ": " + why));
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

// Every coin's cores chooser shows one shared speed list; a chooser that goes while the list
// lives searches the list's connections to all the others, which made closing a window of
// thousands of coins take seconds. The list goes first.
void TestMainWindow::closeReleasesSpeedListFirst()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    window->form()->m_miner_pb->click();
    QComboBox* chooser = nullptr;
    for (QComboBox* box : window->form()->m_miners_view->findChildren<QComboBox*>()) {
        if (qobject_cast<SpeedItemProxyModel*>(box->model()))
            chooser = box;
    }
    QVERIFY(chooser);
    QStringList gone;
    connect(chooser, &QObject::destroyed, this, [&gone] { gone << QStringLiteral("chooser"); });
    connect(chooser->model(), &QObject::destroyed, this, [&gone] { gone << QStringLiteral("speed list"); });
    window.reset();
    QCOMPARE(gone, QStringList({QStringLiteral("speed list"), QStringLiteral("chooser")}));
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

// The window loads the cached configuration itself: its coins arrive as one run of rows.
void TestMainWindow::menusListEveryLoadedCoin()
{
    removeCoinsThroughModel();
    QCOMPARE(CoinModel::instance()->rowCount(), 0);
    auto window = makeWindow(true);
    Ui_MainWindow* ui = window->form();
    CoinModel* model = CoinModel::instance();
    QCOMPARE(model->rowCount(), CoinBench::serviceCoinIds().size() + CoinBench::customMinerIds().size());
    const auto entries = [](QMenu* menu) {
        QStringList data;
        for (QAction* action : menu->actions()) {
            const QString entry = action->data().toString();
            if (!entry.isEmpty() && entry != "orvanta")
                data << entry;
        }
        return data;
    };
    QStringList ids;
    QStringList tickers;
    for (int row = 0; row < model->rowCount(); ++row) {
        ids << model->index(row, 0).data(CoinModel::CoinIdRole).toString();
        tickers << model->index(row, 0).data(CoinModel::TickerRole).toString().toLower();
    }
    QCOMPARE(entries(ui->menuView), ids);
    QCOMPARE(entries(ui->menuLogs), tickers);

    // Hiding any coin, not only the first, brings up "Show all".
    ui->m_miner_pb->click();
    auto* link = window->findChild<QPushButton*>("m_showAllButton");
    QVERIFY(!link->isVisible());
    entryOf(ui->menuView, "etc")->trigger();
    QVERIFY(!entryOf(ui->menuView, "etc")->isChecked());
    QVERIFY(link->isVisible());
    entryOf(ui->menuView, "etc")->trigger();

    // A run of rows going takes every entry of the run.
    window->rowsRemoved(QModelIndex(), 1, 3);
    QCOMPARE(entries(ui->menuView), QStringList(ids.mid(0, 1) + ids.mid(4)));
    QCOMPARE(entries(ui->menuLogs), QStringList(tickers.mid(0, 1) + tickers.mid(4)));
    window.reset();
    m_bench->load(); // the fixture's pool selections for the tests after this one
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

void TestMainWindow::minimiseAndRestore()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    window->setPauseInterval(300);
    FakeWebSocketServer& channel = m_socketIo.ws();
    const int accepted = channel.acceptedConnections();
    ServerApi::instance()->resumeWsa();
    QVERIFY(channel.waitForAccepted(accepted + 1));
    QTRY_COMPARE(channel.openConnections(), 1);

    // A short trip to the task bar keeps the event channel; it closes after the pause.
    QElapsedTimer minimised;
    minimised.start();
    window->setWindowState(Qt::WindowMinimized);
    QCOMPARE(channel.openConnections(), 1);
    QVERIFY(channel.waitForNoConnection());
    QVERIFY2(minimised.elapsed() >= 300, qPrintable(QString::number(minimised.elapsed())));

    window->setWindowState(Qt::WindowNoState);
    QVERIFY(channel.waitForAccepted(accepted + 2));
    QTRY_COMPARE(channel.openConnections(), 1);
    ServerApi::instance()->pauseWsa();
    QVERIFY(channel.waitForNoConnection());
}

void TestMainWindow::statusBarWarning()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    QString why;
    QTRY_VERIFY2(tableFits(window.get(), &why), qPrintable("signed in: " + why));
    const int height = window->height();
    emit CoinManager::instance()->commonErrorSignal(Error::TooManyCpuThreads);
    QVERIFY(ui->statusBar->isVisible());
    QVERIFY(ui->statusBar->currentMessage().contains("greater than the number of physical CPU cores"));
    // The bar adds to the window, so the table keeps every row in sight.
    QTRY_COMPARE(window->height(), height + ui->statusBar->height());
    QTRY_VERIFY2(tableFits(window.get(), &why), qPrintable("warned: " + why));
    // The window's size is the program's: no grip offers to change it.
    for (QSizeGrip* grip : ui->statusBar->findChildren<QSizeGrip*>())
        QVERIFY(!grip->isVisible());
    saveSnapshot(ui->statusBar, "status-bar-warning");
    emit CoinManager::instance()->commonErrorSignal(Error::MinerError);
    QVERIFY(!ui->statusBar->isVisible());
    QVERIFY(ui->statusBar->currentMessage().isEmpty());
    QTRY_COMPARE(window->height(), height);
}

// A graphics driver that crashed is said in the status bar with Try again beside it; once the
// driver lists, Try again brings its cards and the line goes.
void TestMainWindow::driverFailureOffersTryAgain()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString crashes = dir.filePath(QStringLiteral("crashes"));
    QFile mark(crashes);
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.close();
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("vendors"))));
    qputenv("OCL_ICD_VENDORS", QFile::encodeName(dir.filePath(QStringLiteral("vendors"))));
    // The driver's word comes last, after the client's number.
    const QString script = QStringLiteral("[ \"$2\" = opencl ] && [ -e '%1' ] && kill -SEGV $$; "
                                          "printf 'orvanta-devices 1\\n' >&3; "
                                          "[ \"$2\" = opencl ] && printf 'opencl\\tTahiti\\tAMD\\t6\\t0\\t0\\n' >&3; "
                                          "printf 'end\\n' >&3")
                               .arg(crashes);
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    GraphicsDrivers& drivers = GraphicsDrivers::instance();
    drivers.resetForTests();
    drivers.requireChecks();
    QSignalSpy settled(&drivers, &GraphicsDrivers::settledSignal);
    drivers.start({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")},
                  std::chrono::milliseconds(OrvantaTest::waitLimit(30000)));
    QVERIFY(settled.wait(OrvantaTest::waitLimit(30000)));
    QTRY_VERIFY(ui->statusBar->isVisible());
    QVERIFY2(ui->statusBar->currentMessage().contains("The OpenCL graphics driver crashed"),
             qPrintable(ui->statusBar->currentMessage()));
    QVERIFY(ui->m_retryDrivers_pb->isVisible());
    saveSnapshot(window.get(), QStringLiteral("graphics-driver-try-again"));

    // Still crashing: said again as Try again's own, Try again still offered.
    QTest::mouseClick(ui->m_retryDrivers_pb, Qt::LeftButton);
    QVERIFY2(ui->statusBar->currentMessage().contains("trying the OpenCL graphics driver again"),
             qPrintable(ui->statusBar->currentMessage()));
    QVERIFY(!ui->m_retryDrivers_pb->isVisible());
    QVERIFY(settled.wait(OrvantaTest::waitLimit(30000)));
    QVERIFY2(ui->statusBar->currentMessage().contains("Tried again, the OpenCL graphics driver crashed"),
             qPrintable(ui->statusBar->currentMessage()));
    QVERIFY(ui->m_retryDrivers_pb->isVisible());
    saveSnapshot(window.get(), QStringLiteral("graphics-driver-tried-again"));

    QVERIFY(QFile::remove(crashes));
    QTest::mouseClick(ui->m_retryDrivers_pb, Qt::LeftButton);
    QVERIFY(settled.wait(OrvantaTest::waitLimit(30000)));
    QVERIFY(!ui->statusBar->isVisible());
    QVERIFY(ui->statusBar->currentMessage().isEmpty());
    QVERIFY(!ui->m_retryDrivers_pb->isVisible());
    QCOMPARE(drivers.problem(), QString());
    drivers.resetForTests();
    Settings::instance().remove(SettingsKey::DriverFailurePrefix + QStringLiteral("opencl"));
}

void TestMainWindow::cardsListedLateGetTheirChooser_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("none, then two") << 0 << 2;
    QTest::newRow("one, then three") << 1 << 3;
}

// The page is open when the cards are listed (a driver's check settles late, or Try again brings
// it back): the row gets its chooser of cards then, not at the next change of page.
void TestMainWindow::cardsListedLateGetTheirChooser()
{
    QFETCH(int, before);
    QFETCH(int, after);
    std::optional<FakeGpuDevices> cards(FakeGpuDevices::all(before));
    Coin::reloadGpuDevices();
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    ui->m_miner_pb->click();
    QAbstractItemModel* model = ui->m_miners_view->model();
    const int farm = columnIdsOf(model).indexOf(CoinModel::FarmSettingsColumn);
    QVERIFY(farm >= 0);
    const QPersistentModelIndex cell = model->index(rowOf(model, "xmr"), farm);
    QVERIFY(!ui->m_miners_view->indexWidget(cell));

    cards.emplace(FakeGpuDevices::all(after));
    Coin::reloadGpuDevices();
    auto* button = qobject_cast<GpuListButton*>(ui->m_miners_view->indexWidget(cell));
    QVERIFY(button);
    QCOMPARE(button->findChild<QLabel*>("lbCounts")->text(), QStringLiteral("0 of %1").arg(after));
    // Another change of the row keeps the chooser it has.
    Coin::reloadGpuDevices();
    QCOMPARE(ui->m_miners_view->indexWidget(cell), button);
    // Only that cell: a coin of one pool gets no merged-mining chooser when that cell changes.
    const QModelIndex merged =
        model->index(rowOf(model, "zec"), columnIdsOf(model).indexOf(CoinModel::MergedMiningColumn));
    emit CoinManager::instance()->coinById(QStringLiteral("zec"))->mergedMiningChangedSignal();
    QVERIFY(merged.isValid());
    QVERIFY(!ui->m_miners_view->isPersistentEditorOpen(merged));
    window.reset();
    cards.reset();
    Coin::reloadGpuDevices();
}

// A part whose thread the system refused is said above the page, what it is and why, and the
// table keeps every row in sight; the line goes when the part gets its thread.
void TestMainWindow::partNotWorkingIsShown()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    QString why;
    QTRY_VERIFY2(tableFits(window.get(), &why), qPrintable("signed in: " + why));
    const int height = window->height();
    refuseThreadStarts(1);
    ServerApi::instance()->invoicesResp(200, R"([{"token":"inv-mw-5"}])", QVariant());
    QTRY_VERIFY(ui->m_partsProblem_lb->isVisible());
    QVERIFY2(ui->m_partsProblem_lb->text().startsWith("Withdrawals, invoices and transfers are not shown: the system "
                                                      "would not make the thread it needs"),
             qPrintable(ui->m_partsProblem_lb->text()));
    QTRY_VERIFY(window->height() > height);
    QTRY_VERIFY2(tableFits(window.get(), &why), qPrintable("part not working: " + why));
    saveSnapshot(window.get(), "part-not-working");

    QSignalSpy arrived(ServerApi::instance(), &ServerApi::invoicesArrivedSignal);
    ServerApi::instance()->invoicesResp(200, R"([{"token":"inv-mw-6"}])", QVariant());
    QVERIFY(arrived.wait());
    QTRY_VERIFY(!ui->m_partsProblem_lb->isVisible());
    QTRY_COMPARE(window->height(), height);
}

// A full disk: the window says the settings are not saved until a write works again, and the
// autostart tick shows what is on disk.
void TestMainWindow::failedSaveIsShown()
{
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)));
    QVERIFY(Settings::writeAutostartEntry(false));
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    QVERIFY(!ui->statusBar->isVisible());
    const bool minimizeToTray = ui->m_mini_tray_act->isChecked();
    {
        const FileSizeLimit limit(16);
        ui->m_mini_tray_act->setChecked(!minimizeToTray);
        QTRY_VERIFY(Settings::instance().saveFailed());
        QTRY_VERIFY(ui->statusBar->isVisible());
        QVERIFY2(ui->statusBar->currentMessage().contains("Settings could not be saved"),
                 qPrintable(ui->statusBar->currentMessage()));
        // Why, in the message itself: the log may be what could not be written.
        QVERIFY2(ui->statusBar->currentMessage().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(ui->statusBar->currentMessage()));
        QVERIFY(!ui->statusBar->currentMessage().contains("the log says"));
    }
    // Laid out along the window's foot, then drawn as the user sees it.
    QTRY_COMPARE(ui->statusBar->geometry().bottom(), window->rect().bottom());
    QTRY_COMPARE(ui->statusBar->layout()->geometry(), ui->statusBar->rect());
    saveSnapshot(window.get(), QStringLiteral("settings-not-saved"));
    ui->m_mini_tray_act->setChecked(minimizeToTray);
    // The working save itself clears the bar, before anything else (a coin's poll) may.
    Settings::instance().sync();
    QVERIFY(!Settings::instance().saveFailed());
    QVERIFY(!ui->statusBar->isVisible());
    QTRY_VERIFY(!Settings::instance().saveFailed());
    QTRY_VERIFY(!ui->statusBar->isVisible());
    QVERIFY(ui->statusBar->currentMessage().isEmpty());

    {
        const FileSizeLimit limit(16);
        ui->m_autostart_act->trigger();
        QVERIFY(!Settings::isAutostartEnabled());
        QVERIFY(!ui->m_autostart_act->isChecked());
        QVERIFY(ui->statusBar->isVisible());
        QVERIFY2(ui->statusBar->currentMessage().contains("Start on system startup could not be changed"),
                 qPrintable(ui->statusBar->currentMessage()));
        QVERIFY2(ui->statusBar->currentMessage().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(ui->statusBar->currentMessage()));
    }
    ui->m_autostart_act->trigger();
    QVERIFY(Settings::isAutostartEnabled());
    QVERIFY(ui->m_autostart_act->isChecked());
    QVERIFY(Settings::writeAutostartEntry(false));
}

// Entering mining hides the status bar: a failed save must show again at once, not only when a
// coin's next poll happens to redraw the bar.
void TestMainWindow::failedSaveShownOnSignIn()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    m_service->signOut();
    QTRY_COMPARE(visibleNames(), QStringList{"LoginDlg"});
    const bool minimizeToTray = ui->m_mini_tray_act->isChecked();
    {
        const FileSizeLimit limit(16);
        ui->m_mini_tray_act->setChecked(!minimizeToTray);
        QTRY_VERIFY(Settings::instance().saveFailed());
        m_service->signIn();
        // Looked at before any other event is handled.
        QVERIFY(window->isVisible());
        QVERIFY(ui->statusBar->isVisible());
        QVERIFY2(ui->statusBar->currentMessage().contains("Settings could not be saved"),
                 qPrintable(ui->statusBar->currentMessage()));
    }
    ui->m_mini_tray_act->setChecked(minimizeToTray);
    QTRY_VERIFY(!Settings::instance().saveFailed());
    QTRY_VERIFY(!ui->statusBar->isVisible());
}

void TestMainWindow::logMenu_data()
{
    QTest::addColumn<QString>("entry"); // data of the Logs menu entry
    QTest::addColumn<QString>("file"); // log file that exists, empty for none
    QTest::addColumn<QString>("opened"); // file the entry opens, empty for none
    QTest::newRow("main log") << "orvanta"
                              << "orvanta.log"
                              << "orvanta.log";
    QTest::newRow("coin log") << "zec"
                              << "zec.log"
                              << "zec.log";
    QTest::newRow("MRO shares Monero's file") << "mro"
                                              << "xmr.log"
                                              << "xmr.log";
    QTest::newRow("no file yet") << "etc"
                                 << ""
                                 << "";
}

void TestMainWindow::logMenu()
{
    QFETCH(QString, entry);
    QFETCH(QString, file);
    QFETCH(QString, opened);
    UrlCapture urls;
    auto window = makeWindow(true);
    const QDir folder(Logger::logDirectoryPath());
    QVERIFY(folder.exists());
    if (!file.isEmpty()) {
        QFile log(folder.filePath(file));
        QVERIFY(log.open(QIODevice::Append));
    }
    QAction* action = entryOf(window->form()->menuLogs, entry);
    QVERIFY(action);
    action->trigger();
    QCOMPARE(urls.urls().size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(urls.last(), QUrl::fromLocalFile(folder.absoluteFilePath(opened)));
}

void TestMainWindow::links_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("FAQ") << "m_faq_act" << QUrl("https://www.orvanta.test/faq/");
    QTest::newRow("profile") << "m_profile_act" << QUrl("https://www.orvanta.test/login/");
    // Built in, not under "web-server".
    QTest::newRow("support") << "m_support_button" << QUrl("https://www.orvanta.invalid/support");
}

void TestMainWindow::links()
{
    QFETCH(QString, control);
    QFETCH(QUrl, url);
    Settings::instance().setValue(SettingsKey::WebServer, "https://www.orvanta.test/en/");
    UrlCapture urls;
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    if (auto* action = window->findChild<QAction*>(control))
        action->trigger();
    else
        QTest::mouseClick(window->findChild<QAbstractButton*>(control), Qt::LeftButton);
    QCOMPARE(urls.urls(), QList<QUrl>{url});
    Settings::instance().remove(SettingsKey::WebServer);
}

void TestMainWindow::alwaysOnTop()
{
    Settings::instance().setValue(SettingsKey::OnTop, false);
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
    // Stored as on: the next sign-in puts the window on top and keeps it shown.
    Settings::instance().setValue(SettingsKey::OnTop, true);
    m_service->signIn();
    QVERIFY(window->form()->m_on_top_act->isChecked());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QTRY_VERIFY(window->isVisible());
    window->form()->m_on_top_act->setChecked(false);
    QCOMPARE(Settings::instance().value(SettingsKey::OnTop).toBool(), false);
    window->form()->m_on_top_act->setChecked(true);
    QCOMPARE(Settings::instance().value(SettingsKey::OnTop).toBool(), true);
    Settings::instance().remove(SettingsKey::OnTop);
}

void TestMainWindow::autostartAction()
{
    const QString entry =
        QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart/orvanta.desktop");
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)));
    Settings::writeAutostartEntry(false);
    QVERIFY(!QFile::exists(entry));
    auto window = makeWindow(true);
    QAction* action = window->form()->m_autostart_act;
    QVERIFY(!action->isChecked());
    action->trigger();
    QVERIFY(action->isChecked());
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\nExec="));
    file.close();
    // A new window shows what is installed.
    window.reset();
    window = makeWindow(true);
    QVERIFY(window->form()->m_autostart_act->isChecked());
    window->form()->m_autostart_act->trigger();
    QVERIFY(!QFile::exists(entry));
}

void TestMainWindow::updateNotice()
{
    UrlCapture urls;
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    QLabel* icon = ui->m_updates_icon_lb;
    QVERIFY(!icon->isVisible());
    const qint64 logo = ui->m_logo_label->pixmap(Qt::ReturnByValue).cacheKey();
    emit ServerApi::instance()->updatesAvailableSignal(QUrl("https://www.orvanta.test/download"));
    QVERIFY(icon->isVisible());
    const QPixmap marked = ui->m_logo_label->pixmap(Qt::ReturnByValue);
    QVERIFY(!marked.isNull());
    QVERIFY(marked.cacheKey() != logo);

    // Hovering the icon shows the balloon.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), icon->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(icon, &hover);
    QTRY_VERIFY(ToolTip::isBalloonShown());
    ToolTip* balloon = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* tip = qobject_cast<ToolTip*>(widget); tip && tip->isVisible())
            balloon = tip;
    }
    QVERIFY(balloon);
    QCOMPARE(balloon->text(), QString("Updates available"));
    balloon->closeToolTip();

    // A click opens the page; a link that is not https (nor to this machine) is refused.
    QTest::mouseClick(icon, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    emit ServerApi::instance()->updatesAvailableSignal(QUrl("http://downloads.example.org/new"));
    QTest::mouseClick(icon, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl("https://www.orvanta.test/download")});
}

void TestMainWindow::sessionStateFollowsTheService()
{
    auto window = makeWindow(true);
    Ui_MainWindow* ui = window->form();
    QTRY_VERIFY(ui->m_wallet_pb->isVisible());
    ui->m_wallet_pb->click();
    // The service ends the wallet session: the wallet page goes and the miner page shows.
    m_service->setSessionState(UserSession::Rejected);
    QVERIFY(!ui->m_wallet_pb->isVisible());
    QVERIFY(ui->m_miner_pb->isChecked());
    QCOMPARE(ui->m_miners_view->model(), static_cast<QAbstractItemModel*>(NativeMinersModel::instance()));
    m_service->setSessionState(UserSession::LoggedIn);
    QVERIFY(ui->m_wallet_pb->isVisible());
    QVERIFY(ui->m_miner_pb->isChecked());
}

void TestMainWindow::showAllLink()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    Ui_MainWindow* ui = window->form();
    auto* link = window->findChild<QPushButton*>("m_showAllButton");
    QVERIFY(link);
    ui->m_miner_pb->click();
    for (const QString& id : CoinBench::serviceCoinIds()) {
        if (m_bench->coin(id) && !m_bench->coin(id)->isVisible())
            entryOf(ui->menuView, id)->trigger(); // earlier tests hid some
    }
    QVERIFY(!link->isVisible());

    entryOf(ui->menuView, "zec")->trigger();
    QVERIFY(!m_bench->coin("zec")->isVisible());
    QVERIFY(link->isVisible());
    ui->m_smart_pb->click();
    QVERIFY(!link->isVisible()); // the smart page shows its own choice of coins
    ui->m_miner_pb->click();
    QVERIFY(link->isVisible());
    QTest::mouseClick(link, Qt::LeftButton);
    QVERIFY(m_bench->coin("zec")->isVisible());
    QVERIFY(entryOf(ui->menuView, "zec")->isChecked());
    QVERIFY(!link->isVisible());
}

// With many coins the Miner page opens its rows' editors a slice per turn of the event loop:
// every row still gets its own, also rows that go or come back before their turn.
namespace {

int columnOf(const QAbstractItemModel* model, int id)
{
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal, CoinModel::ColumnIdRole).toInt() == id)
            return column;
    }
    return -1;
}

// The editor slices of the main window and the coin table, shrunk for a test's length.
class ShrunkEditorSlices
{
public:
    ShrunkEditorSlices()
    {
        MainWindow::setEditorSlice(0);
        CoinDelegate::setEditorDeletionSlice(0);
    }
    ~ShrunkEditorSlices()
    {
        MainWindow::setEditorSlice(20 * 1000 * 1000);
        CoinDelegate::setEditorDeletionSlice(10 * 1000 * 1000);
    }
};

} // namespace

// However slow the machine, the rows a page shows first get their editors in the click's own
// turn; the rest wait for later turns.
void TestMainWindow::firstScreenGetsItsEditorsInTheFirstTurn()
{
    const ShrunkEditorSlices shrunk;
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    QSignalSpy applied(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal);
    CoinManager::instance()->applyPoolConfig(CoinBench::poolsConfigWithExtraCoins(40), false);
    QVERIFY(applied.count() > 0 || applied.wait(waitLimit(20000)));
    Ui_MainWindow* ui = window->form();
    ui->m_miner_pb->click();
    QAbstractItemModel* model = ui->m_miners_view->model();
    const int cores = columnOf(model, CoinModel::CpuCoresColumn);
    QVERIFY(cores >= 0);
    QVERIFY(model->rowCount() > 20);
    QStringList edited;
    for (int row = 0; row < 20; ++row) {
        const QModelIndex cell = model->index(row, cores);
        QVERIFY2(cell.data(CoinModel::CpuAvailableRole).toBool(), qPrintable(QString::number(row)));
        if (ui->m_miners_view->isPersistentEditorOpen(cell))
            edited << QString::number(row);
    }
    QStringList firstScreen;
    for (int row = 0; row < 16; ++row)
        firstScreen << QString::number(row);
    QCOMPARE(edited, firstScreen);
    window.reset();
    m_bench->load();
}

// Leaving the Miner page hands back an editor for every coin; they are hidden at once and
// deleted a slice per turn, not all in one turn that holds the window.
void TestMainWindow::leftPageEditorsGoInSlices()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    QSignalSpy applied(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal);
    CoinManager::instance()->applyPoolConfig(CoinBench::poolsConfigWithExtraCoins(60), false);
    QVERIFY(applied.count() > 0 || applied.wait(waitLimit(20000)));
    Ui_MainWindow* ui = window->form();
    QWidget* viewport = ui->m_miners_view->viewport();
    ui->m_miner_pb->click();
    QAbstractItemModel* model = ui->m_miners_view->model();
    const int cores = columnOf(model, CoinModel::CpuCoresColumn);
    QTRY_VERIFY_WITH_TIMEOUT(ui->m_miners_view->isPersistentEditorOpen(model->index(model->rowCount() - 1, cores)),
                             waitLimit(30000));
    const int choosers = viewport->findChildren<QComboBox*>().size();
    QVERIFY(choosers > 60);

    const ShrunkEditorSlices shrunk;
    ui->m_wallet_pb->click();
    for (QComboBox* chooser : viewport->findChildren<QComboBox*>())
        QVERIFY(!chooser->isVisible());
    QTest::qWait(0);
    const int left = viewport->findChildren<QComboBox*>().size();
    QVERIFY2(left > 0 && left < choosers, qPrintable(QString("%1 of %2").arg(left).arg(choosers)));
    QTRY_COMPARE_WITH_TIMEOUT(viewport->findChildren<QComboBox*>().size(), 0, waitLimit(30000));

    // Editors still waiting when the window goes leave with it.
    ui->m_miner_pb->click();
    QTRY_VERIFY_WITH_TIMEOUT(ui->m_miners_view->isPersistentEditorOpen(model->index(model->rowCount() - 1, cores)),
                             waitLimit(30000));
    ui->m_wallet_pb->click();
    QTest::qWait(0);
    QPointer<QComboBox> waiting = viewport->findChildren<QComboBox*>().value(0);
    QVERIFY(waiting);
    window.reset();
    QVERIFY(!waiting);
    m_bench->load();
}

void TestMainWindow::editorsReachEveryRow()
{
    constexpr int Extra = 400;
    const QVariantMap config = CoinBench::poolsConfigWithExtraCoins(Extra);
    // After the window, which loads the fixture's cached configuration.
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    QSignalSpy applied(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal);
    CoinManager::instance()->applyPoolConfig(config, false);
    QVERIFY(applied.count() > 0 || applied.wait(waitLimit(20000)));
    Ui_MainWindow* ui = window->form();
    ui->m_miner_pb->click();
    QAbstractItemModel* model = ui->m_miners_view->model();
    QVERIFY(model->rowCount() > Extra);
    // Coins hidden and shown before their rows' turn: one near the top, one among the rows still waiting.
    auto toggle = [](const QString& id) {
        CoinModel* coins = CoinModel::instance();
        const int row = CoinManager::instance()->rowOf(CoinManager::instance()->coinById(id).data());
        coins->setData(coins->index(row, CoinModel::VisibilityColumn), QVariant(), Qt::EditRole);
    };
    // Mining coins cannot be hidden: the first row of one that can.
    int top = 0;
    while (model->index(top, 0).data(CoinModel::ActiveRole).toBool())
        ++top;
    const QString above = model->index(top, 0).data(CoinModel::CoinIdRole).toString();
    const QString among = model->index(model->rowCount() - 3, 0).data(CoinModel::CoinIdRole).toString();
    const int rows = model->rowCount();
    toggle(above);
    toggle(among);
    toggle(among);
    int cores = -1;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal, CoinModel::ColumnIdRole).toInt() == CoinModel::CpuCoresColumn)
            cores = column;
    }
    QVERIFY(cores >= 0);
    auto missing = [&] {
        QStringList ids;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex cell = model->index(row, cores);
            if (cell.data(CoinModel::CpuAvailableRole).toBool() && !ui->m_miners_view->isPersistentEditorOpen(cell))
                ids << cell.data(CoinModel::CoinIdRole).toString();
        }
        return ids;
    };
    QTRY_VERIFY_WITH_TIMEOUT(missing().isEmpty(), waitLimit(30000));
    QCOMPARE(model->rowCount(), rows - 1);
    toggle(above);
    QCOMPARE(missing(), QStringList());
    window.reset();
    m_bench->load(); // the fixture's coins for the tests after this one
}

void TestMainWindow::closingSignInQuits()
{
    auto window = makeWindow(false);
    QTRY_COMPARE(visibleNames(), QStringList{"LoginDlg"});
    auto* dialog = qobject_cast<QDialog*>(visibleTopLevel("LoginDlg"));
    QVERIFY(dialog);
    m_bench->cpuRunning("mro");
    QCOMPARE(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool(), true);
    QSignalSpy stopped(m_bench->coin("mro").data(), &Coin::cpuStoppedSignal);
    dialog->reject();
    QTRY_COMPARE(visibleNames(), QStringList());
    // The application is told to quit: that ends every running event loop, this one included.
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    // The quit sequence ran: the coin stopped, and shutting down for exit keeps the stored flag,
    // so the next sign-in mines again.
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool(), true);
}

void TestMainWindow::quitSequenceRunsOnce()
{
    auto window = makeWindow(true);
    m_bench->cpuRunning("mro");
    QSignalSpy stopped(m_bench->coin("mro").data(), &Coin::cpuStoppedSignal);
    QVERIFY(window->isVisible());
    QEvent quit(QEvent::Quit);
    QVERIFY(!QCoreApplication::sendEvent(qApp, &quit) || !quit.isAccepted());
    QCOMPARE(stopped.size(), 1);
    // The window goes at once, before the quit's waits.
    QVERIFY(!window->isVisible());
    // Shutting down for exit keeps the stored flag, so the next sign-in mines again.
    QCOMPARE(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool(), true);
    // A coin running when the next Quit arrives is left to the sequence already under way.
    m_bench->cpuRunning("mro");
    QVERIFY(m_bench->coin("mro")->isCpuRunning());
    QEvent again(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &again);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(m_bench->coin("mro")->isCpuRunning());
}

ORVANTA_GUI_TEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
