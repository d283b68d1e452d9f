#include "api/JsonRpcClient.h"

#include <QByteArrayList>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace Orvanta {

namespace {

constexpr int DefaultRetryIntervalMs = 5000;
// A peer that never closes its document must not make the buffer grow without end.
constexpr int MaxPendingBytes = 16 * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Takes every complete JSON document (an object or an array) off the front of the
// buffer; bytes before a document that cannot start one are taken as one damaged part.
QByteArrayList takeDocuments(QByteArray& buffer)
{
    QByteArrayList documents;
    int start = 0;
    while (start < buffer.size()) {
        while (start < buffer.size() && isSpace(buffer.at(start)))
            ++start;
        if (start == buffer.size())
            break;
        const char first = buffer.at(start);
        if (first != '{' && first != '[') {
            int next = start;
            while (next < buffer.size() && buffer.at(next) != '{' && buffer.at(next) != '[')
                ++next;
            documents.append(buffer.mid(start, next - start));
            start = next;
            continue;
        }
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        int end = -1;
        for (int i = start; i < buffer.size() && end < 0; ++i) {
            const char c = buffer.at(i);
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                end = i + 1;
            }
        }
        if (end < 0)
            break;
        documents.append(buffer.mid(start, end - start));
        start = end;
    }
    buffer.remove(0, start);
    return documents;
}

} // namespace

class JsonRpcClientPrivate
{
public:
    QString host;
    quint16 port = 0;
    QTcpSocket* socket = nullptr;
    QList<QByteArray> queue;
    QByteArray received;
    QTimer retryTimer;
};

JsonRpcClient::JsonRpcClient(const QString& host, quint16 port, QObject* parent)
    : QObject(parent)
    , d(new JsonRpcClientPrivate)
{
    d->host = host;
    d->port = port;
    d->socket = new QTcpSocket;
    d->retryTimer.setSingleShot(true);
    d->retryTimer.setInterval(DefaultRetryIntervalMs);
    connect(&d->retryTimer, &QTimer::timeout, this, &JsonRpcClient::retryConnection);
    connect(d->socket, &QTcpSocket::connected, this, &JsonRpcClient::connectedToHost);
    connect(d->socket, &QTcpSocket::disconnected, this, &JsonRpcClient::disconnectedFromHost);
    connect(d->socket, &QTcpSocket::readyRead, this, &JsonRpcClient::readyRead);
    connect(d->socket, &QAbstractSocket::errorOccurred, this, &JsonRpcClient::error);
    connect(d->socket, &QAbstractSocket::errorOccurred, this, &JsonRpcClient::errorSignal);
}

JsonRpcClient::~JsonRpcClient()
{
    d->socket->disconnect(this);
    delete d->socket;
    delete d;
}

void JsonRpcClient::send(const QJsonObject& message)
{
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (d->queue.isEmpty() || d->queue.last() != text)
        d->queue.append(text);
    if (d->socket->state() == QAbstractSocket::UnconnectedState)
        d->socket->connectToHost(d->host, d->port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void JsonRpcClient::connectToHost(const QString& host, quint16 port)
{
    d->socket->connectToHost(host, port);
}

void JsonRpcClient::setRetryInterval(int milliseconds)
{
    d->retryTimer.setInterval(milliseconds);
}

int JsonRpcClient::queuedMessages() const
{
    return d->queue.size();
}

void JsonRpcClient::connectedToHost()
{
    if (!d->queue.isEmpty())
        d->socket->write(d->queue.takeFirst());
}

void JsonRpcClient::disconnectedFromHost()
{
}

void JsonRpcClient::readyRead()
{
    d->received += d->socket->readAll();
    const QByteArrayList documents = takeDocuments(d->received);
    for (const QByteArray& document : documents)
        emit dataSignal(QJsonDocument::fromJson(document).object());
    if (d->received.size() > MaxPendingBytes) {
        d->received.clear();
        emit dataSignal(QJsonObject());
    }
}

void JsonRpcClient::error(QAbstractSocket::SocketError code)
{
    // Wait before the next attempt, so a server that is down is not hammered.
    if (code == QAbstractSocket::ConnectionRefusedError && !d->queue.isEmpty())
        d->retryTimer.start();
}

void JsonRpcClient::retryConnection()
{
    if (!d->queue.isEmpty() && d->socket->state() == QAbstractSocket::UnconnectedState)
        d->socket->connectToHost(d->host, d->port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

} // namespace Orvanta
