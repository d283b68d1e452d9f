#include "api/NetworkEnvironment.h"

#include "api/SocketIOClient.h"
#include "core/AppInfo.h"
#include "core/Logger.h"

#include <NameResolver.h>

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>

namespace Orvanta {

namespace {

QNetworkRequest withUserAgent(const QNetworkRequest& request)
{
    QNetworkRequest copy = NetworkEnvironment::identityEncoded(request);
    copy.setHeader(QNetworkRequest::UserAgentHeader, clientIdentifier());
    return copy;
}

} // namespace

NetworkEnvironment& NetworkEnvironment::instance()
{
    static NetworkEnvironment environment;
    return environment;
}

NetworkEnvironment::NetworkEnvironment()
    : m_manager(new QNetworkAccessManager)
{
    // The manager's network thread must end while the application object still exists: left
    // running into static destruction, a request still in flight crashes the process at exit.
    qAddPostRoutine([] {
        NetworkEnvironment& environment = instance();
        delete environment.m_manager;
        environment.m_manager = nullptr;
    });
}

NetworkEnvironment::~NetworkEnvironment() = default;

QNetworkReply* NetworkEnvironment::get(const QNetworkRequest& request)
{
    return networkManager()->get(withUserAgent(request));
}

QNetworkReply* NetworkEnvironment::post(const QNetworkRequest& request, const QByteArray& body)
{
    return networkManager()->post(withUserAgent(request), body);
}

// Left unset, the stack asks for gzip and inflates whatever arrives, before any body cap sees it:
// a few megabytes can inflate to gigabytes. Set, it hands on the body as it came.
QNetworkRequest NetworkEnvironment::identityEncoded(const QNetworkRequest& request)
{
    QNetworkRequest copy(request);
    copy.setRawHeader("Accept-Encoding", "identity");
    return copy;
}

// Only a request made after the application object has gone finds no manager.
QNetworkAccessManager* NetworkEnvironment::networkManager()
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager;
    return m_manager;
}

QString NetworkEnvironment::manualProxyProblem(const QUrl& url)
{
    if (url.isEmpty())
        return QStringLiteral("no proxy address");
    if (url.scheme() != QLatin1String("socks"))
        return QStringLiteral("the scheme is not socks");
    if (url.host(QUrl::FullyDecoded).isEmpty())
        return QStringLiteral("no host");
    // A URL without a port reads as -1; neither that nor 0 names a port to connect to.
    if (url.port() <= 0)
        return QStringLiteral("no port");
    return QString();
}

bool NetworkEnvironment::setProxy(const QVariantMap& map)
{
    const QString mode = map.value(QStringLiteral("proxy"), QStringLiteral("no")).toString();
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    bool usable = true;
    if (mode == QLatin1String("no")) {
        // stays NoProxy
    } else if (mode == QLatin1String("system")) {
        proxy = systemProxy();
    } else {
        const QUrl url = map.value(QStringLiteral("proxy-url")).toUrl();
        const QString problem = manualProxyProblem(url);
        if (problem.isEmpty()) {
            proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(QUrl::FullyDecoded), quint16(url.port()));
            // Host names are resolved here, so the proxy is handed addresses.
            proxy.setCapabilities(proxy.capabilities() & ~QNetworkProxy::HostNameLookupCapability);
        } else {
            usable = false;
            Logger::warning(QString(),
                            QStringLiteral("Manual proxy \"%1\" not used: %2, no proxy installed")
                                .arg(url.toString(QUrl::RemoveUserInfo), problem));
        }
    }
    QNetworkProxy::setApplicationProxy(proxy);
    emit updateProxySignal();
    return usable;
}

QNetworkProxy NetworkEnvironment::systemProxy()
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery());
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

bool NetworkEnvironment::placeholderHost(const QUrl& url)
{
    // The engine's rule: the pool clients and the service's requests skip the same names.
    if (!NameResolver::isPlaceholder(url.host().toStdString()))
        return false;
    // Logged once per name, however it was written.
    QString host = url.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    static QMutex mutex;
    static QSet<QString> logged;
    {
        const QMutexLocker locker(&mutex);
        if (logged.contains(host))
            return true;
        logged.insert(host);
    }
    Logger::warning(QString(),
                    QStringLiteral("%1 is a placeholder that never resolves: it is not looked up, and "
                                   "nothing goes there until the settings name a service")
                        .arg(host));
    return true;
}

void NetworkEnvironment::connectToHost(const QString& host, quint16 port)
{
    networkManager()->connectToHost(host, port);
}

QSharedPointer<SocketIOClient> NetworkEnvironment::createSocketIOClient(const QUrl& url)
{
    QSharedPointer<SocketIOClient> client(new SocketIOClient(url));
    m_socketClients.append(client);
    return client;
}

} // namespace Orvanta
