#pragma once

#include <QAbstractSocket>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace Orvanta {

class JsonRpcClientPrivate;

// Sends JSON objects to a TCP server, one queued message per connection, and reports the
// JSON documents the server sends back. Replies are framed by their own brackets, so a
// document split across reads is reassembled and two documents in one read are both seen.
class JsonRpcClient : public QObject
{
    Q_OBJECT

public:
    JsonRpcClient(const QString& host, quint16 port, QObject* parent = nullptr);
    ~JsonRpcClient() override;

    void send(const QJsonObject& message);
    void connectToHost(const QString& host, quint16 port);

    // Delay before connecting again after the server refused the connection.
    void setRetryInterval(int milliseconds);
    int queuedMessages() const;

signals:
    void connectedToHostSignal();
    void disconnectedFromHostSignal();
    void dataSignal(QJsonObject data);
    void errorSignal(QAbstractSocket::SocketError error);

public slots:
    void connectedToHost();
    void disconnectedFromHost();
    void readyRead();
    void error(QAbstractSocket::SocketError code);

private:
    void retryConnection();

    JsonRpcClientPrivate* d;
};

} // namespace Orvanta
