// The main window on real desktops: a push message through minimise and restore under the window
// managers users run, and the window on screens its rows do not fit.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "WindowManager.h"

#include "AboutDialog.h"
#include "ApplicationLook.h"
#include "LoginDlg.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "PayoutFrame.h"
#include "ProxyDialog.h"
#include "PushMessageController.h"
#include "PushMessageWidget.h"
#include "ScreenFit.h"
#include "UpdateDialog.h"
#include "api/PushNotification.h"
#include "api/ServerApi.h"
#include "core/CoinManager.h"
#include "gui/models/CoinModel.h"
#include "gui/models/ItemButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <cmath>
#include <functional>
#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

PushMessage pushMessage(const QString& uuid)
{
    PushMessage message;
    message.uuid = uuid;
    message.title = QStringLiteral("Maintenance tonight");
    message.desc = QStringLiteral("The pools restart at midnight for about ten minutes");
    return message;
}

// The pop-up in the bottom-right corner of the window's page on the screen, shown: inside the
// window and 10 px from the corner of the page's part in sight (its scroll bars left free).
bool messageInCorner(MainWindow* window, PushMessageWidget* popup)
{
    if (!popup || !popup->isVisible())
        return false;
    const QRect shown(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    const QWidget* page = window->form()->m_page_area->viewport();
    const QRect pageShown(page->mapToGlobal(QPoint(0, 0)), page->size());
    return window->frameGeometry().contains(shown) && pageShown.bottomRight() - shown.bottomRight() == QPoint(10, 10);
}

// The pop-up shown inside the page's part in sight, 10 px from its left or right side: where the
// bottom corner would cover a text or control of the wallet panel it stands higher up.
bool messageBesideTheSide(MainWindow* window, PushMessageWidget* popup)
{
    if (!popup || !popup->isVisible())
        return false;
    const QRect shown(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    const QWidget* page = window->form()->m_page_area->viewport();
    const QRect pageShown(page->mapToGlobal(QPoint(0, 0)), page->size());
    return pageShown.adjusted(10, 10, -10, -10).contains(shown)
        && (pageShown.right() - shown.right() == 10 || shown.left() - pageShown.left() == 10);
}

// The message in the window's strip below the page, where the page has no room for it: across the
// window's inside, under the page's part in sight.
bool messageInStrip(MainWindow* window, PushMessageWidget* popup)
{
    if (!popup || !popup->isVisible())
        return false;
    const QRect shown(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    const QWidget* page = window->form()->m_page_area->viewport();
    const QRect pageShown(page->mapToGlobal(QPoint(0, 0)), page->size());
    return shown.top() > pageShown.bottom() && shown.width() == window->width()
        && QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).contains(shown);
}

// The message drawn on the X screen itself: its white ground where it stands.
bool messageDrawn(PushMessageWidget* popup)
{
    if (!popup)
        return false;
    const QPoint at = popup->mapToGlobal(QPoint(5, 5));
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return !shot.isNull() && shot.pixel(0, 0) == qRgb(255, 255, 255);
}

// A row's desktop: its font (0 points keeps the application's) and its window manager, started;
// the font is put back when the row ends.
class Desktop
{
public:
    ~Desktop() { QApplication::setFont(m_font); }
    bool start(const QString& manager, int points, QString* why)
    {
        if (points > 0)
            QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        if (!WindowManager::installed(manager)) {
            *why = manager + QStringLiteral(" is not installed (scripts/packages.txt)");
            return false;
        }
        m_manager = std::make_unique<WindowManager>(manager);
        return m_manager->start(why);
    }

private:
    const QFont m_font = QGuiApplication::font();
    std::unique_ptr<WindowManager> m_manager;
};

// What the X screen shows, window manager's frames and task bar included.
void saveScreen(const QString& name)
{
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QDir().mkpath(snapshotFolder());
    QVERIFY(screen.save(QDir(snapshotFolder()).filePath(name + QStringLiteral(".png")), "PNG"));
}

QString screenName()
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The fixture's configuration with native coins added up to the given count.
QVariantMap configWithCoins(int count)
{
    const QVariantMap fixture = QJsonDocument::fromJson(CoinBench::poolsConfig()).object().toVariantMap();
    int native = 0;
    for (auto it = fixture.cbegin(); it != fixture.cend(); ++it)
        native += it.value().toMap().contains(QStringLiteral("family")) ? 1 : 0;
    return CoinBench::poolsConfigWithExtraCoins(qMax(0, count - native));
}

QString screenTag()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    const qreal scale = screen->devicePixelRatio();
    return QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height())
        + (scale > 1 ? QStringLiteral("-at-%1-percent").arg(qRound(scale * 100)) : QString());
}

// The part of a widget that its ancestors leave in sight, in the window's coordinates.
QRect shownPart(const QWidget* widget)
{
    const QWidget* window = widget->window();
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    return shown & window->rect();
}

// The controls and texts of the page in sight: what scrolls in a list of its own (the coin table,
// the transaction list) is reached by that list.
QList<QWidget*> pageControls(Ui_MainWindow* ui)
{
    QList<QWidget*> controls;
    const QList<QWidget*> all = ui->centralwidget->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        if (!widget->isVisibleTo(ui->centralwidget))
            continue;
        bool ownList = false;
        for (QWidget* up = widget->parentWidget(); up && up != ui->centralwidget; up = up->parentWidget())
            ownList = ownList || qobject_cast<QAbstractScrollArea*>(up);
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
            || qobject_cast<QComboBox*>(widget) || (label && !label->text().isEmpty());
        if (control && !ownList)
            controls << widget;
    }
    return controls;
}

// Words a widget is too small for: a one-line text or a button's label cut by its width or height.
QString cutText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->wordWrap())
            return {};
        const QSize need = label->minimumSizeHint();
        if (label->width() < need.width() || label->height() < need.height())
            return label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (!button->text().isEmpty() && button->fontMetrics().horizontalAdvance(button->text()) > button->width())
            return button->text();
    }
    return {};
}

// The part of a widget that shows something, in the window's coordinates: a text's own width
// where its label is wider, at the label's side.
QRect usedPart(const QWidget* widget)
{
    QRect whole(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || label->wordWrap() || label->sizeHint().width() >= whole.width())
        return whole;
    QRect text = whole;
    text.setWidth(label->sizeHint().width());
    if (label->alignment() & Qt::AlignRight)
        text.moveRight(whole.right());
    else if (label->alignment() & Qt::AlignHCenter)
        text.moveCenter(whole.center());
    return text;
}

// The desktop's free width that holds a page this wide, with the page's scroll bar and the
// window's frame.
int freeWidthFor(MainWindow* window, int page)
{
    const QMargins margins = window->windowHandle()->frameMargins();
    return page + window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window->form()->m_page_area)
        + margins.left() + margins.right();
}

// Where a window stands, for a failure's message: its frame, its inside, the screen's free area
// and the X server's account.
QString placement(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    const QRect free = window->screen()->availableGeometry();
    return QStringLiteral("frame %1,%2 %3x%4 (inside %5,%6 %7x%8) on %9,%10 %11x%12; %13")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(inside.x())
        .arg(inside.y())
        .arg(inside.width())
        .arg(inside.height())
        .arg(free.x())
        .arg(free.y())
        .arg(free.width())
        .arg(free.height())
        .arg(XServer::describe(window));
}

QString describe(const QWidget* widget)
{
    const QRect at(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName())
        .arg(at.x())
        .arg(at.y())
        .arg(at.width())
        .arg(at.height());
}

// What keeps a window from standing still: what the window manager has not confirmed of it or the
// toolkit not heard (XServer::unsettled), or a widget of it that a pass over the queued work (layout
// requests, the answers to a resize) moves, resizes, shows or hides. Empty once a pass changes none.
QString notSettled(QWidget* window)
{
    const QString unconfirmed = XServer::unsettled(window);
    if (!unconfirmed.isEmpty())
        return unconfirmed;
    QVector<QPointer<QWidget>> widgets{window};
    QVector<QPair<QRect, bool>> before{{window->geometry(), window->isVisible()}};
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* child : children) {
        widgets.append(child);
        before.append({child->geometry(), child->isVisible()});
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (int i = 0; i < widgets.size(); ++i) {
        if (!widgets.at(i))
            return QStringLiteral("a widget gone");
        if (before.at(i) != qMakePair(widgets.at(i)->geometry(), widgets.at(i)->isVisible()))
            return describe(widgets.at(i)) + QStringLiteral(" laid out anew");
    }
    return XServer::unsettled(window);
}

// The window's frame as the toolkit measures it now, which settle() holds to the X server's within
// a pixel (at 200 % a border of one X pixel is half of one here): the widget's own keeps the frame
// it measured at its last move or resize.
QRect heardFrame(const QWidget* window)
{
    return window->windowHandle() ? window->windowHandle()->frameGeometry() : window->frameGeometry();
}

// Waits, within the run's bound, for the window to stand still and for what `also` checks (empty
// where it holds): the reason it did not, or empty.
QString settle(QWidget* window, const std::function<QString()>& also = {})
{
    QString why;
    const bool settled = QTest::qWaitFor(
        [&] {
            why = notSettled(window);
            if (why.isEmpty() && also)
                why = also();
            return why.isEmpty();
        },
        waitLimit(10000));
    Q_UNUSED(settled) // `why` says it
    return why;
}

// A window of half the room towards the bottom right (its centre is not the screen's), shown and
// settled under the row's window manager: the window a dialog opens over. Why it did not settle,
// or empty.
QString showOwner(QMainWindow& owner)
{
    owner.setWindowTitle(QStringLiteral("Owner"));
    owner.setCentralWidget(new QWidget);
    const QSize room = ScreenFit::room(&owner);
    owner.resize(room / 2);
    owner.move(room.width() * 2 / 5, room.height() * 2 / 5);
    owner.show();
    if (!QTest::qWaitForWindowExposed(&owner, waitLimit(10000)))
        return QStringLiteral("the owner was not shown: ") + placement(&owner);
    return settle(&owner);
}

// A window whose frame stands off where it was expected, for a failure's message.
QString framedOff(const QWidget* window, const QRect& frame, const QPoint& expected)
{
    return QStringLiteral("%1 expected at %2,%3, framed at %4,%5 %6x%7: ")
               .arg(window->windowTitle())
               .arg(expected.x())
               .arg(expected.y())
               .arg(frame.x())
               .arg(frame.y())
               .arg(frame.width())
               .arg(frame.height())
        + placement(window);
}

