#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace Orvanta {

class SocketIOClient;

// The application's one network access point: sends the service's requests with the client's
// User-Agent, installs the application-wide proxy the user chose and owns the Socket.IO clients.
class NetworkEnvironment : public QObject
{
    Q_OBJECT
public:
    static NetworkEnvironment& instance();

    // The caller owns the reply.
    QNetworkReply* get(const QNetworkRequest& request);
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body);
    // Every request of the client asks for the body unencoded.
    static QNetworkRequest identityEncoded(const QNetworkRequest& request);

    // Installs the proxy that {"proxy", "proxy-url"} describe and emits updateProxySignal().
    // Returns false when a manual proxy could not be used (a warning is logged and no proxy
    // is installed), so that the proxy dialog can refuse it.
    bool setProxy(const QVariantMap& map);
    // The first SOCKS5 proxy among the operating system's proxies, else no proxy.
    static QNetworkProxy systemProxy();
    // Why a manual proxy URL cannot be used; empty when it can.
    static QString manualProxyProblem(const QUrl& url);
    // Why the proxy dialog's address or port text cannot be used, in words for the user beside
    // the field; empty when it can.
    static QString proxyHostProblem(const QString& host);
    static QString proxyPortProblem(const QString& port);
    // Why the manual proxy the settings ask for is not installed (the client then uses none);
    // empty when what was asked for is in use.
    QString proxyProblem() const { return m_proxyProblem; }

    void connectToHost(const QString& host, quint16 port);

    // A name under the reserved ".invalid" domain (the built-in placeholders) never resolves:
    // true, and nothing should be looked up or sent. The first time for each name a line in the
    // log says so.
    static bool placeholderHost(const QUrl& url);

    QSharedPointer<SocketIOClient> createSocketIOClient(const QUrl& url);

signals:
    void updateProxySignal();

private:
    NetworkEnvironment();
    ~NetworkEnvironment() override;
    QNetworkAccessManager* networkManager();

    QNetworkAccessManager* m_manager;
    QList<QSharedPointer<SocketIOClient>> m_socketClients;
    QString m_proxyProblem;
};

} // namespace Orvanta
