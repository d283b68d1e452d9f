// Every money outcome said where the user acted, through the wallet page and the service: a
// withdrawal cancelled at each stage of its send, and an invoice's payment answered each way.

#include "CoinBench.h"
#include "GuiTest.h"
#include "HeldDisk.h"
#include "Loopback.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "WidgetLookup.h"
#include "models/TransactionFixtures.h"

#include "ApplicationLook.h"
#include "PayoutFrame.h"
#include "WalletFrame.h"
#include "api/ServerApi.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/InvoiceCtl.h"
#include "gui/models/SendLedger.h"
#include "gui/models/TransactionModel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeView>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QString WithdrawPath = QStringLiteral("/api/2.2/user/withdraw");
const QString ApprovePath = QStringLiteral("/api/2.3/invoice/approve");

} // namespace

class TestWalletOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void cancelAtEachStage_data();
    void cancelAtEachStage();
    void invoiceAnswerOnItsRow_data();
    void invoiceAnswerOnItsRow();

private:
    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestWalletOutcomes::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
    m_service->setStoredSession(true);
    // A sync on a disk a build writes to beside the tests may take many seconds.
    SendLedger::instance()->setRecordBoundForTests(waitLimit(SendLedger::RecordBoundMs));
    m_service->signIn();
}

void TestWalletOutcomes::init()
{
    SendLedger::instance()->clearRunForTests();
}

void TestWalletOutcomes::cancelAtEachStage_data()
{
    QTest::addColumn<QString>("stage"); // of the send when Cancel is pressed
    QTest::addColumn<QString>("said"); // beside the list at once, after the amount and address
    QTest::addColumn<QString>("then"); // ... once the answer came
    QTest::addColumn<int>("requests"); // that reached the service
    QTest::newRow("being recorded") << "recording"
                                    << " was cancelled: it was not sent."
                                    << " was cancelled: it was not sent." << 0;
    QTest::newRow("sent, then made") << "sent"
                                     << " had already been sent when Cancel was pressed: its answer is awaited."
                                     << " was made." << 1;
    QTest::newRow("sent, then refused") << "sent refused"
                                        << " had already been sent when Cancel was pressed: its answer is awaited."
                                        << " was not made: not enough money on the balance for this amount and the fee."
                                        << 1;
    QTest::newRow("sent, then lost")
        << "sent lost"
        << " had already been sent when Cancel was pressed: its answer is awaited."
        << " may have been made: its answer was lost. The transaction list will show whether it was." << 1;
    // Said on the form, where the user saw it: nothing is left to say.
    QTest::newRow("answered") << "answered"
                              << ""
                              << "" << 1;
    QTest::newRow("lost") << "lost"
                          << " may have been made: its answer was lost. The transaction list will show whether it was."
                          << "The transaction list shows the withdrawal of 1.500000000000 AEON to %1." << 1;
}