// Where a dialog's frame stands off the place it opens at: centred on its owner's frame, moved onto
// the free area, for the height it opened with (a message box under fluxbox with the address
// sanitizer ended 18 px lower than it was placed for, its top kept, its centre 9 px higher). Empty
// where it stands there within the given pixels up or down; a corner or a guessed frame is further
// off.
QString offCentre(const QRect& frame, const QWidget* dialog, const QWidget* owner, const QRect& free, int upOrDown = 12)
{
    QRect centred(QPoint(), frame.size());
    centred.moveCenter(XServer::frameGeometry(owner).center());
    const QPoint expected = ScreenFit::placed(centred, free);
    if (std::abs(frame.x() - expected.x()) <= 3 && std::abs(frame.y() - expected.y()) <= upOrDown)
        return {};
    return framedOff(dialog, frame, expected) + QStringLiteral(" (owner %1)").arg(placement(owner));
}

// The same as the X server has the frame now.
QString offCentre(const QWidget* dialog, const QWidget* owner, const QRect& free)
{
    return offCentre(XServer::frameGeometry(dialog), dialog, owner, free);
}

// The dialog's frame as the X server has it when the dialog is first drawn on the screen: a dialog
// that is drawn in the window manager's place and only then moved to its own is seen jumping.
class FirstDrawn : public QObject
{
public:
    explicit FirstDrawn(const QWidget* dialog)
        : m_dialog(dialog)
    {
        qApp->installEventFilter(this);
    }
    // Empty where the dialog was not drawn since this was made.
    QString offCentre(const QWidget* owner, const QRect& free) const
    {
        if (!m_frame)
            return QStringLiteral("not drawn yet; ");
        // Placed before the window manager framed it, by a frame guessed from its owner's: a title
        // bar higher or lower moves it by up to 26 px once framed (fluxbox), and a message box's
        // height may still settle by 18 px (centred, 9 px). The corner is hundreds of px off.
        const QString off = ::offCentre(*m_frame, m_dialog, owner, free, 40);
        return off.isEmpty() ? off : QStringLiteral("first drawn: ") + off;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_frame && event->type() == QEvent::Expose && watched == m_dialog->windowHandle()
            && m_dialog->windowHandle()->isExposed())
            m_frame = XServer::frameGeometry(m_dialog);
        return false;
    }

private:
    const QWidget* m_dialog;
    std::optional<QRect> m_frame;
};

} // namespace

class TestDesktops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void messageThroughMinimiseAndRestore_data();
    void messageThroughMinimiseAndRestore();
    void messageBeforeTheWindowWaits();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void pagesFitOrScroll_data();
    void pagesFitOrScroll();
    void panelAfterABurst_data();
    void panelAfterABurst();
    void walletInSight_data();
    void walletInSight();
    void freeWidthChanges();
    void dialogsInSight_data();
    void dialogsInSight();
    void closedFormWidensThePage();
    void foldedListShowsTheChosenCoin();
    void dialogFollowsTheFreeArea();
    void stackedDialogOpensAtItsSize();
    void placedDialogOpensWherePut_data();
    void placedDialogOpensWherePut();
    void dialogOpensOverItsWindow_data();
    void dialogOpensOverItsWindow();
    void movedDialogStaysPut_data();
    void movedDialogStaysPut();
    void fixedSizeComesBack();
    void dialogComesBackIntoItsRoom();

private:
    bool showUnder(WindowManager& wm, std::unique_ptr<MainWindow>& window, QString* why);
    // The wallet page of a window shown under the window manager, its coins listed.
    bool showWallet(WindowManager& wm, std::unique_ptr<MainWindow>& window, QString* why);

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestDesktops::initTestCase()
{
    ServerApi::instance();
    m_service = std::make_unique<ServiceDriver>();
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
}

void TestDesktops::cleanup()
{
    QCoreApplication::processEvents();
}

void TestDesktops::messageThroughMinimiseAndRestore_data()
{
    QTest::addColumn<QString>("manager");
    // Each started on a screen its window manager has had from the start, as on a desktop.
    for (const char* name : {"openbox", "icewm", "fluxbox"})
        QTest::newRow(name) << QString::fromLatin1(name);
    QTest::newRow("no window manager") << QString();
}

// Ten trips to the task bar and back by the task bar's button. The window comes back every time
// and stays, with the message not dismissed yet in its corner; a message that arrives meanwhile
// waits for the window instead of showing alone.
void TestDesktops::messageThroughMinimiseAndRestore()
{
    QFETCH(QString, manager);
    QVERIFY2(WindowManager::installed(manager), qPrintable(manager + " is not installed (scripts/packages.txt)"));
    WindowManager wm(manager);
    QString why;
    QVERIFY2(wm.start(&why), qPrintable(why));
    const bool managed = !manager.isEmpty();

    auto window = m_service->makeWindow(true);
    QVERIFY2(QTest::qWaitForWindowExposed(window.get(), waitLimit(10000)),
             qPrintable(QStringLiteral("%1 %2, window %3 viewable")
                            .arg(manager, wm.running() ? "runs" : "ended")
                            .arg(XServer::viewable(window.get()) ? "" : "not")));
    // Framed and placed by the window manager, as the toolkit has heard, before anything is asked.
    const QString unshown = settle(window.get());
    QVERIFY2(unshown.isEmpty(), qPrintable(unshown));
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    emit push->notification()->showMessage(pushMessage(QStringLiteral("m-1")));
    QTRY_VERIFY(messageInCorner(window.get(), push->popup()));
    QSignalSpy reported(push->popup(), &PushMessageWidget::messageShowed);

    // Shown as the X server and the window manager see it, not only as the toolkit believes.
    auto restoredWithMessage = [&] {
        return !window->isMinimized() && XServer::unsettled(window.get()).isEmpty()
            && messageInCorner(window.get(), push->popup()) && messageDrawn(push->popup());
    };
    // Managed, before the first trip to the task bar.
    QTRY_VERIFY_WITH_TIMEOUT(restoredWithMessage(), waitLimit(10000));
    constexpr int Rounds = 10;
    int restored = 0;
    int asks = 0;
    for (int round = 0; round < Rounds; ++round) {
        if (managed) {
            // A window manager still settling the window's last change (the toolkit's requests
            // of the restore) may drop the request: asked again, as a user clicks again.
            bool iconified = false;
            for (int ask = 0; ask < 5 && !iconified; ++ask) {
                XServer::iconify(window.get());
                iconified = QTest::qWaitFor(
                    [&] { return XServer::iconic(window.get()) && !XServer::viewable(window.get()); }, waitLimit(2000));
            }
            QVERIFY2(iconified, qPrintable(QStringLiteral("round %1: not iconified").arg(round)));
            // A user's restore comes after the client has seen its window go (not asserted: the
            // toolkit's state may lag, what counts is what the X server shows).
            const bool seen = QTest::qWaitFor([&] { return window->isMinimized(); }, waitLimit(2000));
            Q_UNUSED(seen)
        } else {
            window->showMinimized();
            QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), waitLimit(10000));
        }
        if (round == 0) {
            // Arrives while the window is on the task bar: nothing of the client on screen.
            emit push->notification()->showMessage(pushMessage(QStringLiteral("m-2")));
            QCoreApplication::processEvents();
            if (managed)
                QCOMPARE(XServer::viewableWindowsOfThisProcess(), 0);
        }
        // The task bar's request is asked again only where the window manager let it pass
        // unanswered (a user would click once more; counted and said below).
        bool back = false;
        for (int ask = 0; ask < 3 && !back; ++ask) {
            asks += ask > 0 ? 1 : 0;
            if (managed)
                XServer::activate(window.get());
            else
                window->showNormal();
            back = QTest::qWaitFor(restoredWithMessage, waitLimit(3000));
        }
        if (back)
            ++restored;
        else
            qWarning("round %d: window %s, %s", round, window->isMinimized() ? "minimised" : "shown",
                     push->popup()->isVisible() ? "message shown" : "no message");
    }
    qInfo("%s: window restored with its message in %d of %d rounds (%d restores asked twice)",
          qPrintable(QTest::currentDataTag()), restored, Rounds, asks);
    // Still there once the window manager has had its say on the last restore.
    QVERIFY(restoredWithMessage());
    QCOMPARE(restored, Rounds);
    if (managed)
        QCOMPARE(XServer::viewableWindowsOfThisProcess(), 1); // the message has no window of its own
    QVERIFY(reported.isEmpty());
    saveScreen(QStringLiteral("restored-%1").arg(QString(QTest::currentDataTag()).replace(' ', '-')));

    QTest::mouseClick(push->popup()->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.at(0).at(0).value<PushMessage>().uuid, QStringLiteral("m-2"));
    QVERIFY(!push->popup()->isVisible());
    window.reset();
}

// A message that comes before the window shows (the service sends it once) waits for it.
void TestDesktops::messageBeforeTheWindowWaits()
{
    auto window = m_service->makeWindow(false);
    QVERIFY(!window->isVisible());
    window->setPushMessagesEnabled(true);
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    emit push->notification()->showMessage(pushMessage(QStringLiteral("m-early")));
    QCoreApplication::processEvents();
    QVERIFY(!window->isVisible());
    m_service->signIn();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), waitLimit(10000)));
    QTRY_VERIFY(messageInCorner(window.get(), push->popup()));
    saveSnapshot(window.get(), QStringLiteral("message-before-the-window"));
    window.reset();
}

void TestDesktops::windowFitsTheScreen_data()
{
    QTest::addColumn<int>("coins"); // native coins on the MINER page
    QTest::addColumn<QString>("manager");
    QTest::newRow("fixture's coins") << 0 << QStringLiteral("icewm"); // 0: none added
    QTest::newRow("13 coins, no window manager") << 13 << QString();
    QTest::newRow("13 coins") << 13 << QStringLiteral("icewm");
    QTest::newRow("2505 coins") << 2505 << QStringLiteral("icewm");
}

