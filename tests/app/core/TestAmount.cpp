#include "api/ExactJson.h"
#include "core/Amount.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

#include <cmath>

using namespace Orvanta;

class TestAmount : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void shown_data();
    void shown();
    void compared_data();
    void compared();
    void fromReply_data();
    void fromReply();
    void jsonNumbersKept_data();
    void jsonNumbersKept();
};

namespace {

Amount amount(const char* text)
{
    const std::optional<Amount> read = Amount::fromText(QString::fromLatin1(text));
    if (!read)
        qFatal("not an amount: %s", text);
    return *read;
}

} // namespace

void TestAmount::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("plain"); // every digit it holds, no zeros past the last that counts
    QTest::addColumn<int>("precision");
    QTest::addColumn<qulonglong>("units"); // at the precision

    auto row = [](const char* name, const char* text, const char* plain, int precision, qulonglong units) {
        QTest::newRow(name) << QString::fromLatin1(text) << true << QString::fromLatin1(plain) << precision << units;
    };
    // 17 and 18 significant digits: no double holds them.
    row("big balance", "98765.432109876543", "98765.432109876543", 12, 98765432109876543ull);
    row("eighteen digits", "999999.999999999999", "999999.999999999999", 12, 999999999999999999ull);
    row("eighteen decimals", "0.123456789012345678", "0.123456789012345678", 12, 123456789012ull);
    row("past eighteen decimals cut", "0.1234567890123456789", "0.123456789012345678", 18, 123456789012345678ull);
    row("largest units", "18446744073709551615", "18446744073709551615", 0, 18446744073709551615ull);
    row("exponent", "1.5e-7", "0.00000015", 8, 15ull);
    row("exponent past the point", "98765432109876543e-12", "98765.432109876543", 12, 98765432109876543ull);
    row("leading and trailing zeros", "000120.2500", "120.25", 2, 12025ull);
    row("bare fraction", ".5", "0.5", 1, 5ull);
    row("bare whole", "7.", "7", 3, 7000ull);
    row("blanks around", " 0.29 ", "0.29", 8, 29000000ull);
    row("negative zero", "-0", "0", 8, 0ull);

    for (const char* refused :
         {"", ".", "1,5", "1.2.3", "1e", "0x10", "1.5x", "nan", "inf", "1e401", "100000000000000000000"})
        QTest::addRow("refused '%s'", refused) << QString::fromLatin1(refused) << false << QString() << 0 << 0ull;
}

void TestAmount::read()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(QString, plain);
    QFETCH(int, precision);
    QFETCH(qulonglong, units);
    const std::optional<Amount> value = Amount::fromText(text);
    QCOMPARE(value.has_value(), read);
    if (!read)
        return;
    QCOMPARE(value->shortText(), plain);
    QCOMPARE(value->units(precision), std::optional<quint64>(units));
    // Back from the units, the same amount at that precision.
    QCOMPARE(Amount::fromUnits(quint64(units), precision), value->cut(precision));
}

void TestAmount::shown_data()
{
    QTest::addColumn<qlonglong>("units");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("grouped"); // as the window shows it
    QTest::addColumn<QString>("plain"); // as a request carries it

    QTest::newRow("big balance") << 98765432109876543ll << 12 << "98,765.432109876543"
                                 << "98765.432109876543";
    QTest::newRow("eighteen digits") << 999999999999999999ll << 12 << "999,999.999999999999"
                                     << "999999.999999999999";
    QTest::newRow("millions") << 123456789ll << 2 << "1,234,567.89"
                              << "1234567.89";
    QTest::newRow("three whole digits") << 123456ll << 3 << "123.456"
                                        << "123.456";
    QTest::newRow("precision 0") << 1234567ll << 0 << "1,234,567"
                                 << "1234567";
    QTest::newRow("unconfirmed below zero") << -123456789012ll << 8 << "-1,234.56789012"
                                            << "-1234.56789012";
    QTest::newRow("a unit below zero") << -1ll << 12 << "-0.000000000001"
                                       << "-0.000000000001";
    QTest::newRow("zero") << 0ll << 12 << "0.000000000000"
                          << "0.000000000000";
}

void TestAmount::shown()
{
    QFETCH(qlonglong, units);
    QFETCH(int, precision);
    QFETCH(QString, grouped);
    QFETCH(QString, plain);
    const Amount value = Amount::fromUnits(qint64(units), precision);
    QCOMPARE(value.groupedText(precision), grouped);
    QCOMPARE(value.text(precision), plain);
    // The grouping the window has always used, wherever a double still holds the amount.
    if (qAbs(units) < (1ll << 52) && precision <= 8)
        QCOMPARE(grouped,
                 QLocale(QLocale::English).toString(double(units) / std::pow(10.0, precision), 'f', precision));
}