void TestWalletOutcomes::cancelAtEachStage()
{
    // The page says what became of a withdrawal the user cancelled, from the moment of the Cancel
    // until the list can show it.
    QFETCH(QString, stage);
    QFETCH(QString, said);
    QFETCH(QString, then);
    QFETCH(int, requests);
    static int number = 0;
    const QString address = QString("addr-cancel-%1").arg(++number);
    const QString subject = "The withdrawal of 1.500000000000 AEON to " + address;
    FakeRestService& rest = m_service->rest();
    const auto restore = qScopeGuard([&] {
        rest.setReply(WithdrawPath, {});
        rest.dropPendingConnections();
    });
    // Held until the Cancel has come: a delay long enough for that under load outlasted the
    // client's time-out for the request under the sanitizers.
    FakeRestService::Reply scripted = stage.endsWith("refused") || stage == "answered"
        ? FakeRestService::json(400, R"({"error":"NotEnoughMoney"})")
        : FakeRestService::json(200, R"({"id":91,"amount":"1.5"})");
    scripted.held = stage.startsWith("sent");
    scripted.neverAnswer = stage.endsWith("lost");
    rest.setReply(WithdrawPath, scripted);
    const auto count = [&] {
        int n = 0;
        for (const FakeRestService::Request& request : rest.requestsTo(WithdrawPath))
            n += request.body.contains(address.toUtf8()) ? 1 : 0;
        return n;
    };

    WalletFrame page;
    page.resize(976, 640);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setCurrency(walletIndex("aeon"), QRect(0, 0, 202, 73));
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    child<QPushButton>(&page, "m_wallet_withdraw_pb")->click();
    PayoutFrame* form = page.payoutFrame();
    QVERIFY(form->isVisible());
    child<QComboBox>(form, "m_payout_address_combo")->setEditText(address);
    child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.5);
    auto* line = child<QLabel>(form, "lbServerErrorMessage");
    auto* outcome = child<QLabel>(&page, "m_outcome_label");

    std::unique_ptr<HeldDisk> disk;
    if (stage == "recording")
        disk = std::make_unique<HeldDisk>();
    QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
    if (stage != "recording")
        QTRY_COMPARE_WITH_TIMEOUT(count(), 1, waitLimit(45000));
    if (stage == "answered")
        QTRY_COMPARE(line->text(), QString("Not enough money on the balance for this amount and the fee."));
    if (stage == "lost") {
        rest.dropPendingConnections();
        QTRY_COMPARE(line->text(),
                     QString("The outcome of the withdrawal is not known yet: the transaction list will show it."));
        // Said once: on the open form, not again beside the list above it.
        QVERIFY(!outcome->isVisible());
    }

    child<QPushButton>(form, "m_payout_cancel_pb")->click();
    QVERIFY(form->isHidden());
    QCOMPARE(outcome->isVisible(), !said.isEmpty());
    QCOMPARE(outcome->text(), said.isEmpty() ? QString() : subject + said);
    if (stage == "sent")
        saveSnapshot(&page, "wallet-cancelled-after-sending");
    if (stage == "lost")
        saveSnapshot(&page, "wallet-cancelled-after-a-lost-answer");

    disk.reset();
    rest.releaseHeld();
    if (stage == "sent lost")
        rest.dropPendingConnections();
    if (stage == "lost")
        m_service->deliverPayout({{"cc", "aeon"},
                                  {"address", address},
                                  {"amount", "1.5"},
                                  {"status", "pending"},
                                  {"created", double(QDateTime::currentSecsSinceEpoch())}});
    const QString last = then.isEmpty() ? QString() : then.startsWith(' ') ? subject + then : then.arg(address);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->text(), last, waitLimit(10000));
    QCOMPARE(outcome->isVisible(), !last.isEmpty());
    QVERIFY(!SendLedger::instance()->out());
    QCOMPARE(count(), requests);
    if (stage == "sent lost")
        saveSnapshot(&page, "wallet-cancelled-then-lost");
}

void TestWalletOutcomes::invoiceAnswerOnItsRow_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("line"); // the row's, or its start
    QTest::addColumn<int>("state"); // of the row's control afterwards
    QTest::addColumn<bool>("pay"); // offered again
    QTest::newRow("wrong code") << "wrong code"
                                << "Wrong verification code" << int(InvoiceCtl::CodeRequired) << true;
    QTest::newRow("refused in its words")
        << "refused"
        << "The payment was not made: the service refused it, saying: This invoice has expired"
        << int(InvoiceCtl::Refused) << true;
    QTest::newRow("refused, no message")
        << "unnamed"
        << "The payment was not made: the service refused it with the error \"InvoiceExpired\" and gave no "
           "reason."
        << int(InvoiceCtl::Refused) << true;
    QTest::newRow("refused, neither name nor message")
        << "unsaid"
        << "The payment was not made: the service refused it without giving a reason." << int(InvoiceCtl::Refused)
        << true;
    QTest::newRow("disabled") << "disabled"
                              << "Withdrawals are disabled for your account.\nPlease contact support using our "
                                 "website."
                              << int(InvoiceCtl::Refused) << false;
    QTest::newRow("busy") << "busy"
                          << "The service is busy and did not take the payment: please try again later."
                          << int(InvoiceCtl::Refused) << true;
    QTest::newRow("not sent") << "not sent"
                              << "The payment was not sent: the service could not be reached ("
                              << int(InvoiceCtl::Refused) << true;
    QTest::newRow("not known") << "not known"
                               << "The outcome of the payment is not known yet: the list will show it."
                               << int(InvoiceCtl::OutcomeUnknown) << true;
}

