#include "FakeOpeningPeer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

namespace OrvantaTest {

namespace {

constexpr qint64 Chunk = 64 * 1024;
constexpr qint64 MaxQueued = 4 * Chunk;

QByteArray head(FakeOpeningPeer::Failure failure)
{
    switch (failure) {
    case FakeOpeningPeer::Failure::Status200: return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>";
    case FakeOpeningPeer::Failure::WrongAccept:
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    case FakeOpeningPeer::Failure::EndlessHeaderLine:
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nX-Filler: ";
    case FakeOpeningPeer::Failure::EndlessHeaderLines:
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
    case FakeOpeningPeer::Failure::EndlessStatusLine: return "HTTP/1.1 101 Switching Protocols";
    case FakeOpeningPeer::Failure::Silent: break;
    }
    return QByteArray();
}

QByteArray filler(FakeOpeningPeer::Failure failure)
{
    if (failure == FakeOpeningPeer::Failure::EndlessHeaderLines)
        return QByteArray("X-Filler: abcdefghijklmnop\r\n").repeated(int(Chunk / 28));
    // After a refused opening, anything: frames, a page, noise.
    return QByteArray(int(Chunk), 'a');
}

} // namespace

FakeOpeningPeer::FakeOpeningPeer(Failure failure, QObject* parent)
    : QObject(parent)
    , m_failure(failure)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeOpeningPeer::onNewConnection);
}

bool FakeOpeningPeer::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl FakeOpeningPeer::url(const QString& scheme, const QString& path) const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void FakeOpeningPeer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* request = new QByteArray;
        connect(socket, &QObject::destroyed, this, [request] { delete request; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            if (request->contains("\r\n\r\n"))
                return; // read once; what follows is not looked at
            request->append(socket->readAll());
            if (request->contains("\r\n\r\n"))
                requestRead(socket, *request);
        });
    }
}

void FakeOpeningPeer::requestRead(QTcpSocket* socket, const QByteArray& request)
{
    if (!request.toLower().contains("upgrade: websocket")) {
        const QByteArray body = "sid:60:60:websocket";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        return;
    }
    const int index = m_upgrades.size();
    m_upgrades.append(Upgrade());
    connect(socket, &QTcpSocket::disconnected, this, [this, index] { m_upgrades[index].closed = true; });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, index](qint64 bytes) {
        m_upgrades[index].written += bytes;
        stream(socket, index);
    });
    if (m_failure == Failure::Silent)
        return;
    socket->write(head(m_failure));
    stream(socket, index);
}

void FakeOpeningPeer::stream(QTcpSocket* socket, int index)
{
    const QByteArray chunk = filler(m_failure);
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < MaxQueued
           && m_upgrades[index].written + socket->bytesToWrite() < StreamCap)
        socket->write(chunk);
}

void addFailedOpeningRows()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("opening");
    // Every failure but silence must end the attempt long before a 10-minute opening time-out.
    const int never = 10 * 60 * 1000;
    QTest::newRow("status 200, then a stream") << int(FakeOpeningPeer::Failure::Status200) << never;
    QTest::newRow("wrong accept key, then a stream") << int(FakeOpeningPeer::Failure::WrongAccept) << never;
    QTest::newRow("header line without end") << int(FakeOpeningPeer::Failure::EndlessHeaderLine) << never;
    QTest::newRow("header lines without end") << int(FakeOpeningPeer::Failure::EndlessHeaderLines) << never;
    // The client's buffer fills to the last byte and nothing more arrives: the bound itself ends it.
    QTest::newRow("status line without end") << int(FakeOpeningPeer::Failure::EndlessStatusLine) << never;
    QTest::newRow("nothing within the opening time") << int(FakeOpeningPeer::Failure::Silent) << 300;
}

} // namespace OrvantaTest