void TestAmount::compared_data()
{
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("left"); // the balance less the fee
    QTest::addColumn<QString>("other"); // an amount compared with the balance
    QTest::addColumn<int>("order"); // of the balance against it: -1, 0, 1

    // One smallest unit apart where both round to one double.
    QTest::newRow("a unit more") << "98765.432109876543"
                                 << "0.000000000001"
                                 << "98765.432109876542"
                                 << "98765.432109876544" << -1;
    QTest::newRow("a unit less") << "98765.432109876543"
                                 << "0.0004"
                                 << "98765.431709876543"
                                 << "98765.432109876542" << 1;
    QTest::newRow("written otherwise") << "98765.432109876543"
                                       << "0"
                                       << "98765.432109876543"
                                       << "9876543210987654.3e-11" << 0;
    QTest::newRow("fee above the balance") << "0.0001"
                                           << "0.01"
                                           << "-0.0099"
                                           << "0.00010" << 0;
    QTest::newRow("eighteen digits") << "999999.999999999999"
                                     << "0.1"
                                     << "999999.899999999999"
                                     << "1000000" << -1;
}

void TestAmount::compared()
{
    QFETCH(QString, balance);
    QFETCH(QString, fee);
    QFETCH(QString, left);
    QFETCH(QString, other);
    QFETCH(int, order);
    const Amount whole = amount(qPrintable(balance));
    const Amount less = whole - amount(qPrintable(fee));
    QCOMPARE(less.shortText(), amount(qPrintable(left)).shortText());
    QVERIFY(less == amount(qPrintable(left)));
    QCOMPARE(less + amount(qPrintable(fee)), whole);
    const Amount compared = amount(qPrintable(other));
    QCOMPARE(whole < compared, order < 0);
    QCOMPARE(whole == compared, order == 0);
    QCOMPARE(whole > compared, order > 0);
}

void TestAmount::fromReply_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("plain"); // empty: no amount

    QTest::newRow("text") << QVariant(QStringLiteral("98765.432109876543")) << "98765.432109876543";
    // A number the parser gave as a double: the digits the service wrote, not the double's 17.
    QTest::newRow("number 0.1") << QVariant(0.1) << "0.1";
    QTest::newRow("number 0.0004") << QVariant(0.0004) << "0.0004";
    QTest::newRow("number 98765.4321") << QVariant(98765.4321) << "98765.4321";
    QTest::newRow("integer") << QVariant(qlonglong(25)) << "25";
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("bool") << QVariant(true) << "";
    QTest::newRow("not a number") << QVariant(QStringLiteral("lots")) << "";
}

void TestAmount::fromReply()
{
    QFETCH(QVariant, value);
    QFETCH(QString, plain);
    const std::optional<Amount> read = Amount::fromVariant(value);
    QCOMPARE(read ? read->shortText() : QString(), plain);
}

void TestAmount::jsonNumbersKept_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("kept"); // what the parser reads

    QTest::newRow("balance event") << QByteArray(R"({"args":[{"xmr":98765.432109876543,"aeon":1.5}]})")
                                   << QByteArray(R"({"args":[{"xmr":"98765.432109876543","aeon":1.5}]})");
    QTest::newRow("eighteen digits") << QByteArray(R"([999999.999999999999, 0.1])")
                                     << QByteArray(R"(["999999.999999999999", 0.1])");
    QTest::newRow("negative with exponent")
        << QByteArray(R"({"a":-1.23456789012345678e3})") << QByteArray(R"({"a":"-1.23456789012345678e3"})");
    QTest::newRow("fifteen digits stay numbers") << QByteArray(R"({"a":123456789.012345,"b":0.000000000000001})")
                                                 << QByteArray(R"({"a":123456789.012345,"b":0.000000000000001})");
    QTest::newRow("zeros count for nothing") << QByteArray(R"([1000000000000000000000, 0.10000000000000000])")
                                             << QByteArray(R"([1000000000000000000000, 0.10000000000000000])");
    QTest::newRow("digits inside texts") << QByteArray(R"({"98765.432109876543":"a \"98765.432109876543\\"})")
                                         << QByteArray(R"({"98765.432109876543":"a \"98765.432109876543\\"})");
    QTest::newRow("after a text with an escape")
        << QByteArray(R"(["\\", 12345678901234567])") << QByteArray(R"(["\\", "12345678901234567"])");
}

void TestAmount::jsonNumbersKept()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, kept);
    QCOMPARE(ExactJson::keepLongNumbers(json), kept);
    QVERIFY(!ExactJson::parse(json).isNull());
}

QTEST_GUILESS_MAIN(TestAmount)
#include "TestAmount.moc"
