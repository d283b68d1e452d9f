// The wallet page's transaction list: rows drawn by the delegates without a widget each, their
// buttons still answering clicks, and the list's look.

#include "GuiTest.h"
#include "HeldDisk.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "WidgetLookup.h"
#include "models/TransactionFixtures.h"

#include "WalletFrame.h"
#include "api/DownloadManager.h"
#include "api/ServerApi.h"
#include "gui/models/ElidedLabel.h"
#include "gui/models/InvoiceCtl.h"
#include "gui/models/SendLedger.h"
#include "gui/models/TransactionModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QToolTip>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

int colourDistance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// The bounding box, in viewport coordinates, of the pixels of a row's address cell drawn in
// about this colour; empty when none is.
QRect inkBox(QTreeView* view, const QModelIndex& index, const QColor& colour, int minX = 0)
{
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(index);
    QRect box;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = qMax(cell.left(), minX); x <= cell.right(); ++x) {
            if (colourDistance(image.pixelColor(x, y), colour) < 24)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int viewportWidgets(QTreeView* view)
{
    return view->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size();
}

} // namespace

class TestWalletList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsLook();
    void noWidgetPerRow();
    void paintedButtonsApproveAndDecline();
    void codeEntryGetsAnEditor();
    void liveControlFollowsTheMouse();
    void paymentWithUnknownOutcomeWaitsForTheList();
    void paymentWaitsForItsRecord_data();
    void paymentWaitsForItsRecord();
    void longTextsAreCut();
    void timesWholeInTheDesktopsFont();
    void cutTextKeepsItsSpace();
    void everyCutTextReadsWhole();
    void wholePartsGetNoTip();
    void cutTextReadsAsShown_data();
    void cutTextReadsAsShown();

private:
    void showList(const QList<QJsonObject>& invoices, const QList<QJsonObject>& transfers = {},
                  const QList<QJsonObject>& payouts = {});
    QModelIndex rowOf(const QString& token) const;
    // The tip of an invoice row's part (Pay, Decline) hovered on the live control or on the drawn
    // row; a failure's account where the part is not cut (or whole) as `cut` says.
    QString hoverPart(const QModelIndex& row, const char* name, bool live, bool cut);

    std::unique_ptr<ServiceDriver> service;
    std::unique_ptr<TxFrame> frame;
};

void TestWalletList::initTestCase()
{
    service = std::make_unique<ServiceDriver>();
    service->setStoredSession(true);
    service->signIn();
    // A sync on a disk a build writes to beside the tests may take many seconds.
    SendLedger::instance()->setRecordBoundForTests(OrvantaTest::waitLimit(SendLedger::RecordBoundMs));
}

void TestWalletList::init()
{
    SendLedger::instance()->clearRunForTests();
    TransactionModel::instance()->clear();
    frame = std::make_unique<TxFrame>();
    frame->resize(837, 505);
    frame->setCurrency("xmr");
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
}

void TestWalletList::cleanup()
{
    frame.reset();
}

void TestWalletList::showList(const QList<QJsonObject>& invoices, const QList<QJsonObject>& transfers,
                              const QList<QJsonObject>& payouts)
{
    for (const QJsonObject& object : payouts)
        service->deliverPayout(object);
    for (const QJsonObject& object : invoices)
        service->deliverInvoice(object);
    for (const QJsonObject& object : transfers)
        service->deliverTransfer(object);
    const int rows = invoices.size() + transfers.size() + payouts.size();
    QTRY_COMPARE_WITH_TIMEOUT(frame->view()->model()->rowCount(), rows, 20000);
    QCoreApplication::processEvents();
}

QModelIndex TestWalletList::rowOf(const QString& token) const
{
    QAbstractItemModel* model = frame->view()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, TransactionModel::AddressColumn);
        if (index.data(TransactionModel::TokenRole).toString() == token)
            return index;
    }
    return QModelIndex();
}

// One row of every kind of look the address cell has, for the eye.
void TestWalletList::rowsLook()
{
    const qint64 t = 1600000000000;
    showList({invoiceJson("xmr", "created", 1, t + 9000), invoiceJson("xmr", "pending", 3, t + 8000),
              invoiceJson("xmr", "failed", 4, t + 7000), invoiceJson("xmr", "rejected", 5, t + 6000),
              invoiceJson("xmr", "completed", 7, t + 5000, t + 5500)},
             {transferJson("xmr", "x1", "failed", "tillbox", "failed_email"), transferJson("xmr", "x2", "finished"),
              transferJson("xmr", "x3", "pending", "transfer")},
             {payoutJson("xmr", "h1", "46PayoutAddress", 1600000010, "finished")});
    QVERIFY(!saveSnapshot(frame.get(), "wallet-rows").isEmpty());
    // The invoice waiting for the user shows its blue Pay button.
    QVERIFY(!inkBox(frame->view(), rowOf("created"), QColor("#4197d1")).isEmpty());
    QVERIFY(inkBox(frame->view(), rowOf("pending"), QColor("#4197d1")).isEmpty());
}

