// The main window and its dialogs as a user meets them: readable thread counts, the focus ring,
// the update balloon at the logo's badge, the tray marks and compact buttons at start, the pages
// the support button and the exchange banner open, and mining while an update is required.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "UrlCapture.h"
#include "WidgetLookup.h"

#include "FocusRing.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "ToolTip.h"
#include "WalletFrame.h"
#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinMark.h"
#include "gui/models/CoinModel.h"
#include "gui/models/ItemButton.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

template <typename T = QWidget> T* topLevel(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name)
            return qobject_cast<T*>(widget);
    }
    return nullptr;
}

bool near(QRgb pixel, const QColor& colour, int tolerance = 40)
{
    return qAbs(qRed(pixel) - colour.red()) + qAbs(qGreen(pixel) - colour.green()) + qAbs(qBlue(pixel) - colour.blue())
        < tolerance;
}

// Pixels of the given colour inside a rectangle of an image.
int count(const QImage& image, const QRect& rect, const QColor& colour)
{
    int n = 0;
    const QRect box = rect.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            n += near(image.pixel(x, y), colour) ? 1 : 0;
    }
    return n;
}

// The ring's pixels on a control as drawn (the control and its children).
int ringPixels(QWidget* control)
{
    const QImage image = control->grab().toImage();
    return count(image, image.rect(), FocusRing::Colour);
}

void activate(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Tabs until a control the predicate accepts has focus; null after 40 steps without one.
QWidget* tabToFirst(QWidget* window, const std::function<bool(QWidget*)>& accept)
{
    for (int i = 0; i < 40; ++i) {
        if (QWidget* focus = QApplication::focusWidget(); focus && accept(focus))
            return focus;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
    }
    return nullptr;
}

QWidget* tabTo(QWidget* window, QWidget* control)
{
    return tabToFirst(window, [control](QWidget* focus) { return focus == control; });
}

// Bright pixels (text drawn white on the dark table) inside a rectangle.
int brightPixels(const QImage& image, const QRect& rect)
{
    int n = 0;
    const QRect box = rect.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 160 && qGreen(p) > 160 && qBlue(p) > 160 ? 1 : 0;
        }
    }
    return n;
}

} // namespace

class TestWindowLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void trayMarksOffOnFirstStart();
    void compactButtonsAtBuild();
    void builtInSupportAndExchangePages();
    void threadCountReadable();
    void coinDiscCarriesTheTicker();
    void focusVisible();
    void noRingAfterMouseActions();
    void minerPageChoosersByTab();
    void ringKeepsTheErrorBorder();
    void signInFocusAndPadding();
    void balloonAtTheBadge();
    void demoClickReachesTheMinerPage();
    void updateStopsMining(); // last: smart mining stays told not to restart coins

private:
    std::unique_ptr<MainWindow> makeWindow(bool storedSession);

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestWindowLook::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
}

void TestWindowLook::cleanup()
{
    Settings::instance().remove(SettingsKey::Minimal);
    QCoreApplication::processEvents();
}

std::unique_ptr<MainWindow> TestWindowLook::makeWindow(bool storedSession)
{
    return m_service->makeWindow(storedSession);
}

void TestWindowLook::trayMarksOffOnFirstStart()
{
    // A first start: nothing stored, the built-in defaults would check both marks.
    Settings::instance().remove(SettingsKey::MinimizeToTray);
    Settings::instance().remove(SettingsKey::CloseToTray);
    auto window = makeWindow(true);
    Ui_MainWindow* ui = window->form();
    for (QAction* action : {ui->m_mini_tray_act, ui->m_close_tray_act}) {
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        QVERIFY2(!action->isChecked(), qPrintable(action->objectName()));
    }
    QCOMPARE(Settings::instance().value(SettingsKey::MinimizeToTray).toBool(), false);
    QCOMPARE(Settings::instance().value(SettingsKey::CloseToTray).toBool(), false);
}