// The page's own height where the screen has room for it; else the screen's free height, the coin
// table scrolls and every row can be brought into sight. The message sits inside the screen.
void TestDesktops::windowFitsTheScreen()
{
    QFETCH(int, coins);
    QFETCH(QString, manager);
    QVERIFY2(WindowManager::installed(manager), qPrintable(manager + " is not installed (scripts/packages.txt)"));
    WindowManager wm(manager);
    QString why;
    QVERIFY2(wm.start(&why), qPrintable(why));

    auto window = m_service->makeWindow(true);
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), waitLimit(10000)));
    QSignalSpy applied(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal);
    CoinManager::instance()->applyPoolConfig(configWithCoins(coins), false);
    QVERIFY(applied.count() > 0 || applied.wait(waitLimit(60000)));
    Ui_MainWindow* ui = window->form();
    ui->m_miner_pb->click();
    QTreeView* view = ui->m_miners_view;
    QAbstractItemModel* model = view->model();
    if (coins > 0)
        QCOMPARE(model->rowCount(), coins);

    const QRect free = window->screen()->availableGeometry();
    // The window manager has framed and placed the window at the size the rows gave it, as the
    // toolkit has heard: its frame lies on the screen.
    const QString unplaced = settle(
        window.get(), [&] { return free.contains(heardFrame(window.get())) ? QString() : placement(window.get()); });
    QVERIFY2(unplaced.isEmpty(), qPrintable(unplaced));
    const QRect framed = heardFrame(window.get());
    const int frame = framed.height() - window->height();
    const bool fits = window->actualHeight() + frame <= free.height();
    if (fits) {
        QCOMPARE(window->height(), window->actualHeight());
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    } else {
        // A fractional scale rounds the free area's edge: the frame keeps a logical pixel from it.
        const qreal ratio = window->screen()->devicePixelRatio();
        const int slack = qFuzzyCompare(ratio, std::round(ratio)) ? 0 : 1;
        QVERIFY2(free.height() - framed.height() >= 0 && free.height() - framed.height() <= slack,
                 qPrintable(QStringLiteral("frame %1 high on %2; ").arg(framed.height()).arg(free.height())
                            + placement(window.get())));
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());
    }

    // Each row scrolled into sight lies whole in the table's part of the screen.
    const QRect port(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
    QVERIFY(free.contains(port));
    int reachable = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, 0);
        view->scrollTo(cell);
        reachable += view->viewport()->rect().contains(view->visualRect(cell)) ? 1 : 0;
    }
    qInfo("%s on %s: window %dx%d, %s, %d of %d rows reachable", qPrintable(QTest::currentDataTag()),
          qPrintable(screenName()), window->width(), window->height(), fits ? "the page's height" : "the screen's",
          reachable, model->rowCount());
    QCOMPARE(reachable, model->rowCount());
    // A screen narrower than the page: a scroll bar brings the last columns into sight.
    if (view->horizontalScrollBar()->maximum() > 0)
        QTRY_VERIFY(view->horizontalScrollBar()->isVisible());
    if (manager.isEmpty()) {
        // Put partly past the screen's edge by the user, the window stays there.
        const QPoint past = window->frameGeometry().topLeft() - QPoint(100, 0);
        window->move(past);
        QTRY_COMPARE(window->frameGeometry().topLeft(), past);
        window->move(past + QPoint(100, 0));
        QTRY_COMPARE(window->frameGeometry().topLeft(), past + QPoint(100, 0));
    }

    auto* push = window->findChild<PushMessageController*>();
    emit push->notification()->showMessage(pushMessage(QStringLiteral("m-fit")));
    QTRY_VERIFY(push->popup());
    view->scrollTo(model->index(model->rowCount() / 2, 0), QAbstractItemView::PositionAtCenter);
    const QString scrolled = settle(window.get());
    QVERIFY2(scrolled.isEmpty(), qPrintable(scrolled));
    // The table's rows down to the page's end leave the message no room: it waits rather than
    // stand over them, and comes in the corner of the next page with room, on the screen.
    for (int row = 0; row < model->rowCount() && push->popup()->isVisible(); ++row) {
        const QRect cell = view->visualRect(model->index(row, 0));
        QVERIFY(!QRect(push->popup()->mapToGlobal(QPoint(0, 0)), push->popup()->size())
                     .intersects(QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size())
                                 & QRect(port.topLeft(), view->viewport()->size())));
    }
    saveScreen(
        QStringLiteral("fit-%1-%2").arg(QString(QTest::currentDataTag()).replace(' ', '-').remove(','), screenName()));
    ui->m_smart_pb->click();
    QTRY_VERIFY(messageInCorner(window.get(), push->popup()));
    QTRY_VERIFY_WITH_TIMEOUT(messageDrawn(push->popup()), waitLimit(10000));
    QVERIFY(free.contains(QRect(push->popup()->mapToGlobal(QPoint(0, 0)), push->popup()->size())));
    window.reset();
    m_bench->load(); // the fixture's coins for the rows after this one
}

// The window managers the pages and the panel are seen under.
void TestDesktops::pagesFitOrScroll_data()
{
    QTest::addColumn<QString>("manager");
    for (const char* manager : {"openbox", "icewm"})
        QTest::newRow(manager) << QString::fromLatin1(manager);
}

// Starts the window manager and shows a signed-in window under it.
bool TestDesktops::showUnder(WindowManager& wm, std::unique_ptr<MainWindow>& window, QString* why)
{
    if (!WindowManager::installed(wm.name())) {
        *why = wm.name() + " is not installed (scripts/packages.txt)";
        return false;
    }
    if (!wm.start(why))
        return false;
    window = m_service->makeWindow(true);
    if (QTest::qWaitForWindowExposed(window.get(), waitLimit(10000))) {
        // Framed and placed by the window manager, as the toolkit has heard, before a test acts.
        *why = settle(window.get());
        return why->isEmpty();
    }
    *why = QStringLiteral("the window never showed under %1 (%2; toolkit: %3 %4, %5)")
               .arg(wm.name(), wm.running() ? "runs" : "ended")
               .arg(window->isVisible() ? "visible" : "hidden", window->windowHandle() ? "handle" : "no handle")
               .arg(window->windowHandle() && window->windowHandle()->isExposed() ? "exposed" : "not exposed")
        + "; " + XServer::describe(window.get());
    return false;
}

bool TestDesktops::showWallet(WindowManager& wm, std::unique_ptr<MainWindow>& window, QString* why)
{
    if (!showUnder(wm, window, why))
        return false;
    Ui_MainWindow* ui = window->form();
    ui->m_wallet_pb->click();
    if (QTest::qWaitFor([ui] { return ui->m_miners_view->model() && ui->m_miners_view->model()->rowCount() > 0; },
                        waitLimit(5000)))
        return true;
    *why = QStringLiteral("the wallet page lists no coins");
    return false;
}

// Each page on the screen: every control and text of it in sight or brought there by scrolling,
// whole, with no text cut and no panel over another; the coin table shows its names whole and
// scrolls to its last column. The page's own size wherever the screen has room for it.
void TestDesktops::pagesFitOrScroll()
{
    QFETCH(QString, manager);
    WindowManager wm(manager);
    std::unique_ptr<MainWindow> window;
    QString why;
    QVERIFY2(showUnder(wm, window, &why), qPrintable(why));
    Ui_MainWindow* ui = window->form();
    QTreeView* view = ui->m_miners_view;
    // What scrolls the page, where something does.
    auto* area = qobject_cast<QScrollArea*>(window->centralWidget());
    const QRect free = window->screen()->availableGeometry();
    QStringList faults;
    // A message on every page: over none of its controls, texts or the coin table's rows in sight.
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    emit push->notification()->showMessage(pushMessage(QStringLiteral("every-page")));
    QTRY_VERIFY(push->popup());
    const auto clearOfTheMessage = [&](const QString& on) {
        PushMessageWidget* popup = push->popup();
        if (!popup->isVisible())
            return;
        const QRect message(popup->mapTo(window.get(), QPoint(0, 0)), popup->size());
        for (QWidget* control : pageControls(ui)) {
            if (message.intersects(usedPart(control) & shownPart(control)))
                faults << on + describe(control) + " under the message";
        }
        if (view->isVisible() && view->model()) {
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                QRect cell = view->visualRect(view->model()->index(row, 0));
                cell = QRect(view->viewport()->mapTo(window.get(), cell.topLeft()),
                             QSize(view->viewport()->width(), cell.height()))
                    & shownPart(view->viewport());
                if (message.intersects(cell))
                    faults << on + QStringLiteral("coin table row %1 under the message").arg(row);
            }
        }
    };
    // The page buttons' names, and the wallet page's withdraw form.
    for (const QString page : {"m_wallet_pb", "withdraw", "m_miner_pb", "m_smart_pb"}) {
        auto* button = page == "withdraw"
            ? ui->m_wallet_frame->findChild<QAbstractButton*>(QStringLiteral("m_wallet_withdraw_pb"))
            : ui->m_header_frame->findChild<QAbstractButton*>(page);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        button->click();
        if (page != "m_smart_pb") // smart mining has no ranking yet: no rows
            QTRY_VERIFY(view->model() && view->model()->rowCount() > 0);
        const QString name = page == "withdraw" ? page : page.mid(2, page.size() - 5);
        // The window's inside on the screen (icewm puts the borders of a window as wide as the
        // screen past its edges), as large as the page where the screen has room.
        auto placed = [&] {
            const int frameWidth = heardFrame(window.get()).width() - window->width();
            const int frameHeight = heardFrame(window.get()).height() - window->height();
            return free.contains(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()))
                && window->width() == qMin(window->actualWidth(), free.width() - frameWidth)
                && window->height() == qMin(window->actualHeight(), free.height() - frameHeight);
        };
        // Checked once the window manager has answered the page's size and the layouts are done.
        const QString unplaced = settle(window.get(), [&] {
            return placed() ? QString()
                            : QStringLiteral("%1: window %2x%3; ").arg(page).arg(window->width()).arg(window->height())
                    + placement(window.get());
        });
        QVERIFY2(unplaced.isEmpty(), qPrintable(unplaced));
        const bool normalSize = window->width() == window->actualWidth() && window->height() == window->actualHeight();
        const QString on = name + QStringLiteral(": ");

        // No panel of the page lies over another.
        QList<QWidget*> panels;
        for (QObject* child : ui->centralwidget->children()) {
            auto* panel = qobject_cast<QWidget*>(child);
            if (panel && panel->isVisibleTo(ui->centralwidget))
                panels << panel;
        }
        for (int i = 0; i < panels.size(); ++i) {
            for (int j = i + 1; j < panels.size(); ++j) {
                if (panels.at(i)->geometry().intersects(panels.at(j)->geometry()))
                    faults << on + describe(panels.at(i)) + " over " + describe(panels.at(j));
            }
        }
        // Every control and text brought into sight lies whole in the window, its words whole.
        const QList<QWidget*> controls = pageControls(ui);
        QVERIFY(controls.size() > 5);
        for (QWidget* control : controls) {
            const QRect used = usedPart(control);
            const QRect inPage(ui->centralwidget->mapFrom(window.get(), used.topLeft()), used.size());
            if (area)
                area->ensureVisible(inPage.center().x(), inPage.center().y(), used.width() / 2 + 1,
                                    used.height() / 2 + 1);
            const QRect shown = usedPart(control);
            if ((shownPart(control) & shown) != shown)
                faults << on + describe(control) + " out of reach";
            const QString cut = cutText(control);
            if (!cut.isEmpty())
                faults << on + describe(control) + " cuts \"" + cut + "\"";
        }
        // The coin table: names whole, every column within reach; beside the wallet panel, all.
        if (view->isVisible()) {
            if (area)
                area->ensureWidgetVisible(view, 0, 0);
            view->horizontalScrollBar()->setValue(0);
            QCoreApplication::processEvents();
            const int columns = view->header()->length();
            const int port = view->viewport()->width();
            const bool beside = ui->m_wallet_frame->isVisible();
            if (view->header()->sectionSize(0) > port || (beside && columns > port))
                faults << on + QStringLiteral("coin table shows %1 of its %2 px of columns").arg(port).arg(columns);
            if (columns > port && view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
                faults << on + QStringLiteral("coin table's last columns out of reach");
            if (view->viewport()->height() < view->sizeHintForRow(0))
                faults << on + QStringLiteral("coin table shows no whole row");
        }
        if (normalSize && area
            && (area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0))
            faults << on + QStringLiteral("page scrolls at its own size");

        if (area) {
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            const QString scrolling = settle(window.get());
            QVERIFY2(scrolling.isEmpty(), qPrintable(on + scrolling));
            clearOfTheMessage(on + QStringLiteral("scrolled to its end: "));
            area->horizontalScrollBar()->setValue(0);
            area->verticalScrollBar()->setValue(0);
        }
        // The message placed anew for the page's part in sight.
        const QString moving = settle(window.get());
        QVERIFY2(moving.isEmpty(), qPrintable(on + moving));
        clearOfTheMessage(on);
        saveScreen(QStringLiteral("page-%1-%2-%3").arg(name, manager, screenTag()));
        qInfo("%s %s on %s: window %dx%d (page %dx%d), page scrolls %d,%d", qPrintable(manager), qPrintable(page),
              qPrintable(screenTag()), window->width(), window->height(), window->actualWidth(), window->actualHeight(),
              area ? area->horizontalScrollBar()->maximum() : 0, area ? area->verticalScrollBar()->maximum() : 0);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    window.reset();
}