// Thousands of invoices and transfers leave the list's viewport without a widget per row, also
// after scrolling through it.
void TestWalletList::noWidgetPerRow()
{
    QList<QJsonObject> invoices;
    QList<QJsonObject> transfers;
    for (int i = 0; i < 2000; ++i) {
        invoices << invoiceJson("xmr", QString("inv-%1").arg(i), 1 + i % 7, 1600000000000 + i * 1000);
        transfers << transferJson("xmr", QString("tr-%1").arg(i), "pending", i % 2 ? "tillbox" : "transfer");
    }
    showList(invoices, transfers);
    QVERIFY2(viewportWidgets(frame->view()) <= 1, qPrintable(QString::number(viewportWidgets(frame->view()))));
    QScrollBar* bar = frame->view()->verticalScrollBar();
    for (int value : {bar->maximum() / 2, bar->maximum(), 0}) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        QVERIFY(viewportWidgets(frame->view()) <= 1);
    }
}

// A click where the Pay button or the Decline link is drawn, with no widget under it, sends the
// invoice's approval or rejection; the row then waits for the answer with its buttons disabled.
void TestWalletList::paintedButtonsApproveAndDecline()
{
    const qint64 t = 1600000000000;
    showList({invoiceJson("xmr", "pay-me", 1, t + 2000), invoiceJson("xmr", "decline-me", 1, t + 1000)});
    PayoutView* view = frame->view();
    // The requests stay unanswered until the test says they finished.
    FakeRestService::Reply silent;
    silent.neverAnswer = true;
    service->rest().setReply("/api/2.3/invoice/approve", silent);
    service->rest().setReply("/api/2.3/invoice/reject", silent);

    const QRect pay = inkBox(view, rowOf("pay-me"), QColor("#4197d1"));
    QVERIFY(!pay.isEmpty());
    QVERIFY(!view->viewport()->childAt(pay.center()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pay.center());
    QVERIFY(service->waitForRequestsTo("/api/2.3/invoice/approve", 1));
    const auto approvals = service->requestsTo("/api/2.3/invoice/approve");
    QCOMPARE(approvals.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(approvals.first().body).object().value("token").toString(), QString("pay-me"));
    QTRY_VERIFY(inkBox(view, rowOf("pay-me"), QColor("#4197d1")).isEmpty()); // disabled: grey
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pay.center());
    QTest::qWait(100);
    QCOMPARE(service->requestsTo("/api/2.3/invoice/approve").size(), 1);

    const QRect payOther = inkBox(view, rowOf("decline-me"), QColor("#4197d1"));
    const QRect link = inkBox(view, rowOf("decline-me"), QColor("#939598"), payOther.right() + 1);
    QVERIFY(!link.isEmpty());
    QVERIFY(!view->viewport()->childAt(link.center()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link.center());
    QTRY_COMPARE(service->requestsTo("/api/2.3/invoice/reject").size(), 1);
    QCOMPARE(QJsonDocument::fromJson(service->requestsTo("/api/2.3/invoice/reject").first().body)
                 .object()
                 .value("token")
                 .toString(),
             QString("decline-me"));

    // The rejection's answer leaves the payment that is still out locked; its own answer gives
    // the buttons back.
    emit ServerApi::instance()->invoiceOperationFinished();
    QTest::qWait(50);
    QVERIFY(inkBox(view, rowOf("pay-me"), QColor("#4197d1")).isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pay.center());
    QTest::qWait(50);
    QCOMPARE(service->requestsTo("/api/2.3/invoice/approve").size(), 1);
    // As the service's client answers: the record of the payment first, then the controls.
    for (const SendLedger::Record& record : SendLedger::instance()->records()) {
        if (record.to == "pay-me")
            emit ServerApi::instance()->sendAnswered("miner@example.org", record.id, MoneyAnswer::Refused);
    }
    emit ServerApi::instance()->invoicePaymentAnswered("pay-me", false);
    emit ServerApi::instance()->invoiceOperationFinished();
    QTRY_VERIFY(!inkBox(view, rowOf("pay-me"), QColor("#4197d1")).isEmpty());
}

// The service asks for a verification code: that row alone gets a real control to type it in,
// and the code goes with the approval.
void TestWalletList::codeEntryGetsAnEditor()
{
    const qint64 t = 1600000000000;
    showList({invoiceJson("xmr", "with-code", 1, t + 2000), invoiceJson("xmr", "other", 1, t + 1000)});
    PayoutView* view = frame->view();
    emit ServerApi::instance()->invoiceTotpRequired("with-code");
    QTRY_COMPARE(viewportWidgets(view), 1);
    auto* code = view->indexWidget(rowOf("with-code"))->findChild<QLineEdit*>("m_code_edit");
    QVERIFY(code && code->isVisible());
    QVERIFY(!view->indexWidget(rowOf("other")));
    const int before = service->requestsTo("/api/2.3/invoice/approve").size();
    code->setText("123456");
    QTest::keyClick(code, Qt::Key_Return);
    QVERIFY(service->waitForRequestsTo("/api/2.3/invoice/approve", before + 1));
    const auto approvals = service->requestsTo("/api/2.3/invoice/approve");
    QCOMPARE(QJsonDocument::fromJson(approvals.last().body).object().value("totp").toString(), QString("123456"));

    // Another coin shown in between: the row still waits for its code, with a field for it.
    frame->setCurrency("etc");
    QTRY_COMPARE(viewportWidgets(view), 0);
    frame->setCurrency("xmr");
    QTRY_VERIFY(view->indexWidget(rowOf("with-code")));
    QVERIFY(view->indexWidget(rowOf("with-code"))->findChild<QLineEdit*>("m_code_edit")->isVisible());

    // Once the invoice moves on, its row is drawn again like the others.
    emit ServerApi::instance()->invoiceOperationFinished();
    service->deliverInvoice(invoiceJson("xmr", "with-code", 7, t + 2000, t + 3000));
    QTRY_COMPARE(viewportWidgets(view), 0);
}

// The row under the mouse gets a real control (hover, press, text selection), one at a time, and
// it shows what the drawn row showed: an invoice paid from the drawn button stays locked.
void TestWalletList::liveControlFollowsTheMouse()
{
    const qint64 t = 1600000000000;
    showList({invoiceJson("xmr", "first", 1, t + 2000), invoiceJson("xmr", "second", 1, t + 1000)},
             {transferJson("xmr", "x1", "finished")});
    FakeRestService::Reply silent;
    silent.neverAnswer = true;
    service->rest().setReply("/api/2.3/invoice/approve", silent);
    PayoutView* view = frame->view();

    // The live control looks the same as the drawn row it replaces.
    const int last = view->model()->rowCount() - 1;
    for (const QModelIndex& row : {rowOf("second"), view->model()->index(last, TransactionModel::AddressColumn)}) {
        const QRect cell = view->visualRect(row);
        const QImage drawn = view->viewport()->grab(cell).toImage();
        QTest::mouseMove(view->viewport(), cell.center());
        QTRY_VERIFY(view->indexWidget(row));
        QCOMPARE(view->viewport()->grab(cell).toImage(), drawn);
    }
    QEvent gone(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &gone);
    QTRY_COMPARE(viewportWidgets(view), 0);

    const int before = service->requestsTo("/api/2.3/invoice/approve").size();
    const QRect pay = inkBox(view, rowOf("first"), QColor("#4197d1"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pay.center());
    QTRY_COMPARE(service->requestsTo("/api/2.3/invoice/approve").size(), before + 1);

    QTest::mouseMove(view->viewport(), view->visualRect(rowOf("first")).center());
    QTRY_VERIFY(view->indexWidget(rowOf("first")));
    auto* button = view->indexWidget(rowOf("first"))->findChild<QWidget*>("m_pay_btn");
    QVERIFY(button && button->isVisible() && !button->isEnabled());
    QTest::mouseMove(view->viewport(), view->visualRect(rowOf("second")).center());
    QTRY_VERIFY(view->indexWidget(rowOf("second")));
    QVERIFY(!view->indexWidget(rowOf("first")));
    QTRY_COMPARE(viewportWidgets(view), 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);
    QTRY_COMPARE(viewportWidgets(view), 0);
    emit ServerApi::instance()->invoiceOperationFinished();
}

// A payment that got no answer in time may have been made: the row says so, and Pay asks before
// paying again ("Do not pay" on Return and Escape) until the invoice list shows the outcome, also
// after a new sign-in. Decline stays.
void TestWalletList::paymentWithUnknownOutcomeWaitsForTheList()
{
    const qint64 t = 1600000000000;
    const QJsonObject invoice = invoiceJson("xmr", "pay-me", 1, t);
    FakeRestService& rest = service->rest();
    const QString invoices = "/api/2.4/invoices";
    const QString approve = "/api/2.3/invoice/approve";
    rest.setReply(invoices, {200, QJsonDocument(QJsonArray{invoice}).toJson()});
    ServerApi* api = ServerApi::instance();
    QSignalSpy arrived(api, &ServerApi::invoicesArrivedSignal);
    api->startTransactionPolling();
    const auto stop = qScopeGuard([api] { api->pauseTransactionPolling(); });
    QTRY_COMPARE(arrived.count(), 1);
    QTRY_COMPARE(frame->view()->model()->rowCount(), 1);
    QCoreApplication::processEvents();
    PayoutView* view = frame->view();
    FakeRestService::Reply late{200, "{}"};
    late.delayMs = 2000; // past the time-out, shortened below
    rest.setReply(approve, late);
    FakeRestService::Reply silent;
    silent.neverAnswer = true;
    rest.enqueueReply(invoices, silent); // the list asked for at once does not come back; the next does
    rest.clearRequests();

    const QRect pay = inkBox(view, rowOf("pay-me"), QColor("#4197d1"));
    QVERIFY(!pay.isEmpty());
    const QRect cell = view->visualRect(rowOf("pay-me"));
    QTest::mouseMove(view->viewport(), cell.center());
    QTRY_VERIFY(view->indexWidget(rowOf("pay-me")));
    QPointer<QWidget> live = view->indexWidget(rowOf("pay-me"));
    auto* payButton = live->findChild<QPushButton*>("m_pay_btn");
    auto* note = live->findChild<QLabel*>("m_outcome_unknown");
    payButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(approve).size(), 1, OrvantaTest::waitLimit(45000));
    for (DownloadManager* request : api->findChildren<DownloadManager*>())
        request->setTimeout(100);
    QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(invoices).size(), 1, OrvantaTest::waitLimit(45000));
    // The open control says so, in words that fit the row, beside Pay and Decline.
    QTRY_VERIFY(note->isVisible());
    QTRY_VERIFY(payButton->isVisible() && payButton->isEnabled());
    QVERIFY(live->findChild<QLabel*>("m_cancel_lb")->isVisible());
    const QFontMetrics metrics(note->font());
    QVERIFY(metrics.boundingRect(QRect(0, 0, note->width(), 1000), Qt::TextWordWrap, note->text()).height()
            <= note->height());
    QVERIFY(note->wordWrap() || metrics.horizontalAdvance(note->text()) <= note->width());
    // The drawn row is the live control's picture, up to its buttons (which the mouse may light).
    const QRect words(cell.topLeft(),
                      QPoint(note->mapTo(view->viewport(), note->rect().bottomRight()).x(), cell.bottom()));
    const QImage shown = view->viewport()->grab(words).toImage();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);
    QTRY_COMPARE(viewportWidgets(view), 0);
    QCOMPARE(view->viewport()->grab(words).toImage(), shown);
    saveSnapshot(frame.get(), "invoice-outcome-unknown");

    // Pay asks; Return and Escape keep the money.
    const QRect payAgain = inkBox(view, rowOf("pay-me"), QColor("#4197d1"));
    QVERIFY(!payAgain.isEmpty());
    const auto question = [&view] { return view->viewport()->findChild<QMessageBox*>("m_pay_again_box"); };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, payAgain.center());
        QTRY_VERIFY(question() && question()->isVisible());
        QPointer<QMessageBox> box = question();
        QCOMPARE(box->text(),
                 QString("A payment of this invoice has no known outcome yet: the list will show whether "
                         "it was made. Pay again?"));
        if (key == Qt::Key_Return)
            saveSnapshot(box, "invoice-pay-again");
        QTest::keyClick(box, key);
        QTRY_VERIFY(!box);
    }
    QSignalSpy listFailed(api, &ServerApi::errorSignal);
    rest.dropPendingConnections();
    QTRY_COMPARE(listFailed.count(), 1);
    // A list that still shows the invoice unpaid keeps it held: the payment may not be booked yet.
    api->refreshInvoices();
    QTRY_COMPARE(arrived.count(), 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, payAgain.center());
    QTRY_VERIFY(question() && question()->isVisible());
    QTest::mouseClick(child<QPushButton>(question(), "m_do_not_pay_pb"), Qt::LeftButton);
    QTRY_VERIFY(!question());
    QCOMPARE(rest.requestsTo(approve).size(), 1);

    // Held after a new sign-in too, drawn in a new list: the question again, and a confirmed
    // payment goes out once.
    service->signOut();
    service->setStoredSession(true);
    service->signIn();
    frame = std::make_unique<TxFrame>();
    frame->resize(837, 505);
    frame->setCurrency("xmr");
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    TransactionModel::instance()->clear();
    showList({invoice});
    view = frame->view();
    const QRect payAfter = inkBox(view, rowOf("pay-me"), QColor("#4197d1"));
    QVERIFY(!payAfter.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, payAfter.center());
    QTRY_VERIFY(question() && question()->isVisible());
    // The repeat is answered late: Pay meanwhile sends nothing and asks nothing, even to a user
    // who would confirm.
    FakeRestService::Reply slowlyPaid{200, "{}"};
    slowlyPaid.delayMs = 1000;
    rest.setReply(approve, slowlyPaid);
    QTest::mouseClick(child<QPushButton>(question(), "m_pay_again_pb"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rest.requestsTo(approve).size(), 2, OrvantaTest::waitLimit(45000));
    QTRY_VERIFY(!question());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, payAfter.center());
    QTest::qWait(50);
    if (question())
        QTest::mouseClick(child<QPushButton>(question(), "m_pay_again_pb"), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(rest.requestsTo(approve).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!SendLedger::instance()->invoiceOut("pay-me"), 10000);

    // The list shows the payment: the row says what the list says, and Pay is never offered again.
    QJsonObject paid = invoice;
    paid.insert("status", 2);
    FakeRestService::Reply paidList;
    paidList.body = QJsonDocument(QJsonArray{paid}).toJson();
    rest.setReply(invoices, paidList);
    api->startTransactionPolling();
    QTRY_VERIFY(arrived.count() >= 3);
    QTRY_COMPARE(TransactionModel::invoiceStatusOf(rowOf("pay-me")),
                 std::optional<InvoiceStatus>(InvoiceStatus::Pending));
    QTRY_VERIFY(!SendLedger::instance()->invoiceOut("pay-me"));
    QVERIFY(!SendLedger::instance()->invoiceUnknown("pay-me", 1));
    const QRect row = view->visualRect(rowOf("pay-me"));
    QTest::mouseMove(view->viewport(), row.center() + QPoint(0, 3 * row.height()));
    QTest::mouseMove(view->viewport(), row.center());
    QTRY_VERIFY(view->indexWidget(rowOf("pay-me")));
    live = view->indexWidget(rowOf("pay-me"));
    QCOMPARE(qobject_cast<InvoiceCtl*>(live)->state(), int(InvoiceCtl::Pending));
    QVERIFY(!live->findChild<QLabel*>("m_outcome_unknown")->isVisible());
    QVERIFY(!live->findChild<QPushButton*>("m_pay_btn")->isVisible());
    saveSnapshot(frame.get(), "invoice-outcome-shown");
    QCOMPARE(rest.requestsTo(approve).size(), 2);
}