void TestWindowLook::compactButtonsAtBuild()
{
    for (const bool minimal : {true, false}) {
        Settings::instance().setValue(SettingsKey::Minimal, minimal);
        // Signed out: no sign-in applies the setting, the window's construction must.
        auto window = makeWindow(false);
        Ui_MainWindow* ui = window->form();
        QCOMPARE(ui->m_mini_pb->isChecked(), minimal);
        for (ItemButton* button : {ui->m_wallet_pb, ui->m_smart_pb, ui->m_miner_pb, ui->m_other_pools_pb})
            QCOMPARE(button->isMinimal(), minimal);
        QVERIFY(!ui->m_support_button->isMinimal());
    }
}

void TestWindowLook::builtInSupportAndExchangePages()
{
    Settings::instance().setValue(SettingsKey::WebServer, "https://site.orvanta.test");
    UrlCapture urls;
    auto window = makeWindow(true);
    window->form()->m_support_button->click();
    // Both are built in: a "web-server" pointing elsewhere does not move them.
    QCOMPARE(urls.last(), QUrl("https://www.orvanta.invalid/support"));

    Settings::instance().setValue(SettingsKey::SwapmoorClosed, false);
    WalletFrame wallet;
    wallet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wallet));
    QTest::mouseClick(wallet.findChild<QLabel*>("m_swapmoor_lb"), Qt::LeftButton);
    QCOMPARE(urls.last(), QUrl("https://swapmoor.invalid/"));
    QCOMPARE(urls.urls().size(), 2);

    // The updates label hands its links to the desktop.
    QLabel* updates = window->form()->m_updates_label;
    QVERIFY(updates->openExternalLinks());
    QVERIFY(updates->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    Settings::instance().remove(SettingsKey::WebServer);
}

void TestWindowLook::threadCountReadable()
{
    auto window = makeWindow(true);
    activate(window.get());
    Ui_MainWindow* ui = window->form();
    ui->m_miner_pb->click();
    m_bench->cpuRunning("mro", 2345.f, 12);
    QTest::qWait(100);
    QList<QComboBox*> choosers;
    for (QComboBox* chooser : ui->m_miners_view->findChildren<QComboBox*>()) {
        if (chooser->property("dark_background").toInt() == 1 && chooser->isVisible())
            choosers << chooser;
    }
    QVERIFY(!choosers.isEmpty());
    const QImage image = window->grab().toImage();
    saveSnapshot(window.get(), "miner-page");
    for (QComboBox* chooser : choosers) {
        QStyleOptionComboBox option;
        option.initFrom(chooser);
        option.currentText = chooser->currentText();
        option.subControls = QStyle::SC_All;
        const QRect field =
            chooser->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, chooser);
        // Room for a two-digit count beside the arrow.
        QVERIFY2(field.width() >= chooser->fontMetrics().horizontalAdvance("88"),
                 qPrintable(QString::number(field.width())));
        // And the digit is drawn: white text pixels in the field on the dark table.
        QVERIFY(!chooser->currentText().isEmpty());
        const QRect onWindow(chooser->mapTo(window.get(), field.topLeft()), field.size());
        QVERIFY2(brightPixels(image, onWindow) >= 4, qPrintable(chooser->currentText()));
    }
    m_bench->cpuStopped("mro");
}

void TestWindowLook::coinDiscCarriesTheTicker()
{
    // The stand-in's "mro" is traded as XMR: its disc carries the ticker, not the coin id.
    const QImage blank = QPixmap(":/images/mro").toImage();
    const QImage xmr = coinMark("mro", "XMR").toImage();
    const QImage mro = coinMark("mro", "MRO").toImage();
    QCOMPARE(xmr.size(), blank.size());
    QVERIFY(xmr != blank);
    QVERIFY(xmr != mro);
    QVERIFY(coinMark("nosuchcoin", "NSC").isNull());
    // The table and the wallet page draw the ticker of the coin's row.
    const QModelIndex row = WalletCurrencyModel::instance()->index(0, 0);
    const QString id = row.data(CoinModel::CoinIdRole).toString();
    const QString ticker = row.data(CoinModel::TickerRole).toString();
    QCOMPARE(row.data(CoinModel::BigIconRole).value<QPixmap>().toImage(), coinMark(id, ticker, true).toImage());
}

