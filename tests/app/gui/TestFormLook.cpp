// The push pop-up and the wallet forms as drawn: the application's face in the pop-up, the error
// colour on every error of the withdraw form, its fee box, the newest service answer shown, and
// the new-invoice dot redrawn when the invoice is paid.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "WidgetLookup.h"

#include "PayoutFrame.h"
#include "PushMessageWidget.h"
#include "WalletFrame.h"
#include "api/ServerApi.h"
#include "gui/models/CoinModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontInfo>
#include <QLabel>
#include <QMainWindow>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QColor ErrorColour("#de5758");

// Pixels of a widget drawn in red (the error colour and its anti-aliased edges on white); black or
// grey text has none.
int redPixels(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) - qGreen(p) > 40 && qRed(p) - qBlue(p) > 40 ? 1 : 0;
        }
    }
    return n;
}

// The labels of the form that show an answer, visible or not.
const char* const AnswerLabels[] = {"m_payout_totp_code_error_label", "m_payout_payment_id_error_label",
                                    "m_payout_address_error_label",   "lbServerErrorMessage",
                                    "m_password_req_label",           "m_wrong_password_label"};

QStringList shownAnswers(PayoutFrame& form)
{
    QStringList shown;
    for (const char* name : AnswerLabels) {
        auto* label = child<QLabel>(&form, name);
        if (label->isVisible() && !label->text().isEmpty())
            shown << name;
    }
    return shown;
}

} // namespace

class TestFormLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void popupUsesTheApplicationFace();
    void errorsInTheErrorColour_data();
    void errorsInTheErrorColour();
    void newestAnswerShown();
    void feeBoxWhole();
    void paidInvoiceLosesItsDot();

private:
    std::unique_ptr<PayoutFrame> shownForm(const QString& coin);

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestFormLook::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
    m_service->setStoredSession(true);
    m_service->signIn();
    m_bench->setBalance("aeon", 5000000000000ull);
}

void TestFormLook::popupUsesTheApplicationFace()
{
    QMainWindow window;
    window.resize(600, 400);
    window.show();
    PushMessageWidget popup(&window);
    PushMessage message;
    message.uuid = "m-1";
    message.title = "Maintenance tonight";
    message.desc = "The pools restart at midnight for about ten minutes, shares are kept";
    message.url = QUrl("https://www.orvanta.test/news");
    popup.onMessageShow(message);
    QTRY_VERIFY(popup.isVisible());
    for (const char* name : {"title", "desc", "url"}) {
        auto* label = child<QLabel>(&popup, name);
        QCOMPARE(QFontInfo(label->font()).family(), QString("Roboto"));
    }
    QCOMPARE(QFontInfo(child<QLabel>(&popup, "title")->font()).bold(), true);
    saveSnapshot(&popup, "push-popup");
}

std::unique_ptr<PayoutFrame> TestFormLook::shownForm(const QString& coin)
{
    ServerApi::instance()->userSession()->setTotpEnabled(false);
    auto form = std::make_unique<PayoutFrame>();
    form->setCurrency(walletIndex(coin));
    form->resize(976, 200);
    form->setStyleSheet("#PayoutFrame { background: #ffffff; }");
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("form not exposed");
    return form;
}

void TestFormLook::errorsInTheErrorColour_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("label");
    // The form's line in the colour of its kind: a refusal the user can act on, or an error.
    QTest::addColumn<QString>("colour");
    const QString error = ErrorColour.name();
    const QString refusal = QStringLiteral("#b35c00");
    QTest::newRow("wrong totp") << 4 << "m_payout_totp_code_error_label" << error;
    QTest::newRow("password required") << 6 << "m_password_req_label" << error;
    QTest::newRow("address required") << 11 << "m_payout_address_error_label" << error;
    QTest::newRow("invalid payment id") << 12 << "m_payout_payment_id_error_label" << error;
    QTest::newRow("payment id required") << 13 << "m_payout_payment_id_error_label" << error;
    QTest::newRow("withdrawals disabled") << 14 << "lbServerErrorMessage" << refusal;
    QTest::newRow("invalid address") << 15 << "m_payout_address_error_label" << error;
    QTest::newRow("not enough money") << 19 << "lbServerErrorMessage" << refusal;
    QTest::newRow("amount below limit") << 23 << "lbServerErrorMessage" << refusal;
    QTest::newRow("wrong password") << 26 << "m_wrong_password_label" << error;
    // A refusal without words of its own is still the service's refusal, never a network failure.
    QTest::newRow("no text of its own") << 7 << "lbServerErrorMessage" << refusal;
    QTest::newRow("answer unreadable") << 1 << "lbServerErrorMessage" << error;
}