void TestWalletList::paymentWaitsForItsRecord_data()
{
    QTest::addColumn<QString>("disk"); // how the record's write ends
    QTest::addColumn<int>("approvals");
    QTest::newRow("written") << "written" << 1;
    QTest::newRow("failed write") << "failed" << 0;
    QTest::newRow("past the bound") << "bound" << 0;
}

void TestWalletList::paymentWaitsForItsRecord()
{
    // Pay hands the payment's record to the writer and returns: the row is out at once and takes
    // no second press; the approval leaves when the record is on disk, or never, and then Pay is
    // offered again.
    QFETCH(QString, disk);
    QFETCH(int, approvals);
    // Requests of earlier tests may still come in: this test's carry their own token.
    const auto approved = [this] {
        int n = 0;
        for (const FakeRestService::Request& request : service->requestsTo("/api/2.3/invoice/approve"))
            n += request.body.contains("pay-held") ? 1 : 0;
        return n;
    };
    const qint64 t = 1600000000000;
    showList({invoiceJson("xmr", "pay-held", 1, t + 2000)});
    PayoutView* view = frame->view();
    FakeRestService::Reply silent;
    silent.neverAnswer = true;
    service->rest().setReply("/api/2.3/invoice/approve", silent);
    service->rest().clearRequests();
    const QString folder = QFileInfo(SendLedger::filePath("miner@example.org")).absolutePath();
    SendLedger::waitForWrites();
    if (disk == "failed") {
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    if (disk == "bound")
        SendLedger::instance()->setRecordBoundForTests(50);
    const auto restore = qScopeGuard([&] {
        SendLedger::instance()->setRecordBoundForTests(OrvantaTest::waitLimit(SendLedger::RecordBoundMs));
        if (disk == "failed")
            QFile::remove(folder);
    });
    HeldDisk heldDisk; // put back before the restore above runs
    QSignalSpy recorded(SendLedger::instance(), &SendLedger::recordedSignal);
    const QRect pay = inkBox(view, rowOf("pay-held"), QColor("#4197d1"));
    QVERIFY(!pay.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pay.center());
    QVERIFY(SendLedger::instance()->invoiceOut("pay-held"));
    QTRY_VERIFY(inkBox(view, rowOf("pay-held"), QColor("#4197d1")).isEmpty()); // out: grey
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pay.center());
    QCOMPARE(approved(), 0);
    if (disk == "bound")
        QVERIFY(recorded.wait(waitLimit(5000)));
    heldDisk.release();
    SendLedger::waitForWrites();
    QCoreApplication::sendPostedEvents();
    QTRY_COMPARE(recorded.count(), 1);
    if (approvals > 0) {
        QTRY_COMPARE(approved(), approvals);
        QCOMPARE(SendLedger::instance()->records().size(), 1);
        emit ServerApi::instance()->invoiceOperationFinished();
        return;
    }
    // Nothing went: Pay is offered again, and no later completion sends it.
    QTRY_VERIFY(!inkBox(view, rowOf("pay-held"), QColor("#4197d1")).isEmpty());
    QVERIFY(SendLedger::instance()->records().isEmpty());
    QCOMPARE(approved(), 0);
}

