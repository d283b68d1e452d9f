// Proxy, update and about dialogs: what they store, apply and open; tool tips and menus on the
// screen in the desktop's font.

#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "UrlCapture.h"

#include "AboutDialog.h"
#include "ProxyDialog.h"
#include "UpdateDialog.h"
#include "api/NetworkEnvironment.h"
#include "api/ServerApi.h"
#include "core/AppInfo.h"
#include "core/PartStatus.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkProxy>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

using namespace Orvanta;
using namespace OrvantaTest;

class TestSmallDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();

    // First: the platform style's measures of a menu in the new font vary with what other
    // fonts were set before.
    void menuFollowsTheFont();

    void proxyLoad_data();
    void proxyLoad();
    void proxySave_data();
    void proxySave();
    void proxyCancelChangesNothing();
    void storedProxyUnusable();
    void updateDialog();
    void aboutDialog();
    void rightsNotice();
    void toolTipWholeOnScreen_data();
    void toolTipWholeOnScreen();
    void toolTipBesideThePointer();
    void toolTipWordWhole_data();
    void toolTipWordWhole();
};

namespace {

template <typename T = QWidget> T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The tool tip on screen: Qt's own label, whichever widget or view showed it.
QLabel* shownTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    }
    return nullptr;
}

// Pixel rows holding text: brighter than the balloon's dark ground.
QList<int> inkRows(const QImage& image, const QRect& within)
{
    QList<int> rows;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 160) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

// The columns from the first to the last dark pixel of a light menu's row.
int inkWidth(const QImage& image, const QRect& within)
{
    int left = within.right() + 1;
    int right = within.left() - 1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 110) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    return right - left + 1;
}

} // namespace

void TestSmallDialogs::init()
{
    Settings& settings = Settings::instance();
    settings.remove(SettingsKey::Proxy);
    settings.remove(SettingsKey::ProxyUrl);
    settings.remove(SettingsKey::WebServer);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestSmallDialogs::proxyLoad_data()
{
    QTest::addColumn<QVariant>("mode");
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");

    QTest::newRow("nothing stored") << QVariant() << QVariant() << "m_no_proxy_radio"
                                    << ""
                                    << "";
    QTest::newRow("system with url") << QVariant("system") << QVariant("socks://proxy.test:1080")
                                     << "m_system_proxy_radio"
                                     << "proxy.test"
                                     << "1080";
    QTest::newRow("custom") << QVariant("custom") << QVariant("socks://10.0.0.5:9050") << "m_custom_proxy_radio"
                            << "10.0.0.5"
                            << "9050";
    QTest::newRow("no port") << QVariant("anything") << QVariant("socks://proxy.test") << "m_custom_proxy_radio"
                             << "proxy.test"
                             << "-1";
}

void TestSmallDialogs::proxyLoad()
{
    QFETCH(QVariant, mode);
    QFETCH(QVariant, url);
    QFETCH(QString, radio);
    QFETCH(QString, host);
    QFETCH(QString, port);

    if (mode.isValid())
        Settings::instance().setValue(SettingsKey::Proxy, mode);
    if (url.isValid())
        Settings::instance().setValue(SettingsKey::ProxyUrl, url);
    ProxyDialog dialog;
    QVERIFY(child<QRadioButton>(&dialog, qPrintable(radio))->isChecked());
    QCOMPARE(child(&dialog, "m_custom_proxy_frame")->isEnabled(), radio == "m_custom_proxy_radio");
    QCOMPARE(child<QLineEdit>(&dialog, "m_proxy_addr_edit")->text(), host);
    QCOMPARE(child<QLineEdit>(&dialog, "m_proxy_port_edit")->text(), port);

    // Another mode disables the fields without clearing them.
    child<QRadioButton>(&dialog, "m_no_proxy_radio")->setChecked(true);
    QVERIFY(!child(&dialog, "m_custom_proxy_frame")->isEnabled());
    QCOMPARE(child<QLineEdit>(&dialog, "m_proxy_addr_edit")->text(), host);
    if (QTest::currentDataTag() == QLatin1String("system with url")) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        saveSnapshot(&dialog, "proxy");
    }
}

