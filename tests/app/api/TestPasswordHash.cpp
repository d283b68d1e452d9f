#include "api/PasswordHash.h"

#include <QtTest>

using namespace Orvanta;

// Known answers computed once with libxcrypt's crypt_rn. bcrypt rewrites the last salt
// character to its canonical form ("F" becomes "."), so the whole text is compared.
class TestPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void refusedSetting();
};

void TestPasswordHash::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray("")
                           << QByteArray("$2a$10$Tq7hRmZe4WpKd9YsBn3Lc.zcxReBIi4/zgn9Yjuy4Y4J99NzMrpsq");
    QTest::newRow("hunter2") << QByteArray("hunter2")
                             << QByteArray("$2a$10$Tq7hRmZe4WpKd9YsBn3Lc.CZTemAH9nat4ymbuxjYh692.1hSKsPm");
    QTest::newRow("blanks") << QByteArray("correct horse battery staple")
                            << QByteArray("$2a$10$Tq7hRmZe4WpKd9YsBn3Lc.U5edxSQKYOyF0uj5b3zrBwSAvxClrCy");
    QTest::newRow("utf-8") << QStringLiteral("p\u00e4ssw\u00f6rd").toUtf8()
                           << QByteArray("$2a$10$Tq7hRmZe4WpKd9YsBn3Lc.XkhTBp2jBbneyjJcgVQ6lCCzSUxbF0u");
}

void TestPasswordHash::knownAnswers()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, expected);
    QCOMPARE(bcryptHash(password), expected);
    // Same input, same text: the service compares these.
    QCOMPARE(bcryptHash(password, PasswordSetting), expected);
}

void TestPasswordHash::refusedSetting()
{
    QVERIFY(bcryptHash("x", "$2a$10$short").isEmpty());
    QVERIFY(bcryptHash("x", QByteArray()).isEmpty());
}

QTEST_GUILESS_MAIN(TestPasswordHash)
#include "TestPasswordHash.moc"