// On a narrow panel the texts the list cuts end in an ellipsis inside their column and show whole
// on hover: a partner's long name, an invoice's long comment, a payout's address.
void TestWalletList::longTextsAreCut()
{
    const QString partner = QStringLiteral("partner-") + QString(62, QLatin1Char('p'));
    const QString comment = QStringLiteral("Order 7: ") + QString(110, QLatin1Char('c'));
    const QString address = QStringLiteral("46Long") + QString(60, QLatin1Char('a'));
    QJsonObject transfer = transferJson("xmr", "x-long", "finished", "transfer");
    transfer.insert("toUserId", partner);
    QJsonObject invoice = invoiceJson("xmr", "long-comment", 1);
    invoice.insert("comment", comment);
    frame->resize(520, 505);
    QJsonObject large = payoutJson("xmr", "h-large", "46Short", 1600000020, "finished");
    large.insert("amount", "123456789.123456789012");
    // Longer than the list shows an address: shortened in its middle.
    const QString shortened = QStringLiteral("47Whole") + QString(88, QLatin1Char('b'));
    showList({invoice}, {transfer},
             {payoutJson("xmr", "h-long", address, 1600000010, "finished"), large,
              payoutJson("xmr", "h-shortened", shortened, 1600000030, "finished")});
    PayoutView* view = frame->view();
    QAbstractItemModel* model = view->model();
    QVERIFY(!saveSnapshot(frame.get(), "wallet-long-texts").isEmpty());

    // The drawn rows: the address column's texts end where the amount column starts.
    const int amountLeft = view->header()->sectionViewportPosition(TransactionModel::AmountColumn);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, TransactionModel::AddressColumn);
        const QRect ink = inkBox(view, cell, QColor(3, 3, 3)) | inkBox(view, cell, QColor(0, 0, 0));
        QVERIFY2(ink.isEmpty() || ink.right() < amountLeft, qPrintable(QString::number(row)));
    }

    // The live control of each cut text: inside its cell, an ellipsis, the whole text on hover.
    const struct
    {
        QModelIndex row;
        const char* label;
        QString whole;
    } cut[] = {{rowOf("long-comment"), "m_text", comment},
               {model->index(0, TransactionModel::AddressColumn), "text", QString()}};
    for (const auto& c : cut) {
        QModelIndex row = c.row;
        QString whole = c.whole;
        if (whole.isEmpty()) {
            for (int r = 0; r < model->rowCount(); ++r) {
                const QModelIndex at = model->index(r, TransactionModel::AddressColumn);
                if (TransactionModel::kindOf(at) == TransactionType::InternalTransfer)
                    row = at;
            }
            whole = partner;
        }
        QVERIFY(row.isValid());
        const QRect cell = view->visualRect(row);
        QMouseEvent move(QEvent::MouseMove, QPoint(cell.left() + 20, cell.center().y()), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        QTRY_VERIFY(view->indexWidget(row));
        auto* label = view->indexWidget(row)->findChild<ElidedLabel*>(QLatin1String(c.label));
        if (!label)
            label = qobject_cast<ElidedLabel*>(view->indexWidget(row));
        QVERIFY(label);
        QVERIFY(label->isCut());
        QVERIFY(label->shownText().endsWith(QChar(0x2026)));
        QVERIFY(whole.endsWith(label->plainText().right(20)));
        const QRect at(label->mapTo(view->viewport(), QPoint(0, 0)), label->size());
        QVERIFY(cell.contains(at));
        QHelpEvent hover(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
        QCoreApplication::sendEvent(label, &hover);
        QTRY_COMPARE(QToolTip::text(), label->plainText());
        QToolTip::hideText();
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);

    // A drawn amount its column cuts: whole, with its fee, in a tool tip.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex cell = model->index(r, TransactionModel::AmountColumn);
        if (!cell.data(TransactionModel::AmountRole).toString().startsWith("123456789"))
            continue;
        const QPoint at = view->visualRect(cell).center();
        QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &hover);
        QTRY_VERIFY(QToolTip::text().startsWith("123456789.123456789012"));
        QVERIFY(QToolTip::text().contains("+fee 0.01"));
        QToolTip::hideText();
    }

    // A drawn cell: the payout's address whole in a tool tip; a text that fits has none.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex cell = model->index(r, TransactionModel::AddressColumn);
        if (cell.data().toString() != address)
            continue;
        QHelpEvent hover(QEvent::ToolTip, view->visualRect(cell).center(),
                         view->viewport()->mapToGlobal(view->visualRect(cell).center()));
        QCoreApplication::sendEvent(view->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), address);
        // Moved on to a text that fits: the tip goes.
        const QModelIndex status = model->index(r, TransactionModel::StatusColumn);
        QHelpEvent fits(QEvent::ToolTip, view->visualRect(status).center(),
                        view->viewport()->mapToGlobal(view->visualRect(status).center()));
        QCoreApplication::sendEvent(view->viewport(), &fits);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // An address the list shortens, in a column wide enough for the shortened text: the whole
    // address on hover all the same.
    frame->resize(1400, 505);
    QCoreApplication::processEvents();
    QModelIndex cell;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, TransactionModel::AddressColumn).data(Qt::EditRole).toString() == shortened)
            cell = model->index(r, TransactionModel::AddressColumn);
    }
    QCOMPARE(cell.data().toString(), TransactionModel::shortenedAddress(shortened));
    QVERIFY(cell.data().toString() != shortened);
    const QFontMetrics metrics(cell.data(Qt::FontRole).value<QFont>());
    QVERIFY2(metrics.horizontalAdvance(cell.data().toString()) < view->visualRect(cell).width() - 8,
             "the shortened address does not fit its column");
    QHelpEvent hover(QEvent::ToolTip, view->visualRect(cell).center(),
                     view->viewport()->mapToGlobal(view->visualRect(cell).center()));
    QCoreApplication::sendEvent(view->viewport(), &hover);
    QTRY_COMPARE(QToolTip::text(), shortened);
    QToolTip::hideText();
}

