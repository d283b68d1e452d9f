#include "api/ProofOfWork.h"

#include <QtTest>

using namespace Orvanta;

// Known answers computed once with Python: pre-standard Keccak-512 (pycryptodome) and hashlib SHA-256.
class TestProofOfWork : public QObject
{
    Q_OBJECT

private slots:
    void candidateText_data();
    void candidateText();
    void hash_data();
    void hash();
    void meetsDifficulty_data();
    void meetsDifficulty();
    void solve_data();
    void solve();
    void givesUp();
};

void TestProofOfWork::candidateText_data()
{
    QTest::addColumn<quint32>("nonce");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0u << QByteArray("t0");
    QTest::newRow("ten") << 10u << QByteArray("ta");
    QTest::newRow("255") << 255u << QByteArray("tff");
    QTest::newRow("last") << ProofOfWork::LastNonce << QByteArray("tfffffffe");
}

void TestProofOfWork::candidateText()
{
    QFETCH(quint32, nonce);
    QFETCH(QByteArray, expected);
    QCOMPARE(ProofOfWork::candidate(QStringLiteral("t"), nonce), expected);
}

void TestProofOfWork::hash_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<quint32>("nonce");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty task") << QString() << 0u
                                << QByteArray::fromHex(
                                       "3922b77dd9330545decf5a0e86e877fc8da1b4c769210ba618984017d0d50f66");
    QTest::newRow("abc0") << QStringLiteral("abc") << 0u
                          << QByteArray::fromHex("cb36635be0acd02c279f777321def1edf9237f8481df28568dca867a906859db");
    QTest::newRow("nonce a") << QStringLiteral("5f3c2a9e") << 10u
                             << QByteArray::fromHex("9fe5d207dbf2f3ba6df70d8e3ef48429fcfec2a069e6adfec5c16fc3ac15e2d5");
    QTest::newRow("nonce ff") << QStringLiteral(
        "5f3c2a9e") << 255u << QByteArray::fromHex("31842b35b78f674a7df93b85b125fa809c51ea63a17ee433d27e819bc8aaae1f");
    QTest::newRow("last nonce") << QStringLiteral("task") << ProofOfWork::LastNonce
                                << QByteArray::fromHex(
                                       "3ca214939bf06dd5e0a4e509cf7852108cb2383a4c3f810c093bdf56d01f2350");
}

void TestProofOfWork::hash()
{
    QFETCH(QString, task);
    QFETCH(quint32, nonce);
    QFETCH(QByteArray, expected);
    QCOMPARE(ProofOfWork::hash(task, nonce).toHex(), expected.toHex());
}

void TestProofOfWork::meetsDifficulty_data()
{
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<quint32>("diff");
    QTest::addColumn<bool>("wins");
    // 0xffffffff / 0x40000000 = 3
    QTest::newRow("at the limit") << QByteArray::fromHex("00000003ff") << 0x40000000u << true;
    QTest::newRow("above the limit") << QByteArray::fromHex("0000000400") << 0x40000000u << false;
    QTest::newRow("diff 1 takes anything") << QByteArray::fromHex("ffffffffff") << 1u << true;
    QTest::newRow("diff 0 never") << QByteArray::fromHex("0000000000") << 0u << false;
    QTest::newRow("first byte weighs most") << QByteArray::fromHex("01000000") << 0x100u << false;
}

void TestProofOfWork::meetsDifficulty()
{
    QFETCH(QByteArray, hash);
    QFETCH(quint32, diff);
    QFETCH(bool, wins);
    QCOMPARE(ProofOfWork::meetsDifficulty(hash, diff), wins);
}

void TestProofOfWork::solve_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<quint32>("diff");
    QTest::addColumn<quint32>("nonce");
    QTest::addColumn<QByteArray>("hash");
    QTest::newRow("diff 1") << QStringLiteral("5f3c2a9e") << 1u << 0u
                            << QByteArray::fromHex("33592c3a574404b12e66aa5354c56604b537344a12c6e43ec597ac90b2ae4958");
    QTest::newRow("diff 1000") << QStringLiteral("5f3c2a9e") << 1000u << 89u
                               << QByteArray::fromHex(
                                      "00362f1905459d01fb27da44d2a4ede0ea910379aef48332d584297aa0fc4f2f");
    QTest::newRow("diff 5000") << QStringLiteral("orvanta-task-17") << 5000u << 3036u
                               << QByteArray::fromHex(
                                      "0004cdcce4b9edf9b3620b139c5f42574dd942f10cd01e7f56107657630ef92f");
    QTest::newRow("diff 65536") << QStringLiteral("Zq81bT") << 65536u << 34918u
                                << QByteArray::fromHex(
                                       "0000b8d0442f5965ecc383206921156d4ca8ddabf1c584618d62ed103748302f");
}

void TestProofOfWork::solve()
{
    QFETCH(QString, task);
    QFETCH(quint32, diff);
    QFETCH(quint32, nonce);
    QFETCH(QByteArray, hash);
    const auto solution = ProofOfWork::solve(task, diff);
    QVERIFY(solution);
    QCOMPARE(solution->nonce, nonce);
    QCOMPARE(solution->hash.toHex(), hash.toHex());
}

void TestProofOfWork::givesUp()
{
    // With the highest difficulty only two hash values in 2^32 win; a short range holds none.
    QVERIFY(!ProofOfWork::solve(QStringLiteral("5f3c2a9e"), 0xffffffffu, 200));
    QVERIFY(!ProofOfWork::solve(QStringLiteral("5f3c2a9e"), 0));
}

QTEST_GUILESS_MAIN(TestProofOfWork)
#include "TestProofOfWork.moc"
