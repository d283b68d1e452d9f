// Views cut out of the transaction model: one coin's transactions, its distinct payout
// addresses and the distinct payment ids of one address.

#include "GuiTest.h"
#include "ServiceDriver.h"
#include "TransactionFixtures.h"

#include "gui/models/PaymentIdsProxyModel.h"
#include "gui/models/PayoutAddressesProxyModel.h"
#include "gui/models/PayoutCCProxyModel.h"
#include "gui/models/TransactionModel.h"

#include <QAbstractItemModelTester>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

QStringList column0(const QAbstractItemModel& model, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, 0).data(role).toString();
    return texts;
}

void watch(QAbstractItemModel* model)
{
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
}

} // namespace

class TestTransactionProxies : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void coinFilter();
    void tenNewestAddresses();
    void oneRowPerAddress();
    void emptyAddressOfferedOnce();
    void paymentIdsOfOneAddress();
    void statusChangeKeepsAcceptedRows();
    void newerAddressTakesTheOldestPlace();

private:
    void payouts(const QList<QJsonObject>& objects);

    ServiceDriver service;
};

void TestTransactionProxies::init()
{
    TransactionModel::instance()->clear();
}

void TestTransactionProxies::payouts(const QList<QJsonObject>& objects)
{
    for (const QJsonObject& object : objects)
        TransactionModel::instance()->payoutAdded(object);
}

void TestTransactionProxies::coinFilter()
{
    PayoutCCProxyModel proxy;
    watch(&proxy);
    payouts({payoutJson("xmr", "h1", "a1", 100), payoutJson("XMR", "h2", "a2", 200)});
    TransactionModel::instance()->invoiceAdded(invoiceJson("xmr", "t", 1));
    TransactionModel::instance()->transferAdded(transferJson("xmr", "x", "pending"));
    TransactionModel::instance()->invoiceAdded(invoiceJson("", "t0", 2));

    // Never set: only transactions without a coin code.
    QCOMPARE(proxy.rowCount(), 1);
    QCOMPARE(proxy.index(0, 0).data(TransactionModel::TokenRole).toString(), QString("t0"));

    proxy.setCurrency("xmr");
    QCOMPARE(proxy.rowCount(), 3);
    QCOMPARE(proxy.columnCount(), 5);
    proxy.setCurrency("XMR");
    QCOMPARE(column0(proxy, TransactionModel::AddressRole), QStringList{"a2"});

    // The wallet page sorts by time.
    proxy.setCurrency("xmr");
    proxy.sort(1, Qt::DescendingOrder);
    payouts({payoutJson("xmr", "h3", "a3", 2000000000)});
    QCOMPARE(proxy.index(0, 0).data(TransactionModel::AddressRole).toString(), QString("a3"));
}

void TestTransactionProxies::tenNewestAddresses()
{
    PayoutAddressesProxyModel proxy;
    watch(&proxy);
    proxy.setCurrency("xmr");
    // Arrival order is not time order.
    const QList<int> times = {5, 1, 12, 3, 8, 10, 2, 7, 11, 4, 9, 6};
    QList<QJsonObject> objects;
    for (int t : times)
        objects << payoutJson("xmr", QString("h%1").arg(t), QString("addr%1").arg(t, 2, 10, QChar('0')), 1000 + t);
    payouts(objects);

    QCOMPARE(proxy.rowCount(), 10);
    QCOMPARE(proxy.columnCount(), 1);
    QCOMPARE(column0(proxy),
             (QStringList{"addr12", "addr11", "addr10", "addr09", "addr08", "addr07", "addr06", "addr05", "addr04",
                          "addr03"}));
}

void TestTransactionProxies::oneRowPerAddress()
{
    const QString longAddress = QString(80, 'L');
    PayoutAddressesProxyModel proxy;
    watch(&proxy);
    proxy.setCurrency("xmr");
    payouts({payoutJson("xmr", "h1", longAddress, 100), payoutJson("xmr", "h2", longAddress, 300),
             payoutJson("xmr", "h3", longAddress, 200), payoutJson("etc", "h4", "etc-address", 400)});
    QJsonObject invoice = invoiceJson("xmr", "t", 1);
    invoice.insert("address", "invoice-address");
    TransactionModel::instance()->invoiceAdded(invoice);
    TransactionModel::instance()->transferAdded(transferJson("xmr", "x", "pending"));

    QCOMPARE(proxy.rowCount(), 1);
    const QModelIndex row = proxy.index(0, 0);
    // The full address (the table shortens it), the first payout's row, source column 2.
    QCOMPARE(row.data().toString(), longAddress);
    QCOMPARE(row.data(Qt::EditRole).toString(), longAddress);
    QCOMPARE(row.data(TransactionModel::TransactionHashRole).toString(), QString("h1-tx"));
    QVERIFY(!row.data(Qt::FontRole).isValid());
    QVERIFY(!row.data(Qt::ForegroundRole).isValid());
}

