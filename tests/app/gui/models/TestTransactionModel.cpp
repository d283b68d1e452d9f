// The wallet's transaction model fed by the service client's signals.

#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "TransactionFixtures.h"

#include "api/ServiceLimits.h"
#include "gui/models/TransactionJson.h"
#include "gui/models/TransactionModel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QHeaderView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeView>
#include <ctime>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

// The cells a dataChanged spy saw, as "row,column" texts.
QStringList changedCells(const QSignalSpy& spy)
{
    QStringList cells;
    for (const auto& args : spy) {
        const auto from = args.at(0).value<QModelIndex>();
        const auto to = args.at(1).value<QModelIndex>();
        cells << QStringLiteral("%1,%2-%3,%4").arg(from.row()).arg(from.column()).arg(to.row()).arg(to.column());
    }
    return cells;
}

enum class Ink { None, Black, Grey, Green, Amber, Red, Other };

// Colour class of the strongest ink in a cell: the pixel furthest from the cell's ground.
Ink inkIn(const QImage& image, const QRect& cell)
{
    const QColor ground = image.pixelColor(cell.topLeft() + QPoint(1, 1));
    QColor strongest;
    int distance = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d =
                qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) + qAbs(c.blue() - ground.blue());
            if (d > distance) {
                distance = d;
                strongest = c;
            }
        }
    }
    if (distance < 60)
        return Ink::None;
    const int hue = strongest.hsvHue();
    if (strongest.hsvSaturation() < 40)
        return strongest.value() < 90 ? Ink::Black : Ink::Grey;
    if (hue >= 70 && hue <= 160)
        return Ink::Green;
    if (hue >= 25 && hue < 60)
        return Ink::Amber;
    if (hue < 15 || hue > 345)
        return Ink::Red;
    return Ink::Other;
}

} // namespace

class TestTransactionModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void repeatedListAddsNothing();
    void statusChangeTouchesChangedCells_data();
    void statusChangeTouchesChangedCells();
    void newInvoiceCount();
    void newInvoiceSignalFollowsInsertion();
    void cells_data();
    void cells();
    void header();
    void signOutEmptiesTheModel();
    void listSnapshot();
    void longListArrivesInBatches();
    void resentListIsQueuedOnce();
    void pendingWithdrawalsKeepTheirRows();
    void oneWithdrawalWrittenTwoWaysIsOneRow_data();
    void oneWithdrawalWrittenTwoWaysIsOneRow();
    void amountsCompareByValue_data();
    void amountsCompareByValue();

private:
    void deliver(const QList<QJsonObject>& payouts, const QList<QJsonObject>& invoices = {},
                 const QList<QJsonObject>& transfers = {});
    // A payout, invoice or transfer, told apart by its key.
    void deliverOne(const QJsonObject& object);

    TransactionModel* model = nullptr;
    ServiceDriver* service = nullptr;
};

void TestTransactionModel::initTestCase()
{
    // The run under an Arabic locale means something only when Qt takes its digits from it.
    if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("ar_")))
        QVERIFY(QLocale::system().zeroDigit() != QLatin1Char('0'));
    model = TransactionModel::instance();
    service = new ServiceDriver;
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, this);
}

void TestTransactionModel::init()
{
    model->clear();
}

void TestTransactionModel::deliver(const QList<QJsonObject>& payouts, const QList<QJsonObject>& invoices,
                                   const QList<QJsonObject>& transfers)
{
    for (const QJsonObject& object : payouts)
        service->deliverPayout(object);
    for (const QJsonObject& object : invoices)
        service->deliverInvoice(object);
    for (const QJsonObject& object : transfers)
        service->deliverTransfer(object);
    // The model receives them queued.
    QCoreApplication::processEvents();
}

void TestTransactionModel::deliverOne(const QJsonObject& object)
{
    if (object.contains("transactionIdHash"))
        deliver({object});
    else if (object.contains("token"))
        deliver({}, {object});
    else
        deliver({}, {}, {object});
}