void TestDesktops::panelAfterABurst_data()
{
    pagesFitOrScroll_data();
}

// Fifty messages in ten seconds on the wallet page: the panel keeps the height of one message,
// shows the newest and leaves Withdraw free to click, also with the page scrolled to it.
void TestDesktops::panelAfterABurst()
{
    QFETCH(QString, manager);
    WindowManager wm(manager);
    std::unique_ptr<MainWindow> window;
    QString why;
    QVERIFY2(showUnder(wm, window, &why), qPrintable(why));
    Ui_MainWindow* ui = window->form();
    QTRY_VERIFY(ui->m_wallet_pb->isVisible());
    ui->m_wallet_pb->click();
    auto* withdraw = ui->m_wallet_frame->findChild<QPushButton*>(QStringLiteral("m_wallet_withdraw_pb"));
    QVERIFY(withdraw);
    QTRY_VERIFY(withdraw->isVisible());
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());

    emit push->notification()->showMessage(pushMessage(QStringLiteral("burst-0")));
    // Beside a side of the page's part in sight, or in the window's strip below it where the page
    // has no room for it (400 logical px of width leave none beside the balance and Withdraw).
    QTRY_VERIFY(push->popup()
                && (messageBesideTheSide(window.get(), push->popup()) || messageInStrip(window.get(), push->popup())));
    PushMessageWidget* popup = push->popup();
    const int one = popup->isVisible() ? popup->height() : -1;
    int sent = 1;
    QTimer pace;
    pace.setInterval(200); // five a second
    connect(&pace, &QTimer::timeout, [&] {
        PushMessage next = pushMessage(QStringLiteral("burst-%1").arg(sent));
        next.title = QStringLiteral("Maintenance %1 tonight").arg(sent);
        emit push->notification()->showMessage(next);
        if (++sent == 50)
            pace.stop();
    });
    pace.start();
    QTRY_COMPARE_WITH_TIMEOUT(sent, 50, waitLimit(30000));
    // The last message laid out, and the window's answer to it settled.
    const QString burst = settle(window.get());
    QVERIFY2(burst.isEmpty(), qPrintable(burst));
    QCOMPARE(push->popup(), popup);
    QVERIFY(popup->findChild<QLabel*>(QStringLiteral("title"))->text().startsWith("Maintenance 49 tonight"));
    if (!popup->isVisible()) {
        // Waiting for room, the newest message kept: on the Miner page too, where the table's
        // rows leave none, it stays out of sight rather than over them.
        ui->m_miner_pb->click();
        QTRY_VERIFY(ui->m_miners_view->model() && ui->m_miners_view->model()->rowCount() > 0);
        const QString miner = settle(window.get());
        QVERIFY2(miner.isEmpty(), qPrintable(miner));
        const QRect rows = ui->m_miners_view->visualRect(ui->m_miners_view->model()->index(0, 0));
        QVERIFY(!popup->isVisible()
                || !QRect(popup->mapToGlobal(QPoint(0, 0)), popup->size())
                        .intersects(QRect(ui->m_miners_view->viewport()->mapToGlobal(rows.topLeft()), rows.size())));
        ui->m_wallet_pb->click();
        QTRY_VERIFY(withdraw->isVisible());
        const QString wallet = settle(window.get());
        QVERIFY2(wallet.isEmpty(), qPrintable(wallet));
    } else if (popup->findChild<QLabel*>(QStringLiteral("desc"))->isVisible()) {
        // One message's height: whole, or its title alone where the page has no room for more.
        QVERIFY(one < 0 || popup->height() == one);
    } else {
        QVERIFY(popup->height() <= one);
    }
    if (popup->isVisible()) {
        QTRY_VERIFY_WITH_TIMEOUT(messageDrawn(popup), waitLimit(10000));
        // Inside the page's part in sight, its scroll bars free, or in the strip below it.
        QTRY_VERIFY(messageBesideTheSide(window.get(), popup) || messageInStrip(window.get(), popup));
    }

    // Withdraw in sight, nothing over it where it shows: a click there reaches it.
    auto* area = ui->m_page_area;
    const QString shot = QStringLiteral("panel-after-a-burst-%1-%2").arg(manager, screenTag());
    for (int scrolled = 0; scrolled < 2; ++scrolled) {
        if (scrolled)
            area->ensureWidgetVisible(withdraw, 0, 0);
        const QString unscrolled = settle(window.get());
        QVERIFY2(unscrolled.isEmpty(), qPrintable(unscrolled));
        const QRect panel = popup->isVisible() ? QRect(popup->mapToGlobal(QPoint(0, 0)), popup->size()) : QRect();
        const QRect button(withdraw->mapToGlobal(QPoint(0, 0)), withdraw->size());
        const QWidget* port = area->viewport();
        const QRect shown = button & QRect(port->mapToGlobal(QPoint(0, 0)), port->size());
        saveScreen(shot + (scrolled ? QStringLiteral("-scrolled") : QString()));
        // A narrow window shows Withdraw once the page is scrolled to it.
        if (shown.isEmpty() && !scrolled)
            continue;
        QVERIFY(!shown.isEmpty());
        QVERIFY2(!panel.intersects(shown),
                 qPrintable(QStringLiteral("panel %1,%2 %3x%4 over Withdraw %5,%6 %7x%8")
                                .arg(panel.x())
                                .arg(panel.y())
                                .arg(panel.width())
                                .arg(panel.height())
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        QCOMPARE(QApplication::widgetAt(shown.center()), static_cast<QWidget*>(withdraw));
    }
    qInfo("%s on %s: panel %dx%d after %d messages", qPrintable(manager), qPrintable(screenTag()), popup->width(),
          popup->height(), sent);
    window.reset();
}

void TestDesktops::walletInSight_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("rows"); // the coin's transactions; they stay for the rows after
    QTest::newRow("light scheme, one transaction") << false << 1;
    QTest::newRow("light scheme, six transactions") << false << 6;
    QTest::newRow("dark scheme, six transactions") << true << 6;
}