// Under a desktop font wider than the application's own (DejaVu Sans, as qt5ct hands it on), the
// times of the rows that arrive are whole.
void TestWalletList::timesWholeInTheDesktopsFont()
{
    const QFont before = QGuiApplication::font();
    const auto restore = qScopeGuard([before] { QGuiApplication::setFont(before); });
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    showList({}, {}, {payoutJson("xmr", "h-time", "46TimeAddress", 1600000010, "finished")});
    PayoutView* view = frame->view();
    const QModelIndex time = view->model()->index(0, TransactionModel::TimeColumn);
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const int need = QFontMetrics(time.data(Qt::FontRole).value<QFont>()).horizontalAdvance(time.data().toString());
    QVERIFY2(need + margins <= view->header()->sectionSize(TransactionModel::TimeColumn),
             qPrintable(QStringLiteral("%1 px of time in a %2-px column")
                            .arg(need + margins)
                            .arg(view->header()->sectionSize(TransactionModel::TimeColumn))));
}

// In a window 400 px wide (800 px at 200 %) the list cuts a column title and an invoice's comment,
// Pay and Decline at their column's edge: each reads whole in a tool tip, hovered on the drawn
// row or on its live control, and a title that fits has none.
void TestWalletList::everyCutTextReadsWhole()
{
    const auto restore = qScopeGuard([] { QToolTip::hideText(); });
    const QString comment = QStringLiteral("Invoice 2026-114 for the hosting of the rigs in hall B");
    QJsonObject invoice = invoiceJson("xmr", "narrow-pay", 1);
    invoice.insert("comment", comment);
    // The list's width on the wallet page of a window 400 px wide, less the page's margins.
    frame->resize(350, 505);
    showList({invoice});
    PayoutView* view = frame->view();
    QVERIFY(!saveSnapshot(frame.get(), "wallet-cut-texts").isEmpty());

    QHeaderView* titles = view->header();
    for (const int column : {TransactionModel::AddressColumn, TransactionModel::TimeColumn}) {
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                        titles->height() / 2);
        QHelpEvent hover(QEvent::ToolTip, at, titles->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(titles->viewport(), &hover);
        if (column == TransactionModel::TimeColumn)
            QVERIFY(!QToolTip::isVisible());
        else
            QCOMPARE(QToolTip::text(), QStringLiteral("ADDRESS"));
    }

    const QModelIndex row = rowOf("narrow-pay");
    for (const bool live : {false, true}) {
        for (const char* name : {"m_pay_btn", "m_cancel_lb"}) {
            const QString expected =
                (QByteArray(name) == "m_pay_btn" ? QStringLiteral("Pay") : QStringLiteral("Decline")) + "\n" + comment;
            const QString tip = hoverPart(row, name, live, true);
            QVERIFY2(tip == expected, qPrintable(QStringLiteral("%1 %2: \"%3\"").arg(name).arg(live).arg(tip)));
        }
    }
}