void TestTransactionModel::repeatedListAddsNothing()
{
    const QList<QJsonObject> payouts = {
        payoutJson("xmr", "h1", "addr1", 1500000000), payoutJson("xmr", "h2", "addr2", 1500000100, "finished"),
        payoutJson("xmr", "", "addr3", 1500000200), payoutJson("", "bad", "addr5", 1500000400)};
    const QList<QJsonObject> invoices = {invoiceJson("xmr", "t1", 1), invoiceJson("etc", "t2", 9)};
    const QList<QJsonObject> transfers = {transferJson("xmr", "x1", "pending"),
                                          transferJson("xmr", "x2", "finished", "other")};
    deliver(payouts, invoices, transfers);
    // Rejected: the payout without a coin, the invoice with status 9, the transfer of another type.
    QCOMPARE(model->rowCount(), 5);

    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy count(model, &TransactionModel::newInvoiceCountChanged);
    deliver(payouts, invoices, transfers);
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(count.count(), 0);
}

void TestTransactionModel::pendingWithdrawalsKeepTheirRows()
{
    // Withdrawals not yet on the chain have no hash: each is a row of its own, of whatever coin,
    // and keeps that row when its hash comes.
    const QJsonObject first = payoutJson("xmr", "", "addr-first", 1500000000);
    const QJsonObject second = payoutJson("etc", "", "addr-second", 1500000300);
    const QJsonObject third = payoutJson("xmr", "", "addr-first", 1500000600);
    deliver({first, second, third});
    QCOMPARE(model->rowCount(), 3);

    QJsonObject hashed = third;
    hashed.insert("transactionIdHash", "hash-third");
    hashed.insert("transactionHash", "chain-third");
    hashed.insert("status", "finished");
    deliver({first, second, hashed});
    QCOMPARE(model->rowCount(), 3);
    const QModelIndex row = model->index(2, 0);
    QCOMPARE(row.data(TransactionModel::AddressRole).toString(), QString("addr-first"));
    QCOMPARE(row.data(TransactionModel::CreatedRole).toDateTime().toSecsSinceEpoch(), 1500000600);
    QCOMPARE(row.data(TransactionModel::TransactionHashRole).toString(), QString("chain-third"));
    QCOMPARE(model->index(2, TransactionModel::StatusColumn).data().toString(), QString("completed"));
    QVERIFY(model->index(0, 0).data(TransactionModel::TransactionHashRole).toString() != "chain-third");
    // Listed again with its hash, and later with the others' hashes: still three rows.
    QJsonObject firstHashed = first;
    firstHashed.insert("transactionIdHash", "hash-first");
    deliver({firstHashed, second, hashed});
    deliver({firstHashed, second, hashed});
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 0).data(TransactionModel::AddressRole).toString(), QString("addr-first"));
    QCOMPARE(model->index(1, 0).data(TransactionModel::CcRole).toString(), QString("etc"));
}

