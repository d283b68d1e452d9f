// The wallet page: invoice control, fee editors, transaction delegates, the page and the
// withdraw form with the requests it sends.

#include "CoinBench.h"
#include "GuiTest.h"
#include "HeldDisk.h"
#include "Loopback.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "WidgetLookup.h"

#include "ApplicationLook.h"
#include "FocusRing.h"
#include "PayoutFrame.h"
#include "ServerApiTestAccess.h"
#include "TransactionDelegates.h"
#include "WalletFrame.h"
#include "api/DownloadManager.h"
#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/AmountSpinBox.h"
#include "gui/models/CoinModel.h"
#include "gui/models/DynamicFeeEdit.h"
#include "gui/models/ElidedLabel.h"
#include "gui/models/InvoiceCtl.h"
#include "gui/models/SelectorFeeEdit.h"
#include "gui/models/SendLedger.h"
#include "gui/models/SimpleFeeEdit.h"
#include "gui/models/TransactionModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <cmath>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

// What a label shows is its text itself, not markup made from it.
bool shownAsText(const QLabel* label)
{
    return label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// The page at this width, shown, on the coin.
bool shownOnCoin(WalletFrame& page, const QString& coin, int width)
{
    page.resize(width, 640);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return false;
    page.setCurrency(walletIndex(coin), QRect(0, 0, 202, 73));
    return true;
}

// The page's withdraw form, opened as the user does.
PayoutFrame* withdrawForm(WalletFrame& page)
{
    child<QPushButton>(&page, "m_wallet_withdraw_pb")->click();
    return page.payoutFrame();
}

// Where a send goes: the address, and the partner's e-mail twice (which a transfer asks for).
void typeRecipient(PayoutFrame* form, const QString& address, const QString& email)
{
    child<QComboBox>(form, "m_payout_address_combo")->setEditText(address);
    child<QLineEdit>(form, "m_tillbox_email_edit")->setText(email);
    child<QLineEdit>(form, "m_tillbox_email2_edit")->setText(email);
}

// Makes the record of sends unwritable: a file where its folder goes.
struct BlockedRecord
{
    QString folder = QFileInfo(SendLedger::filePath("miner@example.org")).absolutePath();
    BlockedRecord()
    {
        SendLedger::waitForWrites();
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        blocker.open(QIODevice::WriteOnly);
    }
    ~BlockedRecord() { QFile::remove(folder); }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The model's one row: XMR paid on chain with a fee field, a minimum of 0.01 and a least fee of 0.0004.
QStandardItem* feeCoinRow(QStandardItemModel& model)
{
    auto* item = new QStandardItem;
    model.setItem(0, 0, item);
    const QModelIndex coin = walletIndex("xmr");
    for (int role : {int(CoinModel::CoinIdRole), int(CoinModel::HashFamilyRole), int(CoinModel::TickerRole),
                     int(CoinModel::PrecisionRole)})
        item->setData(coin.data(role), role);
    item->setData(int(WithdrawType::Simple), CoinModel::WithdrawTypeRole);
    item->setData(0.01, CoinModel::WithdrawalMinRole);
    item->setData(0.0004, CoinModel::WithdrawalFeeRole);
    return item;
}

// The model's first row an invoice waiting for the user's Pay or Decline; its cell.
QModelIndex awaitedInvoice(QStandardItemModel& model, const QString& token, const QString& comment)
{
    const QModelIndex index = model.index(0, 2);
    model.setData(index, 1, TransactionModel::KindRole);
    model.setData(index, 1, TransactionModel::StatusRole);
    model.setData(index, token, TransactionModel::TokenRole);
    model.setData(index, comment, TransactionModel::CommentRole);
    return index;
}

} // namespace

class TestWallet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void invoiceStates_data();
    void invoiceStates();
    void invoicePayAndDecline();
    void feeEditors_data();
    void feeEditors();
    void trailingZeros_data();
    void trailingZeros();
    void delegates();
    void invoiceStaysInItsColumn();
    void invoiceButtonsWholeInANarrowCell_data();
    void invoiceButtonsWholeInANarrowCell();
    void minimumUnderItsAmount_data();
    void minimumUnderItsAmount();
    void minimumAsAPersonWritesIt_data();
    void minimumAsAPersonWritesIt();
    void timeColumnFitsItsFont_data();
    void timeColumnFitsItsFont();
    void amounts_data();
    void amounts();
    void exactAmounts_data();
    void exactAmounts();
    void amountFieldTakesEveryAmount_data();
    void amountFieldTakesEveryAmount();
    void moneyFieldsHoldWhatIsWritten_data();
    void moneyFieldsHoldWhatIsWritten();
    void decimalsReadAtThePress();
    void walletPage();
    void cutBannerTipReadsWhole();
    void requests_data();
    void requests();
    void passwordLeavesWithTheForm();
    void emailPattern_data();
    void emailPattern();
    void errorCodes_data();
    void errorCodes();
    void answerWithoutFieldKeepsTheFee_data();
    void answerWithoutFieldKeepsTheFee();
    void tabOrderFollowsTheForm();
    void tickerShownAsTyped();
    void amountsReadAsTheWindowWritesThem_data();
    void amountsReadAsTheWindowWritesThem();
    void fieldsReadAsTyped_data();
    void fieldsReadAsTyped();
    void feeShownIsFeeSent_data();
    void feeShownIsFeeSent();
    void unconfirmedBalanceFollows();
    void unknownOutcomeWaitsForTheList_data();
    void unknownOutcomeWaitsForTheList();
    void everyHeldCoinIsHeld();
    void sendsMeetTheirOutcomes_data();
    void sendsMeetTheirOutcomes();
    void transferQuestionNamesThePartner();
    void sendEndsWhateverComesFirst_data();
    void sendEndsWhateverComesFirst();
    void oneWithdrawalWrittenTwoWays_data();
    void oneWithdrawalWrittenTwoWays();
    void unsavedSendIsNotSent();
    void sendWaitsForItsRecord_data();
    void sendWaitsForItsRecord();
    void answerOnItsCoin_data();
    void answerOnItsCoin();
    void amountBelowTheMinimum_data();
    void amountBelowTheMinimum();
    void refusalLineWraps();
    void linesInTheLookOfTheirKind_data();
    void linesInTheLookOfTheirKind();
    void formLinesBelongToTheirCoin_data();
    void formLinesBelongToTheirCoin();
    void answerAfterTheBusyWaitStays_data();
    void answerAfterTheBusyWaitStays();
    void failedListSaysSo();
    void invoicePaymentLeavesWithdrawalsFree();
    void failedSharedListSaysSo();

private:
    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestWallet::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
    m_service->setStoredSession(true);
    // A sync on a disk a build writes to beside the tests may take many seconds.
    SendLedger::instance()->setRecordBoundForTests(OrvantaTest::waitLimit(SendLedger::RecordBoundMs));
    m_service->signIn();
    m_bench->setBalance("zec", 123456789);
    m_bench->setBalance("etc", 2000000000000000000ull);
    m_bench->setBalance("xhv", 1234567000000ull);
    m_bench->setBalance("mro", 5000000000000ull);
    InvoiceCtl::setNoMoneyDelayForTests(100);
}

// The form's send has left: its record is on disk and its request on the way.
static bool requestLeft()
{
    return QTest::qWaitFor(
        [] {
            const std::optional<SendLedger::Record> out = SendLedger::instance()->out();
            return out && out->state == SendLedger::State::Out;
        },
        waitLimit(5000));
}

void TestWallet::init()
{
    // Each test starts as a new run: no send of an earlier one is held.
    SendLedger::instance()->clearRunForTests();
}

void TestWallet::invoiceStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("shown"); // of m_no_money, m_code_edit, m_pay_btn, m_cancel_lb
    QTest::addColumn<QString>("pay");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("1 waiting") << 1 << "0011"
                               << "Pay"
                               << "Decline" << true;
    QTest::newRow("2 code") << 2 << "0111"
                            << "Pay"
                            << "Cancel" << true;
    QTest::newRow("3 pending") << 3 << "0000"
                               << ""
                               << "" << true;
    QTest::newRow("4 completed") << 4 << "0000"
                                 << ""
                                 << "" << true;
    QTest::newRow("5 failed") << 5 << "0011"
                              << "Try Again"
                              << "Decline" << true;
    QTest::newRow("6 rejected") << 6 << "0000"
                                << ""
                                << "" << true;
    QTest::newRow("7 disabled") << 7 << "0011"
                                << "Pay"
                                << "Decline" << false;
    QTest::newRow("8 no money") << 8 << "1000"
                                << ""
                                << "" << true;
    // The note, with Pay (which asks before paying again) and Decline.
    QTest::newRow("9 outcome unknown") << 9 << "0011"
                                       << "Pay"
                                       << "Decline" << true;
    // An answer's line (none set here) with Pay and Decline.
    QTest::newRow("10 refused") << 10 << "0011"
                                << "Pay"
                                << "Decline" << true;
    QTest::newRow("11 no state") << 11 << "0011"
                                 << "Pay"
                                 << "Decline" << true;
}

void TestWallet::invoiceStates()
{
    QFETCH(int, state);
    QFETCH(QString, shown);
    QFETCH(QString, pay);
    QFETCH(QString, cancel);
    QFETCH(bool, enabled);

    InvoiceCtl control;
    control.setText("<b>Order 42</b>");
    control.setStatusText("Payed at 14.12.2026");
    control.show();
    control.setState(1); // state 7 keeps what state 1 arranged
    control.setState(state);
    QString actual;
    for (const char* name : {"m_no_money", "m_code_edit", "m_pay_btn", "m_cancel_lb"})
        actual += child(&control, name)->isVisible() ? '1' : '0';
    QCOMPARE(actual, shown);
    if (!pay.isEmpty()) {
        QCOMPARE(child<QPushButton>(&control, "m_pay_btn")->text(), pay);
        QCOMPARE(child<QLabel>(&control, "m_cancel_lb")->text(), cancel);
    }
    QCOMPARE(child(&control, "m_pay_btn")->isEnabled(), enabled);
    auto* text = child<QLabel>(&control, "m_text");
    if (state == 4)
        QCOMPARE(
            text->text(),
            QString(
                "&lt;b&gt;Order 42&lt;/b&gt;&nbsp;&nbsp;&nbsp;<span style='color:black'>Payed at 14.12.2026</span>"));
    else
        QCOMPARE(text->text(), QString("<b>Order 42</b>"));
    if (state == 8) {
        QTRY_COMPARE(control.state(), 1); // back after the shortened delay
    }
}

void TestWallet::invoicePayAndDecline()
{
    InvoiceCtl control;
    control.show();
    // Before the list gives it a state, the line claims no outcome.
    QVERIFY(!child(&control, "m_outcome_unknown")->isVisible());
    QSignalSpy pays(&control, &InvoiceCtl::pay);
    QSignalSpy declines(&control, &InvoiceCtl::decline);
    control.setState(1);
    child<QPushButton>(&control, "m_pay_btn")->click();
    QCOMPARE(pays.size(), 1);
    QCOMPARE(pays.last().at(0).toString(), QString());
    QVERIFY(!child(&control, "m_pay_btn")->isEnabled());
    control.unlock();

    control.setState(2);
    auto* code = child<QLineEdit>(&control, "m_code_edit");
    code->setText("   ");
    QTest::keyClick(code, Qt::Key_Return);
    QCOMPARE(pays.size(), 1);
    QCOMPARE(code->property("error").toInt(), 1);
    QVERIFY(child(&control, "m_pay_btn")->isEnabled());
    code->setText(" 123 456 ");
    QTest::keyClick(code, Qt::Key_Return);
    QCOMPARE(pays.last().at(0).toString(), QString("123 456"));
    control.setState(2);
    QVERIFY(!code->property("error").isValid());
    QVERIFY(code->text().isEmpty());

    // Cancel in code entry goes back without declining; in state 1 it declines.
    QTest::mouseClick(child(&control, "m_cancel_lb"), Qt::LeftButton);
    QCOMPARE(control.state(), 1);
    QCOMPARE(declines.size(), 0);
    QTest::mouseClick(child(&control, "m_cancel_lb"), Qt::LeftButton);
    QCOMPARE(declines.size(), 1);
    control.setState(8);
    control.setState(3);
    QTest::qWait(200);
    QCOMPARE(control.state(), 3);
}

void TestWallet::feeEditors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("fee");

    QTest::newRow("simple at minimum") << "simple"
                                       << "" << 0.05;
    // Below the minimum: kept as typed and refused, never raised to the minimum unsaid.
    QTest::newRow("simple below minimum") << "simple"
                                          << "type 0.01" << 0.01;
    QTest::newRow("selector manual below minimum") << "selector"
                                                   << "manual, type 0.01" << 0.01;
    QTest::newRow("selector cheap") << "selector"
                                    << "" << 0.01;
    QTest::newRow("selector fast") << "selector"
                                   << "fast" << 0.1;
    QTest::newRow("selector manual") << "selector"
                                     << "manual" << 0.05;
    QTest::newRow("selector manual and back") << "selector"
                                              << "manual twice, fast" << 0.1;
    QTest::newRow("dynamic") << "dynamic"
                             << "" << 0.1;
    // Copied with the coin's ticker, as a fee is written beside its field.
    QTest::newRow("simple written with its ticker") << "simple"
                                                    << "write 0.06 XMR" << 0.06;
    QTest::newRow("selector manual written with its ticker") << "selector"
                                                             << "manual, write 0.06 XMR" << 0.06;
}

void TestWallet::feeEditors()
{
    QFETCH(QString, kind);
    QFETCH(QString, action);
    QFETCH(double, fee);

    std::unique_ptr<QWidget> widget;
    IFee* editor = nullptr;
    if (kind == "simple") {
        auto* e = new SimpleFeeEdit;
        widget.reset(e);
        editor = e;
    } else if (kind == "selector") {
        auto* e = new SelectorFeeEdit;
        widget.reset(e);
        editor = e;
    } else {
        auto* e = new DynamicFeeEdit;
        widget.reset(e);
        editor = e;
    }
    widget->show();
    editor->setDecimals(8);
    editor->setMinimum(*Amount::fromText("0.05"));
    editor->setCurrency("XMR");
    if (action.endsWith("type 0.01")) {
        auto* spin = child<QDoubleSpinBox>(widget.get(), "m_payout_fee_spin");
        spin->setValue(0.01);
        QVERIFY(static_cast<AmountSpinBox*>(spin)->isRefused());
    }
    if (action.contains("write ")) {
        auto* spin = child<AmountSpinBox>(widget.get(), "m_payout_fee_spin");
        spin->selectAll();
        QTest::keyClicks(spin, action.section("write ", 1));
        QVERIFY(!spin->isRefused());
    }
    if (action.contains("fast"))
        child<QRadioButton>(widget.get(), "m_fast_fee_rb")->setChecked(true);
    if (action.startsWith("manual")) {
        auto* link = child(widget.get(), "m_fee_option_lb");
        QTest::mouseClick(link, Qt::LeftButton);
        if (action.startsWith("manual twice"))
            QTest::mouseClick(link, Qt::LeftButton);
    }
    QCOMPARE(editor->fee().shortText(), Amount::fromVariant(fee)->shortText());
    if (kind == "selector") {
        editor->setCurrency("XMR");
        QCOMPARE(child<QRadioButton>(widget.get(), "m_cheap_fee_rb")->text(), QString::fromUtf8("Cheap — 0,01 XMRXMR"));
    }
}

void TestWallet::trailingZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("fraction") << "1.25000000"
                              << "1.25";
    QTest::newRow("whole") << "2.00000000"
                           << "2.0";
    QTest::newRow("zero") << "0.00000000"
                          << "0.0";
    QTest::newRow("no point") << "100"
                              << "100";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWallet::trailingZeros()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TransactionAmountDelegate::trimZeros(text), trimmed);
}

void TestWallet::delegates()
{
    QStandardItemModel model(5, 4);
    auto set = [&](int row, int kind, int status, const QString& token, const QString& address = QString()) {
        const QModelIndex index = model.index(row, 2);
        model.setData(index, kind, TransactionModel::KindRole);
        model.setData(index, status, TransactionModel::StatusRole);
        model.setData(index, token, TransactionModel::TokenRole);
        model.setData(index, "comment " + token, TransactionModel::CommentRole);
        model.setData(index, address.isEmpty() ? "dest-" + token : address, TransactionModel::AddressRole);
    };
    set(0, 1, 1, "t1");
    set(1, 1, 1, "t2");
    set(2, 2, 3, "t3");
    // Destinations come from the service: markup in them is shown as typed.
    const QString markup = "<b>x</b><img src=\"file:///etc/hosts\">";
    set(3, 2, 3, "t4", markup);
    set(4, 3, 1, "t5", markup);
    QWidget parent;
    TransactionDelegate delegate;
    QStyleOptionViewItem option;
    auto* first = qobject_cast<InvoiceCtl*>(delegate.createEditor(&parent, option, model.index(0, 2)));
    auto* second = qobject_cast<InvoiceCtl*>(delegate.createEditor(&parent, option, model.index(1, 2)));
    QWidget* transfer = delegate.createEditor(&parent, option, model.index(2, 2));
    QVERIFY(first && second && transfer);
    delegate.setEditorData(first, model.index(0, 2));
    delegate.setEditorData(second, model.index(1, 2));
    delegate.setEditorData(transfer, model.index(2, 2));
    QCOMPARE(first->state(), 1);

    // A code request for one token switches that row only; a finished request unlocks both.
    first->lock();
    second->lock();
    emit ServerApi::instance()->invoiceTotpRequired("t2");
    QCOMPARE(first->state(), 1);
    QCOMPARE(second->state(), 2);
    emit ServerApi::instance()->invoiceOperationFinished();
    QVERIFY(child(first, "m_pay_btn")->isEnabled());
    QVERIFY(child(second, "m_pay_btn")->isEnabled());

    QCOMPARE(child<QLabel>(transfer, "text")->text(), QString("Tillbox transaction to dest-t3"));
    QVERIFY(!child(transfer, "icon")->isHidden());
    QVERIFY(child(transfer, "icon")->toolTip().contains("dest-t3"));
    for (int row : {3, 4}) {
        QWidget* editor = delegate.createEditor(&parent, option, model.index(row, 2));
        delegate.setEditorData(editor, model.index(row, 2));
        auto* text = qobject_cast<QLabel*>(editor) ? qobject_cast<QLabel*>(editor) : child<QLabel>(editor, "text");
        QVERIFY2(shownAsText(text), qPrintable(text->text()));
        QVERIFY(text->text().endsWith(markup));
        // In the list's own small type, as the other rows' addresses, not the desktop's.
        text->ensurePolished();
        QCOMPARE(text->font().pixelSize(), 12);
    }
    QWidget* failed = delegate.createEditor(&parent, option, model.index(3, 2));
    delegate.setEditorData(failed, model.index(3, 2));
    const QString tip = child(failed, "icon")->toolTip();
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument shown;
    shown.setHtml(tip);
    QVERIFY2(shown.toPlainText().contains(markup), qPrintable(tip));

    model.setData(model.index(0, 2), 7, TransactionModel::StatusRole);
    model.setData(model.index(0, 2), "Payed at 14.12.2026 10:00", TransactionModel::PaidAtRole);
    delegate.setEditorData(first, model.index(0, 2));
    QCOMPARE(first->state(), 4);
    QVERIFY(child<QLabel>(first, "m_text")->text().contains("Payed at 14.12.2026 10:00"));
}

