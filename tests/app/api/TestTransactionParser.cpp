#include "TestEnvironment.h"

#include "api/TransactionParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace Orvanta;

namespace {

// Runs a parser as the service client does and collects what reaches the GUI thread.
QList<QJsonObject> parse(TransactionParser* parser, int* batches = nullptr)
{
    QList<QJsonObject> received;
    QList<bool> onGuiThread;
    QObject receiver;
    int calls = 0;
    QObject::connect(
        parser, &TransactionParser::newTransactionsSignal, &receiver,
        [&](const QVector<QJsonObject>& objects) {
            ++calls;
            for (const QJsonObject& object : objects)
                received.append(object);
            onGuiThread.append(QThread::currentThread() == qApp->thread());
        },
        Qt::QueuedConnection);
    QPointer<TransactionParser> guard(parser);
    QObject::connect(parser, &QThread::finished, parser, &QObject::deleteLater);
    parser->start();
    if (!QTest::qWaitFor([&] { return guard.isNull(); }, 5000))
        qFatal("parser did not finish");
    QCoreApplication::processEvents();
    for (bool gui : onGuiThread)
        if (!gui)
            qFatal("transaction delivered off the GUI thread");
    if (batches)
        *batches = calls;
    return received;
}

QJsonObject object(const QString& key, int value)
{
    return QJsonObject{{key, value}};
}

} // namespace

class TestTransactionParser : public QObject
{
    Q_OBJECT

private slots:
    void bodiesThatGiveNothing_data();
    void bodiesThatGiveNothing();
    void skipsEmptyAndNonObjectsAndKeepsOrder();
    void manyObjectsArriveInArrayOrder();
    void arrayGivenDirectly();
};

void TestTransactionParser::bodiesThatGiveNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
    QTest::newRow("object, not array") << QByteArray(R"({"id":1})");
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("only empties and scalars") << QByteArray(R"([{}, 3, "x", null, [1], true])");
}

void TestTransactionParser::bodiesThatGiveNothing()
{
    QFETCH(QByteArray, body);
    auto* parser = new TransactionParser;
    parser->setJson(body);
    QVERIFY(parse(parser).isEmpty());
}

void TestTransactionParser::skipsEmptyAndNonObjectsAndKeepsOrder()
{
    auto* parser = new TransactionParser;
    parser->setJson(R"([{}, 42, {"id":"a"}, "text", {"id":"b","amount":"1.5"}])");
    const QList<QJsonObject> got = parse(parser);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0], (QJsonObject{{"id", "a"}}));
    QCOMPARE(got[1], (QJsonObject{{"id", "b"}, {"amount", "1.5"}}));
}

void TestTransactionParser::manyObjectsArriveInArrayOrder()
{
    QJsonArray array;
    const int count = 2 * TransactionParser::BatchSize + 500;
    for (int i = 0; i < count; ++i)
        array.append(object(QStringLiteral("n"), i));
    auto* parser = new TransactionParser;
    parser->setJson(QJsonDocument(array).toJson(QJsonDocument::Compact));
    int batches = 0;
    const QList<QJsonObject> got = parse(parser, &batches);
    QCOMPARE(got.size(), count);
    // A long list reaches the GUI thread in a few calls, not one a row.
    QCOMPARE(batches, 3);
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i].value("n").toInt(), i);
}

void TestTransactionParser::arrayGivenDirectly()
{
    auto* parser = new TransactionParser;
    parser->setArray(QJsonArray{object("token", 1), QJsonObject(), object("token", 2)});
    const QList<QJsonObject> got = parse(parser);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[1].value("token").toInt(), 2);
}

QTEST_GUILESS_MAIN(TestTransactionParser)
#include "TestTransactionParser.moc"
