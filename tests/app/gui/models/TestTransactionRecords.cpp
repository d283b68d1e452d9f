// Wallet records from the service's JSON objects: fields per kind, rejections and their log lines.

#include "GuiTest.h"
#include "LogCapture.h"

#include "gui/models/InvoiceTransaction.h"
#include "gui/models/PayoutTransaction.h"
#include "gui/models/TransferTransaction.h"

#include <QJsonDocument>

using namespace Orvanta;

namespace {

// Every field of a record, by name, for comparing against a table row.
QVariantMap fieldsOf(const Transaction& record)
{
    QVariantMap fields{{"kind", int(record.kind())},  {"cc", record.cc()},         {"created", record.created()},
                       {"address", record.address()}, {"amount", record.amount()}, {"fee", record.fee()}};
    if (const auto* payout = dynamic_cast<const PayoutTransaction*>(&record)) {
        fields.insert({{"status", int(payout->status())},
                       {"transactionIdHash", payout->transactionIdHash()},
                       {"transactionHash", payout->transactionHash()},
                       {"paymentId", payout->paymentId()}});
    } else if (const auto* invoice = dynamic_cast<const InvoiceTransaction*>(&record)) {
        fields.insert({{"status", int(invoice->status())},
                       {"token", invoice->token()},
                       {"expiredDate", invoice->expiredDate()},
                       {"comment", invoice->comment()},
                       {"finished", invoice->finished()}});
    } else if (const auto* transfer = dynamic_cast<const TransferTransaction*>(&record)) {
        fields.insert({{"status", int(transfer->status())}, {"id", transfer->id()}});
    }
    return fields;
}

std::unique_ptr<Transaction> recordFrom(const QString& kind, const QByteArray& json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    if (kind == "payout")
        return PayoutTransaction::fromJson(object);
    if (kind == "invoice")
        return InvoiceTransaction::fromJson(object);
    return TransferTransaction::fromJson(object);
}

const QDateTime Seconds1500 = QDateTime::fromSecsSinceEpoch(1500000000);
const QDateTime Ms1600 = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1600000000123));
const QDateTime Ms1700 = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1700000000999));

} // namespace

class TestTransactionRecords : public QObject
{
    Q_OBJECT

private slots:
    void fromJson_data();
    void fromJson();
};