void TestSmallDialogs::proxySave_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("hostProblem");
    QTest::addColumn<QString>("portProblem");
    QTest::addColumn<QString>("storedMode");
    QTest::addColumn<QString>("storedUrl");
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<QString>("proxyHost");

    const int socks = QNetworkProxy::Socks5Proxy;
    const int none = QNetworkProxy::NoProxy;
    const QString range = "The port is a number from 1 to 65535.";
    const QString digits = "The port is a number: digits only.";
    // Accepted: the dialog closes, the settings hold the proxy and it is applied.
    QTest::newRow("custom, trimmed") << "m_custom_proxy_radio"
                                     << "  proxy.test "
                                     << "1080"
                                     << ""
                                     << ""
                                     << "custom"
                                     << "socks://proxy.test:1080" << socks << "proxy.test";
    QTest::newRow("custom, IPv6 address") << "m_custom_proxy_radio"
                                          << "::1"
                                          << "9050"
                                          << ""
                                          << ""
                                          << "custom"
                                          << "socks://[::1]:9050" << socks << "::1";
    // In brackets, as in a URL; an address whose last digit the brackets' removal would cut is
    // not one any more.
    QTest::newRow("custom, IPv6 address in brackets") << "m_custom_proxy_radio"
                                                      << "[2001:db8:0:0:0:0:0:1]"
                                                      << "9050"
                                                      << ""
                                                      << ""
                                                      << "custom"
                                                      << "socks://[2001:db8::1]:9050" << socks << "2001:db8::1";
    QTest::newRow("custom, IPv4 address, port 65535") << "m_custom_proxy_radio"
                                                      << "10.0.0.5"
                                                      << "65535"
                                                      << ""
                                                      << ""
                                                      << "custom"
                                                      << "socks://10.0.0.5:65535" << socks << "10.0.0.5";
    QTest::newRow("no proxy keeps the url") << "m_no_proxy_radio"
                                            << "proxy.test"
                                            << "1080"
                                            << ""
                                            << ""
                                            << "no"
                                            << "socks://proxy.test:1080" << none << "";
    QTest::newRow("no proxy, letters in port") << "m_no_proxy_radio"
                                               << "proxy.test"
                                               << "10a"
                                               << ""
                                               << ""
                                               << "no"
                                               << "socks://proxy.test:0" << none << "";
    // Refused: the dialog stays open with the reason beside the field; nothing is stored.
    QTest::newRow("custom, empty host refused") << "m_custom_proxy_radio"
                                                << "  "
                                                << "1080"
                                                << "Enter the proxy's address."
                                                << ""
                                                << ""
                                                << "" << none << "";
    QTest::newRow("custom, host with a port refused") << "m_custom_proxy_radio"
                                                      << "proxy.example:1080"
                                                      << "1080"
                                                      << "Enter the port in the Port field, not after the address."
                                                      << ""
                                                      << ""
                                                      << "" << none << "";
    QTest::newRow("custom, host with a space refused") << "m_custom_proxy_radio"
                                                       << "proxy example"
                                                       << "1080"
                                                       << "An address has no spaces."
                                                       << ""
                                                       << ""
                                                       << "" << none << "";
    QTest::newRow("custom, scheme refused") << "m_custom_proxy_radio"
                                            << "socks5://proxy.example"
                                            << "1080"
                                            << "Enter the address alone, without a scheme such as socks5://."
                                            << ""
                                            << ""
                                            << "" << none << "";
    QTest::newRow("custom, not a host name refused") << "m_custom_proxy_radio"
                                                     << "proxy/example"
                                                     << "1080"
                                                     << "This is not a host name or an IP address."
                                                     << ""
                                                     << ""
                                                     << "" << none << "";
    QTest::newRow("custom, port 0 refused") << "m_custom_proxy_radio"
                                            << "proxy.test"
                                            << "0"
                                            << "" << range << ""
                                            << "" << none << "";
    QTest::newRow("custom, port too large refused") << "m_custom_proxy_radio"
                                                    << "proxy.test"
                                                    << "70000"
                                                    << "" << range << ""
                                                    << "" << none << "";
    QTest::newRow("custom, letters in port refused") << "m_custom_proxy_radio"
                                                     << "proxy.test"
                                                     << "10a8"
                                                     << "" << digits << ""
                                                     << "" << none << "";
    QTest::newRow("custom, negative port refused") << "m_custom_proxy_radio"
                                                   << "proxy.test"
                                                   << "-1"
                                                   << "" << digits << ""
                                                   << "" << none << "";
    QTest::newRow("custom, empty port refused") << "m_custom_proxy_radio"
                                                << "proxy.test"
                                                << ""
                                                << ""
                                                << "Enter the proxy's port."
                                                << ""
                                                << "" << none << "";
    QTest::newRow("custom, both refused") << "m_custom_proxy_radio"
                                          << "proxy.example:1080"
                                          << "socks"
                                          << "Enter the port in the Port field, not after the address." << digits << ""
                                          << "" << none << "";
}