void TestWindowLook::focusVisible()
{
    auto window = makeWindow(true);
    activate(window.get());
    Ui_MainWindow* ui = window->form();

    // The page buttons are one stop of the Tab chain (the arrows move among them, as in any group
    // of exclusive buttons); the one with focus carries the ring, the others none.
    const auto isPage = [ui](QWidget* focus) {
        return ui->buttonGroup->buttons().contains(qobject_cast<QAbstractButton*>(focus));
    };
    QWidget* page = tabToFirst(window.get(), isPage);
    QVERIFY(page);
    QTest::keyClick(page, Qt::Key_Right);
    QWidget* next = QApplication::focusWidget();
    QVERIFY(isPage(next) && next != page);
    QCOMPARE(FocusRing::current() ? FocusRing::current()->target() : nullptr, next);
    QVERIFY2(ringPixels(next) > 100, qPrintable(QString::number(ringPixels(next))));
    QCOMPARE(ringPixels(page), 0);
    const QRect header(QPoint(0, 0), ui->m_header_frame->mapTo(window.get(), QPoint(0, 60)) + QPoint(600, 0));
    QImage shot = window->grab(header).toImage();
    shot.save(snapshotFolder() + "/focus-page-button.png");

    // Every control Tab visits in the window shows the ring.
    QSet<QWidget*> visited;
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || visited.contains(focus))
            break;
        visited.insert(focus);
        QVERIFY2(FocusRing::current() && FocusRing::current()->target() == focus, focus->metaObject()->className());
        QVERIFY2(ringPixels(focus) > 20, qPrintable(focus->objectName()));
    }
    QVERIFY(!visited.isEmpty());

    // The wallet page: the Withdraw button shows it before Space pays or opens anything.
    ui->m_wallet_pb->click();
    QPushButton* withdraw = ui->m_wallet_frame->findChild<QPushButton*>("m_wallet_withdraw_pb");
    QVERIFY(withdraw);
    QVERIFY(tabTo(window.get(), withdraw));
    QCOMPARE(FocusRing::current() ? FocusRing::current()->target() : nullptr, static_cast<QWidget*>(withdraw));
    QVERIFY(ringPixels(withdraw) > 100);
    saveSnapshot(ui->m_wallet_frame, "focus-withdraw-button");

    // A click moves focus without a ring.
    QTest::mouseClick(ui->m_smart_pb, Qt::LeftButton);
    QVERIFY(!FocusRing::current() || FocusRing::current()->target() != ui->m_smart_pb);
}