// An invoice's control in a cell narrower than its buttons is cut at the cell's edge, never drawn
// over the sum in the next column.
void TestWallet::invoiceStaysInItsColumn()
{
    QStandardItemModel model(1, 4);
    const QModelIndex index = awaitedInvoice(model, "narrow-cell", "An invoice with a comment too long for its cell");
    TransactionDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(10, 0, 60, 45);
    QImage image(300, 45, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // Twice: once drawn, the control knows the least size of its buttons.
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
        delegate.paint(&painter, option, index);
    }
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool white = image.pixel(x, y) == qRgb(255, 255, 255);
            if (option.rect.contains(x, y))
                inside += white ? 0 : 1;
            else
                QVERIFY2(white, qPrintable(QStringLiteral("drawn at %1,%2, outside its cell").arg(x).arg(y)));
        }
    }
    QVERIFY(inside > 0);
}

void TestWallet::invoiceButtonsWholeInANarrowCell_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stacked"); // Pay above Decline
    QTest::newRow("a wide cell: side by side") << 400 << false;
    // About 105 px at 1366x768 and 200 %; 84 leaves no room for the margins side by side.
    QTest::newRow("one above the other") << 84 << true;
}

// Pay and Decline stay whole inside the invoice's cell, side by side where there is room and one
// above the other where there is not; back side by side when the cell widens again.
void TestWallet::invoiceButtonsWholeInANarrowCell()
{
    QFETCH(int, width);
    QFETCH(bool, stacked);
    QStandardItemModel model(1, 4);
    const QModelIndex index = awaitedInvoice(model, "narrow-buttons", "An invoice of the local stand-in");
    TransactionDelegate delegate;
    QStyleOptionViewItem option;
    // Without a parent, as the copy the list draws its rows from.
    std::unique_ptr<QWidget> editor(delegate.createEditor(nullptr, option, index));
    auto* control = qobject_cast<InvoiceCtl*>(editor.get());
    QVERIFY(control);
    delegate.setEditorData(control, index);
    for (const int cell : {width, 400, width}) {
        option.rect = QRect(0, 0, cell, 45);
        delegate.updateEditorGeometry(control, option, index);
        // Laid out as drawing it lays it out.
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        control->render(&scratch, QPoint(), QRegion(0, 0, 1, 1), QWidget::DrawChildren);
        QVERIFY2(control->width() <= cell,
                 qPrintable(QStringLiteral("%1 px in a %2-px cell").arg(control->width()).arg(cell)));
        const QRect pay(child(control, "m_pay_btn")->mapTo(control, QPoint(0, 0)), child(control, "m_pay_btn")->size());
        const QRect decline(child(control, "m_cancel_lb")->mapTo(control, QPoint(0, 0)),
                            child(control, "m_cancel_lb")->size());
        for (const QRect& button : {pay, decline})
            QVERIFY(control->rect().contains(button));
        QCOMPARE(decline.top() > pay.bottom(), cell == width && stacked);
        QVERIFY(pay.width() >= child<QPushButton>(control, "m_pay_btn")->sizeHint().width());
    }
}

void TestWallet::minimumUnderItsAmount_data()
{
    QTest::addColumn<bool>("partner");
    QTest::addColumn<bool>("compact");
    // A coin with a fee and a payment ID beside its amount, and one paid to an account with neither.
    for (const bool partner : {false, true}) {
        const QString coin = partner ? "to an account" : "with fee and payment ID";
        QTest::newRow(qPrintable(coin + ", across")) << partner << false;
        QTest::newRow(qPrintable(coin + ", in a column")) << partner << true;
    }
}

// The minimum reads as the amount's: right under its field, with no fee, payment ID or a faded
// field's room between them, across and in a column, and back again.
void TestWallet::minimumUnderItsAmount()
{
    QFETCH(bool, partner);
    QFETCH(bool, compact);
    QStandardItemModel model(1, 1);
    QStandardItem* item = feeCoinRow(model);
    item->setData(partner, CoinModel::PartnerWalletOnlyRole);
    item->setData(0.03, CoinModel::MinBalanceTransferRole);
    PayoutFrame form;
    form.setCurrency(model.index(0, 0));
    form.resize(compact ? 360 : 976, 480);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* amount = child(&form, "m_payout_amount_spin");
    auto* least = child<QLabel>(&form, "m_payout_least_label");
    QCOMPARE(least->text(), partner ? QString("Minimum 0.03 XMR") : QString("Minimum 0.01 XMR"));
    // The amount refused: its line follows the minimum.
    auto* line = child<QLabel>(&form, "lbServerErrorMessage");
    QLineEdit* edit = child<QDoubleSpinBox>(&form, "m_payout_amount_spin")->findChild<QLineEdit*>();
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, "0.001");
    QVERIFY2(line->text().startsWith("The amount is below the minimum"), qPrintable(line->text()));
    // As the panel gives it, and taller, as a panel with height to spare does.
    for (const int height : {480, 900}) {
        form.resize(form.width(), height);
        for (const bool column : {compact, !compact, compact}) {
            form.setCompact(column);
            // Laid out at once, as the window does when it changes the form's arrangement.
            form.layout()->activate();
            // A faded payment ID keeps its room across, beside the amount, and none in a column.
            QCOMPARE(child(&form, "m_payout_id_w")->isVisibleTo(&form), !partner || !column);
            QVERIFY(least->isVisible());
            // Each right under the one above it, at the amount's left, no taller than its text.
            const QWidget* above = amount;
            for (const QLabel* under : {least, line}) {
                const QPoint foot = above->mapTo(&form, QPoint(0, above->height()));
                const QPoint at = under->mapTo(&form, QPoint(0, 0));
                QVERIFY2(at.y() >= foot.y() && at.y() - foot.y() < amount->height() && at.x() == foot.x()
                             && under->height() <= under->heightForWidth(under->width()) + 1,
                         qPrintable(QStringLiteral("%1, %2 px high: %3 at %4,%5 %6 px high, the foot of %7 at %8,%9")
                                        .arg(column ? "in a column" : "across")
                                        .arg(height)
                                        .arg(under->objectName())
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(under->height())
                                        .arg(above->objectName())
                                        .arg(foot.x())
                                        .arg(foot.y())));
                above = under;
            }
        }
    }
}

void TestWallet::minimumAsAPersonWritesIt_data()
{
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("fee");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("feeTip");
    QTest::newRow("whole") << 1.0 << 0.0004 << "Minimum 1 XMR"
                           << "The least fee is 0.0004 XMR";
    QTest::newRow("ten, its zero kept") << 10.0 << 0.0004 << "Minimum 10 XMR"
                                        << "The least fee is 0.0004 XMR";
    QTest::newRow("a half") << 0.5 << 0.0004 << "Minimum 0.5 XMR"
                            << "The least fee is 0.0004 XMR";
    QTest::newRow("whole fee") << 2.25 << 1.0 << "Minimum 2.25 XMR"
                               << "The least fee is 1 XMR";
}

// The minimum and the least fee read as a person writes them: no trailing zeros, and a whole
// figure without a decimal point.
void TestWallet::minimumAsAPersonWritesIt()
{
    QFETCH(double, least);
    QFETCH(double, fee);
    QFETCH(QString, minimum);
    QFETCH(QString, feeTip);
    QStandardItemModel model(1, 1);
    QStandardItem* item = feeCoinRow(model);
    item->setData(least, CoinModel::WithdrawalMinRole);
    item->setData(fee, CoinModel::WithdrawalFeeRole);
    PayoutFrame form;
    form.setCurrency(model.index(0, 0));
    QCOMPARE(child<QLabel>(&form, "m_payout_least_label")->text(), minimum);
    QCOMPARE(child<QDoubleSpinBox>(&form, "m_payout_fee_spin")->toolTip(), feeTip);
}

void TestWallet::timeColumnFitsItsFont_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("wider"); // than the column's usual 110 px
    QTest::newRow("small type keeps the usual width") << 8 << false;
    QTest::newRow("a wide desktop font widens it") << 20 << true;
}

// A row's time is shown whole in whatever font the rows are drawn in, not cut to "16.12.2026 18:…".
void TestWallet::timeColumnFitsItsFont()
{
    QFETCH(int, pixels);
    QFETCH(bool, wider);
    QStandardItemModel rows(0, 5);
    PayoutView view;
    view.setModel(&rows);
    view.header()->resizeSection(1, 110);
    QFont font = view.font();
    font.setPixelSize(pixels);
    auto* time = new QStandardItem(QStringLiteral("16.12.2026 18:06"));
    time->setData(font, Qt::FontRole);
    rows.appendRow({new QStandardItem, time, new QStandardItem, new QStandardItem, new QStandardItem});
    view.fitTimeColumn();
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    const int need = QFontMetrics(font).horizontalAdvance(time->text()) + margins;
    QVERIFY2(view.header()->sectionSize(1) >= need,
             qPrintable(QStringLiteral("%1 px for %2").arg(view.header()->sectionSize(1)).arg(need)));
    QCOMPARE(view.header()->sectionSize(1) > 110, wider);
}

void TestWallet::amounts_data()
{
    QTest::addColumn<qulonglong>("units");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    QTest::newRow("8 decimals") << 123456789ull << 8 << "1.23456789";
    QTest::newRow("2 decimals") << 123456789ull << 2 << "1,234,567.89";
    QTest::newRow("zero") << 0ull << 12 << "0.000000000000";
}

void TestWallet::amounts()
{
    QFETCH(qulonglong, units);
    QFETCH(int, precision);
    QFETCH(QString, text);
    QCOMPARE(WalletFrame::formatAmount(quint64(units), precision), text);
}

void TestWallet::exactAmounts_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<qulonglong>("balance"); // in the coin's smallest units
    QTest::addColumn<QString>("typed"); // empty: the amount the form proposes
    QTest::addColumn<QString>("label"); // the balance as the page shows it
    QTest::addColumn<QString>("field"); // the amount field's text when the form opens
    QTest::addColumn<QString>("sent"); // the request's amount and fee as its body writes them

    // 17 to 19 significant digits: a double holds none of these. AEON and ETC withdraw to an
    // address (ETC with a least fee of 0.001), ZEC goes to the partner wallet.
    QTest::newRow("whole balance") << "aeon" << 98765432109876543ull << ""
                                   << "98,765.432109876543"
                                   << "98765.432109876543"
                                   << "\"amount\": 98765.432109876543,|\"fee\": \"0.000000000000\"";
    QTest::newRow("less the fee") << "etc" << 98765432109876543ull << ""
                                  << "98,765.432109876543"
                                  << "98765.431109876543"
                                  << "\"amount\": 98765.431109876543,|\"fee\": \"0.001000000000\"";
    QTest::newRow("transfer of the whole balance") << "zec" << 1234567890123456789ull << ""
                                                   << "12,345,678,901.23456789"
                                                   << "12345678901.23456789"
                                                   << "\"amount\": \"12345678901.23456789\"";
    QTest::newRow("typed 18 digits") << "aeon" << 1000000000000000000ull << "999999.999999999999"
                                     << "1,000,000.000000000000"
                                     << "1000000.000000000000"
                                     << "\"amount\": 999999.999999999999,";
    // Less than the fee: none of it can go, and never less than nothing is proposed.
    QTest::newRow("balance below the fee") << "etc" << 500000000ull << "0.0123456789"
                                           << "0.000500000000"
                                           << "0.000000000000"
                                           << "\"amount\": 0.012345678900,|\"fee\": \"0.001000000000\"";
}

void TestWallet::exactAmounts()
{
    QFETCH(QString, coin);
    QFETCH(qulonglong, balance);
    QFETCH(QString, typed);
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(QString, sent);
    ServerApi::instance()->userSession()->setTotpEnabled(true); // no password to type
    const quint64 before = CoinManager::instance()->coinById(coin)->balance();
    m_bench->setBalance(coin, quint64(balance));
    const auto restore = qScopeGuard([&] { m_bench->setBalance(coin, before); });
    WalletFrame page;
    QVERIFY(shownOnCoin(page, coin, 1024));
    QCOMPARE(child<QLabel>(&page, "m_wallet_balance_label")->text(), label);
    PayoutFrame* form = withdrawForm(page);
    auto* amount = child<AmountSpinBox>(form, "m_payout_amount_spin");
    QCOMPARE(amount->text(), field);
    typeRecipient(form, "addr-exact-1", "exact-partner@example.net");
    if (!typed.isEmpty()) {
        amount->setFocus(Qt::OtherFocusReason);
        amount->selectAll();
        QTest::keyClicks(amount, typed);
    }
    const QString expected = typed.isEmpty() ? field : typed;
    // Clicked, as a user does: the field loses focus first and writes its amount back.
    QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
    QCOMPARE(amount->text(), Amount::fromText(expected)->text(amount->decimals()));
    const QString body = form->lastRequestForTests();
    QVERIFY2(QJsonDocument::fromJson(body.toUtf8()).isObject(), qPrintable(body));
    for (const QString& part : sent.split('|'))
        QVERIFY2(body.contains(part), qPrintable(part + " not in " + body));
    // The record of the send holds the same digits.
    const std::optional<SendLedger::Record> record = SendLedger::instance()->out();
    QVERIFY(record);
    QCOMPARE(Amount::fromText(record->amount), Amount::fromText(expected));
}

void TestWallet::amountFieldTakesEveryAmount_data()
{
    QTest::addColumn<int>("decimals"); // the coin's
    QTest::addColumn<QString>("typed"); // key by key
    QTest::addColumn<int>("key"); // pressed then, or 0
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");

    // Every amount of the coin's decimals that a balance of 64-bit smallest units holds.
    QTest::newRow("18 digits") << 12 << "999999.999999999999" << 0 << "999999.999999999999" << false;
    QTest::newRow("largest balance") << 12 << "18446744.073709551615" << 0 << "18446744.073709551615" << false;
    // Past it, or past the decimals: kept as typed and refused, never cut to some other amount.
    QTest::newRow("a unit past it") << 12 << "18446744.073709551616" << 0 << "18446744.073709551616" << true;
    QTest::newRow("past the decimals") << 12 << "0.1234567890123" << 0 << "0.1234567890123" << true;
    QTest::newRow("past 10^9 at 8 decimals") << 8 << "184467440737.09551615" << 0 << "184467440737.09551615" << false;
    // Never stepped: the keys leave every digit as typed.
    QTest::newRow("up") << 12 << "98765.432109876543" << int(Qt::Key_Up) << "98765.432109876543" << false;
    QTest::newRow("down") << 12 << "98765.432109876543" << int(Qt::Key_Down) << "98765.432109876543" << false;
    QTest::newRow("down at a half") << 8 << "0.5" << int(Qt::Key_Down) << "0.5" << false;
}

void TestWallet::amountFieldTakesEveryAmount()
{
    QFETCH(int, decimals);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    AmountSpinBox field;
    field.setCoinDecimals(decimals);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setFocus(Qt::OtherFocusReason);
    field.selectAll();
    QTest::keyClicks(&field, typed);
    if (key != 0)
        QTest::keyClick(&field, Qt::Key(key));
    QCOMPARE(field.text(), shown);
    QCOMPARE(field.isRefused(), refused);
    if (!refused)
        QCOMPARE(field.amount(), Amount::fromText(shown));
}

void TestWallet::moneyFieldsHoldWhatIsWritten_data()
{
    QTest::addColumn<QString>("field"); // "amount" or "fee"
    QTest::addColumn<QString>("action"); // "paste:<text>", "type:<text>", "wheel:up|down", "key:<key>"
    QTest::addColumn<QString>("held"); // the field's text after it
    QTest::addColumn<int>("scrolled"); // the page around: -1 up, 1 down, 0 not at all
    QTest::addColumn<QString>("line"); // what the form's line starts with; empty: nothing said
    QTest::addColumn<QString>("sent"); // the field's value in the request Withdraw sends; empty: none

    // XMR, 12 decimals, a balance of 4: the form offers 3.9996 with the least fee of 0.0004.
    struct Case
    {
        const char* action;
        const char* held; // null: the text the action wrote
        int scrolled;
        const char* amountLine;
        const char* feeLine;
        const char* sent; // null: the text the field offered
    };
    const QList<Case> cases{
        {"paste:1.5 XMR", nullptr, 0, "", "", "1.500000000000"},
        {"type:1.5 xmr", nullptr, 0, "", "", "1.500000000000"},
        {"paste:1.50000000000000", nullptr, 0, "", "", "1.500000000000"},
        {"paste:1,5", nullptr, 0, "Write the amount with \".\" as the decimal point",
         "Write the fee with \".\" as the decimal point", ""},
        {"paste:abc", nullptr, 0, "The amount cannot be read", "The fee cannot be read", ""},
        {"paste:1.5 BTC", nullptr, 0, "The amount cannot be read", "The fee cannot be read", ""},
        {"paste:1234567890123456789", nullptr, 0,
         "The amount is more than a balance of XMR can hold: write 18446744.073709551615 or less.",
         "The fee is more than a balance of XMR can hold", ""},
        {"paste:1.5000000000001", nullptr, 0,
         "The amount has more decimals than XMR carries: write it with 12 decimals or fewer.",
         "The fee has more decimals than XMR carries", ""},
        {"wheel:up", "", -1, "", "", nullptr},
        {"wheel:down", "", 1, "", "", nullptr},
        {"key:Up", "", -1, "", "", nullptr},
        {"key:Down", "", 1, "", "", nullptr},
        {"key:PageUp", "", -1, "", "", nullptr},
        {"key:PageDown", "", 1, "", "", nullptr},
    };
    for (const char* field : {"amount", "fee"}) {
        const QString offered = QString(field) == "amount" ? "3.999600000000" : "0.000400000000";
        for (const Case& c : cases) {
            const QString action(c.action);
            QTest::addRow("%s, %s", field, c.action)
                << field << action << (c.held ? (*c.held ? QString(c.held) : offered) : action.section(':', 1))
                << c.scrolled << QString(QString(field) == "amount" ? c.amountLine : c.feeLine)
                << (c.sent ? QString(c.sent) : offered);
        }
    }
}