void TestTransactionModel::oneWithdrawalWrittenTwoWaysIsOneRow_data()
{
    // The withdrawal's reply writes its row one way, the list another; the same values are one row.
    QTest::addColumn<QJsonValue>("listed");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("same");
    const QString address = "0xAbCdEf0123";
    QTest::newRow("trailing zeros") << QJsonValue(1500000600.0) << "1.250000000000"
                                    << "0.0100" << address << true;
    QTest::newRow("milliseconds") << QJsonValue(1500000600000.0) << "1.25"
                                  << "0.01" << address << true;
    QTest::newRow("ISO 8601") << QJsonValue("2017-07-14T02:50:00Z") << "1.25"
                              << "0.01" << address << true;
    QTest::newRow("ISO 8601 without a zone") << QJsonValue("2017-07-14T02:50:00") << "1.25"
                                             << "0.01" << address << true;
    QTest::newRow("ISO 8601 with an offset") << QJsonValue("2017-07-14T11:50:00+09:00") << "1.25"
                                             << "0.01" << address << true;
    QTest::newRow("seconds as text") << QJsonValue("1500000600") << "1.25"
                                     << "0.01" << address << true;
    QTest::newRow("address case") << QJsonValue(1500000600.0) << "1.25"
                                  << "0.01"
                                  << "0xabcdef0123" << true;
    QTest::newRow("another amount") << QJsonValue(1500000600.0) << "1.250000000001"
                                    << "0.01" << address << false;
    QTest::newRow("negative amount") << QJsonValue(1500000600.0) << "-1.25"
                                     << "0.01" << address << false;
    QTest::newRow("a second later") << QJsonValue(1500000601.0) << "1.25"
                                    << "0.01" << address << false;
    QTest::newRow("another fee") << QJsonValue(1500000600.0) << "1.25"
                                 << "0.02" << address << false;
    QTest::newRow("another address") << QJsonValue(1500000600.0) << "1.25"
                                     << "0.01"
                                     << "0xabcdef0124" << false;
}

void TestTransactionModel::oneWithdrawalWrittenTwoWaysIsOneRow()
{
    QFETCH(QJsonValue, listed);
    QFETCH(QString, amount);
    QFETCH(QString, fee);
    QFETCH(QString, address);
    QFETCH(bool, same);
    // The service writes its times in UTC; away from UTC a time without a zone read as local shows.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "JST-9");
    tzset();
    const auto restoreZone = qScopeGuard([&zone] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    QJsonObject reply = payoutJson("etc", "", "0xAbCdEf0123", 1500000600);
    deliver({reply});
    QJsonObject row = payoutJson("etc", "hash-listed", address, 0, "finished");
    row.insert("created", listed);
    row.insert("amount", amount);
    row.insert("fee", fee);
    deliver({row});
    QCOMPARE(model->rowCount(), same ? 1 : 2);
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    QCOMPARE(last.data(TransactionModel::TransactionHashRole).toString(), QString("hash-listed-tx"));
    // Its time read as an instant, whatever its writing.
    QCOMPARE(last.data(TransactionModel::CreatedRole).toDateTime().toSecsSinceEpoch(),
             TransactionJson::instantOf(listed));
    QVERIFY(TransactionJson::instantOf(listed) >= 1500000600);
}

void TestTransactionModel::amountsCompareByValue_data()
{
    // A send's amount as recorded against the amount of a listed row.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("trailing zeros") << "1.25"
                                    << "1.250000" << true;
    QTest::newRow("leading zeros") << "0001.25"
                                   << "1.25" << true;
    QTest::newRow("one more digit") << "1.25"
                                    << "1.251" << false;
    QTest::newRow("exponents, one value") << "1e-3"
                                          << "0.1e-2" << true;
    QTest::newRow("exponents, two values") << "1e-3"
                                           << "2e-3" << false;
    QTest::newRow("not numbers") << "abc"
                                 << "abc" << false;
    QTest::newRow("both empty") << ""
                                << "" << false;
}

void TestTransactionModel::amountsCompareByValue()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(TransactionJson::sameAmount(a, b), same);
    QCOMPARE(TransactionJson::sameAmount(b, a), same);
}