void TestTransactionRecords::fromJson_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariantMap>("expected"); // empty: no record
    QTest::addColumn<QString>("logLine"); // text of the one expected log line, or empty

    const QByteArray fullPayout = R"({"cc":"xmr","created":1500000000,"address":"4Addr","amount":"1.5",
        "fee":"0.01","status":"finished","transactionIdHash":"idh","transactionHash":"th","paymentId":" p1 "})";
    QTest::newRow("payout, every field") << "payout" << fullPayout << QVariantMap{{"kind", 0},
                                                                                  {"cc", "xmr"},
                                                                                  {"created", Seconds1500},
                                                                                  {"address", "4Addr"},
                                                                                  {"amount", "1.5"},
                                                                                  {"fee", "0.01"},
                                                                                  {"status", 0},
                                                                                  {"transactionIdHash", "idh"},
                                                                                  {"transactionHash", "th"},
                                                                                  {"paymentId", " p1 "}}
                                         << QString();
    QTest::newRow("payout, created as digits") << "payout" << QByteArray(R"({"cc":"xmr","created":"1500000000"})")
                                               << QVariantMap{{"created", Seconds1500}} << QString();
    QTest::newRow("payout, status in other case is pending")
        << "payout" << QByteArray(R"({"cc":"xmr","status":"Finished"})") << QVariantMap{{"status", 2}} << QString();
    QTest::newRow("payout, failed") << "payout" << QByteArray(R"({"cc":"xmr","status":"failed"})")
                                    << QVariantMap{{"status", 1}} << QString();
    QTest::newRow("payout, unconfirmed is emailed")
        << "payout" << QByteArray(R"({"cc":"xmr","status":"unconfirmed"})") << QVariantMap{{"status", 3}} << QString();
    QTest::newRow("payout, no status is pending")
        << "payout" << QByteArray(R"({"cc":"xmr"})")
        << QVariantMap{{"status", 2}, {"created", QDateTime::fromSecsSinceEpoch(0)}} << QString();
    QTest::newRow("payout, amount as number reads empty")
        << "payout" << QByteArray(R"({"cc":"xmr","amount":1.5,"fee":0.1})") << QVariantMap{{"amount", ""}, {"fee", ""}}
        << QString();
    // The debug line goes nowhere.
    QTest::newRow("payout, empty cc rejected")
        << "payout" << QByteArray(R"({"cc":"","address":"a"})") << QVariantMap() << QString();
    QTest::newRow("payout, cc not a string rejected")
        << "payout" << QByteArray(R"({"cc":5})") << QVariantMap() << QString();

    QTest::newRow("invoice, every field")
        << "invoice"
        << QByteArray(R"({"cc":"","created":1600000000123,"address":"shop","amount":"2","fee":"0.1","comment":"order 7",
            "finished":1700000000999,"status":7,"token":"tok","expiredDate":1700000000999})")
        << QVariantMap{{"kind", 1},     {"cc", ""},       {"created", Ms1600},    {"address", "shop"},
                       {"amount", "2"}, {"fee", "0.1"},   {"comment", "order 7"}, {"finished", Ms1700},
                       {"status", 7},   {"token", "tok"}, {"expiredDate", Ms1700}}
        << QString();
    // Texts are kept one byte a character where they can be: wider ones and zero characters come
    // back exactly, next to Latin-1 ones.
    QTest::newRow("invoice, texts beyond Latin-1")
        << "invoice"
        << QByteArray(R"({"status":1,"token":"t\u00e9","address":"caf\u00e9\u00ff","amount":"","fee":"\u0000",)"
                      R"("comment":"\u0421\u0447\u0451\u0442 \ud83d\ude00\u0000!"})")
        << QVariantMap{{"token", QStringLiteral("t\u00e9")},
                       {"address", QStringLiteral("caf\u00e9\u00ff")},
                       {"amount", ""},
                       {"fee", QString(QChar(0))},
                       {"comment", QString::fromUtf16(u"\u0421\u0447\u0451\u0442 \U0001F600") + QChar(0) + "!"}}
        << QString();
    QTest::newRow("payout, wide text between narrow ones")
        << "payout"
        << QByteArray(
               R"({"cc":"x\u2013m","address":"4A","amount":"1","transactionHash":"\u65e5\u672c","paymentId":"p"})")
        << QVariantMap{{"cc", QString::fromUtf16(u"x\u2013m")},
                       {"address", "4A"},
                       {"amount", "1"},
                       {"transactionHash", QString::fromUtf16(u"\u65e5\u672c")},
                       {"paymentId", "p"}}
        << QString();
    QTest::newRow("invoice, no finished is null") << "invoice" << QByteArray(R"({"status":1,"token":"t"})")
                                                  << QVariantMap{{"finished", QDateTime()}} << QString();
    QTest::newRow("invoice, status 0") << "invoice" << QByteArray(R"({"status":0,"token":"t"})") << QVariantMap()
                                       << "Invalid invoice status received";
    QTest::newRow("invoice, status 8") << "invoice" << QByteArray(R"({"status":8,"token":"t"})") << QVariantMap()
                                       << "Invalid invoice status received";
    QTest::newRow("invoice, status as string") << "invoice" << QByteArray(R"({"status":"3","token":"t"})")
                                               << QVariantMap() << "Invalid invoice status received";
    QTest::newRow("invoice, absurd times read as 0")
        << "invoice" << QByteArray(R"({"status":2,"created":1e300,"expiredDate":"soon"})")
        << QVariantMap{{"created", QDateTime::fromMSecsSinceEpoch(0)},
                       {"expiredDate", QDateTime::fromMSecsSinceEpoch(0)}}
        << QString();

    QTest::newRow("transfer to the partner wallet")
        << "transfer" << QByteArray(R"({"type":"tillbox","cc":"etc","amount":"3","toUserId":"user9","address":"ignored",
            "fee":"1","id":"tr1","status":"finished","created":1600000000123})")
        << QVariantMap{{"kind", 2}, {"cc", "etc"}, {"amount", "3"}, {"address", "user9"},
                       {"fee", ""}, {"id", "tr1"}, {"status", 1},   {"created", Ms1600}}
        << QString();
    QTest::newRow("internal transfer, pending_email")
        << "transfer" << QByteArray(R"({"type":"transfer","status":"pending_email"})")
        << QVariantMap{{"kind", 3}, {"status", 4}} << QString();
    QTest::newRow("transfer, pending") << "transfer" << QByteArray(R"({"type":"tillbox","status":"pending"})")
                                       << QVariantMap{{"status", 0}} << QString();
    QTest::newRow("transfer, failed email")
        << "transfer" << QByteArray(R"({"type":"tillbox","status":"failed","error":"failed_email"})")
        << QVariantMap{{"status", 3}} << QString();
    QTest::newRow("transfer, failed") << "transfer" << QByteArray(R"({"type":"tillbox","status":"failed"})")
                                      << QVariantMap{{"status", 2}} << QString();
    QTest::newRow("transfer, type in capitals ignored")
        << "transfer" << QByteArray(R"({"type":"TRANSFER","status":"finished"})") << QVariantMap() << QString();
    QTest::newRow("transfer, unknown status") << "transfer" << QByteArray(R"({"type":"tillbox","status":"weird"})")
                                              << QVariantMap() << "unrecognized status string: weird";
}

void TestTransactionRecords::fromJson()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, json);
    QFETCH(QVariantMap, expected);
    QFETCH(QString, logLine);

    OrvantaTest::LogCapture log;
    const std::unique_ptr<Transaction> record = recordFrom(kind, json);
    const QStringList lines = log.matching(QString());
    if (logLine.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(logLine), qPrintable(lines.first()));
    }
    if (expected.isEmpty()) {
        QVERIFY(!record);
        return;
    }
    QVERIFY(record);
    const QVariantMap fields = fieldsOf(*record);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(fields.value(it.key()), it.value());
    QCOMPARE(record->created().timeSpec(), Qt::LocalTime);
}

ORVANTA_GUI_TEST_MAIN(TestTransactionRecords)
#include "TestTransactionRecords.moc"