// A money field holds what the user wrote and only that: text it cannot read stays, marked, with
// a line saying why, and Withdraw sends nothing; the wheel and the step keys scroll the page.
void TestWallet::moneyFieldsHoldWhatIsWritten()
{
    QFETCH(QString, field);
    QFETCH(QString, action);
    QFETCH(QString, held);
    QFETCH(int, scrolled);
    QFETCH(QString, line);
    QFETCH(QString, sent);

    QStandardItemModel model(1, 1);
    QStandardItem* item = feeCoinRow(model);
    item->setData(qulonglong(4000000000000ull), CoinModel::BalanceRole);
    ServerApi::instance()->userSession()->setTotpEnabled(true); // no password to type
    // The form on a page taller than its window, scrolled a little way down.
    QScrollArea area;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* form = new PayoutFrame;
    column->addWidget(form);
    column->addSpacing(1500);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(1000, 400);
    form->setCurrency(model.index(0, 0));
    area.show();
    area.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    child<QComboBox>(form, "m_payout_address_combo")->setEditText("4address-fields");
    QScrollBar* bar = area.verticalScrollBar();
    bar->setValue(100);
    auto* spin = child<AmountSpinBox>(form, field == "amount" ? "m_payout_amount_spin" : "m_payout_fee_spin");
    QLineEdit* edit = spin->findChild<QLineEdit*>();
    const QString what = action.section(':', 0, 0);
    const QString text = action.section(':', 1);
    spin->setFocus(Qt::OtherFocusReason);
    if (what == "paste" || what == "type") {
        // Over the figure the form offered, as a user replaces it.
        spin->selectAll();
        if (what == "paste") {
            QApplication::clipboard()->setText(text);
            QTest::keyClick(spin, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(spin, text);
        }
    } else if (what == "wheel") {
        // A notch as the window system hands it on: to the widget under the pointer, then up.
        const QPoint at = edit->rect().center();
        QWheelEvent notch(QPointF(at), QPointF(edit->mapToGlobal(at)), QPoint(), QPoint(0, text == "up" ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&notch);
        QApplication::instance()->notify(edit, &notch);
    } else {
        const QHash<QString, Qt::Key> keys{
            {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}, {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
        QTest::keyClick(spin, keys.value(text));
    }
    QCOMPARE(spin->text(), held);
    QCOMPARE(bar->value() == 100 ? 0 : (bar->value() < 100 ? -1 : 1), scrolled);
    auto* said = child<QLabel>(form, "lbServerErrorMessage");
    QVERIFY2(line.isEmpty() ? said->text().isEmpty() : said->text().startsWith(line), qPrintable(said->text()));
    QCOMPARE(spin->property(FocusRing::ErrorProperty).toBool(), !line.isEmpty());
    if (field == "amount" && action == "paste:abc")
        saveSnapshot(form, "withdraw-unreadable-paste");

    // Pressed as a user does: the field loses focus first.
    QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
    const QString body = form->lastRequestForTests();
    if (sent.isEmpty()) {
        QVERIFY2(body.isEmpty(), qPrintable(body));
        QVERIFY(SendLedger::instance()->records().isEmpty());
        QCOMPARE(spin->text(), held);
        QVERIFY(said->text().startsWith(line));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(spin));
        return;
    }
    QString value;
    if (field == "fee") {
        value = QJsonDocument::fromJson(body.toUtf8()).object().value("fee").toString();
    } else {
        const QRegularExpressionMatch number = QRegularExpression(R"("amount": ([0-9.]+))").match(body);
        value = number.captured(1);
    }
    QCOMPARE(value, sent);
    // What the window showed when Withdraw was pressed is what went.
    QCOMPARE(Amount::fromText(spin->text()), Amount::fromText(sent));
}

// The coin's decimals change while nothing sets the form up again: Withdraw reads them as they
// are, and refuses an amount they cannot carry instead of sending it cut.
void TestWallet::decimalsReadAtThePress()
{
    QStandardItemModel model(1, 1);
    QStandardItem* item = feeCoinRow(model); // XMR, 12 decimals
    item->setData(qulonglong(4000000000000ull), CoinModel::BalanceRole);
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    PayoutFrame form;
    form.setCurrency(model.index(0, 0));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("4address-decimals");
    auto* spin = child<AmountSpinBox>(&form, "m_payout_amount_spin");
    const auto write = [spin](const QString& text) {
        spin->setFocus(Qt::OtherFocusReason);
        spin->selectAll();
        QTest::keyClicks(spin, text);
    };
    write("1.123456789012");
    item->setData(8, CoinModel::PrecisionRole);
    auto* send = child<QPushButton>(&form, "m_payout_send_pb");
    QTest::mouseClick(send, Qt::LeftButton);
    QVERIFY2(form.lastRequestForTests().isEmpty(), qPrintable(form.lastRequestForTests()));
    QCOMPARE(spin->text(), QString("1.123456789012"));
    QCOMPARE(child<QLabel>(&form, "lbServerErrorMessage")->text(),
             QString("The amount has more decimals than XMR carries: write it with 8 decimals or fewer."));
    write("1.12345678");
    QTest::mouseClick(send, Qt::LeftButton);
    QVERIFY2(form.lastRequestForTests().contains("\"amount\": 1.12345678,"), qPrintable(form.lastRequestForTests()));
    QVERIFY2(form.lastRequestForTests().contains("\"fee\": \"0.00040000\""), qPrintable(form.lastRequestForTests()));
}

void TestWallet::walletPage()
{
    Settings::instance().setValue(SettingsKey::SwapmoorClosed, false);
    WalletFrame page;
    QVERIFY(shownOnCoin(page, "zec", 976));
    QCOMPARE(child<QLabel>(&page, "m_wallet_balance_label")->text(), QString("1.23456789"));
    QCOMPARE(child<QLabel>(&page, "m_wallet_balance_cc_label")->text(), QString("ZEC"));
    QVERIFY(child(&page, "m_noitems_w")->isVisible());
    saveSnapshot(&page, "wallet-empty");

    // No repaint loop: an idle page gets a handful of paint events in a second, not hundreds.
    PaintCounter counter;
    page.installEventFilter(&counter);
    QTest::qWait(1000);
    QVERIFY2(counter.count < 5, qPrintable(QString::number(counter.count)));

    child<QPushButton>(&page, "m_wallet_withdraw_pb")->click();
    QVERIFY(page.payoutFrame()->isVisible());
    QVERIFY(!page.txFrame()->isVisible());
    QTest::qWait(50);
    saveSnapshot(&page, "wallet-withdraw");
    child<QPushButton>(&page, "m_payout_cancel_pb")->click();
    QVERIFY(page.txFrame()->isVisible());
    QVERIFY(child(&page, "m_wallet_withdraw_pb")->isVisible());

    QTest::mouseClick(child(&page, "m_close_swapmoor_lb"), Qt::LeftButton);
    QVERIFY(!child(&page, "m_swapmoor_w")->isVisible());
    QCOMPARE(Settings::instance().value(SettingsKey::SwapmoorClosed).toBool(), true);
    WalletFrame again;
    QVERIFY(child(&again, "m_swapmoor_w")->isHidden());
}

// On a narrow page the banner's words are cut part by part: hovering or clicking either part shows
// the whole banner, not that part alone.
void TestWallet::cutBannerTipReadsWhole()
{
    const auto restore = qScopeGuard([] { QToolTip::hideText(); });
    Settings::instance().setValue(SettingsKey::SwapmoorClosed, false);
    WalletFrame page;
    page.resize(400, 640);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    saveSnapshot(&page, "wallet-narrow-banner");
    const QString whole =
        QStringLiteral("Learn how much you've made in Bitcoins on Swapmoor \u2014 the best cryptocurrency exchange.");
    int cut = 0;
    for (ElidedLabel* part : child(&page, "m_swapmoor_w")->findChildren<ElidedLabel*>()) {
        if (!part->isCut())
            continue;
        ++cut;
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at = part->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, part->mapToGlobal(at));
        QCoreApplication::sendEvent(part, &hover);
        QCOMPARE(QToolTip::text(), whole);
        // A click shows the same.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        QTest::mouseClick(part, Qt::LeftButton, {}, at);
        QCOMPARE(QToolTip::text(), whole);
    }
    QCOMPARE(cut, 2);
}

void TestWallet::requests_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected"); // key=value pairs that must be there; "-key" absent

    QTest::newRow("address coin") << "aeon"
                                  << " t1address "
                                  << ""
                                  << "address=t1address;currency=aeon;totp=;paymentId=;-password;-cc;-email";
    QTest::newRow("ethash family") << "etc"
                                   << "0xabc"
                                   << ""
                                   << "address=0xabc;-paymentId";
    QTest::newRow("fee in fixed point") << "etc"
                                        << "0xabc"
                                        << ""
                                        << "fee=0.001000000000";
    QTest::newRow("password typed") << "aeon"
                                    << "t1address"
                                    << "secret"
                                    << "password=<hidden>";
    QTest::newRow("partner only") << "xhv"
                                  << ""
                                  << ""
                                  << "amount=1.234567000000;cc=xhv;email=me@example.org;-fee;-address;-paymentId";
}

void TestWallet::requests()
{
    QFETCH(QString, coin);
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(QString, expected);

    // With two-factor authentication on, the password row is hidden and only a typed password is sent.
    ServerApi::instance()->userSession()->setTotpEnabled(password.isEmpty());
    PayoutFrame form;
    form.setCurrency(walletIndex(coin));
    form.show();
    typeRecipient(&form, address, "me@example.org");
    child<QLineEdit>(&form, "m_current_password_edit")->setText(password);
    child<QPushButton>(&form, "m_payout_send_pb")->click();
    const QJsonObject body = QJsonDocument::fromJson(form.lastRequestForTests().toUtf8()).object();
    QVERIFY2(!body.isEmpty(), "nothing was sent");
    for (const QString& item : expected.split(';')) {
        if (item.startsWith('-')) {
            QVERIFY2(!body.contains(item.mid(1)), qPrintable(item));
            continue;
        }
        const QString key = item.section('=', 0, 0);
        const QString value = item.section('=', 1);
        QVERIFY2(body.contains(key), qPrintable(key));
        const QJsonValue actual = body.value(key);
        QCOMPARE(actual.isString() ? actual.toString() : QString::number(actual.toDouble()), value);
    }
    QVERIFY(!child(&form, "m_payout_send_pb")->isEnabled());
    QVERIFY(child<QLineEdit>(&form, "m_current_password_edit")->text().isEmpty());
}

void TestWallet::passwordLeavesWithTheForm()
{
    ServerApi::instance()->userSession()->setTotpEnabled(false);
    WalletFrame page;
    page.setCurrency(walletIndex("aeon"), QRect(0, 0, 202, 73));
    page.show();
    child<QPushButton>(&page, "m_wallet_withdraw_pb")->click();
    auto* password = child<QLineEdit>(page.payoutFrame(), "m_current_password_edit");
    QVERIFY(password->isVisible());
    password->setText("secret");
    // Hidden with the page (another page, the window minimised), not cancelled.
    page.hide();
    QVERIFY(password->text().isEmpty());
}

void TestWallet::emailPattern_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("error");
    QTest::newRow("good") << "me@example.org"
                          << "me@example.org"
                          << "";
    QTest::newRow("one-letter name") << "m@example.org"
                                     << "m@example.org"
                                     << "Invalid e-mail";
    QTest::newRow("long tld") << "me@example.abcdefg"
                              << "me@example.abcdefg"
                              << "Invalid e-mail";
    QTest::newRow("bad character") << "m!e@example.org"
                                   << "m!e@example.org"
                                   << "Invalid e-mail";
    QTest::newRow("no confirmation") << "me@example.org"
                                     << ""
                                     << "Invalid e-mail";
    QTest::newRow("different") << "me@example.org"
                               << "me@example.com"
                               << "E-mail does not match";
}

void TestWallet::emailPattern()
{
    QFETCH(QString, email);
    QFETCH(QString, confirm);
    QFETCH(QString, error);
    PayoutFrame form;
    form.setCurrency(walletIndex("xhv"));
    form.show();
    child<QLineEdit>(&form, "m_tillbox_email_edit")->setText(email);
    child<QLineEdit>(&form, "m_tillbox_email2_edit")->setText(confirm);
    child<QPushButton>(&form, "m_payout_send_pb")->click();
    auto* label = child<QLabel>(&form, "m_tb_error_label");
    QCOMPARE(label->isVisible() ? label->text() : QString(), error);

    // Pasting into the confirmation is blocked.
    auto* second = child<QLineEdit>(&form, "m_tillbox_email2_edit");
    second->clear();
    QApplication::clipboard()->setText("me@example.org");
    QTest::keySequence(second, QKeySequence::Paste);
    QVERIFY(second->text().isEmpty());
}

void TestWallet::errorCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sendEnabled");

    QTest::newRow("4") << 4 << "m_payout_totp_code_error_label"
                       << "Wrong verification code" << true;
    QTest::newRow("11") << 11 << "m_payout_address_error_label"
                        << "Address required" << true;
    QTest::newRow("12") << 12 << "m_payout_payment_id_error_label"
                        << "Invalid payment ID format" << true;
    QTest::newRow("13") << 13 << "m_payout_payment_id_error_label"
                        << "Direct transfer to exchange requires Payment ID" << true;
    // Without two-factor the code's row is hidden, so the message row carries the answer.
    QTest::newRow("14") << 14 << "lbServerErrorMessage"
                        << "Withdrawals are disabled for your account. Please contact support using our website."
                        << false;
    QTest::newRow("15") << 15 << "m_payout_address_error_label"
                        << "Crypto-currency address is not recognized as valid" << true;
    // The coin's configuration gives no minimum transfer: none is named, never "0".
    QTest::newRow("23") << 23 << "lbServerErrorMessage"
                        << "The amount is below the coin's minimum + fee." << true;
    // Answers without a text of their own say what happened, without internal codes, and of
    // what: the coin goes only to the partner wallet. A refusal without words is the service's
    // refusal, never a network failure.
    QTest::newRow("7") << 7 << "lbServerErrorMessage"
                       << "The transfer was not made: the service refused it without giving a reason." << true;
    QTest::newRow("1") << 1 << "lbServerErrorMessage"
                       << "The transfer was not made: the service's answer could not be read." << true;
    QTest::newRow("21") << 21 << "lbServerErrorMessage"
                        << "The transfer was not made: the service refused it without giving a reason." << true;
}

void TestWallet::errorCodes()
{
    QFETCH(int, code);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(bool, sendEnabled);
    PayoutFrame form;
    form.setCurrency(walletIndex("zec"));
    form.show();
    child(&form, "m_payout_send_pb")->setEnabled(false); // a request is outstanding
    emit ServerApi::instance()->payoutError(Error(code));
    QVERIFY2(child<QLabel>(&form, qPrintable(label))->text().startsWith(text),
             qPrintable(child<QLabel>(&form, qPrintable(label))->text()));
    QCOMPARE(child(&form, "m_payout_send_pb")->isEnabled(), sendEnabled);
    // The answer is this coin's: the form turned to a transfer-only coin or another one drops it.
    for (const char* other : {"xhv", "etc"}) {
        form.setCurrency(walletIndex(other));
        QCOMPARE(child<QLabel>(&form, "lbServerErrorMessage")->text(), QString());
    }
    // A coin with a minimum names it.
    if (code == 23) {
        form.setCurrency(walletIndex("mro"));
        emit ServerApi::instance()->payoutError(Error(code));
        QCOMPARE(child<QLabel>(&form, "lbServerErrorMessage")->text(),
                 QString("Minimum withdraw amount is 0.5 + fee."));
    }
}

void TestWallet::answerWithoutFieldKeepsTheFee_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("not enough money, clicked") << int(Error::NotEnoughMoney) << false;
    QTest::newRow("network error, clicked") << int(Error::NetworkError) << false;
    QTest::newRow("network error, Space") << int(Error::NetworkError) << true;
}

void TestWallet::answerWithoutFieldKeepsTheFee()
{
    // The next keystroke after such an answer must not replace the fee: focus goes back to the
    // button the user sent with.
    QFETCH(int, code);
    QFETCH(bool, byKeyboard);
    ServerApi::instance()->userSession()->setTotpEnabled(false);
    m_service->rest().setReply("/api/2.2/user/withdraw", {200, "{}", "application/json", 0, true});
    PayoutFrame form;
    form.setCurrency(walletIndex("aeon"));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("t1address");
    child<QLineEdit>(&form, "m_current_password_edit")->setText("secret");
    auto* send = child<QPushButton>(&form, "m_payout_send_pb");
    if (byKeyboard) {
        send->setFocus(Qt::TabFocusReason);
        QTest::keyClick(send, Qt::Key_Space);
    } else {
        QTest::mouseClick(send, Qt::LeftButton);
    }
    QVERIFY(!send->isEnabled());
    auto* fee = child<QDoubleSpinBox>(&form, "m_payout_fee_spin");
    QVERIFY(!fee->hasFocus());
    // As the service's client answers: the record of the send first, then the form.
    QVERIFY(requestLeft());
    const std::optional<SendLedger::Record> out = SendLedger::instance()->out();
    QVERIFY(out);
    emit ServerApi::instance()->sendAnswered("miner@example.org", out->id, MoneyAnswer::Refused);
    emit ServerApi::instance()->payoutError(Error(code));
    QVERIFY(send->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(send));
    QVERIFY(!fee->hasFocus());
    QVERIFY(fee->findChild<QLineEdit*>()->selectedText().isEmpty());
    m_service->rest().setReply("/api/2.2/user/withdraw", {});
}

void TestWallet::tabOrderFollowsTheForm()
{
    // Fields in reading order, the fee beside the amount, the buttons last.
    const QStringList expected{"m_payout_amount_spin",   "m_payout_fee_spin",       "m_payout_id_combo",
                               "m_payout_address_combo", "m_current_password_edit", "m_payout_cancel_pb",
                               "m_payout_send_pb"};
    ServerApi::instance()->userSession()->setTotpEnabled(false);
    PayoutFrame form;
    // A coin switch replaces the fee editor: the order holds for the new one.
    form.setCurrency(walletIndex("zec"));
    form.setCurrency(walletIndex("aeon"));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCoreApplication::processEvents(); // the replaced editor goes
    child(&form, "m_payout_amount_spin")->setFocus(Qt::OtherFocusReason);
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        visited << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    // And back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.last());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.at(expected.size() - 2));
}

void TestWallet::tickerShownAsTyped()
{
    // A ticker is the pool configuration's text: markup in it is shown, never rendered.
    const QString ticker = "<b>X</b><img src=x>";
    QStandardItemModel model(1, 1);
    QStandardItem* item = model.item(0, 0) ? model.item(0, 0) : new QStandardItem;
    model.setItem(0, 0, item);
    const QModelIndex coin = walletIndex("aeon");
    for (int role : {int(CoinModel::BalanceRole), int(CoinModel::PrecisionRole), int(CoinModel::CoinIdRole),
                     int(CoinModel::HashFamilyRole), int(CoinModel::WithdrawalFeeRole),
                     int(CoinModel::WithdrawalMinRole), int(CoinModel::WithdrawTypeRole)})
        item->setData(coin.data(role), role);
    item->setData(ticker, CoinModel::TickerRole);
    PayoutFrame form;
    form.setCurrency(model.index(0, 0));
    form.show();
    for (const char* name : {"m_payout_cc_label", "m_payout_fee_cc_label"}) {
        auto* label = child<QLabel>(&form, name);
        QCOMPARE(label->text(), ticker.toUpper());
        QVERIFY2(shownAsText(label), name);
    }
}