void TestTransactionModel::statusChangeTouchesChangedCells_data()
{
    QTest::addColumn<QJsonObject>("first");
    QTest::addColumn<QJsonObject>("second");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<int>("countSignals");
    QTest::addColumn<QString>("statusText");

    QTest::newRow("payout pending to completed")
        << payoutJson("xmr", "h", "addr", 100) << payoutJson("xmr", "h", "other", 999, "finished")
        << QStringList{"0,4-0,4"} << 0 << "completed";
    QTest::newRow("pending payout gets its hash")
        << payoutJson("xmr", "", "addr", 100) << payoutJson("xmr", "h", "addr", 100, "finished")
        << QStringList{"0,0-0,4"} << 0 << "completed";
    QTest::newRow("payout without hash changes status")
        << payoutJson("xmr", "", "addr", 100) << payoutJson("xmr", "", "addr", 100, "failed") << QStringList{"0,4-0,4"}
        << 0 << "failed";
    QTest::newRow("payout same status") << payoutJson("xmr", "h", "addr", 100) << payoutJson("xmr", "h", "addr", 100)
                                        << QStringList() << 0 << "pending";
    QTest::newRow("invoice created to completed")
        << invoiceJson("xmr", "t", 1) << invoiceJson("xmr", "t", 7, 0, 1700000000000)
        << QStringList{"0,4-0,4", "0,2-0,2", "0,0-0,0"} << 1 << "completed";
    // The mark of an invoice waiting for the user goes with its wait: column 0 is redrawn.
    QTest::newRow("invoice created to rejected") << invoiceJson("xmr", "t", 1) << invoiceJson("xmr", "t", 5)
                                                 << QStringList{"0,4-0,4", "0,2-0,2", "0,0-0,0"} << 1 << "rejected";
    QTest::newRow("invoice created to expired") << invoiceJson("xmr", "t", 1) << invoiceJson("xmr", "t", 6)
                                                << QStringList{"0,4-0,4", "0,2-0,2", "0,0-0,0"} << 1 << "expired";
    QTest::newRow("invoice paying to completed") << invoiceJson("xmr", "t", 3) << invoiceJson("xmr", "t", 7)
                                                 << QStringList{"0,4-0,4", "0,2-0,2"} << 0 << "completed";
    QTest::newRow("transfer pending to finished")
        << transferJson("xmr", "x", "pending") << transferJson("xmr", "x", "finished") << QStringList{"0,4-0,4"} << 0
        << "finished";
    QTest::newRow("transfer pending to failed email")
        << transferJson("xmr", "x", "pending") << transferJson("xmr", "x", "failed", "tillbox", "failed_email")
        << QStringList{"0,4-0,4", "0,2-0,2"} << 0 << "failed email";
}

void TestTransactionModel::statusChangeTouchesChangedCells()
{
    QFETCH(QJsonObject, first);
    QFETCH(QJsonObject, second);
    QFETCH(QStringList, cells);
    QFETCH(int, countSignals);
    QFETCH(QString, statusText);

    deliverOne(first);
    const QModelIndex row = model->index(0, 0);
    const QVariantList before = {row.data(TransactionModel::AddressRole), row.data(TransactionModel::AmountRole),
                                 row.data(TransactionModel::CreatedRole)};

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy count(model, &TransactionModel::newInvoiceCountChanged);
    deliverOne(second);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(changedCells(changed), cells);
    for (const auto& args : changed)
        QVERIFY(args.at(2).value<QVector<int>>().isEmpty());
    QCOMPARE(count.count(), countSignals);
    QCOMPARE(model->index(0, 4).data().toString(), statusText);
    // Only the status (and an invoice's finish time) is refreshed.
    const QVariantList after = {row.data(TransactionModel::AddressRole), row.data(TransactionModel::AmountRole),
                                row.data(TransactionModel::CreatedRole)};
    QCOMPARE(after, before);
    if (second.contains("finished"))
        QCOMPARE(row.data(TransactionModel::PaidAtRole).toString(),
                 "Payed at " + QDateTime::fromMSecsSinceEpoch(1700000000000).toString("dd.MM.yyyy hh:mm"));
}

void TestTransactionModel::newInvoiceCount()
{
    deliver({},
            {invoiceJson("xmr", "a", 1), invoiceJson("xmr", "b", 2), invoiceJson("XMR", "c", 1),
             invoiceJson("etc", "d", 1), invoiceJson("etc", "e", 7)});
    const QList<QPair<QString, int>> table = {{"", 3}, {"xmr", 1}, {"XMR", 1}, {"etc", 1}, {"zec", 0}};
    for (const auto& row : table)
        QVERIFY2(model->newInvoiceCount(row.first) == row.second, qPrintable(row.first));

    deliver({}, {invoiceJson("etc", "d", 4)});
    QCOMPARE(model->newInvoiceCount(), 2);
}

