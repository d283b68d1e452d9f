#include "TestEnvironment.h"

#include "api/TransactionParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace Orvanta;

namespace {

// Runs a parser as the service client does and collects what reaches the GUI thread.
QList<QJsonObject> parse(TransactionParser* parser, int* batches = nullptr)
{
    QList<QJsonObject> received;
    QList<bool> onGuiThread;
    // A receiver of a class of ours, as the service client is.
    class Receiver : public QObject
    {
    } receiver;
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
    void longBodiesGiveWhatAWholeParseGives_data();
    void longBodiesGiveWhatAWholeParseGives();
    void deletedWhileWaitingToSend();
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
    // A fixed count, so the number of batches pins the batch size: about a thousand rows are
    // what the GUI thread takes in one turn.
    const int count = 2500;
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

namespace {

// A list long enough to be parsed in slices, with what could fool a cut at every element: commas,
// brackets, quotes and backslashes in strings, nested arrays, and elements that are skipped.
QByteArray trickyList(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        if (i % 7 == 3)
            array.append(i % 2 ? QJsonValue(QJsonObject()) : QJsonValue(QJsonArray{1, 2}));
        else
            array.append(QJsonObject{{"n", i},
                                     {"s", QStringLiteral("a,b]c}d\"e\\f[{%1").arg(i)},
                                     {"list", QJsonArray{QJsonObject{{"x", "],"}}, 3}}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace

// A long body is parsed a slice at a time: whatever it holds, the result is the whole parse's,
// and a body that is no JSON anywhere gives nothing at all.
void TestTransactionParser::longBodiesGiveWhatAWholeParseGives_data()
{
    QTest::addColumn<QByteArray>("body");
    const int count = 3 * TransactionParser::BatchSize + 17;
    const QByteArray list = trickyList(count);
    QTest::newRow("tricky elements, indented") << list;
    QTest::newRow("space around") << " \r\n\t" + list + "\n ";
    QTest::newRow("garbage after the array") << list + "x";
    QTest::newRow("second array after it") << list + "[]";
    QTest::newRow("not closed") << list.left(list.lastIndexOf(']'));
    QByteArray broken = list;
    broken.insert(broken.lastIndexOf('}'), ",");
    QTest::newRow("broken element in the last slice") << broken;
    QByteArray trailingComma = list;
    trailingComma.insert(trailingComma.lastIndexOf(']'), ",");
    QTest::newRow("comma before the end") << trailingComma;
    QByteArray openString = list;
    openString.replace(openString.lastIndexOf("\"n\""), 1, "\\");
    QTest::newRow("string left open") << openString;
}

void TestTransactionParser::longBodiesGiveWhatAWholeParseGives()
{
    QFETCH(QByteArray, body);
    QList<QJsonObject> expected;
    for (const QJsonValue& element : QJsonDocument::fromJson(body).array())
        if (!element.toObject().isEmpty())
            expected.append(element.toObject());
    auto* parser = new TransactionParser;
    parser->setJson(body);
    int batches = 0;
    const QList<QJsonObject> got = parse(parser, &batches);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QCOMPARE(batches, (int(expected.size()) + TransactionParser::BatchSize - 1) / TransactionParser::BatchSize);
}

// A batch waits for the one before it to be delivered; deleting the parser meanwhile ends it.
void TestTransactionParser::deletedWhileWaitingToSend()
{
    auto* parser = new TransactionParser;
    parser->setJson(trickyList(5 * TransactionParser::BatchSize));
    std::atomic<int> sent{0};
    QObject::connect(
        parser, &TransactionParser::newTransactionsSignal, parser, [&] { ++sent; }, Qt::DirectConnection);
    parser->start();
    // No event loop turns here: the first batch is never delivered, so no second one is sent.
    QElapsedTimer clock;
    clock.start();
    while (sent == 0 && clock.elapsed() < 5000)
        QThread::yieldCurrentThread();
    QCOMPARE(int(sent), 1);
    // Unthrottled it would send the other four and end well within this; a correct parser never
    // ends here, so a slow machine cannot fail it.
    QVERIFY(!parser->wait(300));
    QCOMPARE(int(sent), 1);
    delete parser;
    QCOMPARE(int(sent), 1);
}

QTEST_GUILESS_MAIN(TestTransactionParser)
#include "TestTransactionParser.moc"