void TestWallet::amountsReadAsTheWindowWritesThem_data()
{
    QTest::addColumn<QString>("locale"); // the system's, as widgets take it when made
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");

    // The window writes "." as the decimal point whatever the locale; input that could be read
    // another way is refused, never sent as a different amount.
    const QList<QPair<QString, bool>> inputs{{"0.5", false}, {"0,5", true}, {"1,234.5", true}, {"1.234,5", true}};
    for (const QString& locale : QStringList{"de_DE", "tr_TR", "C"}) {
        for (const auto& input : inputs)
            QTest::addRow("%s amount %s", qPrintable(locale), qPrintable(input.first))
                << locale << "m_payout_amount_spin" << input.first << input.second;
    }
    QTest::newRow("de_DE fee 0.5") << "de_DE"
                                   << "m_payout_fee_spin"
                                   << "0.5" << false;
    QTest::newRow("de_DE fee 0,5") << "de_DE"
                                   << "m_payout_fee_spin"
                                   << "0,5" << true;
    QTest::newRow("C fee 1,234.5") << "C"
                                   << "m_payout_fee_spin"
                                   << "1,234.5" << true;
}

void TestWallet::amountsReadAsTheWindowWritesThem()
{
    QFETCH(QString, locale);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, refused);

    const QLocale system;
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(system); });
    ServerApi::instance()->userSession()->setTotpEnabled(true); // no password to type
    m_bench->setBalance("aeon", 1234567890000000ull);
    PayoutFrame form;
    form.setCurrency(walletIndex("aeon"));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Compared last: the amount sent is what matters most.
    const QStringList shown{child<QDoubleSpinBox>(&form, "m_payout_amount_spin")->text(),
                            child<QDoubleSpinBox>(&form, "m_payout_fee_spin")->text()};
    // The balance as the window writes it, without the groups that would be refused when typed.
    const QStringList written{"1234.567890000000", "0.000000000000"};
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("t1address");
    auto* spin = child<QDoubleSpinBox>(&form, qPrintable(field));
    auto* reason = child<QLabel>(&form, "lbServerErrorMessage");
    auto* send = child<QPushButton>(&form, "m_payout_send_pb");
    const auto type = [spin](const QString& text) {
        spin->setFocus(Qt::OtherFocusReason);
        spin->selectAll();
        QTest::keyClicks(spin, text);
    };
    // The value sent for the field: the amount as a number, the fee as fixed-point text.
    const auto sentValue = [&form, &field] {
        const QJsonObject body = QJsonDocument::fromJson(form.lastRequestForTests().toUtf8()).object();
        const QJsonValue value = body.value(field == "m_payout_fee_spin" ? "fee" : "amount");
        return value.isString() ? value.toString().toDouble() : value.toDouble(-1);
    };

    type(typed);
    // Clicked, as a user does: the field loses focus first, and Return from the field the same.
    QTest::mouseClick(send, Qt::LeftButton);
    if (!refused) {
        QCOMPARE(sentValue(), 0.5);
        QCOMPARE(spin->text(), QString("0.500000000000"));
        QVERIFY(!spin->property(FocusRing::ErrorProperty).toBool());
        if (locale == "de_DE" && field == "m_payout_amount_spin")
            saveSnapshot(&form, "withdraw-de_DE-sent");
        QCOMPARE(shown, written);
        return;
    }
    QVERIFY2(form.lastRequestForTests().isEmpty(), qPrintable(form.lastRequestForTests()));
    QCOMPARE(spin->text(), typed);
    QVERIFY(spin->property(FocusRing::ErrorProperty).toBool());
    QVERIFY2(reason->text().contains("\".\" as the decimal point"), qPrintable(reason->text()));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(spin));
    QVERIFY(send->isEnabled());
    QTest::keyClick(spin, Qt::Key_Return);
    QVERIFY2(form.lastRequestForTests().isEmpty(), qPrintable(form.lastRequestForTests()));
    QCOMPARE(spin->text(), typed);
    if (locale == "de_DE" && typed == "0,5")
        saveSnapshot(&form, "withdraw-de_DE-refused-" + field);

    // Written as the window writes it, the amount is read and sent.
    type("0.5");
    QVERIFY(!spin->property(FocusRing::ErrorProperty).toBool());
    QVERIFY(reason->text().isEmpty());
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(sentValue(), 0.5);
    QCOMPARE(shown, written);
}

void TestWallet::fieldsReadAsTyped_data()
{
    QTest::addColumn<QStringList>("steps"); // "field:text", typed in order
    QTest::addColumn<QString>("message"); // what the message row starts with
    QTest::addColumn<QString>("marked"); // the fields marked as refused
    QTest::addColumn<QString>("sent"); // "key=value;..." of the request, empty when nothing goes

    const QString amountRefused = "Write the amount with \".\"";
    const QString feeRefused = "Write the fee with \".\"";
    QTest::newRow("fee refused") << QStringList{"fee:0,5"} << feeRefused << "fee"
                                 << "";
    QTest::newRow("amount refused") << QStringList{"amount:0,5"} << amountRefused << "amount"
                                    << "";
    QTest::newRow("both refused, amount mended")
        << QStringList{"amount:0,5", "fee:1,5", "amount:0.5"} << feeRefused << "fee"
        << "";
    QTest::newRow("both refused, fee mended")
        << QStringList{"fee:0,5", "amount:1,5", "fee:0.5"} << amountRefused << "amount"
        << "";
    QTest::newRow("both refused, both mended") << QStringList{"amount:0,5", "fee:0,5", "amount:0.5", "fee:0.25"} << ""
                                               << ""
                                               << "amount=0.5;fee=0.250000000000";
    QTest::newRow("every decimal the fields show") << QStringList{"amount:0.123456789012", "fee:0.000123456789"} << ""
                                                   << ""
                                                   << "amount=0.123456789012;fee=0.000123456789";
    // Refused as typed, never cut to the decimals the coin carries.
    QTest::newRow("a decimal more than shown")
        << QStringList{"amount:0.1234567890123"} << "The amount has more decimals than AEON carries"
        << "amount"
        << "";
}

void TestWallet::fieldsReadAsTyped()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, message);
    QFETCH(QString, marked);
    QFETCH(QString, sent);

    ServerApi::instance()->userSession()->setTotpEnabled(true); // no password to type
    PayoutFrame form;
    form.setCurrency(walletIndex("aeon")); // 12 decimals, a fee field of its own
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("t1address");
    const QHash<QString, QDoubleSpinBox*> fields{{"amount", child<QDoubleSpinBox>(&form, "m_payout_amount_spin")},
                                                 {"fee", child<QDoubleSpinBox>(&form, "m_payout_fee_spin")}};
    for (const QString& step : steps) {
        QDoubleSpinBox* spin = fields.value(step.section(':', 0, 0));
        spin->setFocus(Qt::OtherFocusReason);
        spin->selectAll();
        QTest::keyClicks(spin, step.section(':', 1));
    }
    const QString shown = child<QLabel>(&form, "lbServerErrorMessage")->text();
    QVERIFY2(message.isEmpty() ? shown.isEmpty() : shown.startsWith(message), qPrintable(shown));
    for (const QString& name : fields.keys())
        QCOMPARE(fields.value(name)->property(FocusRing::ErrorProperty).toBool(), marked == name);

    QTest::mouseClick(child(&form, "m_payout_send_pb"), Qt::LeftButton);
    const QJsonObject body = QJsonDocument::fromJson(form.lastRequestForTests().toUtf8()).object();
    QStringList items;
    for (const QString& key : QStringList{"amount", "fee"}) {
        if (body.contains(key)) {
            const QJsonValue value = body.value(key);
            items << key + "=" + (value.isString() ? value.toString() : QString::number(value.toDouble(), 'g', 12));
        }
    }
    QCOMPARE(items.join(';'), sent);
    if (sent.isEmpty())
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fields.value(marked)));
}

void TestWallet::feeShownIsFeeSent_data()
{
    QTest::addColumn<int>("withdrawType");
    QTest::addColumn<double>("coinFee");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("fee"); // shown and sent

    QTest::newRow("dynamic") << int(WithdrawType::Dynamic) << 0.0001 << 9 << "0.100000000";
    QTest::newRow("dynamic below the coin's fee") << int(WithdrawType::Dynamic) << 0.25 << 12 << "0.250000000000";
    QTest::newRow("typed at the coin's fee") << int(WithdrawType::Simple) << 0.05 << 8 << "0.05000000";
}

void TestWallet::feeShownIsFeeSent()
{
    QFETCH(int, withdrawType);
    QFETCH(double, coinFee);
    QFETCH(int, precision);
    QFETCH(QString, fee);

    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem;
    model.setItem(0, 0, item);
    const QModelIndex coin = walletIndex("xmr");
    for (int role : {int(CoinModel::BalanceRole), int(CoinModel::CoinIdRole), int(CoinModel::HashFamilyRole),
                     int(CoinModel::WithdrawalMinRole), int(CoinModel::TickerRole)})
        item->setData(coin.data(role), role);
    item->setData(withdrawType, CoinModel::WithdrawTypeRole);
    item->setData(coinFee, CoinModel::WithdrawalFeeRole);
    item->setData(precision, CoinModel::PrecisionRole);
    // Above the coin's minimum: the amount is not what this test is about.
    item->setData(qulonglong(3 * std::pow(10.0, precision)), CoinModel::BalanceRole);
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    PayoutFrame form;
    form.setCurrency(model.index(0, 0));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* shown = child<QDoubleSpinBox>(&form, "m_payout_fee_spin");
    QCOMPARE(shown->text(), fee);
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("4address");
    if (withdrawType == int(WithdrawType::Dynamic) && precision == 9)
        saveSnapshot(&form, "withdraw-dynamic-fee");
    child<QPushButton>(&form, "m_payout_send_pb")->click();
    const QJsonObject body = QJsonDocument::fromJson(form.lastRequestForTests().toUtf8()).object();
    QCOMPARE(body.value("fee").toString(), fee);
}

void TestWallet::unconfirmedBalanceFollows()
{
    // Both balances follow the coin while the page is shown, as the main window reports changes.
    WalletFrame page;
    m_bench->setBalance("xmr", 100000000, 100000000);
    page.setCurrency(walletIndex("xmr"), QRect(0, 0, 202, 73));
    page.show();
    auto* confirmed = child<QLabel>(&page, "m_wallet_balance_label");
    auto* unconfirmed = child<QLabel>(&page, "m_wallet_pool_balance_label");
    QCOMPARE(unconfirmed->text(), QString("0.000100000000"));
    m_bench->setBalance("xmr", 200000000, 870000000);
    page.updateBalance();
    QCOMPARE(confirmed->text(), QString("0.000200000000"));
    QCOMPARE(unconfirmed->text(), QString("0.000870000000"));
}

void TestWallet::unknownOutcomeWaitsForTheList_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<QString>("reply"); // to the first send
    QTest::addColumn<QString>("list"); // the list asked for after it: without the new row, with it, failing
    QTest::addColumn<QString>("line"); // what the form says after the answer
    QTest::addColumn<QList<int>>("sent"); // requests after the first, second and third press

    const QString unknown = "The outcome of the withdrawal is not known yet: the transaction list will show it.";
    // Held: the second press asks and is answered with Return; the third is confirmed.
    const QList<int> held{1, 1, 2};
    const QList<int> known{1, 2, 3};
    for (const char* reply : {"late", "lost", "page", "empty 200", "504 gateway"}) {
        QTest::addRow("%s, list without the row", reply) << "aeon" << QString(reply) << "without" << unknown << held;
        QTest::addRow("%s, list failing", reply) << "aeon" << QString(reply) << "failing" << unknown << held;
        QTest::addRow("%s, list with the row", reply) << "aeon" << QString(reply) << "with" << QString() << known;
    }
    // A 408 (a proxy's as often as the service's) says only what is known; the next press asks.
    const QString noAnswer = "No answer came in time: the withdrawal may have been made; the transaction list will "
                             "show whether it was.";
    for (const char* list : {"without", "with"}) {
        QTest::addRow("408 page, list %s the row", list)
            << "aeon"
            << "408 page" << QString(list) << (QString(list) == "with" ? QString() : noAnswer)
            << (QString(list) == "with" ? known : held);
    }
    QTest::newRow("500 with a known refusal")
        << "aeon"
        << "500 refusal"
        << "without"
        << "Not enough money on the balance for this amount and the fee." << known;
    // A byte-order mark before the service's JSON is still its stated refusal.
    QTest::newRow("marked refusal") << "aeon"
                                    << "marked refusal"
                                    << "without"
                                    << "Not enough money on the balance for this amount and the fee." << known;
    // Nothing of the request reached the service: not sent, said so, and nothing held.
    const QString notSent = "The withdrawal of 1.500000000000 AEON to outcome-address was not sent: the service could "
                            "not be reached (%1). Nothing was withdrawn; it may be sent again.";
    QTest::newRow("refused before sending")
        << "aeon"
        << "clear text"
        << "without" << notSent.arg("the connection would not be encrypted") << QList<int>{0, 0, 0};
    QTest::newRow("connection refused") << "aeon"
                                        << "refused connection"
                                        << "without" << notSent.arg("Connection refused") << QList<int>{0, 0, 0};
    QTest::newRow("host not found") << "aeon"
                                    << "host not found"
                                    << "without"
                                    << notSent.arg("Host rest.orvanta.invalid not found: a placeholder name")
                                    << QList<int>{0, 0, 0};
    // A refusal this version has no code for: the service's own words after the client's.
    QTest::newRow("400 with an unknown name")
        << "aeon"
        << "unknown refusal"
        << "without"
        << "The withdrawal was not made: the service refused it, saying: Daily withdrawal limit of 10 AEON reached."
        << known;
    QTest::newRow("transfer late, list without the row")
        << "xhv"
        << "late"
        << "without"
        << "The outcome of the transfer is not known yet: the transaction list will show it." << held;
    QTest::newRow("transfer late, list with the row") << "xhv"
                                                      << "late"
                                                      << "with" << QString() << known;
}