void TestTransactionModel::newInvoiceSignalFollowsInsertion()
{
    int rowsAtSignal = -1;
    connect(model, &TransactionModel::newInvoiceCountChanged, this, [&] { rowsAtSignal = model->rowCount(); });
    QSignalSpy count(model, &TransactionModel::newInvoiceCountChanged);
    deliver({}, {invoiceJson("xmr", "pending", 2)});
    QCOMPARE(count.count(), 0);
    deliver({}, {invoiceJson("xmr", "new", 1)});
    QCOMPARE(count.count(), 1);
    QCOMPARE(rowsAtSignal, 2);
    disconnect(model, &TransactionModel::newInvoiceCountChanged, this, nullptr);
}

void TestTransactionModel::cells_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const QString a72 = QString(36, 'a') + QString(36, 'b');
    const QString a73 = QString(36, 'a') + "X" + QString(36, 'b');
    const QJsonObject payout = payoutJson("xmr", "h", a72, 1500000000, "failed", "pid");
    const QJsonObject invoice = invoiceJson("xmr", "t", 1);
    const QJsonObject transfer = transferJson("xmr", "x", "pending", "transfer");

    QTest::newRow("72-character address whole") << payout << 2 << int(Qt::DisplayRole) << QVariant(a72);
    QTest::newRow("73-character address shortened") << payoutJson("xmr", "h", a73, 0) << 2 << int(Qt::DisplayRole)
                                                    << QVariant(QString(33, 'a') + "......" + QString(33, 'b'));
    QTest::newRow("invoice address not displayed") << invoice << 2 << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("invoice address to edit") << invoice << 2 << int(Qt::EditRole) << QVariant("shop");
    QTest::newRow("transfer address to edit") << transfer << 2 << int(Qt::EditRole) << QVariant("user7");
    QTest::newRow("no edit value elsewhere") << payout << 3 << int(Qt::EditRole) << QVariant();
    // Western digits, date before time, whatever the system's locale (TestTransactionModelArabic).
    QTest::newRow("time") << payout << 1 << int(Qt::DisplayRole)
                          << QVariant(QLocale::c().toString(QDateTime::fromSecsSinceEpoch(1500000000),
                                                            QStringLiteral("dd.MM.yyyy hh:mm")));
    QTest::newRow("amount not displayed") << payout << 3 << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("payout status colour") << payout << 4 << int(Qt::ForegroundRole) << QVariant(QColor("#de5758"));
    QTest::newRow("invoice created colour") << invoice << 4 << int(Qt::ForegroundRole) << QVariant(QColor("#000000"));
    QTest::newRow("transfer status") << transfer << 4 << int(Qt::DisplayRole) << QVariant("pending");
    QTest::newRow("address colour") << invoice << 2 << int(Qt::ForegroundRole) << QVariant(QColor("#969696"));
    QTest::newRow("no colour in column 0") << payout << 0 << int(Qt::ForegroundRole) << QVariant();
    QTest::newRow("row height") << transfer << 0 << int(Qt::SizeHintRole) << QVariant(QSize(0, 45));
    QTest::newRow("payout has no token") << payout << 1 << int(TransactionModel::TokenRole) << QVariant();
    QTest::newRow("invoice has no payment id") << invoice << 1 << int(TransactionModel::PaymentIdRole) << QVariant();
    QTest::newRow("payment id in any column") << payout << 4 << int(TransactionModel::PaymentIdRole) << QVariant("pid");
    QTest::newRow("transfer id") << transfer << 0 << int(TransactionModel::TransferIdRole) << QVariant("x");
    QTest::newRow("unfinished invoice paid at")
        << invoice << 0 << int(TransactionModel::PaidAtRole) << QVariant("Payed at ");
    QTest::newRow("kind") << transfer << 0 << int(TransactionModel::KindRole)
                          << QVariant::fromValue(TransactionType::InternalTransfer);
    QTest::newRow("payout status") << payout << 0 << int(TransactionModel::StatusRole)
                                   << QVariant::fromValue(PayoutStatus::Failed);
}