// Pay and Decline shown whole get no tip of their own.
void TestWalletList::wholePartsGetNoTip()
{
    const auto restore = qScopeGuard([] { QToolTip::hideText(); });
    QJsonObject invoice = invoiceJson("xmr", "wide-pay", 1);
    invoice.insert("comment", QStringLiteral("Rigs"));
    showList({invoice});
    const QModelIndex row = rowOf("wide-pay");
    for (const bool live : {false, true}) {
        for (const char* name : {"m_pay_btn", "m_cancel_lb"}) {
            const QString tip = hoverPart(row, name, live, false);
            QVERIFY2(tip.isEmpty(), qPrintable(QStringLiteral("%1 %2: \"%3\"").arg(name).arg(live).arg(tip)));
        }
    }
}

QString TestWalletList::hoverPart(const QModelIndex& row, const char* name, bool live, bool cut)
{
    PayoutView* view = frame->view();
    const QRect cell = view->visualRect(row);
    // The part's place as the live control lays it out, the drawn row alike.
    QMouseEvent move(QEvent::MouseMove, cell.center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    if (!QTest::qWaitFor([&] { return view->indexWidget(row); }))
        return QStringLiteral("no live control");
    auto* part = view->indexWidget(row)->findChild<QWidget*>(QLatin1String(name));
    if (!part)
        return QStringLiteral("no part");
    const QRect place(part->mapTo(view->viewport(), QPoint()), part->size());
    // Cut at the column's edge or squeezed by it; or whole.
    const bool isCut = place.right() > cell.right() || place.width() < part->sizeHint().width();
    if (isCut != cut)
        return QStringLiteral("%1 px of %2, cut %3").arg(place.width()).arg(part->sizeHint().width()).arg(isCut);
    const QRect seen = place & cell;
    if (seen.isEmpty())
        return QStringLiteral("out of sight");
    if (!live) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view->viewport(), &leave);
        if (!QTest::qWaitFor([&] { return !view->indexWidget(row); }))
            return QStringLiteral("live control kept");
    }
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("an earlier tip kept");
    QWidget* under = live ? part : view->viewport();
    const QPoint at = under->mapFrom(view->viewport(), seen.center());
    QHelpEvent hover(QEvent::ToolTip, at, under->mapToGlobal(at));
    QCoreApplication::sendEvent(under, &hover);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

