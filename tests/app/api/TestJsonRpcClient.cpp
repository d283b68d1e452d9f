#include "api/JsonRpcClient.h"

#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Orvanta;

namespace {

QJsonObject object(const char* key, int value)
{
    return QJsonObject{{QString::fromLatin1(key), value}};
}

// The client writes from this thread's event loop, so the wait keeps that loop running: a
// blocking wait on the peer would hold back the very bytes it waits for.
QByteArray readSome(QTcpSocket* socket)
{
    // On a time-out the caller sees the empty result.
    (void)QTest::qWaitFor([socket] { return socket->bytesAvailable() > 0; }, 10000);
    return socket->readAll();
}

} // namespace

class TestJsonRpcClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sameMessageIsQueuedOnce();
    void oneMessagePerConnection();
    void repliesAreReassembled_data();
    void repliesAreReassembled();
    void refusedConnectionIsRetriedAfterDelay();

private:
    QTcpServer* m_server = nullptr;
};

void TestJsonRpcClient::init()
{
    m_server = new QTcpServer;
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
}

void TestJsonRpcClient::cleanup()
{
    delete m_server;
    m_server = nullptr;
}

void TestJsonRpcClient::sameMessageIsQueuedOnce()
{
    JsonRpcClient client(QStringLiteral("127.0.0.1"), m_server->serverPort());
    client.send(QJsonObject{{QStringLiteral("method"), QStringLiteral("login")}, {QStringLiteral("id"), 1}});
    client.send(QJsonObject{{QStringLiteral("method"), QStringLiteral("login")}, {QStringLiteral("id"), 1}});
    QCOMPARE(client.queuedMessages(), 1);

    QTRY_VERIFY(m_server->hasPendingConnections());
    QTcpSocket* peer = m_server->nextPendingConnection();
    QTRY_COMPARE(client.queuedMessages(), 0);
    QCOMPARE(readSome(peer), QByteArray(R"({"id":1,"method":"login"})"));
}

void TestJsonRpcClient::oneMessagePerConnection()
{
    JsonRpcClient client(QStringLiteral("127.0.0.1"), m_server->serverPort());
    QSignalSpy connected(&client, &JsonRpcClient::connectedToHostSignal);
    client.send(object("n", 1));
    client.send(object("n", 2));
    QTRY_VERIFY(m_server->hasPendingConnections());
    QTcpSocket* first = m_server->nextPendingConnection();
    QCOMPARE(readSome(first), QByteArray(R"({"n":1})"));

    // Sent while connected: stays queued until the next connection.
    client.send(object("n", 3));
    QCOMPARE(client.queuedMessages(), 2);
    QVERIFY(!first->waitForReadyRead(200));

    first->disconnectFromHost();
    QTRY_VERIFY(!m_server->hasPendingConnections());
    QSignalSpy errors(&client, &JsonRpcClient::errorSignal);
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::RemoteHostClosedError);

    client.send(object("n", 4));
    QTRY_VERIFY(m_server->hasPendingConnections());
    QTcpSocket* second = m_server->nextPendingConnection();
    QCOMPARE(readSome(second), QByteArray(R"({"n":2})"));
    QCOMPARE(client.queuedMessages(), 2);
    QCOMPARE(connected.size(), 0);
}

void TestJsonRpcClient::repliesAreReassembled_data()
{
    QTest::addColumn<QByteArrayList>("segments");
    QTest::addColumn<QList<QJsonObject>>("expected");

    QTest::newRow("whole") << QByteArrayList{R"({"a":1})"} << QList<QJsonObject>{object("a", 1)};
    QTest::newRow("split") << QByteArrayList{R"({"a":)", R"(1})"} << QList<QJsonObject>{object("a", 1)};
    QTest::newRow("split in a string") << QByteArrayList{R"({"a":"x}\"{)", R"(y"})"}
                                       << QList<QJsonObject>{QJsonObject{{"a", "x}\"{y"}}};
    QTest::newRow("two in one read") << QByteArrayList{"{\"a\":1}\n{\"b\":2}\n"}
                                     << QList<QJsonObject>{object("a", 1), object("b", 2)};
    QTest::newRow("one and a half") << QByteArrayList{R"({"a":1}{"b")", R"(:2})"}
                                    << QList<QJsonObject>{object("a", 1), object("b", 2)};
    QTest::newRow("array") << QByteArrayList{"[1,2]"} << QList<QJsonObject>{QJsonObject()};
    QTest::newRow("garbage") << QByteArrayList{"oops {\"a\":1}"} << QList<QJsonObject>{QJsonObject(), object("a", 1)};
}

void TestJsonRpcClient::repliesAreReassembled()
{
    QFETCH(QByteArrayList, segments);
    QFETCH(QList<QJsonObject>, expected);

    JsonRpcClient client(QStringLiteral("127.0.0.1"), m_server->serverPort());
    QSignalSpy data(&client, &JsonRpcClient::dataSignal);
    client.send(object("hello", 1));
    QTRY_VERIFY(m_server->hasPendingConnections());
    QTcpSocket* peer = m_server->nextPendingConnection();
    QVERIFY(!readSome(peer).isEmpty());

    for (int i = 0; i < segments.size(); ++i) {
        peer->write(segments.at(i));
        QVERIFY(peer->waitForBytesWritten(5000));
        // Let the client read this part on its own before the next one arrives.
        if (i + 1 < segments.size())
            QTest::qWait(50);
    }
    QTRY_COMPARE(data.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(data.at(i).first().toJsonObject(), expected.at(i));
}

void TestJsonRpcClient::refusedConnectionIsRetriedAfterDelay()
{
    const quint16 port = m_server->serverPort();
    m_server->close();

    JsonRpcClient client(QStringLiteral("127.0.0.1"), port);
    // Long enough that the listening socket is back well before the retry, however slowly
    // this test runs.
    client.setRetryInterval(3000);
    QSignalSpy errors(&client, &JsonRpcClient::errorSignal);
    client.send(object("late", 1));
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::ConnectionRefusedError);
    // No new attempt before the delay has passed.
    QTest::qWait(300);
    QCOMPARE(errors.size(), 1);

    QVERIFY(m_server->listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->hasPendingConnections(), 15000);
    QTcpSocket* peer = m_server->nextPendingConnection();
    QCOMPARE(readSome(peer), QByteArray(R"({"late":1})"));
    QCOMPARE(errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestJsonRpcClient)
#include "TestJsonRpcClient.moc"