void TestTransactionModel::cells()
{
    QFETCH(QJsonObject, object);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    deliverOne(object);
    const QVariant value = model->index(0, column).data(role);
    QCOMPARE(value, expected);
    QCOMPARE(value.userType(), expected.userType());

    // Only the address cell of a payout is editable.
    const bool payout = object.contains("transactionIdHash");
    for (int c = 0; c < 5; ++c)
        QCOMPARE(bool(model->flags(model->index(0, c)) & Qt::ItemIsEditable), payout && c == 2);
    QCOMPARE(model->index(0, 1).data(Qt::FontRole).value<QFont>().pixelSize(), 12);
}

void TestTransactionModel::header()
{
    const QStringList titles = {"", "TIME", "ADDRESS", "SUM", "STATUS", ""};
    for (int section = 0; section < titles.size(); ++section) {
        const QVariant title = model->headerData(section, Qt::Horizontal);
        QVERIFY(title.isValid());
        QCOMPARE(title.toString(), titles.at(section));
    }
    QVERIFY(!model->headerData(1, Qt::Vertical).isValid());
    const QFont font = model->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>();
    QCOMPARE(font.pixelSize(), 10);
    QCOMPARE(font.weight(), int(QFont::Normal));
    QCOMPARE(model->headerData(2, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(0, 35));
}

void TestTransactionModel::signOutEmptiesTheModel()
{
    deliver({payoutJson("xmr", "h", "addr", 100)}, {invoiceJson("xmr", "t", 1)}, {transferJson("xmr", "x", "pending")});
    QCOMPARE(model->newInvoiceCount(), 1);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy count(model, &TransactionModel::newInvoiceCountChanged);
    service->signOut();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->newInvoiceCount(), 0);
    QCOMPARE(count.count(), 1);

    // The next account's list starts afresh: the old keys are gone too.
    deliver({payoutJson("xmr", "h", "addr", 100, "finished")});
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 4).data().toString(), QString("completed"));
}

// The plain model in the wallet's list view, without the page's delegates: fonts, colours and
// row heights as the model gives them.
// The rows of a long list are inserted a batch at a time, one insertion each, with the event
// loop turning in between; a status update inside the list refreshes a row of the same batch.
void TestTransactionModel::longListArrivesInBatches()
{
    const int rows = 2 * ServiceLimits::ListRowsPerBatch + 10;
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy count(model, &TransactionModel::newInvoiceCountChanged);
    for (int i = 0; i < rows; ++i)
        service->deliverInvoice(invoiceJson("xmr", QStringLiteral("t%1").arg(i), 1));
    service->deliverInvoice(invoiceJson("xmr", "t1", 7)); // the second row, completed meanwhile
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->queuedCount(), rows + 1);
    QTRY_COMPARE(model->rowCount(), rows);
    QCOMPARE(model->queuedCount(), 0);
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(inserted.at(0).at(2).toInt() - inserted.at(0).at(1).toInt() + 1, ServiceLimits::ListRowsPerBatch);
    QCOMPARE(count.count(), 3);
    QCOMPARE(model->newInvoiceCount(), rows - 1);
    QCOMPARE(model->index(1, TransactionModel::StatusColumn).data().toString(), QString("completed"));
}