void TestWindowLook::noRingAfterMouseActions()
{
    // Controls that hide or disable themselves on a click pass focus on as Tab would; after a
    // mouse action that shows no ring.
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, false);
    auto window = makeWindow(true);
    activate(window.get());
    Ui_MainWindow* ui = window->form();
    const auto ringTarget = [] { return FocusRing::current() ? FocusRing::current()->target() : nullptr; };

    // A drop-down list opened and chosen from by mouse.
    QTest::mouseClick(ui->m_miner_pb, Qt::LeftButton);
    QComboBox* chooser = nullptr;
    for (QComboBox* combo : ui->m_miners_view->findChildren<QComboBox*>()) {
        if (combo->isVisible() && combo->isEnabled() && combo->count() > 1)
            chooser = combo;
    }
    QVERIFY(chooser);
    QTest::mouseClick(chooser, Qt::LeftButton);
    QTRY_VERIFY(chooser->view()->isVisible());
    QCOMPARE(ringTarget(), nullptr);
    // Closed (as a choice by mouse closes it), focus returns to the list.
    chooser->hidePopup();
    QTRY_VERIFY(!chooser->view()->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(chooser));
    QCOMPARE(ringTarget(), nullptr);

    m_service->setProfitData({"mro"});
    QTest::mouseClick(ui->m_smart_pb, Qt::LeftButton);
    auto* start = window->findChild<QPushButton*>("m_start_pb");
    QVERIFY(start && start->isVisible());
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!start->isVisible());
    QCOMPARE(ringTarget(), nullptr);

    QTest::mouseClick(ui->m_wallet_pb, Qt::LeftButton);
    qobject_cast<WalletFrame*>(ui->m_wallet_frame)->setCurrency(walletIndex("aeon"), QRect());
    auto* withdraw = ui->m_wallet_frame->findChild<QPushButton*>("m_wallet_withdraw_pb");
    auto* amount = ui->m_wallet_frame->findChild<QWidget*>("m_payout_amount_spin");
    QVERIFY(withdraw && amount);
    QTest::mouseClick(withdraw, Qt::LeftButton);
    QVERIFY(amount->isVisible());
    QCOMPARE(ringTarget(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    saveSnapshot(ui->m_wallet_frame, "withdraw-opened-by-click");

    // A click on Withdraw, then an answer that moves focus to a field: no ring either.
    auto* address = ui->m_wallet_frame->findChild<QComboBox*>("m_payout_address_combo");
    QTest::mouseClick(ui->m_wallet_frame->findChild<QPushButton*>("m_payout_send_pb"), Qt::LeftButton);
    emit ServerApi::instance()->payoutError(Error::InvalidAddress);
    QVERIFY(address->hasFocus());
    QCOMPARE(ringTarget(), nullptr);

    // By keyboard the same steps show where focus went.
    QTest::mouseClick(ui->m_wallet_frame->findChild<QPushButton*>("m_payout_cancel_pb"), Qt::LeftButton);
    QVERIFY(withdraw->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(withdraw));
    QCOMPARE(ringTarget(), nullptr);
    QTest::keyClick(withdraw, Qt::Key_Tab);
    QVERIFY(tabTo(window.get(), withdraw));
    QCOMPARE(ringTarget(), static_cast<QWidget*>(withdraw));
    QTest::keyClick(withdraw, Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), amount);
    QCOMPARE(ringTarget(), amount);
    saveSnapshot(ui->m_wallet_frame, "withdraw-opened-by-keyboard");
    // Escape goes back to the list and to the button.
    QTest::keyClick(amount, Qt::Key_Escape);
    QTRY_VERIFY(withdraw->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(withdraw));
    QCOMPARE(ringTarget(), static_cast<QWidget*>(withdraw));
    Settings::instance().remove(SettingsKey::SmartMiningEnabled);
    SmartMiningModel::instance().setSmartMiningIsEnabled(false);
    m_service->setProfitData({});
}

void TestWindowLook::minerPageChoosersByTab()
{
    auto window = makeWindow(true);
    activate(window.get());
    Ui_MainWindow* ui = window->form();
    ui->m_miner_pb->click();
    QTreeView* view = ui->m_miners_view;
    // Every editor Tab can stop at, in the order the rows are shown.
    QList<QWidget*> expected;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        for (int visual = 0; visual < view->model()->columnCount(); ++visual) {
            QWidget* editor = view->indexWidget(view->model()->index(row, view->header()->logicalIndex(visual)));
            if (editor && editor->isVisible() && editor->isEnabled() && (editor->focusPolicy() & Qt::TabFocus))
                expected << editor;
        }
    }
    QVERIFY2(expected.size() >= 3, qPrintable(QString::number(expected.size())));
    QVERIFY(tabTo(window.get(), expected.first()));
    QList<QWidget*> visited;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (!view->isAncestorOf(focus))
            break;
        visited << focus;
        QVERIFY2(FocusRing::current() && FocusRing::current()->target() == focus, qPrintable(QString::number(i)));
        QVERIFY2(ringPixels(focus) > 20, qPrintable(QString::number(i)));
        if (i == 1)
            saveSnapshot(window.get(), "miner-page-second-chooser");
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    // Past the last one, Tab leaves the table for the window's next control, with its ring.
    QWidget* after = QApplication::focusWidget();
    QVERIFY(after && !view->isAncestorOf(after));
    QVERIFY(FocusRing::current() && FocusRing::current()->target() == after);
    // And Shift+Tab comes back to the last one.
    QTest::keyClick(after, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), expected.last());
}