void TestWallet::unknownOutcomeWaitsForTheList()
{
    // After a withdrawal whose outcome nobody knows, nothing says it was not made and the same
    // money is not sent again unasked before the list shows a row it did not have before.
    QFETCH(QString, coin);
    QFETCH(QString, reply);
    QFETCH(QString, list);
    QFETCH(QString, line);
    QFETCH(QList<int>, sent);

    const bool transfer = coin == "xhv";
    const QString path = transfer ? "/api/2.4/user/tillbox/transfer" : "/api/2.2/user/withdraw";
    const QString listPath = transfer ? "/api/2.4/user/transactions" : "/api/2.3/user/withdrawals/" + coin;
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    // The withdrawals of earlier tests are answered first: each answer would be taken for this one's.
    QTRY_VERIFY_WITH_TIMEOUT(api->findChildren<DownloadManager*>().isEmpty(), 15000);
    const QString marker = transfer ? "outcome@example.org" : "outcome-address";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // An earlier withdrawal of the same amount to the same address is in the list before the send.
    const auto row = [&](const QString& id, qint64 secs) {
        if (transfer)
            return QJsonObject{{"type", "tillbox"},   {"id", id},
                               {"cc", coin},          {"amount", "1.234567"},
                               {"status", "pending"}, {"created", double(secs * 1000)}};
        return QJsonObject{{"cc", coin},          {"address", marker},       {"amount", "1.5"},
                           {"status", "pending"}, {"transactionIdHash", id}, {"created", double(secs)}};
    };
    const QByteArray before = QJsonDocument(QJsonArray{row("old", now - 86400)}).toJson();
    const QByteArray after = QJsonDocument(QJsonArray{row("old", now - 86400), row("new", now)}).toJson();
    rest.setReply(listPath, FakeRestService::json(200, before));
    rest.setReply("/api/2.4/invoices", FakeRestService::json(200, "[]"));
    api->startTransactionPolling();
    const auto stop = qScopeGuard([&] {
        api->pauseTransactionPolling();
        rest.setReply(path, {});
        m_service->setStoredSession(true);
    });
    QSignalSpy transfers(api, &ServerApi::transfersArrivedSignal);
    QSignalSpy payouts(api, &ServerApi::payoutsArrivedSignal);
    const auto arrivals = [&] { return transfer ? transfers.count() : payouts.count(); };
    if (transfer)
        api->refreshTransfers();
    else
        api->refreshPayouts(coin);
    QTRY_VERIFY(arrivals() > 0);
    ServerApi::instance()->userSession()->setTotpEnabled(true);

    PayoutFrame form;
    QSignalSpy success(&form, &PayoutFrame::payoutSuccess);
    form.setCurrency(walletIndex(coin));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Each field its own value: only the one the coin sends is in its request.
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText(transfer ? "addr-of-no-transfer" : marker);
    child<QLineEdit>(&form, "m_tillbox_email_edit")->setText(transfer ? marker : "first@no-withdrawal.org");
    // The form sends only when the second e-mail repeats the first.
    child<QLineEdit>(&form, "m_tillbox_email2_edit")->setText(transfer ? marker : "second@no-withdrawal.org");
    // The amount the rows carry: only a row of the same amount is the send's.
    child<QDoubleSpinBox>(&form, "m_payout_amount_spin")->setValue(transfer ? 1.234567 : 1.5);
    // Requests of earlier tests may still come in: this test's carry their own address.
    const auto count = [&] {
        int n = 0;
        for (const FakeRestService::Request& request : rest.requestsTo(path))
            n += request.body.contains(marker.toUtf8()) ? 1 : 0;
        return n;
    };
    auto* send = child<QPushButton>(&form, "m_payout_send_pb");
    auto* reason = child<QLabel>(&form, "lbServerErrorMessage");
    const auto askBox = [&form] { return form.findChild<QMessageBox*>("m_send_again_box"); };
    rest.clearRequests();

    FakeRestService::Reply scripted = FakeRestService::json(200, R"({"id":7,"amount":"1.5"})");
    if (reply == "late")
        scripted.delayMs = 2000; // past the time-out, shortened below
    else if (reply == "lost")
        scripted.neverAnswer = true;
    else if (reply == "page")
        scripted = FakeRestService::foreignPage(200);
    else if (reply == "empty 200")
        scripted.body.clear();
    else if (reply == "500 refusal")
        scripted = FakeRestService::json(500, R"({"error":"NotEnoughMoney"})");
    else if (reply == "marked refusal")
        scripted = FakeRestService::json(500,
                                         "\xEF\xBB\xBF"
                                         R"({"error":"NotEnoughMoney"})");
    else if (reply == "504 gateway")
        // What common API gateways answer after their own time-out: the request may still go through.
        scripted = FakeRestService::json(504, R"({"message":"Endpoint request timed out"})");
    else if (reply == "408 page")
        scripted = FakeRestService::foreignPage(408);
    else if (reply == "clear text")
        Settings::instance().setValue(SettingsKey::RestServer, "http://192.0.2.7:8080");
    else if (reply == "refused connection")
        Settings::instance().setValue(SettingsKey::RestServer, loopbackUrl("http", closedLoopbackPort()).toString());
    else if (reply == "host not found")
        Settings::instance().setValue(SettingsKey::RestServer, "https://rest.orvanta.invalid");
    else if (reply == "unknown refusal")
        scripted = FakeRestService::json(
            400, R"({"error":"DailyWithdrawalLimit","message":" Daily withdrawal limit of\n10 AEON reached."})");
    rest.setReply(path, scripted);
    DownloadManager* poller = transfer ? ServerApiTestAccess::d()->transfersPoller.data()
                                       : ServerApiTestAccess::d()->payoutPollers.value(coin).data();
    QVERIFY(poller);
    QSignalSpy listDone(poller, &DownloadManager::finishedSignal);
    QSignalSpy listFailed(api, &ServerApi::errorSignal);
    const int arrivedBefore = arrivals();

    // One press, one request: the button is out of reach until the answer.
    QTest::mouseClick(send, Qt::LeftButton);
    QTest::keyClick(&form, Qt::Key_Return);
    if (list == "with")
        rest.setReply(listPath, FakeRestService::json(200, after));
    else if (list == "failing")
        rest.setReply(listPath, FakeRestService::foreignPage(503));
    QTRY_COMPARE_WITH_TIMEOUT(count(), sent.at(0), OrvantaTest::waitLimit(45000));
    if (reply == "late") {
        for (DownloadManager* request : api->findChildren<DownloadManager*>())
            request->setTimeout(100);
    } else if (reply == "lost") {
        rest.dropPendingConnections();
    }
    const bool unknown = QStringList{"late", "lost", "page", "empty 200", "504 gateway", "408 page"}.contains(reply);
    if (!unknown) {
        QTRY_VERIFY(send->isEnabled());
        QCOMPARE(reason->text(), line);
        QCOMPARE(rest.requestsTo(listPath).size(), 0);
    } else if (list == "with") {
        // The row the list did not have before: the money went, the form closes as after a success.
        QTRY_COMPARE(success.count(), 1);
        QVERIFY(!reason->text().startsWith("The outcome"));
        if (reply == "late" && !transfer)
            saveSnapshot(&form, "withdraw-outcome-shown");
    } else {
        QTRY_COMPARE(reason->text(), line);
        if (reply == "late" && !transfer && list == "without")
            saveSnapshot(&form, "withdraw-outcome-unknown");
        // The list is asked for at once; without the row, or failing, it keeps the hold.
        QTRY_COMPARE(listDone.count(), 1);
        if (list == "failing")
            QTRY_COMPARE(listFailed.count(), 1);
        else
            QTRY_VERIFY(arrivals() > arrivedBefore);
        QCOMPARE(reason->text(), line);
        QCOMPARE(success.count(), 0);
        // Another coin is not held up by this one, nor shows its line.
        form.setCurrency(walletIndex(transfer ? "mro" : "etc"));
        QVERIFY(reason->text().isEmpty());
        form.setCurrency(walletIndex(coin));
        QCOMPARE(reason->text(), line);
        child<QComboBox>(&form, "m_payout_address_combo")->setEditText(transfer ? "addr-of-no-transfer" : marker);
    }

    // Later presses: an in-time answer; a held coin asks first, Return keeps the money.
    rest.setReply(path, FakeRestService::json(200, R"({"id":8,"amount":"1.5"})"));
    QTest::mouseClick(send, Qt::LeftButton);
    QTest::keyClick(&form, Qt::Key_Return);
    if (sent.at(1) == sent.at(0) && unknown) {
        QTRY_VERIFY(askBox() && askBox()->isVisible());
        QPointer<QMessageBox> box = askBox();
        QVERIFY2(box->text().contains(marker) && box->text().contains("no known outcome yet"), qPrintable(box->text()));
        if (reply == "late" && !transfer && list == "without")
            saveSnapshot(box, "withdraw-send-again");
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!box);
        QCOMPARE(reason->text(), line);
    }
    QTRY_VERIFY(send->isEnabled());
    QCOMPARE(count(), sent.at(1));
    // A send whose outcome is known holds nothing: the next one goes unasked.
    if (!unknown) {
        QVERIFY(!askBox());
        QVERIFY(
            !SendLedger::instance()->hasUnknown(transfer ? SendLedger::Kind::Transfer : SendLedger::Kind::Withdrawal));
    }

    QTest::mouseClick(send, Qt::LeftButton);
    if (sent.at(2) == sent.at(1) + 1 && sent.at(1) == sent.at(0)) {
        QTRY_VERIFY(askBox() && askBox()->isVisible());
        QTest::mouseClick(child<QPushButton>(askBox(), "m_send_again_pb"), Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(count(), sent.at(2), OrvantaTest::waitLimit(45000));
    QTRY_VERIFY(send->isEnabled());
    QCOMPARE(count(), sent.at(2));
}

void TestWallet::everyHeldCoinIsHeld()
{
    // Two coins with unknown outcomes are both held, on whichever form, and after a new sign-in.
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    QTRY_VERIFY_WITH_TIMEOUT(api->findChildren<DownloadManager*>().isEmpty(), 15000);
    const QString path = "/api/2.2/user/withdraw";
    for (const char* coin : {"aeon", "etc"})
        rest.setReply(QString("/api/2.3/user/withdrawals/") + coin, FakeRestService::json(200, "[]"));
    api->startTransactionPolling();
    const auto stop = qScopeGuard([&] {
        api->pauseTransactionPolling();
        rest.setReply(path, {});
    });
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    FakeRestService::Reply silent;
    silent.neverAnswer = true;
    rest.setReply(path, silent);
    rest.clearRequests();
    const QString unknown = "The outcome of the withdrawal is not known yet: the transaction list will show it.";

    auto form = std::make_unique<PayoutFrame>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    for (const QString coin : {"aeon", "etc"}) {
        form->setCurrency(walletIndex(coin));
        child<QComboBox>(form.get(), "m_payout_address_combo")->setEditText("two-coins");
        child<QPushButton>(form.get(), "m_payout_send_pb")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(path).size(), coin == "aeon" ? 1 : 2, OrvantaTest::waitLimit(45000));
        rest.dropPendingConnections();
        QTRY_COMPARE(child<QLabel>(form.get(), "lbServerErrorMessage")->text(), unknown);
    }
    const auto pressAsks = [&](PayoutFrame* shown, const QString& coin) {
        shown->setCurrency(walletIndex(coin));
        QCOMPARE(child<QLabel>(shown, "lbServerErrorMessage")->text(), unknown);
        child<QComboBox>(shown, "m_payout_address_combo")->setEditText("two-coins");
        child<QPushButton>(shown, "m_payout_send_pb")->click();
        auto* box = shown->findChild<QMessageBox*>("m_send_again_box");
        QVERIFY(box && box->isVisible());
        QTest::mouseClick(child<QPushButton>(box, "m_do_not_send_pb"), Qt::LeftButton);
        QTRY_VERIFY(!shown->findChild<QMessageBox*>("m_send_again_box"));
    };
    pressAsks(form.get(), "aeon");
    if (QTest::currentTestFailed())
        return;
    pressAsks(form.get(), "etc");
    if (QTest::currentTestFailed())
        return;

    m_service->signOut();
    form.reset();
    m_service->setStoredSession(true);
    m_service->signIn();
    form = std::make_unique<PayoutFrame>();
    form->setCurrency(walletIndex("xmr"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(child<QLabel>(form.get(), "lbServerErrorMessage")->text().isEmpty());
    pressAsks(form.get(), "aeon");
    if (QTest::currentTestFailed())
        return;
    pressAsks(form.get(), "etc");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rest.requestsTo(path).size(), 2);
}

void TestWallet::sendsMeetTheirOutcomes_data()
{
    QTest::addColumn<QString>("earlier"); // a withdrawal of the same money to the same address before
    QTest::addColumn<QString>("reply"); // to the press
    QTest::addColumn<bool>("confirmed"); // the next press, if it asks
    QTest::addColumn<QString>("then"); // what happens between the two presses

    for (const char* earlier : {"none", "hash-less", "gets its hash later", "listed late"}) {
        for (const char* reply : {"late", "lost", "done", "429", "504"}) {
            for (const bool confirmed : {false, true}) {
                for (const char* then : {"restart", "other account", "page left"}) {
                    QTest::addRow("%s, %s, %s, %s", earlier, reply, confirmed ? "confirmed" : "declined", then)
                        << QString(earlier) << QString(reply) << confirmed << QString(then);
                }
            }
        }
    }
}

void TestWallet::sendsMeetTheirOutcomes()
{
    // Through the wallet page and the service: the service receives exactly the withdrawals the
    // user confirmed. An earlier withdrawal's row never ends the new one's hold, the hold outlives
    // a restart, stays with its account, and ends wherever the user is once the list shows it.
    QFETCH(QString, earlier);
    QFETCH(QString, reply);
    QFETCH(bool, confirmed);
    QFETCH(QString, then);

    static int rowNumber = 0;
    const QString address = QString("addr-table-%1").arg(++rowNumber);
    const QString coin = "aeon";
    const QString path = "/api/2.2/user/withdraw";
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    rest.setReply("/api/2.3/user/withdrawals/" + coin, FakeRestService::json(200, "[]"));
    const auto restore = qScopeGuard([&] {
        rest.setReply(path, {});
        if (Settings::instance().value(SettingsKey::Email).toString() != "miner@example.org") {
            m_service->signOut();
            m_service->setStoredSession(true);
            m_service->signIn();
        }
    });
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto row = [&](const QString& hash, qint64 created) {
        return QJsonObject{
            {"cc", coin},          {"address", address},        {"amount", "1.5"},           {"fee", "0.02"},
            {"status", "pending"}, {"transactionIdHash", hash}, {"created", double(created)}};
    };
    // "Listed late": made minutes before the press, but the coin's list had not come yet.
    const qint64 earlierAt = earlier == "listed late" ? now - 300 : now - 30;
    if (earlier == "hash-less" || earlier == "gets its hash later")
        m_service->deliverPayout(row(QString(), earlierAt));

    auto page = std::make_unique<WalletFrame>();
    PayoutFrame* form = nullptr;
    const auto openForm = [&] {
        page->resize(976, 640);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        page->setCurrency(walletIndex(coin), QRect(0, 0, 202, 73));
        api->userSession()->setTotpEnabled(true);
        child<QPushButton>(page.get(), "m_wallet_withdraw_pb")->click();
        form = page->payoutFrame();
        QVERIFY(form->isVisible());
        child<QComboBox>(form, "m_payout_address_combo")->setEditText(address);
        child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.5);
    };
    openForm();
    if (QTest::currentTestFailed())
        return;
    const auto count = [&] {
        int n = 0;
        for (const FakeRestService::Request& request : rest.requestsTo(path))
            n += request.body.contains(address.toUtf8()) ? 1 : 0;
        return n;
    };
    QSignalSpy success(form, &PayoutFrame::payoutSuccess);

    FakeRestService::Reply scripted = FakeRestService::json(200, R"({"id":71,"amount":"1.5"})");
    if (reply == "late") {
        scripted.delayMs = 2000; // past the time-out, shortened below
    } else if (reply == "lost") {
        scripted.neverAnswer = true;
    } else if (reply == "429") {
        scripted = FakeRestService::json(429, R"({"error":"TooManyRequests"})");
        scripted.extraHeaders = {"Retry-After: 20"};
    } else if (reply == "504") {
        scripted = FakeRestService::json(504, R"({"message":"Endpoint request timed out"})");
    }
    rest.setReply(path, scripted);
    auto* send = child<QPushButton>(form, "m_payout_send_pb");
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, OrvantaTest::waitLimit(45000));
    if (reply == "late") {
        for (DownloadManager* request : api->findChildren<DownloadManager*>())
            request->setTimeout(100);
    } else if (reply == "lost") {
        rest.dropPendingConnections();
    }
    const bool unknown = reply == "late" || reply == "lost" || reply == "504";
    const QString holdLine = "The outcome of the withdrawal is not known yet: the transaction list will show it.";
    auto* line = child<QLabel>(form, "lbServerErrorMessage");
    if (unknown)
        QTRY_COMPARE(line->text(), holdLine);
    else if (reply == "429")
        QTRY_COMPARE(line->text(),
                     QString("The service is busy and did not take the withdrawal: please try again in 20 seconds."));
    else
        QTRY_COMPARE(success.count(), 1);
    QTRY_VERIFY(send->isEnabled() || !form->isVisible());

    // The earlier withdrawal's row, got its hash or come late, is not this send's.
    if (earlier == "gets its hash later")
        m_service->deliverPayout(row("hash-of-earlier", earlierAt));
    else if (earlier == "listed late")
        m_service->deliverPayout(row(QString(), earlierAt));
    QCOMPARE(SendLedger::instance()->unknown(coin, SendLedger::Kind::Withdrawal).has_value(), unknown);

    rest.setReply(path, FakeRestService::json(200, R"({"id":72,"amount":"1.5"})"));
    bool asks = unknown;
    if (then == "restart") {
        SendLedger::waitForWrites();
        page.reset();
        SendLedger::instance()->reload();
        page = std::make_unique<WalletFrame>();
        openForm();
    } else if (then == "other account") {
        page.reset();
        m_service->signOut();
        m_service->setStoredSession(true);
        // Stored as typed: a capital and a blank, which the account it names does not have.
        Settings::instance().setValue(SettingsKey::Email, " Other-" + address + "@Example.net ");
        m_service->signIn();
        page = std::make_unique<WalletFrame>();
        openForm();
        asks = false;
    } else {
        // Another page is shown when the list shows the withdrawal: the form closes as after a
        // success and the page says what the list shows.
        page->hide();
        m_service->deliverPayout(row(QString(), now + 2));
        QVERIFY(!SendLedger::instance()->unknown(coin, SendLedger::Kind::Withdrawal));
        // A request the service did not take leaves the form as it was.
        const bool taken = reply != "429";
        QCOMPARE(success.count(), taken ? 1 : 0);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QCOMPARE(form->isVisible(), !taken);
        auto* outcome = child<QLabel>(page.get(), "m_outcome_label");
        QCOMPARE(outcome->isVisible(), unknown);
        // Addresses come from the user and the service: shown as text, never as markup.
        QCOMPARE(outcome->textFormat(), Qt::PlainText);
        if (unknown) {
            QCOMPARE(outcome->text(),
                     QString("The transaction list shows the withdrawal of 1.500000000000 AEON to %1.").arg(address));
            if (earlier == "none" && reply == "late" && !confirmed)
                saveSnapshot(page.get(), "wallet-released-while-away");
        }
        if (taken)
            child<QPushButton>(page.get(), "m_wallet_withdraw_pb")->click();
        QVERIFY(form->isVisible());
        child<QComboBox>(form, "m_payout_address_combo")->setEditText(address);
        child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.5);
        asks = false;
    }
    if (QTest::currentTestFailed())
        return;
    form = page->payoutFrame();
    send = child<QPushButton>(form, "m_payout_send_pb");
    QTest::mouseClick(send, Qt::LeftButton);
    if (asks) {
        const auto box = [form] { return form->findChild<QMessageBox*>("m_send_again_box"); };
        QTRY_VERIFY(box() && box()->isVisible());
        QPointer<QMessageBox> question = box();
        // The question names the earlier send's amount and address, after the restart too.
        QVERIFY2(question->text().contains("1.500000000000 AEON to " + address), qPrintable(question->text()));
        if (earlier == "none" && reply == "late" && !confirmed && then == "restart")
            saveSnapshot(question, "withdraw-question-after-restart");
        if (confirmed)
            QTest::mouseClick(child<QPushButton>(question, "m_send_again_pb"), Qt::LeftButton);
        else
            QTest::keyClick(question, Qt::Key_Return);
        QTRY_VERIFY(!question);
    }
    const int expected = asks && !confirmed ? 1 : 2;
    QTRY_COMPARE_WITH_TIMEOUT(count(), expected, OrvantaTest::waitLimit(45000));
    QTRY_VERIFY(send->isEnabled() || !form->isVisible());
    QCOMPARE(count(), expected);
    if (asks && confirmed && then == "restart") {
        // A confirmation is for its press only: with the first still unknown, the next asks again.
        rest.setReply(path, FakeRestService::json(504, R"({"message":"Endpoint request timed out"})"));
        child<QComboBox>(form, "m_payout_address_combo")->setEditText(address);
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(form->findChild<QMessageBox*>("m_send_again_box"));
        QTest::keyClick(form->findChild<QMessageBox*>("m_send_again_box"), Qt::Key_Escape);
        QTRY_VERIFY(!form->findChild<QMessageBox*>("m_send_again_box"));
        QCOMPARE(count(), 2);
    }
    if (then == "other account") {
        // The answer reached its send though the e-mail was stored as typed: the next send is free.
        if (form->isHidden())
            child<QPushButton>(page.get(), "m_wallet_withdraw_pb")->click();
        QVERIFY(send->isEnabled());
        QVERIFY(!SendLedger::instance()->out());
        // The first account's hold is still its own.
        m_service->signOut();
        m_service->setStoredSession(true);
        m_service->signIn();
        QCOMPARE(SendLedger::instance()->unknown(coin, SendLedger::Kind::Withdrawal).has_value(), unknown);
    }
}

