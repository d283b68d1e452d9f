// Push-message pop-ups: wrapping, placement, the one report per message and the link rules.

#include "GuiTest.h"
#include "Snapshot.h"
#include "UrlCapture.h"

#include "PushMessageController.h"
#include "PushMessageDialog.h"
#include "PushMessageWidget.h"
#include "api/PushNotification.h"
#include "api/ShownMessageStore.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTreeView>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

// The window's page the message stands in, 800 by 500 px of window.
QWidget* pageOf(QMainWindow& window)
{
    window.setGeometry(100, 100, 800, 500);
    auto* page = new QWidget;
    window.setCentralWidget(page);
    return page;
}

PushMessage message(const QString& link = QString())
{
    PushMessage m;
    m.uuid = QStringLiteral("m-1");
    m.title = QStringLiteral("<b>Maintenance</b> tonight");
    m.desc = QStringLiteral("The pools restart at midnight for about ten minutes, shares are kept");
    m.url = QUrl(link);
    return m;
}

} // namespace

class TestPushMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PushMessageController::setReconnectDelayForTests(200); }
    void wrapping_data();
    void wrapping();
    void popupShowsAndReportsOnce();
    void placementFollowsTheWindow();
    void linkRules_data();
    void linkRules();
    void controllerKeepsOneChannel();
    void longTextsAreCut_data();
    void longTextsAreCut();
    void burstKeepsOneMessage();
    void controlsStayFree();
    void formAndListStayFree_data();
    void formAndListStayFree();
    void rowsOfTheModelShownNow();
    void messagesInARowLaidOutWhole_data();
    void messagesInARowLaidOutWhole();
    void wholeTextReachable_data();
    void wholeTextReachable();
    void linkOneClickAway_data();
    void linkOneClickAway();
};

void TestPushMessages::wrapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wrapped");
    QTest::newRow("nine words") << "abc abcd abc abcd abcdefghi abc ab abcd abcdef"
                                << "abc abcd abc abcd abcdefghi \nabc ab abcd abcdef ";
    QTest::newRow("long first word") << QString(30, 'x') << "\n" + QString(30, 'x') + " ";
    QTest::newRow("short") << "hello"
                           << "hello ";
    QTest::newRow("double space kept") << "a  b"
                                       << "a  b ";
}

void TestPushMessages::wrapping()
{
    QFETCH(QString, text);
    QFETCH(QString, wrapped);
    QCOMPARE(PushMessageWidget::wrapText(text), wrapped);
}

void TestPushMessages::popupShowsAndReportsOnce()
{
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PushMessageWidget popup(&window);
    QVERIFY(!popup.isVisible());
    QSignalSpy reported(&popup, &PushMessageWidget::messageShowed);
    popup.onMessageShow(message());
    QVERIFY(popup.isVisible());
    auto* title = popup.findChild<QLabel*>("title");
    QCOMPARE(title->textFormat(), Qt::PlainText); // markup from the service shows as text
    QVERIFY(title->text().startsWith("<b>Maintenance</b>"));
    QVERIFY(!popup.findChild<QLabel*>("url")->isVisible());
    QTest::qWait(80);
    saveSnapshot(&popup, "push-popup");

    auto* close = popup.findChild<QPushButton*>("pushButton");
    close->click();
    close->click();
    QCOMPARE(reported.size(), 1);
    QVERIFY(!popup.isVisible());
}