void TestWindowLook::ringKeepsTheErrorBorder()
{
    auto window = makeWindow(true);
    activate(window.get());
    Ui_MainWindow* ui = window->form();
    QTest::mouseClick(ui->m_wallet_pb, Qt::LeftButton);
    qobject_cast<WalletFrame*>(ui->m_wallet_frame)->setCurrency(walletIndex("aeon"), QRect());
    auto* withdraw = ui->m_wallet_frame->findChild<QPushButton*>("m_wallet_withdraw_pb");
    QVERIFY(tabTo(window.get(), withdraw));
    QTest::keyClick(withdraw, Qt::Key_Space);
    auto* address = ui->m_wallet_frame->findChild<QComboBox*>("m_payout_address_combo");
    QVERIFY(tabTo(window.get(), address));
    // Sent by Enter: the service's answer marks the address and focus goes there with the ring.
    QTest::keyClick(address, Qt::Key_Return);
    emit ServerApi::instance()->payoutError(Error::InvalidAddress);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(address));
    QVERIFY(FocusRing::current() && FocusRing::current()->target() == address);
    const QImage image = address->grab().toImage();
    QVERIFY2(count(image, image.rect(), FocusRing::Colour) > 40, "no ring");
    // The red border runs along the whole top and bottom edges, the ring inside it.
    const QColor red("#de5758");
    for (const int y : {0, image.height() - 1}) {
        const int n = count(image, QRect(4, y, image.width() - 8, 1), red);
        QVERIFY2(n > (image.width() - 8) * 9 / 10, qPrintable(QString("row %1: %2 red").arg(y).arg(n)));
    }
    saveSnapshot(ui->m_wallet_frame, "focus-marked-field");
    ui->m_wallet_frame->findChild<QPushButton*>("m_payout_cancel_pb")->click();
}

void TestWindowLook::signInFocusAndPadding()
{
    auto window = makeWindow(false);
    auto* login = topLevel<QDialog>("LoginDlg");
    QVERIFY(login);
    QTRY_VERIFY(login->isVisible());
    activate(login);

    // The fields keep their text off the edge.
    auto* email = login->findChild<QLineEdit*>("m_email_edit");
    QVERIFY(email);
    QStyleOptionFrame frame;
    frame.initFrom(email);
    frame.lineWidth = email->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, email);
    const QRect text = email->style()->subElementRect(QStyle::SE_LineEditContents, &frame, email);
    QVERIFY2(text.left() >= 10, qPrintable(QString::number(text.left())));

    // The pill-shaped footer button and "Create Account" show the ring when Tab reaches them.
    auto* proxy = login->findChild<QPushButton*>("m_proxyButton");
    auto* create = login->findChild<QPushButton*>("m_modeSwitcherButton");
    QVERIFY(proxy && create);
    for (QPushButton* button : {create, proxy}) {
        if (!button->isVisible())
            continue;
        QVERIFY2(tabTo(login, button), qPrintable(button->objectName()));
        QVERIFY2(ringPixels(button) > 60, qPrintable(button->objectName()));
        saveSnapshot(login, "focus-" + button->objectName());
    }
}