void TestSmallDialogs::proxySave()
{
    QFETCH(QString, radio);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, hostProblem);
    QFETCH(QString, portProblem);
    QFETCH(QString, storedMode);
    QFETCH(QString, storedUrl);
    QFETCH(int, proxyType);
    QFETCH(QString, proxyHost);
    const bool accepted = hostProblem.isEmpty() && portProblem.isEmpty();

    ProxyDialog dialog;
    dialog.show();
    child<QRadioButton>(&dialog, qPrintable(radio))->setChecked(true);
    child<QLineEdit>(&dialog, "m_proxy_addr_edit")->setText(host);
    child<QLineEdit>(&dialog, "m_proxy_port_edit")->setText(port);
    QTest::mouseClick(child<QPushButton>(&dialog, "m_proxy_ok_pb"), Qt::LeftButton);

    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(Settings::instance().value(SettingsKey::Proxy).toString(), storedMode);
    QCOMPARE(Settings::instance().value(SettingsKey::ProxyUrl).toString(), storedUrl);
    QCOMPARE(int(QNetworkProxy::applicationProxy().type()), proxyType);
    if (proxyType == QNetworkProxy::Socks5Proxy) {
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), proxyHost);
        QCOMPARE(QNetworkProxy::applicationProxy().port(), quint16(port.toUInt()));
    }
    const auto shownProblem = [&dialog](const char* name) {
        auto* line = child<QLabel>(&dialog, name);
        return line->isVisibleTo(&dialog) ? line->text() : QString();
    };
    QCOMPARE(shownProblem("m_proxy_addr_problem_lb"), hostProblem);
    QCOMPARE(shownProblem("m_proxy_port_problem_lb"), portProblem);
    QCOMPARE(child(&dialog, "m_proxy_addr_edit")->styleSheet().contains("#de5758"), !hostProblem.isEmpty());
    QCOMPARE(child(&dialog, "m_proxy_port_edit")->styleSheet().contains("#de5758"), !portProblem.isEmpty());
    if (!accepted) {
        QCOMPARE(dialog.focusWidget(),
                 child(&dialog, hostProblem.isEmpty() ? "m_proxy_port_edit" : "m_proxy_addr_edit"));
        if (QTest::currentDataTag() == QLatin1String("custom, both refused"))
            saveSnapshot(&dialog, "proxy-refused");
        // An edit of a field ends its refusal; the other field keeps its own. The port first,
        // then the address.
        const auto edit = [](QWidget* field) {
            QTest::keyClick(field, Qt::Key_End);
            QTest::keyClick(field, Qt::Key_1);
        };
        const auto marked = [&dialog](const char* name) {
            return child(&dialog, name)->styleSheet().contains("#de5758");
        };
        edit(child(&dialog, "m_proxy_port_edit"));
        QCOMPARE(shownProblem("m_proxy_port_problem_lb"), QString());
        QCOMPARE(shownProblem("m_proxy_addr_problem_lb"), hostProblem);
        QVERIFY(!marked("m_proxy_port_edit"));
        QCOMPARE(marked("m_proxy_addr_edit"), !hostProblem.isEmpty());
        edit(child(&dialog, "m_proxy_addr_edit"));
        QCOMPARE(shownProblem("m_proxy_addr_problem_lb"), QString());
        QCOMPARE(shownProblem("m_proxy_port_problem_lb"), QString());
        QVERIFY(!marked("m_proxy_addr_edit"));
    }
}