void TestTransactionProxies::emptyAddressOfferedOnce()
{
    PayoutAddressesProxyModel addresses;
    PaymentIdsProxyModel ids;
    watch(&addresses);
    watch(&ids);
    addresses.setCurrency("xmr");
    ids.setCurrency("xmr");
    payouts({payoutJson("xmr", "h1", "", 100, "finished", "pid"), payoutJson("xmr", "h2", "A", 200),
             payoutJson("xmr", "h3", "", 300)});
    // A payout without an address is one choice of its own, listed once, at its first payout's time.
    QCOMPARE(column0(addresses), (QStringList{"A", ""}));
    QCOMPARE(addresses.index(1, 0).data(TransactionModel::TransactionHashRole).toString(), QString("h1-tx"));
    // The payment ids of "no address" are not offered: the list needs an address.
    ids.setAddress("");
    QCOMPARE(ids.rowCount(), 0);
}

void TestTransactionProxies::paymentIdsOfOneAddress()
{
    PaymentIdsProxyModel proxy;
    watch(&proxy);
    proxy.setCurrency("xmr");
    payouts({payoutJson("xmr", "h1", "A", 100, "finished", "  id  one "),
             payoutJson("xmr", "h2", "A", 200, "finished", "id one"), payoutJson("xmr", "h3", "A", 300, "finished", ""),
             payoutJson("xmr", "h4", "A", 400, "finished", "   "),
             payoutJson("xmr", "h5", "A", 500, "finished", "id two"),
             payoutJson("xmr", "h6", "B", 600, "finished", "id of B"),
             payoutJson("etc", "h7", "A", 700, "finished", "id of etc")});

    QCOMPARE(proxy.rowCount(), 0);
    proxy.setAddress("A");
    // Ids equal after simplifying white space are one; the row shows the first as stored.
    QCOMPARE(column0(proxy), (QStringList{"id two", "  id  one "}));
    QCOMPARE(column0(proxy, Qt::EditRole), (QStringList{"id two", "  id  one "}));
    proxy.setAddress("B");
    QCOMPARE(column0(proxy), QStringList{"id of B"});
    proxy.setAddress("a");
    QCOMPARE(proxy.rowCount(), 0);
}

void TestTransactionProxies::statusChangeKeepsAcceptedRows()
{
    PayoutAddressesProxyModel addresses;
    PaymentIdsProxyModel ids;
    watch(&addresses);
    watch(&ids);
    addresses.setCurrency("xmr");
    ids.setCurrency("xmr");
    ids.setAddress("A");
    payouts({payoutJson("xmr", "h1", "A", 100, "pending", "pid"), payoutJson("xmr", "h2", "B", 200, "pending")});
    QCOMPARE(addresses.rowCount(), 2);
    QCOMPARE(ids.rowCount(), 1);

    // The next poll reports the payouts finished: the rows are filtered again and must stay.
    payouts({payoutJson("xmr", "h1", "A", 100, "finished", "pid"), payoutJson("xmr", "h2", "B", 200, "failed")});
    QCOMPARE(column0(addresses), (QStringList{"B", "A"}));
    QCOMPARE(column0(ids), QStringList{"pid"});
}

void TestTransactionProxies::newerAddressTakesTheOldestPlace()
{
    PayoutAddressesProxyModel proxy;
    watch(&proxy);
    proxy.setCurrency("xmr");
    QList<QJsonObject> objects;
    for (int t = 1; t <= 10; ++t)
        objects << payoutJson("xmr", QString("h%1").arg(t), QString("addr%1").arg(t, 2, 10, QChar('0')), 1000 + t);
    payouts(objects);
    QCOMPARE(proxy.rowCount(), 10);

    payouts({payoutJson("xmr", "h11", "addr11", 1011)});
    QCOMPARE(proxy.rowCount(), 10);
    QCOMPARE(proxy.index(0, 0).data().toString(), QString("addr11"));
    QCOMPARE(proxy.index(9, 0).data().toString(), QString("addr02"));
}

ORVANTA_GUI_TEST_MAIN(TestTransactionProxies)
#include "TestTransactionProxies.moc"