// The wallet page on the screen, its form closed and open, with a message showing: the balance,
// Withdraw, the account and the form's fields lie whole in the window, no sideways scrolling,
// none under the message; the balance reads dark on its white panel whatever the desktop's scheme.
void TestDesktops::walletInSight()
{
    QFETCH(bool, dark);
    QFETCH(int, rows);
    const QPalette before = QApplication::palette();
    if (dark) {
        // A dark desktop scheme handed to the application as it starts.
        QPalette scheme(QColor(0x30, 0x30, 0x30));
        scheme.setColor(QPalette::WindowText, Qt::white);
        scheme.setColor(QPalette::Text, Qt::white);
        QApplication::setPalette(scheme);
        // The look puts its own back.
        QTRY_COMPARE(QApplication::palette().color(QPalette::WindowText),
                     ApplicationLook::palette().color(QPalette::WindowText));
    }
    WindowManager wm(QStringLiteral("openbox"));
    std::unique_ptr<MainWindow> window;
    QString why;
    QVERIFY2(showUnder(wm, window, &why), qPrintable(why));
    Ui_MainWindow* ui = window->form();
    QTRY_VERIFY(ui->m_wallet_pb->isVisible());
    ui->m_wallet_pb->click();
    QTRY_VERIFY(ui->m_miners_view->model() && ui->m_miners_view->model()->rowCount() > 0);
    QWidget* frame = ui->m_wallet_frame;
    // The coin shown's withdrawals, each with a partner's long address the list cuts.
    const QString coin = ui->m_miners_view->model()->index(0, 0).data(CoinModel::CoinIdRole).toString();
    QVERIFY(!coin.isEmpty());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int row = 0; row < rows; ++row)
        m_service->deliverPayout(QJsonObject{{"cc", coin},
                                             {"address", QStringLiteral("in-sight-%1-").arg(row).repeated(8)},
                                             {"amount", QStringLiteral("1.%1").arg(row + 1)},
                                             {"fee", "0.02"},
                                             {"status", "pending"},
                                             {"transactionIdHash", QStringLiteral("in-sight-%1").arg(row)},
                                             {"created", double(now - 60 * (row + 1))}});
    auto* list = frame->findChild<QAbstractItemView*>(QStringLiteral("m_transactions_view"));
    QVERIFY(list);
    QTRY_COMPARE(list->model()->rowCount(), rows);
    auto* push = window->findChild<PushMessageController*>();
    QVERIFY(push && push->notification());
    emit push->notification()->showMessage(pushMessage(QStringLiteral("wallet-in-sight")));
    const QWidget* inside = ui->m_page_area->viewport();
    QStringList faults;
    // How far the page is narrowed: the panel's big icon, the header's logo, the coin list's titles.
    const auto narrowed = [ui, frame] {
        return QStringLiteral("icon %1, logo %2, list titles %3")
            .arg(frame->findChild<QWidget*>(QStringLiteral("m_bigicon_label"))->isVisible())
            .arg(ui->m_logo_label->isVisible())
            .arg(!ui->m_miners_view->isHeaderHidden());
    };
    QString closedNarrowed;
    for (const QString form : {"closed", "open"}) {
        if (form == "open") {
            closedNarrowed = narrowed();
            frame->findChild<QPushButton*>(QStringLiteral("m_wallet_withdraw_pb"))->click();
        }
        QList<QWidget*> named = {frame->findChild<QWidget*>(QStringLiteral("m_wallet_balance_label")),
                                 frame->findChild<QWidget*>(QStringLiteral("m_wallet_balance_cc_label")),
                                 ui->m_profile_label};
        const QStringList controls = form == "open"
            ? QStringList{"m_payout_send_pb", "m_payout_cancel_pb", "m_payout_amount_spin", "m_payout_address_combo",
                          "m_current_password_edit"}
            : QStringList{"m_wallet_withdraw_pb"};
        for (const QString& name : controls)
            named << frame->findChild<QWidget*>(name);
        QVERIFY(!named.contains(nullptr));
        // Texts to read that the message keeps clear of too: the banner's words.
        QList<QWidget*> texts;
        if (QWidget* banner = frame->findChild<QWidget*>(QStringLiteral("m_swapmoor_w"))) {
            for (QLabel* label : banner->findChildren<QLabel*>()) {
                if (!label->text().isEmpty() && label->isVisible())
                    texts << label;
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(named.last()->isVisible() && !window->isMinimized(), waitLimit(10000));
        // The message shows on the page, whatever room the screen leaves it: in a strip of the
        // window's own below the page where the page has none.
        QTRY_VERIFY_WITH_TIMEOUT(push->popup() && push->popup()->isVisible(), waitLimit(10000));
        // The window at the size its page asks, placed on the screen by the window manager, and
        // its layouts done.
        const QString unplaced = settle(
            window.get(), [&] { return XServer::onFreeArea(window.get()) ? QString() : placement(window.get()); });
        QVERIFY2(unplaced.isEmpty(), qPrintable(form + ": " + unplaced));
        const QRect port(inside->mapToGlobal(QPoint(0, 0)), inside->size());
        if (ui->m_page_area->horizontalScrollBar()->maximum() > 0)
            faults << form + QStringLiteral(": the page scrolls sideways");
        // The form's fields and buttons stand apart, each in its row of the form's layout.
        for (int i = 3; i < named.size(); ++i) {
            for (int j = i + 1; j < named.size(); ++j) {
                if (named.at(i)->isVisible() && named.at(j)->isVisible()
                    && QRect(named.at(i)->mapTo(window.get(), QPoint(0, 0)), named.at(i)->size())
                           .intersects(QRect(named.at(j)->mapTo(window.get(), QPoint(0, 0)), named.at(j)->size())))
                    faults << form + ": " + describe(named.at(i)) + " over " + describe(named.at(j));
            }
        }
        // The amount's minimum stands under its field, not parted from it by a faded field's room.
        const QWidget* amount = frame->findChild<QWidget*>(QStringLiteral("m_payout_amount_spin"));
        const QWidget* least = frame->findChild<QWidget*>(QStringLiteral("m_payout_least_label"));
        if (form == "open" && least && least->isVisible()
            && least->mapTo(frame, QPoint(0, 0)).y() - amount->mapTo(frame, QPoint(0, amount->height())).y()
                > amount->height())
            faults << form + ": " + describe(least) + " far under " + describe(amount);
        // With the page at its top the balance and Withdraw stand in sight together, down to a
        // window 300 logical px high.
        QScrollBar* down = ui->m_page_area->verticalScrollBar();
        down->setValue(0);
        QCoreApplication::processEvents();
        if (form == "closed") {
            for (int i : {0, 3}) {
                const QRect at(named.at(i)->mapToGlobal(QPoint(0, 0)), named.at(i)->size());
                if (!QRect(inside->mapToGlobal(QPoint(0, 0)), inside->size()).contains(at))
                    faults << form + ": " + describe(named.at(i)) + " out of sight with the page at its top";
            }
        }
        // Each in sight as the page stands, or brought there by scrolling it up or down alone
        // where the window is lower than the page.
        for (QWidget* control : qAsConst(named)) {
            // A field the coin does without (an address where it pays to an account) is not shown.
            if (!control->isVisible())
                continue;
            // The whole control, not only a field's text cursor as ensureWidgetVisible() takes.
            const QRect inPage(control->mapTo(ui->centralwidget, QPoint(0, 0)), control->size());
            ui->m_page_area->ensureVisible(inPage.center().x(), inPage.center().y(), inPage.width() / 2 + 1,
                                           inPage.height() / 2 + 1);
            QCoreApplication::processEvents();
            const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
            // Where the window stands now: a window manager may still move it as it grows.
            const QRect port(inside->mapToGlobal(QPoint(0, 0)), inside->size());
            const QRect message = push->popup() && push->popup()->isVisible()
                ? QRect(push->popup()->mapToGlobal(QPoint(0, 0)), push->popup()->size())
                : QRect();
            if (!port.contains(at))
                faults << form + ": " + describe(control)
                        + QStringLiteral(" out of the window's page at %1,%2 %3x%4 scrolled %5 of %6")
                              .arg(port.x())
                              .arg(port.y())
                              .arg(port.width())
                              .arg(port.height())
                              .arg(down->value())
                              .arg(down->maximum());
            if (message.intersects(at))
                faults << form + ": " + describe(control)
                        + QStringLiteral(" under the message at %1,%2 %3x%4")
                              .arg(message.x() - window->mapToGlobal(QPoint(0, 0)).x())
                              .arg(message.y() - window->mapToGlobal(QPoint(0, 0)).y())
                              .arg(message.width())
                              .arg(message.height());
            if (ui->m_page_area->horizontalScrollBar()->value() != 0)
                faults << form + ": " + describe(control) + " brought into sight sideways";
        }
        // As the page stands at its top, and scrolled to its end: the list's rows and the banner's
        // words in sight lie clear of the message.
        for (const int to : {0, down->maximum()}) {
            down->setValue(to);
            QCoreApplication::processEvents();
            const QRect message = push->popup() && push->popup()->isVisible()
                ? QRect(push->popup()->mapToGlobal(QPoint(0, 0)), push->popup()->size())
                : QRect();
            for (const QWidget* text : qAsConst(texts)) {
                if (message.intersects(QRect(text->mapToGlobal(QPoint(0, 0)), text->size()) & port))
                    faults << form + ": " + describe(text) + " under the message";
            }
            if (list->isVisible()) {
                const QRect shown(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
                for (int row = 0; row < rows; ++row) {
                    const QRect cell = list->visualRect(list->model()->index(row, 2));
                    const QRect at = QRect(list->viewport()->mapToGlobal(cell.topLeft()), cell.size()) & shown & port;
                    if (message.intersects(at))
                        faults << form + QStringLiteral(": transaction row %1 under the message").arg(row);
                }
            }
        }
        down->setValue(0);
        QCoreApplication::processEvents();
        // The texts against the panel drawn behind them: the balance, and the form's label that
        // takes its colour from the palette.
        const QRgb ground = frame->grab(QRect(frame->width() - 3, 3, 1, 1)).toImage().pixel(0, 0);
        for (const char* name : {"m_wallet_balance_label", "m_payout_amount_label"}) {
            auto* label = frame->findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            label->ensurePolished();
            const QColor text = label->palette().color(label->foregroundRole());
            if (qAbs(qGray(text.rgb()) - qGray(ground)) < 128)
                faults << form + QStringLiteral(": %1 %2 on %3").arg(name, text.name(), QColor(ground).name());
        }
        saveScreen(QStringLiteral("wallet-%1-%2-rows-%3%4").arg(form).arg(rows).arg(screenTag(), dark ? "-dark" : ""));
    }
    // The form closed, the page is as narrow as it was before the form opened, no narrower.
    frame->findChild<QPushButton*>(QStringLiteral("m_payout_cancel_pb"))->click();
    QTRY_VERIFY(frame->findChild<QPushButton*>(QStringLiteral("m_wallet_withdraw_pb"))->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(narrowed(), closedNarrowed, waitLimit(10000));
    // The compact switch's choice holds whatever step the page is narrowed to.
    auto* walletButton = qobject_cast<ItemButton*>(ui->m_wallet_pb);
    QVERIFY(walletButton);
    ui->m_mini_pb->setChecked(true);
    ui->m_miner_pb->click();
    ui->m_wallet_pb->click();
    QCoreApplication::processEvents();
    if (!walletButton->isMinimal())
        faults << QStringLiteral("the compact switch's choice lost on a page change");
    ui->m_mini_pb->setChecked(false);
    window.reset();
    QApplication::setPalette(before);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

// A panel that comes on the desktop and takes some of the width the wallet page needs: the page
// narrows to the free width left, its form too, without sideways scrolling; wide again once the
// panel goes.
void TestDesktops::freeWidthChanges()
{
    WindowManager wm{QString()};
    std::unique_ptr<MainWindow> window;
    QString why;
    QVERIFY2(showWallet(wm, window, &why), qPrintable(why));
    const auto wholeScreen = qScopeGuard([] { XServer::setWorkArea({}); });
    Ui_MainWindow* ui = window->form();
    QWidget* frame = ui->m_wallet_frame;
    // Wide, the panel shows the coin's big icon; narrowed, it goes.
    auto* icon = frame->findChild<QWidget*>(QStringLiteral("m_bigicon_label"));
    auto* withdraw = frame->findChild<QPushButton*>(QStringLiteral("m_wallet_withdraw_pb"));
    auto* cancel = frame->findChild<QPushButton*>(QStringLiteral("m_payout_cancel_pb"));
    QVERIFY(icon && withdraw && cancel);
    QTRY_VERIFY(withdraw->isVisible() && icon->isVisible());
    const QRect screen = window->screen()->geometry();
    // One pixel short of the wide page's least width.
    const int width = freeWidthFor(window.get(), ui->centralwidget->minimumSizeHint().width() - 1);
    XServer::setWorkArea(QRect(0, 0, width, screen.height()));
    QTRY_COMPARE(window->screen()->availableGeometry().width(), width);
    QTRY_VERIFY(!icon->isVisible());
    QTRY_VERIFY(window->frameGeometry().width() <= width);
    QCOMPARE(ui->m_page_area->horizontalScrollBar()->maximum(), 0);
    withdraw->click();
    QTRY_VERIFY(cancel->isVisible());
    QTRY_VERIFY(window->frameGeometry().width() <= width);
    QCOMPARE(ui->m_page_area->horizontalScrollBar()->maximum(), 0);
    XServer::setWorkArea({});
    QTRY_COMPARE(window->screen()->availableGeometry(), screen);
    QTRY_VERIFY(icon->isVisible());
    QCOMPARE(ui->m_page_area->horizontalScrollBar()->maximum(), 0);
    cancel->click();

    // A panel that takes height too: the page scrolls down, and one pixel short of the wide page's
    // least width beside its scroll bar the page narrows rather than scroll sideways by the bar.
    const int low = 400;
    XServer::setWorkArea(QRect(0, 0, screen.width(), low));
    QTRY_COMPARE(window->screen()->availableGeometry().height(), low);
    QTRY_VERIFY(ui->m_page_area->verticalScrollBar()->isVisible() && icon->isVisible());
    const int beside = freeWidthFor(window.get(), ui->centralwidget->minimumSizeHint().width() - 1);
    XServer::setWorkArea(QRect(0, 0, beside, low));
    QTRY_COMPARE(window->screen()->availableGeometry().width(), beside);
    QTRY_VERIFY(window->frameGeometry().width() <= beside);
    QCoreApplication::processEvents();
    QCOMPARE(ui->m_page_area->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!icon->isVisible());
    XServer::setWorkArea({});
    QTRY_COMPARE(window->screen()->availableGeometry(), screen);
}

// A free width the page holds side by side with its form closed but not with it open: the form
// narrows the page, and closing it widens the page again, also when the form closes by itself.
void TestDesktops::closedFormWidensThePage()
{
    WindowManager wm{QString()};
    std::unique_ptr<MainWindow> window;
    QString why;
    QVERIFY2(showWallet(wm, window, &why), qPrintable(why));
    const auto wholeScreen = qScopeGuard([] { XServer::setWorkArea({}); });
    Ui_MainWindow* ui = window->form();
    QWidget* frame = ui->m_wallet_frame;
    auto* icon = frame->findChild<QWidget*>(QStringLiteral("m_bigicon_label"));
    auto* withdraw = frame->findChild<QPushButton*>(QStringLiteral("m_wallet_withdraw_pb"));
    auto* payout = frame->findChild<PayoutFrame*>();
    QVERIFY(icon && withdraw && payout);
    QTRY_VERIFY(withdraw->isVisible() && icon->isVisible());
    const int closed = ui->centralwidget->minimumSizeHint().width();
    // The coin whose form is the widest: its fee editor and payment ID beside the amount.
    QAbstractItemModel* coins = ui->m_miners_view->model();
    int open = 0;
    int widest = 0;
    withdraw->click();
    QTRY_VERIFY(payout->isVisible());
    for (int row = 0; row < coins->rowCount(); ++row) {
        ui->m_miners_view->setCurrentIndex(coins->index(row, 0));
        // The coin before's fee editor gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QTRY_VERIFY(icon->isVisible());
        if (ui->centralwidget->minimumSizeHint().width() > open) {
            open = ui->centralwidget->minimumSizeHint().width();
            widest = row;
        }
    }
    QVERIFY2(open > closed, qPrintable(QStringLiteral("open %1, closed %2").arg(open).arg(closed)));
    payout->findChild<QPushButton*>(QStringLiteral("m_payout_cancel_pb"))->click();
    QTRY_VERIFY(withdraw->isVisible());
    ui->m_miners_view->setCurrentIndex(coins->index(widest, 0));
    const QRect screen = window->screen()->geometry();
    // On a screen narrower than the page the coin list keeps room for its bar too: free widths
    // where the open page would fit side by side only without the bar, where the closed one
    // would, coming from a screen wide enough for all, and one the closed page holds side by side
    // and the open one does not.
    const int bar = ui->m_miners_view->verticalScrollBar()->sizeHint().width();
    for (const int least : {open, closed + bar, open + bar}) {
        const int width = freeWidthFor(window.get(), least - 1);
        XServer::setWorkArea(QRect(0, 0, width, screen.height()));
        QTRY_COMPARE(window->screen()->availableGeometry().width(), width);
        QTRY_VERIFY(window->frameGeometry().width() <= width);
        QCoreApplication::processEvents();
        const bool wide = icon->isVisible();
        QCOMPARE(wide, least == open + bar);
        for (const QString close : {"cancel", "success"}) {
            withdraw->click();
            QTRY_VERIFY(payout->isVisible());
            QTRY_VERIFY2(!icon->isVisible(), qPrintable(close));
            if (close == "cancel")
                payout->findChild<QPushButton*>(QStringLiteral("m_payout_cancel_pb"))->click();
            else
                emit payout->payoutSuccess();
            QTRY_VERIFY(withdraw->isVisible());
            // As the page stood before the form opened, once the layout requests of the close
            // itself are done: not left to a later pass (the window manager's answer to a resize)
            // that would widen it by chance.
            QCoreApplication::sendPostedEvents();
            QCOMPARE(icon->isVisible(), wide);
            QCOMPARE(ui->m_page_area->horizontalScrollBar()->maximum(), 0);
        }
    }
}

// A window too narrow for the coin list beside the panel folds the list to one row above it: the
// chosen coin's, whatever the user picks, the form does, or the rows do (sorted, back again).
void TestDesktops::foldedListShowsTheChosenCoin()
{
    WindowManager wm{QString()};
    std::unique_ptr<MainWindow> window;
    QString why;
    QVERIFY2(showWallet(wm, window, &why), qPrintable(why));
    const auto wholeScreen = qScopeGuard([] { XServer::setWorkArea({}); });
    Ui_MainWindow* ui = window->form();
    QTreeView* view = ui->m_miners_view;
    QVERIFY(view->model()->rowCount() > 2);
    auto* model = qobject_cast<QSortFilterProxyModel*>(view->model());
    QVERIFY(model);
    XServer::setWorkArea(QRect(0, 0, 480, window->screen()->geometry().height()));
    QTRY_VERIFY(view->isHeaderHidden());
    QWidget* frame = ui->m_wallet_frame;
    auto* balance = frame->findChild<QLabel*>(QStringLiteral("m_wallet_balance_cc_label"));
    auto* withdraw = frame->findChild<QPushButton*>(QStringLiteral("m_wallet_withdraw_pb"));
    auto* cancel = frame->findChild<QPushButton*>(QStringLiteral("m_payout_cancel_pb"));
    QVERIFY(balance && withdraw && cancel);
    const auto shown = [view] { return view->indexAt(QPoint(1, 1)).data(CoinModel::TickerRole).toString().toUpper(); };
    const int rows = model->rowCount();
    for (const int row : {rows - 1, 0, rows / 2}) {
        const QModelIndex coin = model->index(row, 0);
        const QString ticker = coin.data(CoinModel::TickerRole).toString().toUpper();
        view->setCurrentIndex(coin);
        QTRY_COMPARE(balance->text(), ticker);
        QTRY_COMPARE(shown(), ticker);
        withdraw->click();
        QTRY_VERIFY(cancel->isVisible());
        QTRY_COMPARE(shown(), ticker);
        // The rows in another order and back: the chosen coin's row moves, the list follows it.
        model->sort(0, Qt::DescendingOrder);
        QTRY_COMPARE(shown(), ticker);
        model->sort(-1);
        QTRY_COMPARE(shown(), ticker);
        cancel->click();
        QTRY_VERIFY(withdraw->isVisible());
        QTRY_COMPARE(shown(), ticker);
        QCOMPARE(balance->text(), ticker);
    }
    // The user's own scrolling shows the other coins until the next pick.
    view->verticalScrollBar()->setValue(0);
    QCOMPARE(shown(), model->index(0, 0).data(CoinModel::TickerRole).toString().toUpper());
}

// A panel that comes while a dialog is shown takes some of the free area: the dialog, framed and
// placed already, moves and shrinks into what is left, and grows back once the panel goes.
void TestDesktops::dialogFollowsTheFreeArea()
{
    WindowManager wm(QStringLiteral("openbox"));
    QString why;
    QVERIFY2(wm.start(&why), qPrintable(why));
    const auto wholeScreen = qScopeGuard([] { XServer::setWorkArea({}); });
    AboutDialog shown;
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown, waitLimit(10000)));
    const QRect screen = shown.screen()->geometry();
    const QString unshown =
        settle(&shown, [&] { return screen.contains(heardFrame(&shown)) ? QString() : placement(&shown); });
    QVERIFY2(unshown.isEmpty(), qPrintable(unshown));
    const QSize before = shown.size();
    // A panel along the left and the top, each taking a third of the screen.
    const QRect left(screen.width() / 3, screen.height() / 3, screen.width() - screen.width() / 3,
                     screen.height() - screen.height() / 3);
    XServer::setWorkArea(left);
    QTRY_COMPARE_WITH_TIMEOUT(shown.screen()->availableGeometry(), left, waitLimit(10000));
    const QString unmoved =
        settle(&shown, [&] { return left.contains(heardFrame(&shown)) ? QString() : placement(&shown); });
    QVERIFY2(unmoved.isEmpty(), qPrintable(unmoved));
    XServer::setWorkArea({});
    QTRY_COMPARE_WITH_TIMEOUT(shown.screen()->availableGeometry(), screen, waitLimit(10000));
    const QString ungrown = settle(&shown, [&] {
        return shown.size() == before && screen.contains(heardFrame(&shown))
            ? QString()
            : QStringLiteral("%1x%2 before; %3").arg(before.width()).arg(before.height()).arg(placement(&shown));
    });
    QVERIFY2(ungrown.isEmpty(), qPrintable(ungrown));
}

// A dialog whose columns stand one above the other on a screen narrower than its form opens at the
// size it keeps: sized by the new direction at once, not first by the old one and then again.
void TestDesktops::stackedDialogOpensAtItsSize()
{
    AboutDialog shown;
    if (ScreenFit::room(&shown).width() >= shown.findChild<QScrollArea*>()->widget()->minimumWidth())
        QSKIP("The screen has room for the form's columns side by side (run at 800x600).");
    shown.show();
    const QSize opened = shown.size();
    QVERIFY(QTest::qWaitForWindowExposed(&shown, waitLimit(10000)));
    // The layout requests of the change of direction, and the fit each asks for.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
    const auto* columns = shown.findChild<QBoxLayout*>(QStringLiteral("horizontalLayout_2"));
    QVERIFY(columns);
    QCOMPARE(columns->direction(), QBoxLayout::TopToBottom);
    QCOMPARE(shown.size(), opened);
}

void TestDesktops::placedDialogOpensWherePut_data()
{
    QTest::addColumn<QString>("manager");
    // fluxbox sized a window placed by the program to 65535 px at 150 % and 200 %, whose drawing
    // crashed.
    for (const char* name : {"openbox", "icewm", "fluxbox"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A dialog the program put somewhere opens there, its frame's top left where it was put, not
// centred over its window nor where the window manager would put it.
void TestDesktops::placedDialogOpensWherePut()
{
    QFETCH(QString, manager);
    Desktop desktop;
    QString why;
    QVERIFY2(desktop.start(manager, 0, &why), qPrintable(why));
    QMainWindow owner;
    owner.setWindowTitle(QStringLiteral("Owner"));
    owner.setCentralWidget(new QWidget);
    owner.resize(ScreenFit::room(&owner) / 2);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner, waitLimit(10000)));
    const QString unframed = settle(&owner);
    QVERIFY2(unframed.isEmpty(), qPrintable(unframed));
    QDialog shown(&owner);
    shown.setWindowTitle(QStringLiteral("Placed"));
    shown.resize(200, 120);
    // Towards the bottom right: neither the owner's centre nor a corner.
    const QRect free = owner.screen()->availableGeometry();
    const QPoint put = free.topLeft() + QPoint(free.width() * 3 / 5, free.height() * 3 / 5);
    shown.move(put);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown, waitLimit(10000)));
    const auto off = [&] { return XServer::frameGeometry(&shown).topLeft() - put; };
    const QString misplaced = settle(&shown, [&] {
        return std::abs(off().x()) <= 3 && std::abs(off().y()) <= 3
            ? QString()
            : QStringLiteral("put at %1,%2: ").arg(put.x()).arg(put.y()) + placement(&shown);
    });
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
}

void TestDesktops::dialogOpensOverItsWindow_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("points"); // the desktop's font; 0 keeps the application's own
    for (const char* manager : {"openbox", "icewm", "fluxbox", ""}) {
        for (const char* dialog : {"AboutDialog", "ProxyDialog", "Send again?"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(dialog, *manager ? manager : "no manager")))
                << manager << dialog << 0;
        }
    }
    // Made smaller than its form (its columns stacked) to fit the room.
    QTest::newRow("AboutDialog, openbox, 16 pt") << "openbox"
                                                 << "AboutDialog" << 16;
    QTest::newRow("ProxyDialog, icewm, 16 pt") << "icewm"
                                               << "ProxyDialog" << 16;
}