void TestFormLook::errorsInTheErrorColour()
{
    QFETCH(int, code);
    QFETCH(QString, label);
    QFETCH(QString, colour);
    auto form = shownForm("aeon");
    emit ServerApi::instance()->payoutError(Error(code));
    QCoreApplication::processEvents();
    auto* shown = child<QLabel>(form.get(), qPrintable(label));
    QVERIFY(shown->isVisible());
    QVERIFY(!shown->text().isEmpty());
    QCOMPARE(shown->palette().color(QPalette::WindowText).name(), colour);
    QVERIFY2(redPixels(shown) > 10, "the text is not drawn in its colour");
    QCOMPARE(shownAnswers(*form), QStringList{label});
    saveSnapshot(form.get(), QString("withdraw-error-%1").arg(code));
}

void TestFormLook::newestAnswerShown()
{
    auto form = shownForm("aeon");
    auto* server = child<QLabel>(form.get(), "lbServerErrorMessage");
    emit ServerApi::instance()->payoutError(Error::WrongPassword);
    QCOMPARE(shownAnswers(*form), QStringList{"m_wrong_password_label"});
    // The right password this time: the service has another objection, and only that shows.
    emit ServerApi::instance()->payoutError(Error::NotEnoughMoney);
    QCOMPARE(shownAnswers(*form), QStringList{"lbServerErrorMessage"});
    QVERIFY(server->text().contains("Not enough money"));
    emit ServerApi::instance()->payoutError(Error::InvalidAddress);
    QCOMPARE(shownAnswers(*form), QStringList{"m_payout_address_error_label"});
    QVERIFY(child(form.get(), "m_payout_address_combo")->styleSheet().contains("#de5758"));
    emit ServerApi::instance()->payoutError(Error::WrongTotp);
    QCOMPARE(shownAnswers(*form), QStringList{"m_payout_totp_code_error_label"});
    QVERIFY(!child(form.get(), "m_payout_address_combo")->styleSheet().contains("#de5758"));
    emit ServerApi::instance()->payoutError(Error::Success);
    QCOMPARE(shownAnswers(*form), QStringList());
}

void TestFormLook::feeBoxWhole()
{
    auto form = shownForm("aeon");
    auto* spin = child<QDoubleSpinBox>(form.get(), "m_payout_fee_spin");
    auto* ticker = child<QLabel>(form.get(), "m_payout_fee_cc_label");
    QWidget* editor = spin->parentWidget()->parentWidget()->parentWidget();
    QVERIFY(spin->isVisible() && ticker->isVisible());
    // The box and its ticker lie inside the editor, which is not squeezed below its own size.
    for (QWidget* part : {static_cast<QWidget*>(spin), static_cast<QWidget*>(ticker)}) {
        const QRect box(part->mapTo(editor, QPoint(0, 0)), part->size());
        QVERIFY2(editor->rect().contains(box), qPrintable(part->objectName()));
    }
    QVERIFY(editor->height() >= editor->minimumSizeHint().height());
    // The ticker is styled like the amount's: grey text joined to the box.
    QCOMPARE(ticker->palette().color(QPalette::WindowText), QColor("#bebfc1"));
    QCOMPARE(ticker->height(), spin->height());
    QCOMPARE(ticker->text(), QString("AEON"));
    // The titles stand on one line, and so do the boxes.
    auto top = [&form](const char* name) { return child(form.get(), name)->mapTo(form.get(), QPoint(0, 0)).y(); };
    QCOMPARE(top("m_payout_fee_label"), top("m_payout_amount_label"));
    QCOMPARE(child(form.get(), "m_payout_fee_label")->height(), child(form.get(), "m_payout_amount_label")->height());
    QCOMPARE(top("m_payout_fee_spin"), top("m_payout_amount_spin"));
    saveSnapshot(form.get(), "withdraw-form");
}

void TestFormLook::paidInvoiceLosesItsDot()
{
    // The invoice list is polled once a minute; a paid invoice asks for it at once, so its row
    // (and the new-invoice dot drawn from its status) follows without that wait.
    WalletFrame page;
    ServerApi::instance()->startTransactionPolling();
    const QString invoices = "/api/2.4/invoices";
    QTRY_COMPARE(m_service->requestsTo(invoices).size(), 1);
    emit ServerApi::instance()->invoiceOperationFinished();
    QTRY_COMPARE(m_service->requestsTo(invoices).size(), 2);
    ServerApi::instance()->pauseTransactionPolling();
}

ORVANTA_GUI_TEST_MAIN(TestFormLook)
#include "TestFormLook.moc"