void TestWindowLook::balloonAtTheBadge()
{
    auto window = makeWindow(true);
    window->move(40, 40);
    activate(window.get());
    Ui_MainWindow* ui = window->form();
    window->updatesAvailable(QUrl("https://www.orvanta.test/download"));
    QTRY_VERIFY(ui->m_updates_icon_lb->isVisible());

    // The badge is drawn in the logo where the updates icon sits.
    const QRect icon(ui->m_updates_icon_lb->mapTo(window.get(), QPoint(0, 0)), ui->m_updates_icon_lb->size());
    const QImage image = window->grab().toImage();
    QVERIFY2(count(image, icon, QColor("#de5758")) > 40, "no badge under the updates icon");

    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), ui->m_updates_icon_lb->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(ui->m_updates_icon_lb, &help);
    ToolTip* balloon = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* tip = qobject_cast<ToolTip*>(widget); tip && tip->isVisible())
            balloon = tip;
    }
    QVERIFY(balloon);
    QCOMPARE(balloon->text(), QString("Updates available"));
    // The pointer's tip (15 px in for a left pointer) stands over the badge, just above it.
    const QPoint badge = ui->m_updates_icon_lb->mapToGlobal(QPoint(0, 0));
    const int tipX = balloon->x() + 15;
    QVERIFY2(tipX >= badge.x() && tipX < badge.x() + 20, qPrintable(QString("%1 %2").arg(tipX).arg(badge.x())));
    QVERIFY(balloon->geometry().bottom() <= badge.y() + 2);

    // The window's top corner with the balloon drawn where it stands on the screen.
    QImage shot = window->grab(QRect(0, 0, 400, 120)).toImage();
    QPainter painter(&shot);
    const QPoint at = balloon->pos() - window->mapToGlobal(QPoint(0, 0));
    painter.setClipRegion((balloon->mask().isEmpty() ? QRegion(balloon->rect()) : balloon->mask()).translated(at));
    painter.drawPixmap(at, balloon->grab());
    painter.end();
    shot.save(snapshotFolder() + "/updates-balloon.png");
    balloon->closeToolTip();
}

// scripts/run.sh shows the Miner page of a headless demo by a click at (400, 52) of the window
// through scripts/click-window.py; the page buttons must stay where that click lands.
void TestWindowLook::demoClickReachesTheMinerPage()
{
    auto window = makeWindow(true);
    window->move(0, 0);
    activate(window.get());
    Ui_MainWindow* ui = window->form();
    QVERIFY(ui->m_smart_pb->isChecked());
    QProcess script;
    script.start(QFINDTESTDATA("../../../scripts/click-window.py"),
                 {QString::number(QCoreApplication::applicationPid()), "400", "52"});
    QVERIFY(script.waitForStarted());
    // The script waits for the window and clicks; the window answers from its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(script.state() == QProcess::NotRunning, 25000);
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
    QTRY_VERIFY(ui->m_miner_pb->isChecked());
}

void TestWindowLook::updateStopsMining()
{
    auto window = makeWindow(true);
    QTRY_VERIFY(window->isVisible());
    m_bench->cpuRunning("mro");
    m_bench->gpuRunning("zec", {0});
    QSignalSpy cpuStopped(m_bench->coin("mro").data(), &Coin::cpuStoppedSignal);
    QSignalSpy gpuStopped(m_bench->coin("zec").data(), &Coin::gpuStoppedSignal);

    emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl("https://www.orvanta.test/new"));
    auto* dialog = topLevel<QDialog>("UpdateDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(!window->isVisible());
    // What the dialog says holds: nothing mines behind it.
    QVERIFY(dialog->findChild<QLabel*>("m_update_label")->text().contains("needs to be updated"));
    QTRY_COMPARE(cpuStopped.size(), 1);
    QTRY_COMPARE(gpuStopped.size(), 1);
    m_bench->tickAll();
    QVERIFY(!m_bench->coin("mro")->isCpuRunning());
    QVERIFY(!m_bench->coin("zec")->isGpuRunning());
    // The new version resumes: the stored marks stay.
    QCOMPARE(Settings::instance().minerValue("mro", SettingsKey::Running, false).toBool(), true);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    saveSnapshot(dialog, "update-dialog");
}

ORVANTA_GUI_TEST_MAIN(TestWindowLook)
#include "TestWindowLook.moc"