// A dialog of a window that does not fill the screen opens over that window, centred on its frame
// as far as the free area allows, whatever the window manager does with a new window (openbox put
// it in the screen's corner). Moved by the user, it stays there, also when its window moves or the
// program hides and shows it again.
void TestDesktops::dialogOpensOverItsWindow()
{
    QFETCH(QString, manager);
    QFETCH(QString, dialog);
    QFETCH(int, points);
    Desktop desktop;
    QString why;
    QVERIFY2(desktop.start(manager, points, &why), qPrintable(why));

    QMainWindow owner;
    const QString unframed = showOwner(owner);
    QVERIFY2(unframed.isEmpty(), qPrintable(unframed));
    std::unique_ptr<QDialog> shown;
    if (dialog == QLatin1String("AboutDialog"))
        shown = std::make_unique<AboutDialog>(&owner);
    else if (dialog == QLatin1String("ProxyDialog"))
        shown = std::make_unique<ProxyDialog>(&owner);
    else
        shown = std::make_unique<QMessageBox>(QMessageBox::Warning, dialog,
                                              QStringLiteral("The withdrawal of 0.25 XMR may not have been sent."),
                                              QMessageBox::Ok | QMessageBox::Cancel, &owner);
    const QRect free = owner.screen()->availableGeometry();
    // A frame at that top left, give or take a window manager's rounding.
    const auto offBy = [&](const QWidget* window, const QPoint& expected) -> QString {
        const QRect frame = XServer::frameGeometry(window);
        const QPoint off = frame.topLeft() - expected;
        return std::abs(off.x()) <= 3 && std::abs(off.y()) <= 3 ? QString() : framedOff(window, frame, expected);
    };
    const auto overOwner = [&] { return offCentre(shown.get(), &owner, free); };
    // A message box sets its own size in its show, after the place is asked for: under load it was
    // first drawn off by that change (184 px), then moved. Its final place is checked.
    const bool sizedByItsShow = qobject_cast<QMessageBox*>(shown.get()) != nullptr;
    const auto opensOverOwner = [&] {
        const FirstDrawn first(shown.get());
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get(), waitLimit(10000)));
        // Settled: what its opening still has queued (its place asked once more once drawn) has run
        // and the window manager has answered it, before a hand could drag it; a drag before that
        // would be undone by it.
        const QString unopened = settle(shown.get(), [&] {
            const QString off = overOwner() + (sizedByItsShow ? QString() : first.offCentre(&owner, free));
            return free.contains(XServer::frameGeometry(shown.get())) ? off
                                                                      : QStringLiteral("off the free area; ") + off;
        });
        QVERIFY2(unopened.isEmpty(), qPrintable(unopened));
    };
    opensOverOwner();
    if (QTest::currentTestFailed())
        return;

    // The user drags it towards the top left, then the owner elsewhere: the dialog stays where the
    // user put it. The owner's move is answered after any move the dialog asked for in between.
    // Towards the top left as far as the free area leaves room (a window manager keeps a dragged
    // window on the screen); a dialog that fills the room has none.
    const QRect opened = XServer::frameGeometry(shown.get());
    const QPoint dragged =
        ScreenFit::placed(QRect(free.topLeft() + QPoint(free.width() / 8, free.height() / 6), opened.size()), free);
    if ((dragged - opened.topLeft()).manhattanLength() <= 6)
        return;
    XServer::moveAsUser(shown.get(), dragged);
    QTRY_VERIFY2_WITH_TIMEOUT(offBy(shown.get(), dragged).isEmpty(), qPrintable(offBy(shown.get(), dragged)),
                              waitLimit(10000));
    const QPoint ownerDragged = free.topLeft() + QPoint(free.width() / 4, free.height() / 4);
    XServer::moveAsUser(&owner, ownerDragged);
    QTRY_VERIFY2_WITH_TIMEOUT(offBy(&owner, ownerDragged).isEmpty(), qPrintable(offBy(&owner, ownerDragged)),
                              waitLimit(10000));
    QVERIFY2(offBy(shown.get(), dragged).isEmpty(), qPrintable(offBy(shown.get(), dragged)));

    // The user goes on once the toolkit has heard of both drags (icewm tells a window's move late).
    const QString unheard = settle(&owner) + settle(shown.get());
    QVERIFY2(unheard.isEmpty(), qPrintable(unheard));
    // Hidden by the program and shown again, it opens where the user put it, not over its window:
    // the place is the user's for as long as the dialog lives. Shown once the window manager has let
    // it go: shown again before, icewm left it unmapped for good (ICCCM: withdrawn when its WM_STATE
    // goes or says so).
    shown->hide();
    QTRY_VERIFY2_WITH_TIMEOUT(XServer::withdrawn(shown.get()), qPrintable(XServer::describe(shown.get())),
                              waitLimit(10000));
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get(), waitLimit(10000)));
    const QString elsewhere = settle(shown.get(), [&] { return offBy(shown.get(), dragged); });
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere));
}