void TestWalletOutcomes::invoiceAnswerOnItsRow()
{
    QFETCH(QString, answer);
    QFETCH(QString, line);
    QFETCH(int, state);
    QFETCH(bool, pay);
    static int number = 0;
    const QString token = QString("inv-answer-%1").arg(++number);
    FakeRestService& rest = m_service->rest();
    const auto restore = qScopeGuard([&] {
        rest.setReply(ApprovePath, {});
        rest.dropPendingConnections();
        Settings::instance().setValue(SettingsKey::RestServer, rest.url().toString());
    });
    const QHash<QString, QByteArray> refusals{
        {"wrong code", R"({"error":"WrongTotp"})"},
        {"refused", R"({"error":"InvoiceExpired","message":"This invoice has expired"})"},
        {"unnamed", R"({"error":"InvoiceExpired"})"},
        {"unsaid", R"({})"},
        {"disabled", R"({"error":"WithdrawalsDisabledForUser"})"},
        {"busy", R"({"error":"TooManyRequests"})"}};
    FakeRestService::Reply scripted = FakeRestService::json(answer == "busy" ? 429 : 400, refusals.value(answer));
    scripted.neverAnswer = answer == "not known";
    rest.setReply(ApprovePath, scripted);

    TransactionModel::instance()->clear();
    TxFrame frame;
    frame.resize(837, 300);
    frame.setCurrency("xmr");
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    m_service->deliverInvoice(invoiceJson("xmr", token, 1));
    QTreeView* view = frame.view();
    QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 1, waitLimit(20000));
    const QModelIndex row = view->model()->index(0, TransactionModel::AddressColumn);
    QCOMPARE(row.data(TransactionModel::TokenRole).toString(), token);
    // The row's live control, as the mouse over it opens it (from elsewhere: a move to where the
    // pointer already is moves nothing).
    const QRect cell = view->visualRect(row);
    QTest::mouseMove(view->viewport(), cell.center() + QPoint(0, 3 * cell.height()));
    QTest::mouseMove(view->viewport(), cell.center());
    QTRY_VERIFY(qobject_cast<InvoiceCtl*>(view->indexWidget(row)));
    auto* control = qobject_cast<InvoiceCtl*>(view->indexWidget(row));
    if (answer == "not sent")
        Settings::instance().setValue(SettingsKey::RestServer, loopbackUrl("http", closedLoopbackPort()).toString());
    const int before = rest.requestsTo(ApprovePath).size();
    child<QPushButton>(control, "m_pay_btn")->click();
    if (answer != "not sent")
        QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(ApprovePath).size(), before + 1, waitLimit(45000));
    if (answer == "not known")
        rest.dropPendingConnections();

    // Said on its row, in its words, until the invoice moves on.
    QTRY_VERIFY(view->indexWidget(row));
    control = qobject_cast<InvoiceCtl*>(view->indexWidget(row));
    QTRY_COMPARE(control->state(), state);
    QLabel* said = answer == "not known" ? child<QLabel>(control, "m_outcome_unknown") : control->outcomeLine();
    QTRY_VERIFY2(said->text().startsWith(line), qPrintable(said->text()));
    QVERIFY(said->isVisible());
    // The service's words are text, never markup.
    if (said == control->outcomeLine())
        QCOMPARE(said->textFormat(), Qt::PlainText);
    auto* payButton = child<QPushButton>(control, "m_pay_btn");
    QTRY_VERIFY(payButton->isEnabled() || !pay);
    QCOMPARE(payButton->isVisible(), pay);
    if (answer == "wrong code")
        QCOMPARE(child<QLineEdit>(control, "m_code_edit")->property("error").toInt(), 1);
    if (answer != "not known")
        QCOMPARE(said->property(ApplicationLook::LineKindProperty).toString(),
                 QString(answer == "not sent" ? "error" : "refusal"));
    // The drawn row says the same once the mouse has gone (a row in code entry keeps its field).
    QTest::mouseMove(view->viewport(), cell.center() + QPoint(0, 3 * cell.height()));
    if (state != InvoiceCtl::CodeRequired)
        QTRY_VERIFY(!view->indexWidget(row));
    saveSnapshot(&frame, "invoice-row-" + QString(answer).replace(' ', '-'));
    // The invoice moves on (declined elsewhere): its answer goes with its old status.
    m_service->deliverInvoice(invoiceJson("xmr", token, 5, 1600000000000, 1600000001000));
    QTRY_COMPARE(view->model()->index(0, TransactionModel::AddressColumn).data(TransactionModel::StatusRole).toInt(),
                 5);
    QTest::mouseMove(view->viewport(), cell.center());
    QTRY_VERIFY(qobject_cast<InvoiceCtl*>(view->indexWidget(row)));
    QTRY_VERIFY(!qobject_cast<InvoiceCtl*>(view->indexWidget(row))->outcomeLine()->isVisible());
}

ORVANTA_GUI_TEST_MAIN(TestWalletOutcomes)
#include "TestWalletOutcomes.moc"