ORVANTA_GUI_TEST_MAIN(TestWalletList)
// Words cut before the label that follows them keep the space between the two: "on… Swapmoor",
// not "on…Swapmoor"; within its width, and whole where there is room.
void TestWalletList::cutTextKeepsItsSpace()
{
    ElidedLabel label;
    label.setText(QStringLiteral("Learn how much you've made in Bitcoins on "));
    label.resize(label.sizeHint());
    QCOMPARE(label.shownText(), label.text());
    label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
    QVERIFY(label.isCut());
    const QString shown = label.shownText();
    QVERIFY2(shown.endsWith(QString(QChar(0x2026)) + QLatin1Char(' ')), qPrintable(shown));
    QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= label.contentsRect().width());
    label.setText(QStringLiteral("the best cryptocurrency exchange."));
    label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
    QVERIFY(label.shownText().endsWith(QChar(0x2026)));
}

void TestWalletList::cutTextReadsAsShown_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");
    // A comment of the service's is text, signs and spaces as they came.
    QTest::newRow("plain text with markup signs") << int(Qt::PlainText) << "Tom &amp; <b>Jerry</b>  paid"
                                                  << "Tom &amp; <b>Jerry</b>  paid";
    QTest::newRow("plain by its look") << int(Qt::AutoText) << "a  b & c"
                                       << "a  b & c";
    QTest::newRow("marked up") << int(Qt::AutoText) << "<b>Pay</b> &amp; go"
                               << "Pay & go";
    QTest::newRow("rich text") << int(Qt::RichText) << "x &lt; y"
                               << "x < y";
}

// The tip of a cut text reads what the label shows, not its markup nor markup made of its signs.
void TestWalletList::cutTextReadsAsShown()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(QString, read);
    ElidedLabel label;
    label.setTextFormat(Qt::TextFormat(format));
    label.setText(text);
    QCOMPARE(label.plainText(), read);
}

#include "TestWalletList.moc"