// The service sends its whole lists at every poll, and a hostile one faster than they are added:
// a resend waits once, by identity, while a real change behind it still arrives.
void TestTransactionModel::resentListIsQueuedOnce()
{
    const int rows = 3 * ServiceLimits::ListRowsPerBatch;
    for (int poll = 0; poll < 4; ++poll) {
        for (int i = 0; i < rows; ++i) {
            const int status = poll == 3 && i == 5 ? 7 : 1;
            service->deliverInvoice(invoiceJson("xmr", QStringLiteral("t%1").arg(i), status));
            service->deliverTransfer(transferJson("xmr", QStringLiteral("x%1").arg(i), "pending"));
        }
        service->deliverPayout(payoutJson("xmr", "h", "addr", 100));
    }
    QCOMPARE(model->queuedCount(), 2 * rows + 1 + 1);
    QTRY_COMPARE(model->queuedCount(), 0);
    QCOMPARE(model->rowCount(), 2 * rows + 1);
    QCOMPARE(model->newInvoiceCount(), rows - 1);

    // Once added, the same list again adds nothing either.
    for (int i = 0; i < rows; ++i)
        service->deliverInvoice(invoiceJson("xmr", QStringLiteral("t%1").arg(i), 1));
    QTRY_COMPARE(model->queuedCount(), 0);
    QCOMPARE(model->rowCount(), 2 * rows + 1);
    QCOMPARE(model->newInvoiceCount(), rows);
}

void TestTransactionModel::listSnapshot()
{
    deliver({payoutJson("xmr", "h1", QString(40, 'a') + QString(40, 'b'), 1500000000, "finished"),
             payoutJson("xmr", "h2", "46ShortAddress", 1500003600, "unconfirmed"),
             payoutJson("xmr", "h3", "47AnotherAddress", 1500007200, "failed")},
            {invoiceJson("xmr", "t1", 1), invoiceJson("xmr", "t2", 3)},
            {transferJson("xmr", "x1", "finished"), transferJson("xmr", "x2", "failed", "transfer", "failed_email")});
    QTreeView view;
    view.setObjectName("m_transactions_view");
    view.setRootIsDecorated(false);
    view.setAlternatingRowColors(true);
    view.setModel(model);
    view.header()->setStretchLastSection(true);
    view.setColumnWidth(0, 30);
    view.setColumnWidth(1, 130);
    view.setColumnWidth(2, 560);
    view.setColumnWidth(3, 80);
    view.resize(920, 380);
    QVERIFY(!saveSnapshot(&view, "transactions").isEmpty());

    // What the user reads in the status column decides the colour it is drawn in; times are
    // black, payout addresses grey, and the other kinds leave their address cell to an editor.
    const QMap<QString, Ink> statusInk{{"completed", Ink::Green}, {"finished", Ink::Green}, {"emailed", Ink::Amber},
                                       {"pending", Ink::Amber},   {"failed", Ink::Red},     {"failed email", Ink::Red},
                                       {"created", Ink::Black}};
    const QImage image = view.grab().toImage();
    const qreal scale = image.devicePixelRatio();
    auto cell = [&](int row, int column) {
        const QRect rect = view.visualRect(model->index(row, column));
        const QRect inView(view.viewport()->mapTo(&view, rect.topLeft()), rect.size());
        return QRect((QRectF(inView).topLeft() * scale).toPoint(), (QSizeF(inView.size()) * scale).toSize());
    };
    QCOMPARE(model->rowCount(), 7);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString status = model->index(row, TransactionModel::StatusColumn).data().toString();
        QVERIFY2(statusInk.contains(status), qPrintable(status));
        QCOMPARE(inkIn(image, cell(row, TransactionModel::StatusColumn)), statusInk.value(status));
        QCOMPARE(inkIn(image, cell(row, TransactionModel::TimeColumn)), Ink::Black);
        const bool payout = model->index(row, 0).data(TransactionModel::TransactionHashRole).isValid();
        QCOMPARE(model->index(row, TransactionModel::AddressColumn).data().toString().isEmpty(), !payout);
        QCOMPARE(inkIn(image, cell(row, TransactionModel::AddressColumn)), payout ? Ink::Grey : Ink::None);
    }
}

ORVANTA_GUI_TEST_MAIN(TestTransactionModel)
#include "TestTransactionModel.moc"