void TestWallet::transferQuestionNamesThePartner()
{
    // A transfer is held under the partner's e-mail and its amount, not under what the hidden
    // address field holds; only a partner-wallet transfer of that amount ends it.
    FakeRestService& rest = m_service->rest();
    const QString path = "/api/2.4/user/tillbox/transfer";
    // The requests of earlier tests are answered first: each answer would be taken for this one's.
    QTRY_VERIFY_WITH_TIMEOUT(ServerApi::instance()->findChildren<DownloadManager*>().isEmpty(), 15000);
    const auto restore = qScopeGuard([&] { rest.setReply(path, {}); });
    rest.setReply(path, FakeRestService::json(504, R"({"message":"Endpoint request timed out"})"));
    rest.setReply("/api/2.4/user/transactions", FakeRestService::json(200, "[]"));
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    PayoutFrame form;
    form.setCurrency(walletIndex("xhv"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    typeRecipient(&form, "addr-not-this-9", "partner-5@example.net");
    child<QDoubleSpinBox>(&form, "m_payout_amount_spin")->setValue(1.234567);
    rest.clearRequests();
    QTest::mouseClick(child<QPushButton>(&form, "m_payout_send_pb"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(path).size(), 1, OrvantaTest::waitLimit(45000));
    QTRY_COMPARE(child<QLabel>(&form, "lbServerErrorMessage")->text(),
                 QString("The outcome of the transfer is not known yet: the transaction list will show it."));
    QTest::mouseClick(child<QPushButton>(&form, "m_payout_send_pb"), Qt::LeftButton);
    QTRY_VERIFY(form.findChild<QMessageBox*>("m_send_again_box"));
    QPointer<QMessageBox> box = form.findChild<QMessageBox*>("m_send_again_box");
    QVERIFY2(box->text().contains("of 1.234567000000 XHV to partner-5@example.net"), qPrintable(box->text()));
    QVERIFY(!box->text().contains("addr-not-this-9"));
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY(!box);

    QSignalSpy success(&form, &PayoutFrame::payoutSuccess);
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    m_service->deliverTransfer(
        {{"type", "internal"}, {"id", "tr-other-6"}, {"cc", "xhv"}, {"amount", "1.234567"}, {"created", now}});
    m_service->deliverTransfer(
        {{"type", "tillbox"}, {"id", "tr-less-7"}, {"cc", "xhv"}, {"amount", "1.2"}, {"created", now}});
    QVERIFY(SendLedger::instance()->unknown("xhv", SendLedger::Kind::Transfer));
    m_service->deliverTransfer(
        {{"type", "tillbox"}, {"id", "tr-this-8"}, {"cc", "xhv"}, {"amount", "1.234567"}, {"created", now}});
    QVERIFY(!SendLedger::instance()->unknown("xhv", SendLedger::Kind::Transfer));
    QCOMPARE(success.count(), 1);
    QCOMPARE(rest.requestsTo(path).size(), 1);
}

void TestWallet::sendEndsWhateverComesFirst_data()
{
    QTest::addColumn<QString>("first"); // what comes while the answer is awaited
    QTest::addColumn<QString>("reply"); // the answer, when it comes
    QTest::addColumn<bool>("heldAfter"); // the account's next press asks first

    for (const char* reply : {"late 504", "lost", "refused", "made"}) {
        const bool unknown = QString(reply) == "late 504" || QString(reply) == "lost";
        // The list shows the row first: the send is done whatever the answer says after.
        QTest::addRow("row before the answer, %s", reply) << "row" << QString(reply) << false;
        // A sign-out while it is out, the same account back: the answer is the account's.
        QTest::addRow("sign-out and in, %s", reply) << "sign-out" << QString(reply) << unknown;
        // Another account is signed in when the answer comes: it is the first account's alone.
        QTest::addRow("other account, %s", reply) << "other account" << QString(reply) << unknown;
    }
}

void TestWallet::sendEndsWhateverComesFirst()
{
    // Through the wallet page and the service: every order of the answer and of what the user
    // does ends in a form that can be used, that says what is known, and the service receives
    // exactly the withdrawals the user confirmed.
    QFETCH(QString, first);
    QFETCH(QString, reply);
    QFETCH(bool, heldAfter);

    static int rowNumber = 0;
    const QString address = QString("addr-order-%1").arg(++rowNumber);
    const QString coin = "aeon";
    const QString path = "/api/2.2/user/withdraw";
    const QString account = "miner@example.org";
    const QString other = QString("second-%1@example.net").arg(rowNumber);
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    QTRY_VERIFY_WITH_TIMEOUT(api->findChildren<DownloadManager*>().isEmpty(), 15000);
    const auto signInAs = [&](const QString& email) {
        m_service->signOut();
        m_service->setStoredSession(true);
        Settings::instance().setValue(SettingsKey::Email, email);
        m_service->signIn();
    };
    const auto restore = qScopeGuard([&] {
        rest.setReply(path, {});
        if (Settings::instance().value(SettingsKey::Email).toString() != account)
            signInAs(account);
    });
    auto page = std::make_unique<WalletFrame>();
    page->resize(976, 640);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    PayoutFrame* form = page->payoutFrame();
    auto* send = child<QPushButton>(form, "m_payout_send_pb");
    auto* line = child<QLabel>(form, "lbServerErrorMessage");
    auto* outcome = child<QLabel>(page.get(), "m_outcome_label");
    const auto openForm = [&] {
        page->setCurrency(walletIndex(coin), QRect(0, 0, 202, 73));
        api->userSession()->setTotpEnabled(true);
        if (form->isHidden())
            child<QPushButton>(page.get(), "m_wallet_withdraw_pb")->click();
        QVERIFY(form->isVisible());
        child<QComboBox>(form, "m_payout_address_combo")->setEditText(address);
        child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.5);
    };
    const auto count = [&] {
        int n = 0;
        for (const FakeRestService::Request& request : rest.requestsTo(path))
            n += request.body.contains(address.toUtf8()) ? 1 : 0;
        return n;
    };
    openForm();
    if (QTest::currentTestFailed())
        return;

    FakeRestService::Reply scripted = FakeRestService::json(200, R"({"id":81,"amount":"1.5"})");
    if (reply == "late 504")
        scripted = FakeRestService::json(504, R"({"message":"Endpoint request timed out"})");
    else if (reply == "refused")
        scripted = FakeRestService::json(400, R"({"error":"NotEnoughMoney"})");
    if (reply == "lost")
        scripted.neverAnswer = true;
    else
        scripted.delayMs = 600; // after what the row says happens first
    rest.setReply(path, scripted);
    QSignalSpy answered(api, &ServerApi::sendAnswered);
    QSignalSpy listed(api, &ServerApi::newPayoutSignal);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, OrvantaTest::waitLimit(45000));
    // Under way: said, and one press sends one request.
    QVERIFY(!send->isEnabled());
    QCOMPARE(line->text(),
             QString("The withdrawal of 1.500000000000 AEON to %1 is under way: its answer is awaited.").arg(address));
    const QString holdLine = "The outcome of the withdrawal is not known yet: the transaction list will show it.";

    if (first == "row") {
        // The list writes the amount its own way.
        m_service->deliverPayout({{"cc", coin},
                                  {"address", address},
                                  {"amount", "1.5"},
                                  {"status", "pending"},
                                  {"created", double(QDateTime::currentSecsSinceEpoch())}});
        QVERIFY(form->isHidden());
        QCOMPARE(outcome->text(),
                 QString("The transaction list shows the withdrawal of 1.500000000000 AEON to %1.").arg(address));
        QVERIFY(outcome->isVisible());
        if (reply == "lost") {
            QTRY_VERIFY(child(page.get(), "m_transactions_view")->isVisible());
            saveSnapshot(page.get(), "wallet-row-before-the-answer");
        }
    } else {
        signInAs(first == "sign-out" ? account : other);
        // Free at once: the send is the first account's, and back in it, not known yet.
        QVERIFY(form->isHidden());
        openForm();
        QVERIFY(send->isEnabled());
        QCOMPARE(line->text(), first == "sign-out" ? holdLine : QString());
    }
    if (reply == "lost")
        rest.dropPendingConnections();
    QTRY_COMPARE(answered.count(), 1);
    // The reply's own row is listed only within the sign-in that sent it.
    QCOMPARE(listed.count(), first == "row" ? 1 + (reply == "made" ? 1 : 0) : 0);
    if (first != "row" && !form->isVisible())
        openForm();
    QVERIFY(send->isEnabled());
    const bool asks = first == "sign-out" && heldAfter;
    QCOMPARE(line->text(), asks ? holdLine : QString());
    if (first == "sign-out" && reply == "lost")
        saveSnapshot(page.get(), "withdraw-after-sign-out-and-in");
    if (first == "row") {
        child<QPushButton>(page.get(), "m_wallet_withdraw_pb")->click();
        openForm();
        QVERIFY(line->text().isEmpty());
    }

    // The next press: asks only while the first send is not known; Return keeps the money.
    rest.setReply(path, FakeRestService::json(200, R"({"id":82,"amount":"1.5"})"));
    QTest::mouseClick(send, Qt::LeftButton);
    if (asks) {
        QTRY_VERIFY(form->findChild<QMessageBox*>("m_send_again_box"));
        QTest::keyClick(form->findChild<QMessageBox*>("m_send_again_box"), Qt::Key_Return);
        QTRY_VERIFY(!form->findChild<QMessageBox*>("m_send_again_box"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(count(), asks ? 1 : 2, OrvantaTest::waitLimit(45000));
    QTRY_VERIFY(send->isEnabled() || form->isHidden());
    QCOMPARE(count(), asks ? 1 : 2);

    if (first == "other account") {
        // The answer went to the first account's record.
        signInAs(account);
        QCOMPARE(SendLedger::instance()->unknown(coin, SendLedger::Kind::Withdrawal).has_value(), heldAfter);
        QCOMPARE(SendLedger::instance()->records().size(), reply == "made" ? 1 : int(heldAfter));
    }
}

void TestWallet::oneWithdrawalWrittenTwoWays_data()
{
    QTest::addColumn<QString>("typed"); // the address as the user typed it
    QTest::addColumn<QString>("listedAddress");
    QTest::addColumn<QString>("listedAmount");
    QTest::addColumn<QString>("created"); // how the list writes the time: "s", "ms", "ISO", "s+1"

    const QString hex = "0xAbCdEf0123456789aBcDeF0123456789AbCdEf01";
    QTest::newRow("amount with trailing zeros") << hex << hex << "1.250000000000"
                                                << "s";
    QTest::newRow("time a second later") << hex << hex << "1.25"
                                         << "s+1";
    QTest::newRow("time in milliseconds") << hex << hex << "1.25"
                                          << "ms";
    QTest::newRow("time as ISO text") << hex << hex << "1.25"
                                      << "ISO";
    QTest::newRow("hexadecimal address in lower case") << hex << hex.toLower() << "1.250"
                                                       << "s";
    QTest::newRow("hexadecimal address in upper case") << hex << "0x" + hex.mid(2).toUpper() << "1.25"
                                                       << "ISO";
}

void TestWallet::oneWithdrawalWrittenTwoWays()
{
    // The reply and the list write one withdrawal each in their own way: it is one row. A second
    // withdrawal of the same money whose answer is lost stays not known until its own row shows.
    QFETCH(QString, typed);
    QFETCH(QString, listedAddress);
    QFETCH(QString, listedAmount);
    QFETCH(QString, created);

    const QString coin = "etc";
    const QString path = "/api/2.2/user/withdraw";
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    QTRY_VERIFY_WITH_TIMEOUT(api->findChildren<DownloadManager*>().isEmpty(), 15000);
    const auto restore = qScopeGuard([&] { rest.setReply(path, {}); });
    api->userSession()->setTotpEnabled(true);
    const auto written = [&](qint64 secs) {
        QJsonValue time = double(secs);
        if (created == "s+1")
            time = double(secs + 1);
        else if (created == "ms")
            time = double(secs * 1000);
        else if (created == "ISO")
            time = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
        return QJsonObject{{"cc", coin},     {"address", listedAddress}, {"amount", listedAmount},
                           {"fee", "0.001"}, {"status", "pending"},      {"created", time}};
    };
    // The list had come before the sends, without them.
    m_service->deliverPayout({{"cc", coin},
                              {"address", "0x0000000000000000000000000000000000000001"},
                              {"amount", "9"},
                              {"created", double(QDateTime::currentSecsSinceEpoch() - 86400)}});
    PayoutFrame form;
    form.setCurrency(walletIndex(coin));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* send = child<QPushButton>(&form, "m_payout_send_pb");
    auto* line = child<QLabel>(&form, "lbServerErrorMessage");
    const auto press = [&] {
        child<QComboBox>(&form, "m_payout_address_combo")->setEditText(typed);
        child<QDoubleSpinBox>(&form, "m_payout_amount_spin")->setValue(1.25);
        QTest::mouseClick(send, Qt::LeftButton);
    };
    rest.clearRequests();
    const qint64 firstAt = QDateTime::currentSecsSinceEpoch();
    rest.setReply(path,
                  FakeRestService::json(200,
                                        QJsonDocument(QJsonObject{{"cc", coin},
                                                                  {"address", typed},
                                                                  {"amount", "1.25"},
                                                                  {"status", "pending"},
                                                                  {"created", double(firstAt)}})
                                            .toJson()));
    QSignalSpy success(&form, &PayoutFrame::payoutSuccess);
    press();
    QTRY_COMPARE(success.count(), 1);
    m_service->deliverPayout(written(firstAt));

    FakeRestService::Reply lost;
    lost.neverAnswer = true;
    rest.setReply(path, lost);
    press();
    QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(path).size(), 2, OrvantaTest::waitLimit(45000));
    rest.dropPendingConnections();
    const QString holdLine = "The outcome of the withdrawal is not known yet: the transaction list will show it.";
    QTRY_COMPARE(line->text(), holdLine);
    // The next poll writes the first withdrawal again: still the first's.
    m_service->deliverPayout(written(firstAt));
    QCOMPARE(line->text(), holdLine);
    press();
    QTRY_VERIFY(form.findChild<QMessageBox*>("m_send_again_box"));
    QVERIFY(form.findChild<QMessageBox*>("m_send_again_box")->text().contains("1.250000000000 ETC to " + typed));
    QTest::keyClick(form.findChild<QMessageBox*>("m_send_again_box"), Qt::Key_Escape);
    QTRY_VERIFY(!form.findChild<QMessageBox*>("m_send_again_box"));
    // The second's own row ends it.
    m_service->deliverPayout(written(firstAt + 7));
    QCOMPARE(line->text(), QString());
    QVERIFY(!SendLedger::instance()->unknown(coin, SendLedger::Kind::Withdrawal));
    QCOMPARE(rest.requestsTo(path).size(), 2);
}

void TestWallet::unsavedSendIsNotSent()
{
    // The record of sends cannot be written ("sends" is a file): nothing leaves, and the form
    // says why.
    const QString folder = QFileInfo(SendLedger::filePath("miner@example.org")).absolutePath();
    SendLedger::waitForWrites();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto restore = qScopeGuard([&] { QFile::remove(folder); });
    FakeRestService& rest = m_service->rest();
    rest.clearRequests();
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    PayoutFrame form;
    form.setCurrency(walletIndex("aeon"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("addr-unsaved-2");
    auto* send = child<QPushButton>(&form, "m_payout_send_pb");
    QTest::mouseClick(send, Qt::LeftButton);
    auto* line = child<QLabel>(&form, "lbServerErrorMessage");
    QTRY_VERIFY2(line->text().contains(": the withdrawal was not sent"), qPrintable(line->text()));
    // The reason first, in words; the path only in the log.
    QVERIFY2(!line->text().contains(folder), qPrintable(line->text()));
    QVERIFY(send->isEnabled());
    QVERIFY(SendLedger::instance()->records().isEmpty());
    QTest::qWait(50);
    QCOMPARE(rest.requestsTo("/api/2.2/user/withdraw").size(), 0);
}

void TestWallet::sendWaitsForItsRecord_data()
{
    QTest::addColumn<QString>("during"); // what happens while the record's write is held
    QTest::addColumn<int>("requests"); // withdrawals that reach the service
    QTest::addColumn<QString>("line"); // the start of the line the form shows afterwards
    QTest::newRow("press") << "" << 1 << "";
    QTest::newRow("second press during the write") << "again" << 1 << "";
    QTest::newRow("failed write") << "fail" << 0
                                  << "The disk could not save the record of sends: the withdrawal was not sent";
    QTest::newRow("write past the bound")
        << "bound" << 0 << "The disk did not answer within 30 seconds: the withdrawal was not sent";
    QTest::newRow("sign-out") << "sign-out" << 0 << "";
    QTest::newRow("coin switch") << "coin" << 1 << "";
    // Cancel reaches every stage until the request leaves; after that the send goes on.
    QTest::newRow("cancel") << "cancel" << 0 << "";
    QTest::newRow("cancel once written, before the window heard") << "cancel written" << 0 << "";
    QTest::newRow("cancel once sent") << "cancel sent" << 1 << "";
}

void TestWallet::sendWaitsForItsRecord()
{
    // The press hands the record to the writer: the window goes on at once, the form says the
    // send is being recorded and takes no second press, and the request leaves from the write's
    // end, for the coin and account that pressed, or not at all.
    QFETCH(QString, during);
    QFETCH(int, requests);
    QFETCH(QString, line);
    const QString path = "/api/2.2/user/withdraw";
    const QString marker = "addr-recorded-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    FakeRestService& rest = m_service->rest();
    rest.setReply(path, FakeRestService::json(200, R"({"id":7,"amount":"1.5"})"));
    const auto count = [&] {
        int n = 0;
        for (const FakeRestService::Request& request : rest.requestsTo(path))
            n += request.body.contains(marker.toUtf8()) ? 1 : 0;
        return n;
    };
    std::unique_ptr<BlockedRecord> blocked;
    if (during == "fail")
        blocked = std::make_unique<BlockedRecord>();
    if (during == "bound")
        SendLedger::instance()->setRecordBoundForTests(50);
    const auto restore = qScopeGuard([&] {
        SendLedger::instance()->setRecordBoundForTests(OrvantaTest::waitLimit(SendLedger::RecordBoundMs));
        rest.setReply(path, {});
        if (!ServerApi::instance()->isSignedIn()) {
            m_service->setStoredSession(true);
            m_service->signIn();
        }
    });
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    PayoutFrame form;
    QSignalSpy success(&form, &PayoutFrame::payoutSuccess);
    QSignalSpy outcome(&form, &PayoutFrame::outcomeShown);
    // As the wallet page does.
    connect(&form, &PayoutFrame::payoutCancelled, &form, &QWidget::hide);
    form.setCurrency(walletIndex("aeon"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText(marker);
    child<QDoubleSpinBox>(&form, "m_payout_amount_spin")->setValue(1.5);
    auto* send = child<QPushButton>(&form, "m_payout_send_pb");
    auto* shown = child<QLabel>(&form, "lbServerErrorMessage");
    // A coin without a minimum says none.
    QCOMPARE(child<QLabel>(&form, "m_payout_least_label")->text(), QString());

    auto disk = std::make_unique<HeldDisk>();
    QTest::mouseClick(send, Qt::LeftButton);
    if (during != "fail") {
        // Back at once, with the disk still held: nothing has left, and the form says why.
        QVERIFY2(shown->text().startsWith("The withdrawal of 1.500000000000 AEON to " + marker + " is being recorded"),
                 qPrintable(shown->text()));
        QVERIFY(!send->isEnabled());
        QCOMPARE(count(), 0);
        if (during.isEmpty())
            saveSnapshot(&form, "withdraw-being-recorded");
    }
    if (during == "again") {
        QTest::mouseClick(send, Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_Return);
    } else if (during == "sign-out") {
        m_service->signOut();
    } else if (during == "coin") {
        form.setCurrency(walletIndex("etc"));
        child<QComboBox>(&form, "m_payout_address_combo")->setEditText("addr-of-etc-typed");
    } else if (during == "bound") {
        QTRY_VERIFY2(shown->text().startsWith(line), qPrintable(shown->text()));
        QVERIFY(send->isEnabled());
    } else if (during.startsWith("cancel")) {
        if (during == "cancel written") {
            disk->release();
            // The write is done; the window has not heard of it yet.
            SendLedger::waitForWrites();
        } else if (during == "cancel sent") {
            disk->release();
            QVERIFY(requestLeft());
        }
        child<QPushButton>(&form, "m_payout_cancel_pb")->click();
    }
    disk.reset();
    // A completion that comes late is delivered now.
    QCoreApplication::sendPostedEvents();
    if (requests > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(count(), requests, OrvantaTest::waitLimit(45000));
    } else {
        // A request asked after it reaches the service after any withdrawal asked before it.
        if (!line.isEmpty())
            QVERIFY2(shown->text().startsWith(line), qPrintable(shown->text()));
        if (during != "sign-out") {
            const int before = rest.requestsTo(path).size();
            ServerApi::instance()->withdraw(R"({"probe":"after"})", "mro");
            QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(path).size(), before + 1, OrvantaTest::waitLimit(45000));
        }
        QCOMPARE(count(), 0);
        QVERIFY(!SendLedger::instance()->out());
        if (during.startsWith("cancel")) {
            // Nor does the next start ask about it: the file does not hold it.
            SendLedger::waitForWrites();
            QByteArray content;
            QVERIFY(readPrivateFile(SendLedger::filePath("miner@example.org"), 1 << 20, &content)
                    != ReadResult::Refused);
            QVERIFY(!content.contains(marker.toUtf8()));
            QCOMPARE(outcome.count(), 1);
            QCOMPARE(outcome.at(0).at(1).toString(),
                     "The withdrawal of 1.500000000000 AEON to " + marker + " was cancelled: it was not sent.");
        }
    }
    QCOMPARE(SendLedger::instance()->records().size(), requests);
    if (!line.isEmpty())
        QVERIFY2(shown->text().startsWith(line), qPrintable(shown->text()));
    if (during == "coin") {
        // Sent as pressed: the coin and address of the press, not of the form now.
        QVERIFY(rest.requestsTo(path).last().body.contains("\"currency\": \"aeon\""));
        // Its answer goes beside its own coin's list; the form being filled stays open.
        QTRY_COMPARE(outcome.count(), 1);
        QCOMPARE(outcome.at(0).at(0).toString(), QString("aeon"));
        QCOMPARE(outcome.at(0).at(1).toString(), "The withdrawal of 1.500000000000 AEON to " + marker + " was made.");
        QCOMPARE(success.count(), 0);
        QCOMPARE(child<QComboBox>(&form, "m_payout_address_combo")->currentText(), QString("addr-of-etc-typed"));
    } else if (during == "cancel sent") {
        // Too late to cancel: said beside the coin's list at once, then the answer there.
        QTRY_COMPARE(outcome.count(), 2);
        QCOMPARE(outcome.at(0).at(1).toString(),
                 "The withdrawal of 1.500000000000 AEON to " + marker
                     + " had already been sent when Cancel was pressed: its answer "
                       "is awaited.");
        QCOMPARE(outcome.at(1).at(1).toString(), "The withdrawal of 1.500000000000 AEON to " + marker + " was made.");
        QCOMPARE(success.count(), 0);
    } else if (requests > 0) {
        QTRY_COMPARE(success.count(), 1);
    }
}

void TestWallet::answerOnItsCoin_data()
{
    QTest::addColumn<QString>("coin"); // that sent
    QTest::addColumn<QString>("screen"); // when the answer comes: "form", "other form", "list"
    QTest::addColumn<QString>("answer"); // refused, made, lost
    // Another request reaches the service while the send's record is being written (as the list
    // a lost answer refreshes does): Cancel comes only once the send itself has left.
    QTest::addColumn<bool>("otherFirst");
    for (const char* coin : {"aeon", "xhv"}) {
        for (const char* screen : {"form", "other form", "list"}) {
            for (const char* said : {"refused", "made", "lost"})
                QTest::addRow("%s, %s, %s", coin, screen, said) << coin << screen << said << false;
        }
        QTest::addRow("%s, list, refused, other request first", coin) << coin << "list"
                                                                      << "refused" << true;
    }
}

void TestWallet::answerOnItsCoin()
{
    // An answer belongs to the coin that sent: shown on its form or beside its list, never on
    // another coin's form, and a success closes no other coin's form.
    QFETCH(QString, coin);
    QFETCH(QString, screen);
    QFETCH(QString, answer);
    QFETCH(bool, otherFirst);
    const bool transfer = coin == "xhv";
    const QString other = transfer ? "etc" : "mro";
    const QString path = transfer ? "/api/2.4/user/tillbox/transfer" : "/api/2.2/user/withdraw";
    FakeRestService& rest = m_service->rest();
    FakeRestService::Reply reply = answer == "refused" ? FakeRestService::json(400, R"({"error":"NotEnoughMoney"})")
                                                       : FakeRestService::json(200, R"({"id":9,"amount":"1.25"})");
    reply.neverAnswer = answer == "lost";
    // The answer waits until the test has moved the screen.
    reply.delayMs = answer == "lost" ? 0 : 300;
    rest.setReply(path, reply);
    rest.clearRequests();
    const auto restore = qScopeGuard([&] { rest.setReply(path, {}); });
    ServerApi::instance()->userSession()->setTotpEnabled(true);

    WalletFrame page;
    QVERIFY(shownOnCoin(page, coin, 1024));
    PayoutFrame* form = withdrawForm(page);
    QSignalSpy success(form, &PayoutFrame::payoutSuccess);
    typeRecipient(form, "addr-answer-3", "answer-partner@example.net");
    child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.25);
    auto* shown = child<QLabel>(form, "lbServerErrorMessage");
    auto disk = otherFirst ? std::make_unique<HeldDisk>() : nullptr;
    QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
    if (otherFirst) {
        const QString reportPath = "/api/2.4/workerConf";
        ServerApi::instance()->sendWorkerConf(QJsonObject{{"probe", "before the send"}});
        QVERIFY(rest.waitForRequestsTo(reportPath, 1, OrvantaTest::waitLimit(45000)));
        QVERIFY(rest.requestsTo(path).isEmpty());
        disk.reset();
    }
    QVERIFY(rest.waitForRequestsTo(path, 1, OrvantaTest::waitLimit(45000)));
    if (screen == "other form") {
        page.setCurrency(walletIndex(other), QRect(0, 0, 202, 73));
        child<QComboBox>(form, "m_payout_address_combo")->setEditText("addr-being-typed-4");
    } else if (screen == "list") {
        child<QPushButton>(form, "m_payout_cancel_pb")->click();
    }
    if (answer == "lost")
        rest.dropPendingConnections();
    QTRY_VERIFY(!SendLedger::instance()->out());
    const QString what =
        transfer ? "The transfer of 1.250000000000 XHV" : "The withdrawal of 1.250000000000 AEON to addr-answer-3";
    const QString refusal = "Not enough money on the balance for this amount and the fee.";
    const QString hold = QString("The outcome of the %1 is not known yet: the transaction list will show it.")
                             .arg(transfer ? "transfer" : "withdrawal");
    auto* besideList = child<QLabel>(&page, "m_outcome_label");
    if (screen == "form") {
        if (answer == "made")
            QTRY_COMPARE(success.count(), 1);
        else
            QTRY_COMPARE(shown->text(), answer == "refused" ? refusal : hold);
        return;
    }
    QCOMPARE(success.count(), 0);
    if (screen == "other form") {
        // The other coin's form: untouched, open, its typed address kept, no field marked.
        QVERIFY(form->isVisible());
        QCOMPARE(shown->text(), QString());
        QCOMPARE(child<QComboBox>(form, "m_payout_address_combo")->currentText(), QString("addr-being-typed-4"));
        for (const AmountSpinBox* field : form->findChildren<AmountSpinBox*>())
            QVERIFY2(!field->property(FocusRing::ErrorProperty).toBool(), qPrintable(field->objectName()));
        // Back on the coin as a user comes back, the form still open.
        page.setCurrency(walletIndex(coin), QRect(0, 0, 202, 73));
        QVERIFY(form->isVisible());
    }
    if (answer == "lost") {
        QVERIFY(SendLedger::instance()->unknown(coin,
                                                transfer ? SendLedger::Kind::Transfer : SendLedger::Kind::Withdrawal));
        // Its form says so when opened again.
        if (form->isHidden())
            child<QPushButton>(&page, "m_wallet_withdraw_pb")->click();
        QCOMPARE(shown->text(), hold);
        return;
    }
    QVERIFY(besideList->isVisible());
    QCOMPARE(besideList->text(),
             answer == "made" ? what + " was made."
                              : what
                     + " was not made: not enough money on the balance for this "
                       "amount and the fee.");
    if (coin == "aeon" && screen == "other form" && answer == "refused")
        saveSnapshot(&page, "wallet-answer-beside-its-list");
    if (screen != "other form")
        return;
    // Said until the coin's next send from that form.
    rest.setReply(path, FakeRestService::json(200, R"({"id":10,"amount":"1.5"})"));
    typeRecipient(form, "addr-answer-5", "answer-partner@example.net");
    child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.5);
    QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
    QVERIFY2(besideList->isHidden(), qPrintable(shown->text()));
    QTRY_COMPARE(success.count(), 1);
    QVERIFY(besideList->isHidden());
}

void TestWallet::amountBelowTheMinimum_data()
{
    QTest::addColumn<QString>("typed"); // the amount, as typed
    QTest::addColumn<QString>("fee"); // the fee, as typed (empty: the editor's)
    QTest::addColumn<QString>("refusal"); // empty: sent as typed
    const QString amountBelow = "The amount is below the minimum withdrawal of 0.01 XMR: write 0.01 or more.";
    const QString feeBelow = "The fee is below the least fee of 0.0004 XMR: write 0.0004 or more.";
    QTest::newRow("0.005 below 0.01") << "0.005"
                                      << "" << amountBelow;
    QTest::newRow("0.001 below 0.01") << "0.001"
                                      << "" << amountBelow;
    QTest::newRow("a unit below") << "0.009999999999"
                                  << "" << amountBelow;
    QTest::newRow("nothing typed") << ""
                                   << "" << amountBelow;
    QTest::newRow("at the minimum") << "0.01"
                                    << ""
                                    << "";
    QTest::newRow("above it") << "2.5"
                              << ""
                              << "";
    QTest::newRow("fee below its least") << "2.5"
                                         << "0.0001" << feeBelow;
    QTest::newRow("fee at its least") << "2.5"
                                      << "0.0004"
                                      << "";
}

void TestWallet::amountBelowTheMinimum()
{
    // The amount sent is the amount typed or nothing: below the minimum the form refuses and
    // says the minimum, and the figure stays as typed through a focus change and Return.
    QFETCH(QString, typed);
    QFETCH(QString, fee);
    QFETCH(QString, refusal);
    QStandardItemModel model(1, 1);
    QStandardItem* item = feeCoinRow(model);
    item->setData(qulonglong(4000000000000ull), CoinModel::BalanceRole);
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    PayoutFrame form;
    form.setCurrency(model.index(0, 0));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // In sight before anything is typed.
    QCOMPARE(child<QLabel>(&form, "m_payout_least_label")->text(), QString("Minimum 0.01 XMR"));
    QCOMPARE(child<QDoubleSpinBox>(&form, "m_payout_fee_spin")->toolTip(), QString("The least fee is 0.0004 XMR"));
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("4address-least");
    const auto type = [](QDoubleSpinBox* spin, const QString& text) {
        QLineEdit* edit = spin->findChild<QLineEdit*>();
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    };
    auto* amount = child<QDoubleSpinBox>(&form, "m_payout_amount_spin");
    type(amount, typed);
    if (!fee.isEmpty())
        type(child<QDoubleSpinBox>(&form, "m_payout_fee_spin"), fee);
    // Focus leaves the field. A refusal said on the way ("0" before "0.01") is gone once the
    // text reads.
    child<QComboBox>(&form, "m_payout_address_combo")->setFocus();
    auto* line = child<QLabel>(&form, "lbServerErrorMessage");
    if (refusal.isEmpty())
        QCOMPARE(line->text(), QString());
    // Return presses Withdraw.
    QTest::keyClick(&form, Qt::Key_Return);
    const QJsonObject body = QJsonDocument::fromJson(form.lastRequestForTests().toUtf8()).object();
    if (!refusal.isEmpty()) {
        QCOMPARE(line->text(), refusal);
        QVERIFY(body.isEmpty());
        QVERIFY(SendLedger::instance()->records().isEmpty());
        QCOMPARE(amount->value(), typed.toDouble());
        if (typed == "0.005")
            saveSnapshot(&form, "withdraw-below-minimum");
        return;
    }
    QCOMPARE(body.value("amount").toDouble(), typed.toDouble());
    QCOMPARE(body.value("fee").toString().toDouble(), 0.0004);
}

void TestWallet::linesInTheLookOfTheirKind_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("start"); // of the line
    QTest::addColumn<QString>("colour"); // the line's text
    // Beside the coin list, the answer to a send whose form was closed, after one of another kind.
    QTest::newRow("made, beside the list") << "made"
                                           << "information"
                                           << "The withdrawal of 1.250000000000 AEON to addr-kinds-beside was made."
                                           << "#31444d";
    QTest::newRow("refused, beside the list") << "refused"
                                              << "refusal"
                                              << "The withdrawal of 1.250000000000 AEON to addr-kinds-beside was "
                                                 "not made: not enough money"
                                              << "#b35c00";
    QTest::newRow("being recorded") << "recording"
                                    << "information"
                                    << "The withdrawal of 1.5"
                                    << "#31444d";
    QTest::newRow("answer awaited") << "awaited"
                                    << "underWay"
                                    << "The withdrawal of 1.5"
                                    << "#1f6fa8";
    QTest::newRow("amount below its minimum") << "below"
                                              << "refusal"
                                              << "The amount is below the minimum withdrawal"
                                              << "#b35c00";
    QTest::newRow("not enough money") << "poor"
                                      << "refusal"
                                      << "Not enough money"
                                      << "#b35c00";
    QTest::newRow("refused without a reason") << "unreachable"
                                              << "refusal"
                                              << "The withdrawal was not made: the service refused it without "
                                                 "giving a reason."
                                              << "#b35c00";
    QTest::newRow("record not written") << "unwritten"
                                        << "error"
                                        << "The disk could not save the record of sends"
                                        << "#de5758";
}

// Each line of the form in the look of what it says, and a later line of another kind takes its
// own look: the kind changes with the line, never stays behind from the one before.
void TestWallet::linesInTheLookOfTheirKind()
{
    QFETCH(QString, event);
    QFETCH(QString, kind);
    QFETCH(QString, start);
    QFETCH(QString, colour);
    const QString path = "/api/2.2/user/withdraw";
    FakeRestService& rest = m_service->rest();
    FakeRestService::Reply late = FakeRestService::json(200, R"({"id":7,"amount":"1.5"})");
    late.neverAnswer = true;
    rest.setReply(path, late);
    const auto restore = qScopeGuard([&] { rest.setReply(path, {}); });
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    if (event == "made" || event == "refused") {
        WalletFrame page;
        QVERIFY(shownOnCoin(page, "aeon", 1024));
        auto* besideList = child<QLabel>(&page, "m_outcome_label");
        for (const QString& said : {event == "made" ? QString("refused") : QString("made"), event}) {
            FakeRestService::Reply reply = said == "refused"
                ? FakeRestService::json(400, R"({"error":"NotEnoughMoney"})")
                : FakeRestService::json(200, R"({"id":9,"amount":"1.25"})");
            // The answer waits until the form has closed.
            reply.delayMs = 300;
            rest.setReply(path, reply);
            rest.clearRequests();
            PayoutFrame* form = withdrawForm(page);
            child<QComboBox>(form, "m_payout_address_combo")->setEditText("addr-kinds-beside");
            child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.25);
            QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
            QVERIFY(rest.waitForRequestsTo(path, 1, waitLimit(45000)));
            child<QPushButton>(form, "m_payout_cancel_pb")->click();
            QTRY_VERIFY(!SendLedger::instance()->out());
            QTRY_VERIFY2(besideList->isVisible()
                             && besideList->text().contains(said == "made" ? "was made" : "not made"),
                         qPrintable(besideList->text()));
        }
        QVERIFY2(besideList->text().startsWith(start), qPrintable(besideList->text()));
        QCOMPARE(besideList->property(ApplicationLook::LineKindProperty).toString(), kind);
        QCOMPARE(besideList->palette().color(besideList->foregroundRole()).name(), colour);
        return;
    }
    QStandardItemModel model(1, 1);
    QStandardItem* item = feeCoinRow(model);
    item->setData(qulonglong(4000000000000ull), CoinModel::BalanceRole);
    PayoutFrame form;
    form.setCurrency(model.index(0, 0));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    child<QComboBox>(&form, "m_payout_address_combo")->setEditText("4address-kinds");
    auto* amount = child<QDoubleSpinBox>(&form, "m_payout_amount_spin");
    auto* line = child<QLabel>(&form, "lbServerErrorMessage");
    // A line of another kind first.
    emit ServerApi::instance()->payoutError(kind == "error" ? Error::NotEnoughMoney : Error::NetworkError);
    QVERIFY(!line->text().isEmpty());
    std::unique_ptr<HeldDisk> disk;
    std::unique_ptr<BlockedRecord> blocked;
    if (event == "below") {
        QLineEdit* edit = amount->findChild<QLineEdit*>();
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, "0.001");
        child<QComboBox>(&form, "m_payout_address_combo")->setFocus();
    } else if (event == "poor") {
        emit ServerApi::instance()->payoutError(Error::NotEnoughMoney);
    } else if (event == "unreachable") {
        emit ServerApi::instance()->payoutError(Error::NetworkError);
    } else {
        amount->setValue(1.5);
        if (event == "recording")
            disk = std::make_unique<HeldDisk>();
        if (event == "unwritten")
            blocked = std::make_unique<BlockedRecord>();
        child<QPushButton>(&form, "m_payout_send_pb")->click();
        if (event == "awaited")
            QTRY_VERIFY(line->text().contains("under way"));
    }
    QTRY_VERIFY2(line->text().startsWith(start), qPrintable(line->text()));
    QCOMPARE(line->property(ApplicationLook::LineKindProperty).toString(), kind);
    QCOMPARE(line->palette().color(line->foregroundRole()).name(), colour);
    saveSnapshot(&form, "line-" + kind);
    disk.reset();
    SendLedger::waitForWrites();
}

void TestWallet::refusalLineWraps()
{
    // A send refused before it leaves: the reason first, wrapped in the form, which stays as wide
    // as the page at 1024 pixels with Withdraw in sight.
    BlockedRecord blocked;
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    QWidget window;
    window.resize(1024, 640);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new WalletFrame(&window);
    column->addWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    page->setCurrency(walletIndex("etc"), QRect(0, 0, 202, 73));
    child<QPushButton>(page, "m_wallet_withdraw_pb")->click();
    PayoutFrame* form = page->payoutFrame();
    child<QComboBox>(form, "m_payout_address_combo")
        ->setEditText("0xaddress-of-a-refused-withdrawal-on-a-small-screen");
    child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.25);
    auto* send = child<QPushButton>(form, "m_payout_send_pb");
    const int narrowest = form->minimumSizeHint().width();
    QTest::mouseClick(send, Qt::LeftButton);
    auto* line = child<QLabel>(form, "lbServerErrorMessage");
    QTRY_VERIFY2(line->text().startsWith("The disk could not save the record of sends: the withdrawal was not sent"),
                 qPrintable(line->text()));
    QVERIFY(!line->text().contains(blocked.folder));
    QTRY_VERIFY(line->height() > line->fontMetrics().height()
                || line->fontMetrics().horizontalAdvance(line->text()) < line->width());
    QVERIFY(window.width() == 1024);
    QVERIFY(form->width() <= window.width());
    // However long the line, the form may grow no wider for it.
    QVERIFY(form->minimumSizeHint().width() <= narrowest);
    const QRect button(send->mapTo(&window, QPoint(0, 0)), send->size());
    QVERIFY2(QRect(QPoint(0, 0), window.size()).contains(button), qPrintable(QString::number(button.right())));
    saveSnapshot(&window, "withdraw-refusal-1024");
}