// A window of a fixed size that the window manager answers with another size, its answer to an
// earlier request come late, gets its size back: icewm left the main window 30 px short of the room
// it was sized for, its rows scrolling in a window lower than the screen allowed.
void TestDesktops::fixedSizeComesBack()
{
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.setFixedSize(320, 240);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, waitLimit(10000)));
    const QString unshown = settle(&window);
    QVERIFY2(unshown.isEmpty(), qPrintable(unshown));
    const auto sized = [&window](const QSize& size) {
        return window.size() == size && XServer::frameGeometry(&window).size() == size
            ? QString()
            : QStringLiteral("%1x%2 expected; ").arg(size.width()).arg(size.height()) + placement(&window);
    };
    XServer::answerSize(&window, QSize(300, 210));
    const QString shortOf = settle(&window, [&] { return sized(QSize(320, 240)); });
    QVERIFY2(shortOf.isEmpty(), qPrintable(shortOf));
    // Asked once for each size: a window manager that holds it to another size would answer the
    // same, again and again.
    XServer::answerSize(&window, QSize(300, 210));
    const QString held = settle(&window, [&] { return sized(QSize(300, 210)); });
    QVERIFY2(held.isEmpty(), qPrintable(held));
}

// A dialog that the window manager answers with a size larger than its room, its answer to a
// request made before the frame was known come after the dialog was fitted to the frame, is fitted
// to its room again: the sign-in dialog was left as high as the free area, its frame's bottom off
// the screen.
void TestDesktops::dialogComesBackIntoItsRoom()
{
    AboutDialog shown;
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown, waitLimit(10000)));
    const QString unshown = settle(&shown);
    QVERIFY2(unshown.isEmpty(), qPrintable(unshown));
    const QSize fitted = shown.size();
    const QRect free = shown.screen()->availableGeometry();
    XServer::answerSize(&shown, QSize(fitted.width(), free.height() + 40));
    const QString unfit = settle(&shown, [&] {
        return shown.size() == fitted && free.contains(heardFrame(&shown))
            ? QString()
            : QStringLiteral("%1x%2 expected; ").arg(fitted.width()).arg(fitted.height()) + placement(&shown);
    });
    QVERIFY2(unfit.isEmpty(), qPrintable(unfit));
}

ORVANTA_GUI_TEST_MAIN(TestDesktops)
#include "TestDesktops.moc"

void TestDesktops::dialogsInSight_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("points"); // the desktop's font; 0 keeps the application's own
    // Whether the dialog may scroll sideways where the room is narrower than it: one whose
    // columns stand one above the other there scrolls only downwards.
    QTest::addColumn<bool>("sideways");
    for (const char* dialog : {"LoginDlg", "AboutDialog", "ProxyDialog", "UpdateDialog"}) {
        const bool sideways = QLatin1String(dialog) != QLatin1String("AboutDialog");
        QTest::newRow(qPrintable(QStringLiteral("%1, icewm, 16 pt").arg(dialog)))
            << "icewm" << dialog << 16 << sideways;
        QTest::newRow(qPrintable(QStringLiteral("%1, openbox").arg(dialog))) << "openbox" << dialog << 0 << sideways;
    }
}