void TestPushMessages::placementFollowsTheWindow()
{
    QMainWindow window;
    window.setGeometry(100, 100, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PushMessageWidget popup(&window);
    popup.onMessageShow(message("https://www.orvanta.test/news"));
    // Drawn over the window, inside its bottom-right corner.
    QCOMPARE(popup.parentWidget(), &window);
    QVERIFY(!popup.isWindow());
    auto corner = [&] { return window.rect().bottomRight() - popup.geometry().bottomRight(); };
    QCOMPARE(corner(), QPoint(10, 10));
    window.move(300, 200);
    QTRY_COMPARE(corner(), QPoint(10, 10));
    window.resize(900, 700);
    QTRY_COMPARE(corner(), QPoint(10, 10));
    // A longer message while one shows: the pop-up grows upwards, its corner stays.
    const int before = popup.height();
    PushMessage longer = message();
    longer.desc = QStringLiteral("The pools restart at midnight for about ten minutes, shares are kept and paid "
                                 "out as usual, and mining resumes by itself");
    popup.onMessageShow(longer);
    QVERIFY(popup.height() > before);
    QCOMPARE(corner(), QPoint(10, 10));
    // Over whatever the window shows, also what it gets after the pop-up.
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    window.setCentralWidget(page);
    page->show();
    QTRY_VERIFY(page->geometry().contains(popup.geometry()));
    popup.onMessageShow(message());
    QWidget* top = window.childAt(popup.geometry().center());
    QVERIFY(top == &popup || popup.isAncestorOf(top));
}

void TestPushMessages::linkRules_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("service"); // the REST address; empty: the built-in one
    QTest::addColumn<bool>("opened");
    const QString local = QStringLiteral("http://127.0.0.1:8080");
    QTest::newRow("https") << "https://www.orvanta.test/news?id=1&x=\"y\"" << QString() << true;
    QTest::newRow("http to a host named like localhost") << "http://localhost.example.org/news" << local << false;
    QTest::newRow("plain http") << "http://news.example.org/" << QString() << false;
    QTest::newRow("file") << "file:///etc/passwd" << local << false;
    // This machine only as the service's own address there, as with the local stand-in.
    QTest::newRow("service's loopback address") << "http://127.0.0.1:8080/news" << local << true;
    QTest::newRow("service's address as localhost") << "http://localhost:8080/news" << local << true;
    QTest::newRow("loopback, service elsewhere") << "http://127.0.0.1:631/admin/" << QString() << false;
    QTest::newRow("localhost, service elsewhere") << "http://localhost:8080/x" << QString() << false;
    QTest::newRow("loopback, another port") << "http://127.0.0.1:631/admin/" << local << false;
    QTest::newRow("loopback https, another port") << "https://127.0.0.1:631/admin/" << local << false;
    QTest::newRow("https to loopback") << "https://127.0.0.1:631/admin/" << QString() << false;
    QTest::newRow("numeric loopback") << "https://2130706433:631/" << QString() << false;
    QTest::newRow("IPv6 loopback") << "https://[::1]:631/" << QString() << false;
    QTest::newRow("any address") << "https://0.0.0.0:631/" << QString() << false;
    QTest::newRow("localhost with a dot") << "https://localhost.:631/" << QString() << false;
    QTest::newRow("name under localhost") << "https://cups.localhost:631/" << QString() << false;
    // A user name or password makes one host read as another.
    QTest::newRow("https with user and password") << "https://user:secret@www.orvanta.test/" << QString() << false;
    QTest::newRow("https with a user name") << "https://www.orvanta.test@evil.example.org/" << QString() << false;
    QTest::newRow("https with an empty user") << "https://@www.orvanta.test/" << QString() << false;
}

void TestPushMessages::linkRules()
{
    QFETCH(QString, link);
    QFETCH(QString, service);
    QFETCH(bool, opened);
    if (service.isEmpty())
        Settings::instance().remove(SettingsKey::RestServer);
    else
        Settings::instance().setValue(SettingsKey::RestServer, service);
    UrlCapture urls;
    QWidget window;
    PushMessageWidget popup(&window);
    QSignalSpy reported(&popup, &PushMessageWidget::messageShowed);
    popup.onMessageShow(message(link));
    auto* url = popup.findChild<QLabel*>("url");
    // The link sits in the markup encoded and escaped: the href holds no raw quote.
    QVERIFY(!url->text().contains("\"y\""));
    emit url->linkActivated(QString::fromUtf8(QUrl(link).toEncoded()));
    QCOMPARE(urls.urls().size(), opened ? 1 : 0);
    QCOMPARE(reported.size(), 1); // following (or refusing) the link dismisses the message
    Settings::instance().remove(SettingsKey::RestServer);
}

void TestPushMessages::controllerKeepsOneChannel()
{
    QWidget window;
    window.show();
    PushMessageController controller(&window, QUrl("ws://127.0.0.1:9/"));
    QVERIFY(!controller.notification());
    controller.start();
    QPointer<PushNotification> first = controller.notification();
    controller.start();
    QVERIFY(first.isNull());
    QVERIFY(controller.notification());

    emit controller.notification()->showMessage(message());
    QPointer<PushMessageWidget> popup = controller.popup();
    QVERIFY(popup && popup->isVisible());
    emit controller.notification()->showMessage(message("https://www.orvanta.test/next"));
    QCOMPARE(controller.popup(), popup.data()); // the next message takes the same pop-up
    QVERIFY(popup->isVisible());
    controller.stop();
    QVERIFY(!controller.notification());
    QVERIFY(controller.popup()); // stays until dismissed
}