void TestWallet::formLinesBelongToTheirCoin_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<QByteArray>("retryAfter"); // the header's value, or none
    QTest::addColumn<QString>("line");

    const QString busy = "The service is busy and did not take the withdrawal: please try again ";
    QTest::newRow("20 seconds") << "aeon" << QByteArray("20") << busy + "in 20 seconds.";
    QTest::newRow("a minute") << "aeon" << QByteArray("60") << busy + "in 60 seconds.";
    QTest::newRow("90 seconds") << "aeon" << QByteArray("90") << busy + "in 2 minutes.";
    QTest::newRow("two hours") << "aeon" << QByteArray("7200") << busy + "in 2 hours.";
    QTest::newRow("a day") << "aeon" << QByteArray("86400") << busy + "in 24 hours.";
    QTest::newRow("beyond a day") << "aeon" << QByteArray("99999999999") << busy + "later.";
    QTest::newRow("no delay") << "aeon" << QByteArray() << busy + "later.";
    QTest::newRow("transfer") << "xhv" << QByteArray("30")
                              << "The service is busy and did not take the transfer: please try again in 30 seconds.";
}

void TestWallet::formLinesBelongToTheirCoin()
{
    // One coin's busy line and its outcome line stay that coin's; a release away from the page
    // closes the form, whichever coin it shows.
    QFETCH(QString, coin);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QString, line);

    const bool transfer = coin == "xhv";
    const QString path = transfer ? "/api/2.4/user/tillbox/transfer" : "/api/2.2/user/withdraw";
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    QTRY_VERIFY_WITH_TIMEOUT(api->findChildren<DownloadManager*>().isEmpty(), 15000);
    const auto restore = qScopeGuard([&] { rest.setReply(path, {}); });
    api->userSession()->setTotpEnabled(true);
    FakeRestService::Reply busy = FakeRestService::json(429, R"({"error":"TooManyRequests"})");
    if (!retryAfter.isEmpty())
        busy.extraHeaders = {"Retry-After: " + retryAfter};
    rest.setReply(path, busy);

    WalletFrame page;
    QVERIFY(shownOnCoin(page, coin, 976));
    PayoutFrame* form = withdrawForm(page);
    typeRecipient(form, "addr-busy-5", "busy-partner@example.net");
    auto* shown = child<QLabel>(form, "lbServerErrorMessage");
    auto* send = child<QPushButton>(form, "m_payout_send_pb");
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE(shown->text(), line);
    QVERIFY(send->isEnabled());
    if (retryAfter == "20")
        saveSnapshot(&page, "withdraw-busy-line");
    if (retryAfter == "20" || retryAfter == "60") {
        // It counts down.
        QTRY_VERIFY_WITH_TIMEOUT(shown->text() != line, 3000);
        QVERIFY2(shown->text().startsWith("The service is busy"), qPrintable(shown->text()));
    }
    // Another coin's form shows nothing of it, a transfer-only coin's neither; back on the coin
    // it is there again.
    for (const QString& other : transfer ? QStringList{"zec"} : QStringList{"xhv", "etc"}) {
        page.setCurrency(walletIndex(other), QRect(0, 0, 202, 73));
        QVERIFY2(shown->text().isEmpty(), qPrintable(other + ": " + shown->text()));
    }
    page.setCurrency(walletIndex(coin), QRect(0, 0, 202, 73));
    QVERIFY2(shown->text().startsWith("The service is busy and did not take the "
                                      + QString(transfer ? "transfer" : "withdrawal")),
             qPrintable(shown->text()));
    if (transfer)
        return;

    // A send of this coin not known yet; the form switched to another coin, the page left: the
    // list shows the send, the form closes and the line stays beside this coin's list.
    auto* outcome = child<QLabel>(&page, "m_outcome_label");
    const auto heldAndReleased = [&](const QString& address) {
        FakeRestService::Reply lost;
        lost.neverAnswer = true;
        rest.setReply(path, lost);
        if (form->isHidden())
            child<QPushButton>(&page, "m_wallet_withdraw_pb")->click();
        child<QComboBox>(form, "m_payout_address_combo")->setEditText(address);
        const int sent = rest.requestsTo(path).size();
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(path).size(), sent + 1, OrvantaTest::waitLimit(45000));
        rest.dropPendingConnections();
        QTRY_VERIFY(SendLedger::instance()->unknown(coin, SendLedger::Kind::Withdrawal));
        const QString amount = SendLedger::instance()->unknown(coin, SendLedger::Kind::Withdrawal)->amount;
        page.setCurrency(walletIndex("etc"), QRect(0, 0, 202, 73));
        page.hide();
        m_service->deliverPayout({{"cc", coin},
                                  {"address", address},
                                  {"amount", amount},
                                  {"status", "pending"},
                                  {"created", double(QDateTime::currentSecsSinceEpoch())}});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(form->isHidden());
        QVERIFY(outcome->isHidden());
        page.setCurrency(walletIndex(coin), QRect(0, 0, 202, 73));
        QVERIFY(outcome->isVisible());
        QVERIFY(outcome->text().startsWith("The transaction list shows the withdrawal of"));
    };
    heldAndReleased("addr-held-6");
    if (QTest::currentTestFailed())
        return;

    // Another account's page does not say what the first account's list showed.
    {
        const auto backToFirst = qScopeGuard([&] {
            m_service->signOut();
            m_service->setStoredSession(true);
            Settings::instance().setValue(SettingsKey::Email, "miner@example.org");
            m_service->signIn();
        });
        m_service->signOut();
        m_service->setStoredSession(true);
        Settings::instance().setValue(SettingsKey::Email, "other-lines@example.net");
        m_service->signIn();
        page.setCurrency(walletIndex(coin), QRect(0, 0, 202, 73));
        QVERIFY2(outcome->isHidden(), qPrintable(outcome->text()));
    }
    heldAndReleased("addr-held-8");
    if (QTest::currentTestFailed())
        return;

    // The line lasts until the coin's next send: after that send the page does not say it again.
    rest.setReply(path, FakeRestService::json(200, R"({"id":73,"amount":"0.7"})"));
    child<QPushButton>(&page, "m_wallet_withdraw_pb")->click();
    QVERIFY(form->isVisible());
    QVERIFY(outcome->isHidden());
    child<QComboBox>(form, "m_payout_address_combo")->setEditText("addr-next-7");
    child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(0.7);
    QSignalSpy success(form, &PayoutFrame::payoutSuccess);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE(success.count(), 1);
    QVERIFY(form->isHidden());
    QVERIFY2(outcome->isHidden(), qPrintable(outcome->text()));
}

