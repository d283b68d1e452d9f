#include "TestEnvironment.h"

#include "api/ProfitRanking.h"

#include <QJsonArray>
#include <QtTest>

using namespace Orvanta;

class TestProfitChannel : public QObject
{
    Q_OBJECT

private slots:
    void subscriptionText();
    void messages_data();
    void messages();
    void rankings_data();
    void rankings();
};

void TestProfitChannel::subscriptionText()
{
    QCOMPARE(ProfitRanking::subscription(), QStringLiteral("[5,\"sub\"]"));
}

void TestProfitChannel::messages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("channel");

    QTest::newRow("ranking") << R"([5,["etc"]])" << QString() << 5;
    QTest::newRow("channel wraps at 256") << R"([261,[]])" << QString() << 5;
    QTest::newRow("channel as text reads 0") << R"(["5",[]])" << QString() << 0;
    QTest::newRow("other channel") << R"([7,{}])" << QString() << 7;
    QTest::newRow("one element") << "[5]" << "WS JSON error: invalid json array" << 0;
    QTest::newRow("three elements") << "[5,[],1]" << "WS JSON error: invalid json array" << 0;
    QTest::newRow("object") << R"({"5":[]})" << "WS JSON error: array expected" << 0;
    QTest::newRow("not JSON") << "abc" << "WS JSON parse error: " << 0;
}

void TestProfitChannel::messages()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, channel);
    const ProfitRanking::Message message = ProfitRanking::parseMessage(text);
    if (error.endsWith(QLatin1String(": ")))
        QVERIFY2(message.error.startsWith(error) && message.error.size() > error.size(), qPrintable(message.error));
    else
        QCOMPARE(message.error, error);
    QCOMPARE(int(message.channel), channel);
}

void TestProfitChannel::rankings_data()
{
    QTest::addColumn<QJsonValue>("payload");
    QTest::addColumn<bool>("isRanking");
    QTest::addColumn<QStringList>("tickers");

    QTest::newRow("replacements and drops")
        << QJsonValue(QJsonArray{"xmr", "null", "", "etc"}) << true << QStringList{"mro", "etc"};
    QTest::newRow("only exact xmr") << QJsonValue(QJsonArray{"XMR", "Null"}) << true << QStringList{"XMR", "Null"};
    QTest::newRow("non-texts dropped") << QJsonValue(QJsonArray{1, QJsonValue(), "zec"}) << true << QStringList{"zec"};
    QTest::newRow("empty") << QJsonValue(QJsonArray()) << true << QStringList();
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << false << QStringList();
    QTest::newRow("text") << QJsonValue("xmr") << false << QStringList();
}

void TestProfitChannel::rankings()
{
    QFETCH(QJsonValue, payload);
    QFETCH(bool, isRanking);
    QFETCH(QStringList, tickers);
    const auto list = ProfitRanking::tickers(payload);
    QCOMPARE(list.has_value(), isRanking);
    if (list)
        QCOMPARE(*list, tickers);
}

QTEST_GUILESS_MAIN(TestProfitChannel)
#include "TestProfitChannel.moc"