void TestPushMessages::longTextsAreCut_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("shownStart");
    QTest::newRow("3 MiB of words") << QString("word ").repeated(3 * 1024 * 1024 / 5) << "word word";
    QTest::newRow("3 MiB in one word") << QString(3 * 1024 * 1024, 'x') << "xxxx";
    QTest::newRow("fits") << "The pools restart at midnight"
                          << "The pools restart at midnight";
}

// A text far over what a pop-up holds is cut to its room: the pop-up keeps its size and close
// button, and "Read more" still opens the message's page.
void TestPushMessages::longTextsAreCut()
{
    QFETCH(QString, desc);
    QFETCH(QString, shownStart);
    UrlCapture urls;
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PushMessageWidget popup(&window);
    PushMessage m = message("https://www.orvanta.test/news");
    m.desc = desc;
    m.title = desc;
    popup.onMessageShow(m);
    QVERIFY(popup.isVisible());

    const QString shown = popup.findChild<QLabel*>("desc")->text();
    QVERIFY(shown.trimmed().startsWith(shownStart));
    const bool cut = desc.size() > PushMessageWidget::MaxShownDescription;
    QCOMPARE(shown.endsWith(QChar(0x2026) + QString(" ")), cut);
    QVERIFY(shown.size() <= PushMessageWidget::MaxShownDescription + 20);
    QVERIFY(popup.findChild<QLabel*>("title")->text().size() <= PushMessageWidget::MaxShownTitle + 20);
    QVERIFY2(popup.height() <= 300, qPrintable(QString::number(popup.height())));
    auto* close = popup.findChild<QPushButton*>("pushButton");
    QVERIFY(close->isVisible() && popup.rect().contains(close->geometry()));
    QTest::qWait(80);
    saveSnapshot(&popup, QString("push-popup-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

    auto* url = popup.findChild<QLabel*>("url");
    QVERIFY(url->isVisible());
    emit url->linkActivated("https://www.orvanta.test/news");
    QCOMPARE(urls.last(), QUrl("https://www.orvanta.test/news"));
}

// Fifty messages as fast as they come: the pop-up keeps the height of the one message it shows
// and shows the newest.
void TestPushMessages::burstKeepsOneMessage()
{
    QMainWindow window;
    window.resize(1024, 545);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PushMessageController controller(&window, QUrl("ws://127.0.0.1:9/"));
    controller.start();
    PushMessage first = message("https://www.orvanta.test/news/0");
    emit controller.notification()->showMessage(first);
    QCoreApplication::processEvents();
    PushMessageWidget* popup = controller.popup();
    QVERIFY(popup && popup->isVisible());
    const QRect one = popup->geometry();
    for (int i = 1; i < 50; ++i) {
        PushMessage next = message(QStringLiteral("https://www.orvanta.test/news/%1").arg(i));
        next.uuid = QStringLiteral("m-%1").arg(i);
        next.title = QStringLiteral("Maintenance %1 tonight").arg(i);
        emit controller.notification()->showMessage(next);
        if (i % 5 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QCOMPARE(controller.popup(), popup);
    QCOMPARE(popup->geometry(), one);
    QVERIFY(popup->findChild<QLabel*>("title")->text().startsWith("Maintenance 49 tonight"));
    QTest::qWait(80);
    saveSnapshot(&window, "push-popup-after-a-burst");
}

// The pop-up never covers a control it is told to leave free: it takes the other bottom corner,
// else shrinks below the controls; it follows a control that moves and stays in its area.
void TestPushMessages::controlsStayFree()
{
    QMainWindow window;
    QWidget* page = pageOf(window);
    auto* right = new QPushButton("Withdraw", page);
    auto* left = new QPushButton("Other", page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    right->setGeometry(page->width() - 150, page->height() - 60, 140, 40);
    left->hide();
    // Told before the first message, as the window tells it.
    PushMessageController controller(&window, QUrl("ws://127.0.0.1:9/"));
    controller.setPlace(page, {right, left});
    controller.start();
    emit controller.notification()->showMessage(message("https://www.orvanta.test/news"));
    QVERIFY(controller.popup());
    PushMessageWidget& popup = *controller.popup();
    const int height = popup.height();
    auto inPage = [&](const QWidget* widget) { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); };
    auto area = [&] { return inPage(page).adjusted(10, 10, -10, -10); };
    // The bottom-right corner holds Withdraw: the bottom-left one.
    QVERIFY(!popup.geometry().intersects(inPage(right)));
    QCOMPARE(popup.geometry().bottomLeft(), area().bottomLeft());
    QCOMPARE(popup.height(), height);
    // Both corners taken: below the controls, shrunk to the room there.
    right->move(page->width() - 150, page->height() - 140);
    left->setGeometry(10, page->height() - 140, 140, 40);
    left->show();
    QTRY_VERIFY(!popup.geometry().intersects(inPage(right)) && !popup.geometry().intersects(inPage(left)));
    QCOMPARE(popup.geometry().bottomRight(), area().bottomRight());
    QVERIFY(popup.height() < height && popup.height() >= 50);
    // Shrunk to its title, with the way to its whole text in sight.
    auto* more = popup.findChild<QLabel*>("more");
    QTRY_VERIFY(more->isVisible());
    QTRY_VERIFY(popup.rect().contains(QRect(more->mapTo(&popup, QPoint(0, 0)), more->size())));
    saveSnapshot(&popup, "push-shrunk-to-its-title");
    // Room again: the corner and the message's own height.
    right->hide();
    left->hide();
    QTRY_COMPARE(popup.geometry().bottomRight(), area().bottomRight());
    QCOMPARE(popup.height(), height);
    QVERIFY(area().contains(popup.geometry()));
}

void TestPushMessages::formAndListStayFree_data()
{
    QTest::addColumn<int>("rows"); // of the list across the page's bottom; 0: the form instead
    // Where the message stands: right, left, "above" the list, or in a "strip" of the window below
    // the page (the list over the whole page).
    QTest::addColumn<QString>("corner");
    // The form's Withdraw holds the bottom-right corner; its empty parts do not count.
    QTest::newRow("form open") << 0 << "left";
    QTest::newRow("list with room below its rows") << 2 << "right";
    QTest::newRow("list's rows down to the bottom") << 30 << "above";
    QTest::newRow("list's rows over the whole page") << 60 << "strip";
}

// The message leaves a form's fields and buttons free, not the whole form, and a list's rows, not
// its empty part; where both bottom corners would cover one it moves up above them, where every
// place would the window gives it a strip below the page, until the rows go.
void TestPushMessages::formAndListStayFree()
{
    QFETCH(int, rows);
    QFETCH(QString, corner);
    QMainWindow window;
    QWidget* page = pageOf(window);
    auto* form = new QWidget(page);
    form->setProperty("keepFieldsFree", true);
    auto* field = new QLineEdit(form);
    auto* send = new QPushButton("Withdraw", form);
    auto* list = new QListWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect bottom =
        corner == "strip" ? page->rect() : QRect(0, page->height() / 2, page->width(), page->height() / 2);
    form->setGeometry(bottom);
    field->setGeometry(20, 10, 200, 30);
    send->setGeometry(form->width() - 160, form->height() - 50, 150, 40);
    list->setGeometry(bottom);
    for (int row = 0; row < rows; ++row)
        list->addItem(QStringLiteral("row %1").arg(row));
    form->setVisible(rows == 0);
    list->setVisible(rows > 0);
    PushMessageController controller(&window, QUrl("ws://127.0.0.1:9/"));
    controller.setPlace(page, {form, list});
    controller.start();
    auto inPage = [&](const QWidget* widget) { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); };
    const QRect area = inPage(page).adjusted(10, 10, -10, -10);
    emit controller.notification()->showMessage(message());
    QVERIFY(controller.popup());
    PushMessageWidget& popup = *controller.popup();
    if (corner == "strip") {
        // Below the page across the window's foot, one line: its title and the way to its whole
        // text, which opens from there.
        QTRY_VERIFY(popup.isVisible() && popup.geometry().top() > inPage(page).bottom());
        QCOMPARE(popup.geometry().bottom(), window.rect().bottom());
        QVERIFY(!popup.findChild<QLabel*>("desc")->isVisible());
        auto* line = popup.findChild<QLabel*>("line");
        QVERIFY(line->isVisible() && line->text().contains("Show all") && line->text().contains("Maintenance"));
        QVERIFY(popup.rect().contains(line->geometry()));
        saveSnapshot(&window, "push-in-the-window-strip");
        // Dismissed, it gives the strip back: the page has its whole height again.
        const QRect whole = inPage(page).adjusted(10, 10, -10, -10);
        QVERIFY(whole != area);
        popup.findChild<QPushButton*>("pushButton")->click();
        QTRY_COMPARE(inPage(page).adjusted(10, 10, -10, -10), area);
        emit controller.notification()->showMessage(message());
        // Rows gone: there is room again, and the page has its height back.
        while (list->count() > 2)
            delete list->takeItem(list->count() - 1);
        corner = QStringLiteral("right");
    }
    QTRY_VERIFY(popup.isVisible());
    if (corner == "above") {
        // Whole, at the right side, 10 px above the list's first row.
        QTRY_COMPARE(popup.geometry().bottom(), inPage(list->viewport()).top() - 11);
        QCOMPARE(popup.geometry().right(), area.right());
        QVERIFY(popup.findChild<QLabel*>("desc")->isVisible());
    } else {
        QTRY_COMPARE(popup.geometry().bottomRight().y(), area.bottom());
        QCOMPARE(popup.geometry().left() == area.left(), corner == "left");
    }
    for (const QWidget* control : {static_cast<QWidget*>(field), static_cast<QWidget*>(send)}) {
        if (control->isVisible())
            QVERIFY(!popup.geometry().intersects(inPage(control)));
    }
    const QRect lastRow = list->visualItemRect(list->item(list->count() - 1));
    if (list->isVisible())
        QVERIFY(
            !popup.geometry().intersects(QRect(list->viewport()->mapTo(&window, lastRow.topLeft()), lastRow.size())));
}

// A page switch hands the list another model: the rows that later come into that model move the
// message off them, not those of the model it showed before.
void TestPushMessages::rowsOfTheModelShownNow()
{
    QMainWindow window;
    QWidget* page = pageOf(window);
    auto* panel = new QPushButton("Start", page);
    panel->setGeometry(20, 20, 120, 40);
    // As the coin table stands: no scroll bars of its own, its size the page's to set.
    auto* list = new QTreeView(page);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    list->setGeometry(page->rect().adjusted(0, 80, 0, 0));
    QStringListModel before(QStringList{"first page's row"});
    QStringListModel after;
    list->setModel(&before);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PushMessageController controller(&window, QUrl("ws://127.0.0.1:9/"));
    controller.setPlace(page, {panel, list});
    controller.start();
    emit controller.notification()->showMessage(message());
    QVERIFY(controller.popup());
    PushMessageWidget& popup = *controller.popup();
    QTRY_VERIFY(popup.isVisible());
    // The switch: a panel goes, the list shows the other page's model, whose rows come later.
    const int rowHeight = list->sizeHintForRow(0);
    panel->hide();
    list->setModel(&after);
    // Every placing the switch asked for done before the rows come.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    // As many as the list shows.
    QStringList rows;
    for (int row = 0; row < list->viewport()->height() / rowHeight; ++row)
        rows << QStringLiteral("row %1").arg(row);
    after.insertRows(0, rows.size());
    for (int row = 0; row < rows.size(); ++row)
        after.setData(after.index(row), rows.at(row));
    const auto overRows = [&] {
        // The rows in sight: the page clips what lies below it.
        const QRect shown = QRect(list->viewport()->mapTo(&window, QPoint(0, 0)), list->viewport()->size())
            & QRect(page->mapTo(&window, QPoint(0, 0)), page->size());
        return popup.isVisible() && popup.geometry().intersects(shown);
    };
    QTRY_VERIFY(!overRows());
    // The rows gone, it shows again.
    after.setStringList({});
    QTRY_VERIFY(popup.isVisible());
}

void TestPushMessages::messagesInARowLaidOutWhole_data()
{
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QString>("firstDesc");
    QTest::addColumn<QString>("secondTitle");
    QTest::addColumn<QString>("secondDesc");
    const QString shortTitle = QStringLiteral("Maintenance tonight");
    const QString longTitle = QStringLiteral("Maintenance of every pool tonight and of the wallet tomorrow morning");
    const QString shortDesc = QStringLiteral("Shares are kept");
    const QString longDesc = QStringLiteral("The pools restart at midnight for about ten minutes, shares are kept and "
                                            "paid out as usual, and mining resumes by itself once they are back");
    QTest::newRow("short, then long") << shortTitle << shortDesc << longTitle << longDesc;
    QTest::newRow("long, then short") << longTitle << longDesc << shortTitle << shortDesc;
    QTest::newRow("long title, then a short one") << longTitle << shortDesc << shortTitle << longDesc;
    QTest::newRow("long text, then a longer one") << shortTitle << longDesc << longTitle << longDesc + longDesc;
}

// A message that comes while another shows is laid out as if it came alone: its title as tall as
// its lines with no gap under it, its text whole inside the panel, whichever came before.
void TestPushMessages::messagesInARowLaidOutWhole()
{
    QFETCH(QString, firstTitle);
    QFETCH(QString, firstDesc);
    QFETCH(QString, secondTitle);
    QFETCH(QString, secondDesc);
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PushMessageController controller(&window, QUrl("ws://127.0.0.1:9/"));
    controller.start();
    PushMessage first = message("https://www.orvanta.test/news/1");
    first.title = firstTitle;
    first.desc = firstDesc;
    PushMessage second = message("https://www.orvanta.test/news/2");
    second.uuid = QStringLiteral("m-2");
    second.title = secondTitle;
    second.desc = secondDesc;
    // The height the second one takes when it comes alone.
    int alone = 0;
    {
        PushMessageWidget single(&window);
        single.onMessageShow(second);
        QCoreApplication::processEvents();
        alone = single.height();
    }
    emit controller.notification()->showMessage(first);
    QTRY_VERIFY(controller.popup() && controller.popup()->isVisible());
    QCoreApplication::processEvents();
    emit controller.notification()->showMessage(second);
    PushMessageWidget& popup = *controller.popup();
    QTRY_VERIFY(popup.isVisible());
    QCoreApplication::processEvents();
    saveSnapshot(&popup, "push-second-" + QString(QTest::currentDataTag()).replace(' ', '-').remove(','));
    auto* title = popup.findChild<QLabel*>("title");
    auto* desc = popup.findChild<QLabel*>("desc");
    auto* url = popup.findChild<QLabel*>("url");
    QVERIFY(title->text().startsWith(secondTitle.left(10)));
    QCOMPARE(popup.height(), alone);
    const auto at = [&popup](const QWidget* label) { return QRect(label->mapTo(&popup, QPoint(0, 0)), label->size()); };
    QCOMPARE(title->height(), title->heightForWidth(title->width()));
    QVERIFY2(
        at(desc).top() - at(title).bottom() - 1 <= 6,
        qPrintable(QStringLiteral("title ends at %1, text starts at %2").arg(at(title).bottom()).arg(at(desc).top())));
    QVERIFY(desc->height() >= desc->heightForWidth(desc->width()));
    for (const QLabel* label : {title, desc, url})
        QVERIFY2(popup.rect().contains(at(label)),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                .arg(label->objectName())
                                .arg(at(label).x())
                                .arg(at(label).y())
                                .arg(at(label).width())
                                .arg(at(label).height())
                                .arg(popup.width())
                                .arg(popup.height())));
}

void TestPushMessages::wholeTextReachable_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<bool>("cut"); // in the pop-up
    const QString sentence = QStringLiteral("The pools restart at midnight, shares are kept. ");
    QTest::newRow("fits") << "Maintenance tonight" << sentence << false;
    QTest::newRow("300 characters") << "Maintenance tonight" << sentence.repeated(7).left(300) << true;
    QTest::newRow("a long title") << QStringLiteral("Maintenance ").repeated(10) << sentence << true;
    QTest::newRow("a title of one long word") << QString(300, 'W') << sentence << true;
    QTest::newRow("3 MiB of words") << "Maintenance" << QString("word ").repeated(3 * 1024 * 1024 / 5) << true;
    QTest::newRow("3 MiB in one word") << "Maintenance" << QString(3 * 1024 * 1024, 'x') << true;
    // An emoji (two UTF-16 units) on the paragraph cut of a long word, and on the title's break.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("a surrogate pair across the cut")
        << QString(PushMessageDialog::LongestTitleRun - 1, 'T') + emoji + QString(30, 'T')
        << QString(PushMessageDialog::LongestParagraph - 1, 'x') + emoji + QString(3000, 'x') << true;
}

// A text cut for the pop-up is read whole in a dialog of its own that keeps inside the screen;
// closing it is the message's one report, its opening none.
void TestPushMessages::wholeTextReachable()
{
    QFETCH(QString, title);
    QFETCH(QString, desc);
    QFETCH(bool, cut);
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PushMessageWidget popup(&window);
    QSignalSpy reported(&popup, &PushMessageWidget::messageShowed);
    PushMessage m = message("https://www.orvanta.test/news");
    m.title = title;
    m.desc = desc;
    popup.onMessageShow(m);
    QVERIFY(popup.isVisible());
    auto* more = popup.findChild<QLabel*>("more");
    QCOMPARE(more->isVisible(), cut);
    if (!cut)
        return;
    QVERIFY(popup.rect().contains(QRect(more->mapTo(&popup, QPoint(0, 0)), more->size())));
    if (desc.size() < 1000)
        saveSnapshot(&popup, "push-cut-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    emit more->linkActivated(QStringLiteral("#whole"));
    PushMessageDialog* whole = nullptr;
    QTRY_VERIFY((whole = window.findChild<PushMessageDialog*>()) && whole->isVisible());
    QCOMPARE(reported.size(), 0);
    QVERIFY(popup.isVisible());
    // The whole title, with breaks allowed in its long words only.
    QCOMPARE(whole->findChild<QLabel*>("title")->text().remove(QChar(0x200B)), title);
    // No break between the halves of a character: each half alone is drawn as a broken box.
    QVERIFY(whole->findChild<QLabel*>("title")->text().isValidUtf16());
    // Laid out at its whole height, no line of it cut at the text's edge, and no higher: the room
    // below its last line is the text's. The label counts its least height in its height for a
    // width: what its lines need is measured without it.
    auto* shownTitle = whole->findChild<QLabel*>("title");
    const int least = shownTitle->minimumHeight();
    shownTitle->setMinimumHeight(0);
    const int lines = shownTitle->heightForWidth(shownTitle->width());
    shownTitle->setMinimumHeight(least);
    QCOMPARE(shownTitle->height(), lines);
    // Every character, in paragraphs no longer than the dialog lays out at once.
    const QString held = whole->findChild<QPlainTextEdit*>("text")->toPlainText();
    QString joined = held;
    joined.remove(QLatin1Char('\n'));
    QString sent = desc;
    sent.remove(QLatin1Char(' '));
    joined.remove(QLatin1Char(' '));
    QCOMPARE(joined.size(), sent.size());
    QVERIFY(joined == sent);
    for (const QStringRef& paragraph : held.splitRef(QLatin1Char('\n'))) {
        QVERIFY(paragraph.size() <= PushMessageDialog::LongestParagraph);
        QVERIFY2(QStringView(paragraph).isValidUtf16(), qPrintable(QString::number(paragraph.position())));
    }
    const QRect free = window.screen()->availableGeometry();
    QVERIFY(free.contains(whole->frameGeometry()) || free.size().boundedTo(whole->size()) == whole->size());
    if (desc.size() < 1000)
        saveSnapshot(whole, "push-whole-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    whole->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    QTRY_VERIFY(!window.findChild<PushMessageDialog*>());
    QCOMPARE(reported.size(), 1);
    QVERIFY(!popup.isVisible());
}

void TestPushMessages::linkOneClickAway_data()
{
    // How the message stands: "whole" in the page's corner, "title" only (both corners hold a
    // button), or in the window's "strip" (the list's rows over the whole page).
    QTest::addColumn<QString>("arrangement");
    QTest::addColumn<bool>("followed"); // the user follows the link, or closes the message
    QTest::addColumn<QString>("linkIn"); // where "Read more" is: the "panel", or the "dialog" of "Show all"
    QTest::newRow("whole, closed") << "whole" << false << "panel";
    QTest::newRow("whole, followed") << "whole" << true << "panel";
    QTest::newRow("title only, closed") << "title" << false << "dialog";
    QTest::newRow("title only, followed") << "title" << true << "dialog";
    QTest::newRow("strip, closed") << "strip" << false << "dialog";
    QTest::newRow("strip, followed") << "strip" << true << "dialog";
}

// Whatever room the message has, its link is one click away, in the panel or in the dialog that
// "Show all" opens; the message is done with (kept as shown over a restart) when the user closes
// it or follows the link, never by opening the dialog.
void TestPushMessages::linkOneClickAway()
{
    QFETCH(QString, arrangement);
    QFETCH(bool, followed);
    QFETCH(QString, linkIn);
    ShownMessageStore(QStringLiteral("showed")).clear();
    const auto shownAfterRestart = [] { return ShownMessageStore(QStringLiteral("showed")).contains("m-1"); };
    UrlCapture urls;
    QMainWindow window;
    QWidget* page = pageOf(window);
    auto* right = new QPushButton("Withdraw", page);
    auto* left = new QPushButton("Other", page);
    auto* list = new QListWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    right->setVisible(arrangement == "title");
    left->setVisible(arrangement == "title");
    right->setGeometry(page->width() - 150, page->height() - 140, 140, 40);
    left->setGeometry(10, page->height() - 140, 140, 40);
    list->setGeometry(page->rect());
    list->setVisible(arrangement == "strip");
    for (int row = 0; row < 60; ++row)
        list->addItem(QStringLiteral("row %1").arg(row));
    PushMessageController controller(&window, QUrl("ws://127.0.0.1:9/"));
    controller.setPlace(page, {right, left, list});
    controller.start();
    const QString link = QStringLiteral("https://www.orvanta.test/news");
    emit controller.notification()->showMessage(message(link));
    QVERIFY(controller.popup());
    PushMessageWidget& popup = *controller.popup();
    QSignalSpy reported(&popup, &PushMessageWidget::messageShowed);
    QTRY_VERIFY(popup.isVisible());
    QCoreApplication::processEvents();
    auto* url = popup.findChild<QLabel*>("url");
    auto* more = popup.findChild<QLabel*>("more");
    auto* line = popup.findChild<QLabel*>("line");
    QCOMPARE(url->isVisible(), linkIn == "panel");
    QCOMPARE(line->isVisible(), arrangement == "strip");
    QCOMPARE(more->isVisible(), arrangement == "title");
    saveSnapshot(&window, "push-link-" + arrangement);

    QLabel* readMore = url;
    PushMessageDialog* whole = nullptr;
    if (linkIn == "dialog") {
        // "Show all", clicked where it stands, opens the whole message and leaves it in its place.
        if (arrangement == "title") {
            const int width = more->fontMetrics().horizontalAdvance("Show all");
            QTest::mouseClick(more, Qt::LeftButton, {}, QPoint(width / 2, more->height() / 2));
        } else {
            emit line->linkActivated(QStringLiteral("#whole"));
        }
        QTRY_VERIFY((whole = window.findChild<PushMessageDialog*>()) && whole->isVisible());
        QCOMPARE(reported.size(), 0);
        QVERIFY(popup.isVisible());
        readMore = whole->findChild<QLabel*>("url");
        QVERIFY(readMore->isVisible());
        QVERIFY(
            QRect(QPoint(0, 0), whole->size()).contains(QRect(readMore->mapTo(whole, QPoint(0, 0)), readMore->size())));
        saveSnapshot(whole, "push-link-dialog-" + arrangement);
        // "Show all" again brings the same dialog forward, no second one.
        emit(arrangement == "title" ? more : line)->linkActivated(QStringLiteral("#whole"));
        QCOMPARE(window.findChildren<PushMessageDialog*>().size(), 1);
    }
    QVERIFY(readMore->text().contains("Read more"));
    QVERIFY(readMore->text().contains(link));
    // Not yet done with: a restart shows it again.
    controller.stop();
    QVERIFY(!shownAfterRestart());
    controller.start();
    QVERIFY(popup.isVisible());

    if (followed) {
        emit readMore->linkActivated(link);
        QCOMPARE(urls.urls(), QList<QUrl>{QUrl(link)});
    } else if (whole) {
        whole->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    } else {
        popup.findChild<QPushButton*>("pushButton")->click();
    }
    QTRY_VERIFY(!window.findChild<PushMessageDialog*>());
    QCOMPARE(reported.size(), 1);
    QVERIFY(!popup.isVisible());
    if (!followed)
        QVERIFY(urls.urls().isEmpty());
    controller.stop();
    QVERIFY(shownAfterRestart());
}

ORVANTA_GUI_TEST_MAIN(TestPushMessages)
#include "TestPushMessages.moc"
