#include "TestEnvironment.h"

#include "api/BalanceUnits.h"

#include <QtTest>

using namespace Orvanta;

class TestBalanceUnits : public QObject
{
    Q_OBJECT

private slots:
    void fromText_data();
    void fromText();
    void ethereumPoolBalance_data();
    void ethereumPoolBalance();
};

void TestBalanceUnits::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("precision");
    QTest::addColumn<quint64>("units");

    auto row = [](const char* name, const char* text, int precision, quint64 units) {
        QTest::newRow(name) << QString::fromLatin1(text) << precision << units;
    };
    // A double would give 28,999,999 here.
    row("0.29 at 8", "0.29", 8, 29000000ull);
    row("1.5 at 8", "1.5", 8, 150000000ull);
    row("integer", "12", 8, 1200000000ull);
    row("precision 0", "7.99", 0, 7ull);
    row("precision 12", "0.000000000001", 12, 1ull);
    // The most decimals a coin has (the Ethereum family's): the bound itself is taken.
    row("precision 18", "1.5", 18, 1500000000000000000ull);
    row("precision 18, one unit", "0.000000000000000001", 18, 1ull);
    row("precision 18, largest", "18.446744073709551615", 18, 18446744073709551615ull);
    row("precision 18, overflow", "18.446744073709551616", 18, 0ull);
    row("sixteen decimals cut to twelve", "1.1234567890123456", 12, 1123456789012ull);
    row("more decimals than precision truncate", "0.123456789", 8, 12345678ull);
    row("below one unit", "0.000000009", 8, 0ull);
    row("leading point", ".5", 2, 50ull);
    row("trailing point", "5.", 2, 500ull);
    row("leading zeros", "000.10", 2, 10ull);
    row("blanks around", " 2.5 ", 1, 25ull);
    row("plus sign", "+3", 0, 3ull);
    row("exponent of a number", "1e-05", 8, 1000ull);
    row("upper-case exponent", "2.5E+3", 0, 2500ull);
    row("big balance", "123456789.123456789012", 9, 123456789123456789ull);
    row("largest 64-bit value", "18446744073709551615", 0, 18446744073709551615ull);
    row("overflow", "18446744073709551616", 0, 0ull);
    row("overflow through precision", "184467440737.1", 8, 0ull);
    row("negative", "-0.5", 8, 0ull);
    row("negative zero", "-0", 8, 0ull);
    row("empty", "", 8, 0ull);
    row("letters", "abc", 8, 0ull);
    row("trailing garbage", "1.5x", 8, 0ull);
    row("two points", "1.2.3", 8, 0ull);
    row("comma", "1,5", 8, 0ull);
    row("lone point", ".", 8, 0ull);
    row("exponent without digits", "1e", 8, 0ull);
    row("huge exponent", "1e999999", 0, 0ull);
    row("tiny exponent", "1e-999999", 8, 0ull);
    row("precision below zero", "1.5", -1, 0ull);
    row("precision past 18", "1.5", 19, 0ull);
}

void TestBalanceUnits::fromText()
{
    QFETCH(QString, text);
    QFETCH(int, precision);
    QFETCH(quint64, units);
    QCOMPARE(BalanceUnits::fromText(text, precision), units);
}

void TestBalanceUnits::ethereumPoolBalance_data()
{
    QTest::addColumn<qint64>("poolBalance");
    QTest::addColumn<qint64>("units");
    QTest::newRow("nine digits") << qint64(123456789) << qint64(123);
    QTest::newRow("six digits") << qint64(999999) << qint64(0);
    QTest::newRow("negative") << qint64(-1234567) << qint64(-1);
    QTest::newRow("negative six digits") << qint64(-999999) << qint64(0);
    QTest::newRow("zero") << qint64(0) << qint64(0);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << qint64(9223372036854);
}

void TestBalanceUnits::ethereumPoolBalance()
{
    QFETCH(qint64, poolBalance);
    QFETCH(qint64, units);
    QCOMPARE(BalanceUnits::ethereumPoolBalance(poolBalance), units);
}

QTEST_GUILESS_MAIN(TestBalanceUnits)
#include "TestBalanceUnits.moc"