// Each dialog on the screen's free area, whatever its size, scale and font: its frame, title bar
// included, lies inside it once the window manager has framed it, and each of its buttons,
// scrolled into sight, lies on the screen inside the dialog.
void TestDesktops::dialogsInSight()
{
    QFETCH(QString, manager);
    QFETCH(QString, dialog);
    QFETCH(int, points);
    QFETCH(bool, sideways);
    Desktop desktop;
    QString why;
    QVERIFY2(desktop.start(manager, points, &why), qPrintable(why));

    // The dialogs of the menus open over the main window, framed before them: a dialog the window
    // manager leaves without a frame must not be sized by the window's.
    QMainWindow owner;
    owner.setWindowTitle(QStringLiteral("Owner"));
    owner.setCentralWidget(new QWidget);
    // Nearly the whole room, its frame inside the free area as the client's main window's is.
    // Sized before any window is framed, a frame that runs past the free area has icewm move the
    // window on its own, at times unknown to the toolkit: the dialog then stood 4 px off the
    // owner's centre, and once at the screen's top.
    owner.resize(ScreenFit::room(&owner) - QSize(60, 60));
    owner.move(owner.screen()->availableGeometry().topLeft() + QPoint(20, 20));
    std::unique_ptr<QDialog> shown;
    if (dialog == QLatin1String("LoginDlg")) {
        shown = std::make_unique<LoginDlg>();
    } else {
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner, waitLimit(10000)));
        const QString unframed = settle(&owner);
        QVERIFY2(unframed.isEmpty(), qPrintable(unframed));
        if (dialog == QLatin1String("AboutDialog"))
            shown = std::make_unique<AboutDialog>(&owner);
        else if (dialog == QLatin1String("ProxyDialog"))
            shown = std::make_unique<ProxyDialog>(&owner);
        else
            shown = std::make_unique<UpdateDialog>(&owner);
    }
    const FirstDrawn first(shown.get());
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get(), waitLimit(10000)));
    auto* area = shown->findChild<QScrollArea*>();
    QVERIFY(area);
    const QList<QAbstractButton*> buttons = shown->findChildren<QAbstractButton*>();
    QVERIFY(!buttons.isEmpty());
    // The free area as the desktop says it now: a panel's window manager may tell it late.
    const auto free = [&shown] { return shown->screen()->availableGeometry(); };
    // A button the dialog does not bring whole into sight on the free area, scrolled to it.
    const auto outOfReach = [&]() -> QString {
        for (QAbstractButton* button : buttons) {
            if (!button->isVisibleTo(shown.get()))
                continue;
            area->ensureWidgetVisible(button, 0, 0);
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            const QRect port(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
            if (!free().contains(at) || !port.contains(at))
                return QStringLiteral("%1 at %2,%3 %4x%5; ")
                    .arg(button->objectName())
                    .arg(at.x())
                    .arg(at.y())
                    .arg(at.width())
                    .arg(at.height());
        }
        return {};
    };
    // Taken by the window manager (framed, unless the dialog asks for no decoration), on the free
    // area, and each button in reach: the window manager frames the dialog, and the desktop tells
    // its free area, each in its own time.
    // A text squeezed below the height it needs, drawn over its neighbours.
    const auto squeezed = [&]() -> QString {
        QString found;
        const QList<QLabel*> labels = shown->findChildren<QLabel*>();
        for (const QLabel* label : labels) {
            const int need =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->minimumSizeHint().height();
            if (label->isVisibleTo(shown.get()) && label->height() < need)
                found += describe(label) + QStringLiteral(" needs %1 px; ").arg(need);
        }
        return found;
    };
    const auto scrolledSideways = [&]() -> QString {
        const int hidden = area->horizontalScrollBar()->maximum();
        return sideways || hidden == 0 ? QString() : QStringLiteral("%1 px beyond the side; ").arg(hidden);
    };
    // Opened over its window, and drawn there first, not where the window manager would put it.
    const auto offOwner = [&] {
        return owner.isVisible() ? offCentre(shown.get(), &owner, free()) + first.offCentre(&owner, free()) : QString();
    };
    const QString unfit = settle(shown.get(), [&] {
        const QString faults = outOfReach() + scrolledSideways() + squeezed() + offOwner();
        return faults.isEmpty() && free().contains(heardFrame(shown.get())) ? QString()
                                                                            : faults + placement(shown.get());
    });
    QVERIFY2(unfit.isEmpty(), qPrintable(unfit));
    saveScreen(QStringLiteral("dialog-%1-%2-%3pt-%4").arg(dialog, manager).arg(points).arg(screenTag()));
}

void TestDesktops::movedDialogStaysPut_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QString>("dialog");
    // How it goes out of sight and comes back: "its window minimised", "minimised", "workspace"
    // (another workspace shown, then its own again) or "hidden" (by the program, then shown);
    // "not moved": hidden and shown by the program after its window moved, the dialog left alone.
    QTest::addColumn<QString>("away");
    for (const char* manager : {"openbox", "icewm", "fluxbox"}) {
        for (const char* away : {"its window minimised", "minimised", "workspace", "hidden"}) {
            QTest::newRow(qPrintable(QStringLiteral("AboutDialog, %1, %2").arg(manager, away)))
                << manager << "AboutDialog" << away;
        }
    }
    // Shown by itself (no window of its own), hidden once the user signs in, shown at a sign-out.
    QTest::newRow("LoginDlg, openbox, minimised") << "openbox"
                                                  << "LoginDlg"
                                                  << "minimised";
    QTest::newRow("LoginDlg, icewm, hidden") << "icewm"
                                             << "LoginDlg"
                                             << "hidden";
    QTest::newRow("AboutDialog, no manager, hidden") << ""
                                                     << "AboutDialog"
                                                     << "hidden";
    // Left where it opened, it opens over its window again, where that is now.
    QTest::newRow("AboutDialog, openbox, not moved") << "openbox"
                                                     << "AboutDialog"
                                                     << "not moved";
    QTest::newRow("AboutDialog, icewm, not moved") << "icewm"
                                                   << "AboutDialog"
                                                   << "not moved";
}

// A dialog the user moved aside stays where the user put it for as long as it lives: out of sight
// by a minimise of it or of its window, another workspace, or the program's own hide, it comes back
// where the user left it, not over its window again.
void TestDesktops::movedDialogStaysPut()
{
    QFETCH(QString, manager);
    QFETCH(QString, dialog);
    QFETCH(QString, away);
    Desktop desktop;
    QString why;
    QVERIFY2(desktop.start(manager, 0, &why), qPrintable(why));
    const auto managed = [&manager](const QWidget* window) { return manager.isEmpty() || XServer::normal(window); };

    QMainWindow owner;
    const QString unframed = showOwner(owner);
    QVERIFY2(unframed.isEmpty(), qPrintable(unframed));
    std::unique_ptr<QDialog> shown;
    if (dialog == QLatin1String("LoginDlg"))
        shown = std::make_unique<LoginDlg>();
    else
        shown = std::make_unique<AboutDialog>(&owner);
    const QRect free = owner.screen()->availableGeometry();
    // Framed on the X server at that top left, and where the toolkit last asked for it: a place asked
    // and not yet taken by the window manager shows in the second.
    const auto offBy = [&](const QPoint& expected) -> QString {
        const QRect frame = XServer::frameGeometry(shown.get());
        const QMargins around = ScreenFit::knownFrame(shown.get());
        const QPoint asked = shown->windowHandle()->geometry().topLeft() - QPoint(around.left(), around.top());
        const QPoint off = frame.topLeft() - expected;
        const QPoint askedOff = asked - expected;
        if (std::abs(off.x()) <= 3 && std::abs(off.y()) <= 3 && std::abs(askedOff.x()) <= 3
            && std::abs(askedOff.y()) <= 3)
            return {};
        return framedOff(shown.get(), frame, expected)
            + QStringLiteral(" (asked for %1,%2)").arg(asked.x()).arg(asked.y());
    };
    // In sight as the window manager shows it, and drawn: what the client does at a show is done.
    const auto inSight = [&] {
        return XServer::viewable(shown.get()) && managed(shown.get()) && shown->windowHandle()->isExposed();
    };
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get(), waitLimit(10000)));
    // The user drags it once the window manager has framed it and its opening has settled.
    const QString unsettled = settle(shown.get(), [&] {
        return inSight() && free.contains(XServer::frameGeometry(shown.get())) ? QString() : placement(shown.get());
    });
    QVERIFY2(unsettled.isEmpty(), qPrintable(unsettled));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    if (away == QLatin1String("not moved")) {
        // The user moves its window instead, then the program hides and shows the dialog.
        const QPoint ownerDragged = free.topLeft() + QPoint(free.width() / 10, free.height() / 8);
        XServer::moveAsUser(&owner, ownerDragged);
        QTRY_VERIFY_WITH_TIMEOUT(
            (owner.frameGeometry().topLeft() - XServer::frameGeometry(&owner).topLeft()).manhattanLength() <= 3
                && (XServer::frameGeometry(&owner).topLeft() - ownerDragged).manhattanLength() <= 6,
            waitLimit(10000));
        shown->hide();
        QTRY_VERIFY_WITH_TIMEOUT(XServer::withdrawn(shown.get()), waitLimit(10000));
        shown->show();
        QTRY_VERIFY_WITH_TIMEOUT(inSight(), waitLimit(10000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QTRY_VERIFY2_WITH_TIMEOUT(offCentre(shown.get(), &owner, free).isEmpty(),
                                  qPrintable(offCentre(shown.get(), &owner, free)), waitLimit(10000));
        return;
    }
    // Dragged towards the top left, as far from its opening place as the free area leaves room.
    const QRect opened = XServer::frameGeometry(shown.get());
    const QPoint dragged =
        ScreenFit::placed(QRect(free.topLeft() + QPoint(free.width() / 10, free.height() / 8), opened.size()), free);
    QVERIFY2((dragged - opened.topLeft()).manhattanLength() > 40,
             qPrintable(QStringLiteral("no room to drag: ") + placement(shown.get())));
    XServer::moveAsUser(shown.get(), dragged);
    // The user goes on once the drag is over: the window manager has moved it and the toolkit heard.
    const auto heard = [&] {
        return (shown->frameGeometry().topLeft() - dragged).manhattanLength() <= 6 && offBy(dragged).isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(heard(), qPrintable(offBy(dragged)), waitLimit(10000));

    if (away == QLatin1String("its window minimised") || away == QLatin1String("minimised")) {
        QWidget* minimised = away == QLatin1String("minimised") ? static_cast<QWidget*>(shown.get()) : &owner;
        // Asked again where a window manager still settling the last change let the request pass.
        bool iconified = false;
        for (int ask = 0; ask < 5 && !iconified; ++ask) {
            XServer::iconify(minimised);
            iconified = QTest::qWaitFor([&] { return XServer::iconic(minimised) && !XServer::viewable(shown.get()); },
                                        waitLimit(2000));
        }
        QVERIFY2(iconified, qPrintable(XServer::describe(minimised)));
        QCoreApplication::processEvents();
        bool back = false;
        for (int ask = 0; ask < 3 && !back; ++ask) {
            XServer::activate(minimised);
            back = QTest::qWaitFor([&] { return managed(minimised) && inSight(); }, waitLimit(3000));
        }
        QVERIFY2(back, qPrintable(XServer::describe(shown.get())));
    } else if (away == QLatin1String("workspace")) {
        const int own = XServer::shownWorkspace();
        QVERIFY2(own >= 0, "the window manager names no workspace");
        XServer::showWorkspace(own + 1);
        QTRY_VERIFY_WITH_TIMEOUT(XServer::shownWorkspace() == own + 1 && !XServer::viewable(shown.get()),
                                 waitLimit(10000));
        QCoreApplication::processEvents();
        XServer::showWorkspace(own);
        QTRY_VERIFY_WITH_TIMEOUT(XServer::shownWorkspace() == own && inSight(), waitLimit(10000));
    } else {
        shown->hide();
        // Let go by the window manager before it is shown again.
        QTRY_VERIFY_WITH_TIMEOUT(XServer::withdrawn(shown.get()), waitLimit(10000));
        shown->show();
        QTRY_VERIFY_WITH_TIMEOUT(inSight(), waitLimit(10000));
    }
    // What the show queued (an opening's place asked once drawn) has run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTRY_VERIFY2_WITH_TIMEOUT(offBy(dragged).isEmpty(), qPrintable(offBy(dragged)), waitLimit(10000));
    saveScreen(
        QStringLiteral("moved-%1-%2-%3").arg(dialog, manager.isEmpty() ? "none" : manager, away).replace(' ', '-'));
}