// A custom proxy stored by hand that cannot be used is said in the windows and beside the
// field at once, and is not replaced by a working one the user did not choose.
void TestSmallDialogs::storedProxyUnusable()
{
    Settings::instance().setValue(SettingsKey::Proxy, "custom");
    Settings::instance().setValue(SettingsKey::ProxyUrl, "socks://proxy.test");
    NetworkEnvironment& network = NetworkEnvironment::instance();
    QVERIFY(!network.setProxy({{"proxy", "custom"}, {"proxy-url", QUrl("socks://proxy.test")}}));
    QTRY_COMPARE(PartStatus::instance().texts().filter("custom proxy").size(), 1);
    QVERIFY2(PartStatus::instance().texts().filter("custom proxy").first().contains("no port"),
             qPrintable(PartStatus::instance().texts().join('|')));

    ProxyDialog dialog;
    QCOMPARE(child<QLabel>(&dialog, "m_proxy_port_problem_lb")->text(), QString("The port is a number: digits only."));
    QVERIFY(child<QLabel>(&dialog, "m_proxy_addr_problem_lb")->text().isEmpty());
    child<QLineEdit>(&dialog, "m_proxy_port_edit")->setText("1080");
    QTest::mouseClick(child<QPushButton>(&dialog, "m_proxy_ok_pb"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QTRY_VERIFY(PartStatus::instance().texts().filter("custom proxy").isEmpty());
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::Socks5Proxy);
}

void TestSmallDialogs::proxyCancelChangesNothing()
{
    Settings::instance().setValue(SettingsKey::Proxy, "no");
    ProxyDialog dialog;
    dialog.show();
    child<QRadioButton>(&dialog, "m_custom_proxy_radio")->setChecked(true);
    child<QLineEdit>(&dialog, "m_proxy_addr_edit")->setText("proxy.test");
    child<QLineEdit>(&dialog, "m_proxy_port_edit")->setText("1080");
    QTest::mouseClick(child<QPushButton>(&dialog, "m_proxy_cancel_pb"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Settings::instance().value(SettingsKey::Proxy).toString(), QString("no"));
    QVERIFY(!Settings::instance().value(SettingsKey::ProxyUrl).isValid());
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

void TestSmallDialogs::updateDialog()
{
    UrlCapture urls;
    Settings::instance().setValue(SettingsKey::WebServer, "https://www.orvanta.test");
    {
        UpdateDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Orvanta v.%1").arg(appVersion()));
        QVERIFY(child<QLabel>(&dialog, "m_update_label")->text().contains("needs to be updated"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        saveSnapshot(&dialog, "update");
        QTest::mouseClick(child<QPushButton>(&dialog, "m_update_pb"), Qt::LeftButton);
        QCOMPARE(urls.last(), QUrl("https://www.orvanta.test"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    urls.clear();
    UpdateDialog dialog;
    emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl("https://www.orvanta.test/v1"));
    emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl("https://www.orvanta.test/v2"));
    dialog.updateClicked();
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl("https://www.orvanta.test/v2")});

    // Links from the service open only as https, or as http to the service's own address on
    // this machine (the local stand-in); the full rules are in TestPushMessages.
    Settings::instance().setValue(SettingsKey::RestServer, "http://127.0.0.1:8080");
    for (const char* link :
         {"file:///etc/passwd", "http://downloads.example.org/new", "mailto:a@b.test", "http://127.0.0.1:631/admin/"}) {
        emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl(link));
        dialog.updateClicked();
    }
    emit ServerApi::instance()->criticalUpdatesAvailableSignal(QUrl("http://127.0.0.1:8080/new"));
    dialog.updateClicked();
    QCOMPARE(urls.urls(), (QList<QUrl>{QUrl("https://www.orvanta.test/v2"), QUrl("http://127.0.0.1:8080/new")}));
    Settings::instance().remove(SettingsKey::RestServer);
}

void TestSmallDialogs::aboutDialog()
{
    UrlCapture urls;
    Settings::instance().setValue(SettingsKey::WebServer, "https://www.orvanta.test/en/");
    AboutDialog dialog;
    QCOMPARE(child<QLabel>(&dialog, "m_version_label")->text(),
             QString("Orvanta v%1 (Linux 64-bit)").arg(appVersion()));
    QVERIFY(child<QLabel>(&dialog, "m_contact_label")->text().contains("href=\"https://www.orvanta.test\""));
    QCOMPARE(child<QLabel>(&dialog, "m_copyright_label")->text(),
             AboutDialog::rightsNotice(QDate::currentDate().year()).toHtmlEscaped());
    QTest::mouseClick(child<QPushButton>(&dialog, "m_terms_pb"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&dialog, "m_home_pb"), Qt::LeftButton);
    QCOMPARE(
        urls.urls(),
        (QList<QUrl>{QUrl("https://www.orvanta.test/articles/terms-of-use"), QUrl("https://www.orvanta.test/en/")}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The grey header strip keeps its height however the columns below it are laid out.
    QCOMPARE(child<QFrame>(&dialog, "m_header_frame")->height(), 65);
    saveSnapshot(&dialog, "about");
    QTest::mouseClick(child<QPushButton>(&dialog, "m_ok_pb"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSmallDialogs::rightsNotice()
{
    QCOMPARE(AboutDialog::rightsNotice(2026), QString::fromUtf8("© 2026 Orvanta"));
    QCOMPARE(AboutDialog::rightsNotice(2029), QString::fromUtf8("© 2026–2029 Orvanta"));
}

void TestSmallDialogs::toolTipWholeOnScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points"); // the desktop's font; 0 keeps the application's own
    const QString partner =
        QStringLiteral("a.very.long.partner.name.for.the.transfer.list@some-long-company-domain.example");
    const QString invoice = QStringLiteral("Invoice 2026-114 for the hosting of the mining rigs in hall B, "
                                           "three months ahead, to be paid in parts by the end of the quarter");
    const QString address95 = QStringLiteral("4").append(QString(94, QLatin1Char('A')));
    const QString address =
        QStringLiteral("<p>You founds couldn't be withdrawn to %1.</p><p>Please withdraw to another address.</p>")
            .arg(address95);
    for (int points : {0, 16}) {
        const QString font = points ? QStringLiteral(", 16 pt") : QString();
        QTest::newRow(qPrintable("80-character partner name" + font)) << partner << points;
        QTest::newRow(qPrintable("invoice text" + font)) << invoice << points;
        QTest::newRow(qPrintable("95-character address" + font)) << address95 << points;
        QTest::newRow(qPrintable("60-character address" + font)) << address95.left(60) << points;
        QTest::newRow(qPrintable("rich text with an address" + font)) << address << points;
    }
}

// A tip wider than the screen is wrapped, then shown beside the pointer that asked for it, not at
// the screen's edge where the toolkit put its unwrapped line.
void TestSmallDialogs::toolTipBesideThePointer()
{
    const auto restore = qScopeGuard([] { QToolTip::hideText(); });
    QWidget owner;
    owner.setToolTip(
        QString("Invoice 2026-114 for the hosting of the mining rigs in hall B, three months ahead, ").repeated(3));
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const QRect free = owner.screen()->availableGeometry();
    for (const QPoint& pointer :
         {QPoint(free.right() - 150, free.top() + 40), QPoint(free.left() + 90, free.top() + 40),
          QPoint(free.center().x(), free.bottom() - 30)}) {
        QHelpEvent ask(QEvent::ToolTip, owner.mapFromGlobal(pointer), pointer);
        QApplication::sendEvent(&owner, &ask);
        QTRY_VERIFY(shownTip());
        const QRect at = shownTip()->frameGeometry();
        QVERIFY(free.contains(at));
        // Beside the pointer across, and under or over it.
        const int across = at.left() > pointer.x() ? at.left() - pointer.x() : pointer.x() - at.right();
        const int down = at.top() > pointer.y() ? at.top() - pointer.y() : pointer.y() - at.bottom();
        // Wrapped, the tip fits on one side of each of these pointers.
        QVERIFY2(across >= 0 && across <= 8,
                 qPrintable(
                     QStringLiteral("tip %1..%2 for a pointer at %3").arg(at.left()).arg(at.right()).arg(pointer.x())));
        QVERIFY2(down >= 0 && down <= 30,
                 qPrintable(
                     QStringLiteral("tip %1..%2 for a pointer at %3").arg(at.top()).arg(at.bottom()).arg(pointer.y())));
        QToolTip::hideText();
        QTRY_VERIFY(!shownTip());
    }
    // A tip that just reaches the screen's right edge stays right of its pointer, as one that fits.
    QHelpEvent first(QEvent::ToolTip, QPoint(), free.center());
    QApplication::sendEvent(&owner, &first);
    QTRY_VERIFY(shownTip());
    const int width = shownTip()->frameGeometry().width();
    QToolTip::hideText();
    QTRY_VERIFY(!shownTip());
    const QPoint edge(free.right() + 1 - width - 2, free.top() + 40);
    QHelpEvent ask(QEvent::ToolTip, owner.mapFromGlobal(edge), edge);
    QApplication::sendEvent(&owner, &ask);
    QTRY_VERIFY(shownTip());
    QCOMPARE(shownTip()->frameGeometry().left(), edge.x() + 2);
}

// A tool tip at the screen's corner shows its whole text inside the screen's free area: long
// words are broken, and the last line is drawn at the balloon's foot.
void TestSmallDialogs::toolTipWholeOnScreen()
{
    QFETCH(QString, text);
    QFETCH(int, points);
    const QFont before = QGuiApplication::font();
    const auto restore = qScopeGuard([before] {
        QToolTip::hideText();
        QApplication::setFont(before);
    });
    if (points > 0)
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const QRect free = owner.screen()->availableGeometry();
    QToolTip::showText(free.bottomRight() - QPoint(20, 20), text, &owner);
    QTRY_VERIFY(shownTip());
    QLabel* tip = shownTip();
    QCOMPARE(QToolTip::text(), text);
    const QRect at = tip->frameGeometry();
    QVERIFY2(free.contains(at),
             qPrintable(QStringLiteral("tip %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));

    // The text laid out in the tip's room, no word cut off at its side.
    QTextDocument whole;
    whole.setDefaultFont(tip->font());
    whole.setDocumentMargin(0);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setDefaultTextOption(wrap);
    if (Qt::mightBeRichText(text))
        whole.setHtml(text);
    else
        whole.setPlainText(text);
    const QRect room = tip->contentsRect();
    whole.setTextWidth(room.width());
    QVERIFY(whole.idealWidth() <= room.width() + 1);
    QVERIFY2(whole.size().height() <= room.height() + 1,
             qPrintable(QStringLiteral("%1 px of text in %2").arg(whole.size().height()).arg(room.height())));
    QVERIFY(whole.documentLayout()->documentSize().height() > QFontMetrics(tip->font()).height());
    // Drawn line under line, from the first to the last.
    const QImage drawn = tip->grab().toImage();
    const QList<int> rows = inkRows(drawn, room);
    QVERIFY(!rows.isEmpty());
    const QFontMetrics metrics(tip->font());
    // The laid-out lines, not the blocks a document without its layout's help counts.
    int lines = 0;
    for (QTextBlock block = whole.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    QVERIFY2(
        rows.last() - rows.first() >= (lines - 1) * metrics.lineSpacing() + metrics.ascent() / 2,
        qPrintable(QStringLiteral("ink from %1 to %2 for %3 lines").arg(rows.first()).arg(rows.last()).arg(lines)));
    saveSnapshot(tip, QStringLiteral("tip-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(','));
}

// A desktop font set while the client runs (as a desktop's settings tool hands it on) reaches a
// menu shown before: each item reads whole in it.
void TestSmallDialogs::menuFollowsTheFont()
{
    const QFont before = QGuiApplication::font();
    const auto restore = qScopeGuard([before] { QApplication::setFont(before); });
    QMenu menu;
    menu.addAction(QStringLiteral("&FAQ"));
    QAction* about = menu.addAction(QStringLiteral("&About"));
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.hide();
    QFont desktop(QStringLiteral("DejaVu Sans"));
    desktop.setPointSize(15);
    QApplication::setFont(desktop);
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(menu.font().pointSize(), 15);
    const QImage drawn = menu.grab().toImage();
    // The item's text against the same text drawn whole in the menu's font.
    const QRect item = menu.actionGeometry(about);
    QImage reference(item.size() * 2, QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        painter.setFont(menu.font());
        painter.setPen(Qt::black);
        painter.drawText(reference.rect(), Qt::AlignCenter | Qt::TextShowMnemonic, about->text());
    }
    const int whole = inkWidth(reference, reference.rect());
    const int shown = inkWidth(drawn, item);
    QVERIFY2(shown >= whole - 1, qPrintable(QStringLiteral("About drawn %1 px wide, whole %2").arg(shown).arg(whole)));
    saveSnapshot(&menu, "menu-15pt");
}

void TestSmallDialogs::toolTipWordWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a column title") << QStringLiteral("ADDRESS");
    QTest::newRow("a button") << QStringLiteral("Decline");
}

// A tip of a word too short to wrap, as a cut column title or button shows, is as wide as the
// label needs to draw the word whole inside its margin and indent, not a few pixels less.
void TestSmallDialogs::toolTipWordWhole()
{
    QFETCH(QString, text);
    const auto restore = qScopeGuard([] { QToolTip::hideText(); });
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), text, &owner);
    QTRY_VERIFY(shownTip());
    QLabel* tip = shownTip();
    QCOMPARE(tip->text(), text);
    QVERIFY2(tip->minimumSizeHint().width() <= tip->width(),
             qPrintable(QStringLiteral("%1 px wide, its longest word needs %2")
                            .arg(tip->width())
                            .arg(tip->minimumSizeHint().width())));
    QVERIFY(tip->heightForWidth(tip->width()) <= tip->height());
}

ORVANTA_GUI_TEST_MAIN(TestSmallDialogs)
#include "TestSmallDialogs.moc"