void TestWallet::answerAfterTheBusyWaitStays_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<QByteArray>("reply"); // to the press during the busy wait
    QTest::addColumn<QString>("line"); // the form's line after it
    QTest::addColumn<QString>("label"); // the field's label that says it, if any

    const QString noMoney = "Not enough money on the balance for this amount and the fee.";
    QTest::newRow("not enough money") << "aeon" << QByteArray(R"({"error":"NotEnoughMoney"})") << noMoney << QString();
    QTest::newRow("refused in the service's words")
        << "aeon" << QByteArray(R"({"error":"DailyWithdrawalLimit","message":"Daily withdrawal limit reached."})")
        << "The withdrawal was not made: the service refused it, saying: Daily withdrawal limit reached." << QString();
    QTest::newRow("wrong code") << "aeon" << QByteArray(R"({"error":"WrongTotp"})") << QString()
                                << "m_payout_totp_code_error_label";
    QTest::newRow("transfer, not enough money")
        << "xhv" << QByteArray(R"({"error":"NotEnoughMoney"})") << noMoney << QString();
}

void TestWallet::answerAfterTheBusyWaitStays()
{
    // The user presses again while the service's busy wait still counts down: the answer to that
    // press is the form's line from then on. The countdown belongs to the press it answered, and
    // nothing that reads the form's state again (the countdown's tick each second, a row of the
    // list moving, the page shown again) may bring it back over the answer. The last two read it
    // as the tick does, at once: no clock is waited for.
    QFETCH(QString, coin);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    QFETCH(QString, label);

    const bool transfer = coin == "xhv";
    const QString path = transfer ? "/api/2.4/user/tillbox/transfer" : "/api/2.2/user/withdraw";
    FakeRestService& rest = m_service->rest();
    const auto restore = qScopeGuard([&] { rest.setReply(path, {}); });
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    // Hours: the wait is still on however slowly the second press comes.
    FakeRestService::Reply busy = FakeRestService::json(429, R"({"error":"TooManyRequests"})");
    busy.extraHeaders = {"Retry-After: 7200"};
    rest.setReply(path, busy);
    rest.clearRequests();

    WalletFrame page;
    QVERIFY(shownOnCoin(page, coin, 976));
    PayoutFrame* form = withdrawForm(page);
    typeRecipient(form, "addr-busy-again-2", "busy-again@example.net");
    child<QDoubleSpinBox>(form, "m_payout_amount_spin")->setValue(1.25);
    auto* shown = child<QLabel>(form, "lbServerErrorMessage");
    auto* send = child<QPushButton>(form, "m_payout_send_pb");
    QTest::mouseClick(send, Qt::LeftButton);
    const QString busyLine = QString("The service is busy and did not take the %1: please try again in 2 hours.")
                                 .arg(transfer ? "transfer" : "withdrawal");
    QTRY_COMPARE(shown->text(), busyLine);
    QVERIFY(send->isEnabled());

    rest.setReply(path, FakeRestService::json(400, reply));
    QTest::mouseClick(send, Qt::LeftButton);
    QVERIFY(rest.waitForRequestsTo(path, 2, OrvantaTest::waitLimit(45000)));
    QTRY_VERIFY(!SendLedger::instance()->out() && send->isEnabled());
    auto* fieldLabel = label.isEmpty() ? nullptr : child<QLabel>(form, qPrintable(label));
    if (fieldLabel)
        QTRY_VERIFY(fieldLabel->isVisible());
    else
        QTRY_COMPARE(shown->text(), line);
    const auto answerShown = [&](const char* after) {
        QVERIFY2(shown->text() == line, qPrintable(QString("%1: %2").arg(after, shown->text())));
    };
    answerShown("the answer");
    // The same coin in another row of the list, as a row more or less before it gives.
    page.setCurrency(walletIndex(coin), QRect(0, 73, 202, 73));
    answerShown("a row moved");
    // Another page and back (the window minimised and restored reads the form the same way).
    page.hide();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    answerShown("shown again");
    QVERIFY(form->isVisible());
    if (QByteArray(QTest::currentDataTag()) == "not enough money")
        saveSnapshot(&page, "withdraw-answer-after-busy");
}

void TestWallet::failedListSaysSo()
{
    // A list that cannot be loaded says so, never "No transactions yet", and keeps what it showed.
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    const QString listPath = "/api/2.3/user/withdrawals/zec";
    rest.setReply(listPath, FakeRestService::json(502, "<html><body>Bad gateway</body></html>"));
    rest.setReply("/api/2.4/invoices", FakeRestService::json(200, "[]"));
    rest.setReply("/api/2.4/user/transactions", FakeRestService::json(200, "[]"));
    TransactionModel::instance()->clear();
    api->startTransactionPolling();
    const auto stop = qScopeGuard([&] {
        api->pauseTransactionPolling();
        rest.setReply(listPath, {});
    });
    WalletFrame page;
    QVERIFY(shownOnCoin(page, "zec", 976));
    QSignalSpy failed(api, &ServerApi::listFailedSignal);
    api->resumeTransactionPolling();
    auto* said = child<QLabel>(&page, "m_list_failed_label");
    QTRY_VERIFY(said->isVisible());
    QVERIFY2(
        said->text().startsWith("The list could not be loaded: the service answered HTTP 502; it is asked again in "),
        qPrintable(said->text()));
    QVERIFY(!child(&page, "m_noitems_w")->isVisible());
    QCOMPARE(child<QTreeView>(&page, "m_transactions_view")->model()->rowCount(), 0);
    saveSnapshot(&page, "wallet-list-failed");

    const QJsonObject done{{"cc", "zec"},
                           {"address", "t1-list-row"},
                           {"amount", "0.5"},
                           {"status", "completed"},
                           {"transactionIdHash", "hash-listed-1"},
                           {"created", double(QDateTime::currentSecsSinceEpoch() - 3600)}};
    // Other coins' lists come and go meanwhile: only this coin's count.
    const auto ofZec = [](const QSignalSpy& spy) {
        int n = 0;
        for (const QList<QVariant>& signal : spy)
            n += signal.at(0).toString() == "zec" ? 1 : 0;
        return n;
    };
    QSignalSpy arrived(api, &ServerApi::payoutsArrivedSignal);
    rest.setReply(listPath, FakeRestService::json(200, QJsonDocument(QJsonArray{done}).toJson()));
    api->refreshPayouts("zec");
    QTRY_VERIFY(ofZec(arrived) >= 1);
    QTRY_VERIFY(child(&page, "m_transactions_view")->isVisible());
    // Gone, unless the invoice or transfer list (shared by every coin) failed meanwhile.
    QTRY_VERIFY(said->isHidden() || !said->text().contains("HTTP 502"));
    // Failing again: the row stays, and the line says why.
    rest.setReply(listPath, FakeRestService::json(502, "<html><body>Bad gateway</body></html>"));
    const int before = ofZec(failed);
    api->refreshPayouts("zec");
    QTRY_VERIFY(ofZec(failed) > before);
    QTRY_VERIFY(said->isVisible());
    QVERIFY(child(&page, "m_transactions_view")->isVisible());
    QCOMPARE(child<QTreeView>(&page, "m_transactions_view")->model()->rowCount(), 1);
    saveSnapshot(&page, "wallet-list-failed-rows-kept");
}

void TestWallet::invoicePaymentLeavesWithdrawalsFree()
{
    // An invoice payment waiting for its answer is not a withdrawal under way: the withdraw form
    // stays free to send and says nothing of it.
    FakeRestService& rest = m_service->rest();
    FakeRestService::Reply silent;
    silent.neverAnswer = true;
    rest.setReply("/api/2.3/invoice/approve", silent);
    const auto restore = qScopeGuard([&] {
        rest.setReply("/api/2.3/invoice/approve", {});
        rest.dropPendingConnections();
    });
    QStandardItemModel model(1, 4);
    const QModelIndex invoice = model.index(0, 2);
    model.setData(invoice, 1, TransactionModel::KindRole);
    model.setData(invoice, 1, TransactionModel::StatusRole);
    model.setData(invoice, "inv-out-3", TransactionModel::TokenRole);
    model.setData(invoice, "xmr", TransactionModel::CcRole);
    model.setData(invoice, "0.37", TransactionModel::AmountRole);
    QWidget parent;
    TransactionDelegate delegate;
    auto* control = qobject_cast<InvoiceCtl*>(delegate.createEditor(&parent, QStyleOptionViewItem(), invoice));
    QVERIFY(control);
    delegate.setEditorData(control, invoice);
    child<QPushButton>(control, "m_pay_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo("/api/2.3/invoice/approve").size(), 1, OrvantaTest::waitLimit(45000));
    QVERIFY(SendLedger::instance()->invoiceOut("inv-out-3"));

    WalletFrame page;
    QVERIFY(shownOnCoin(page, "etc", 976));
    PayoutFrame* form = withdrawForm(page);
    QVERIFY(form->isVisible());
    QVERIFY(child<QPushButton>(form, "m_payout_send_pb")->isEnabled());
    QCOMPARE(child<QLabel>(form, "lbServerErrorMessage")->text(), QString());
}

void TestWallet::failedSharedListSaysSo()
{
    // The invoice and transfer lists belong to every coin: their failure is said beside a coin
    // whose own list came empty, not "No transactions yet".
    FakeRestService& rest = m_service->rest();
    ServerApi* api = ServerApi::instance();
    const QStringList paths{"/api/2.3/user/withdrawals/zec", "/api/2.4/invoices", "/api/2.4/user/transactions"};
    for (const QString& path : paths)
        rest.setReply(path,
                      path.contains("withdrawals")
                          ? FakeRestService::json(200, "[]")
                          : FakeRestService::json(503, "<html><body>Unavailable</body></html>"));
    TransactionModel::instance()->clear();
    api->startTransactionPolling();
    const auto stop = qScopeGuard([&] {
        api->pauseTransactionPolling();
        for (const QString& path : paths)
            rest.setReply(path, {});
    });
    WalletFrame page;
    QVERIFY(shownOnCoin(page, "zec", 976));
    QSignalSpy failed(api, &ServerApi::listFailedSignal);
    api->resumeTransactionPolling();
    QTRY_VERIFY(!failed.isEmpty());
    auto* said = child<QLabel>(&page, "m_list_failed_label");
    QTRY_VERIFY(said->isVisible());
    QVERIFY2(said->text().contains("HTTP 503"), qPrintable(said->text()));
    QVERIFY(!child(&page, "m_noitems_w")->isVisible());
}

ORVANTA_GUI_TEST_MAIN(TestWallet)
#include "TestWallet.moc"
