#include "api/NetworkEnvironment.h"

#include "api/SocketIOClient.h"
#include "core/AppInfo.h"
#include "core/Logger.h"
#include "core/PartStatus.h"

#include <NameResolver.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

namespace Orvanta {

namespace {

const QString ProxyPart = QStringLiteral("proxy");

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
    // A host text QUrl cannot take (a port or a space in it) leaves the whole URL invalid.
    if (!url.isValid() || url.host(QUrl::FullyDecoded).isEmpty())
        return QStringLiteral("no host");
    // A URL without a port reads as -1; neither that nor 0 names a port to connect to.
    if (url.port() <= 0)
        return QStringLiteral("no port");
    return QString();
}

QString NetworkEnvironment::proxyHostProblem(const QString& text)
{
    const QString host = text.trimmed();
    if (host.isEmpty())
        return tr("Enter the proxy's address.");
    if (host.contains(QRegularExpression(QStringLiteral("\\s"))))
        return tr("An address has no spaces.");
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    if (!QHostAddress(bare).isNull())
        return QString();
    if (host.contains(QLatin1String("://")))
        return tr("Enter the address alone, without a scheme such as socks5://.");
    if (host.contains(QLatin1Char(':')))
        return tr("Enter the port in the Port field, not after the address.");
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return tr("This is not a host name or an IP address.");
    return QString();
}

QString NetworkEnvironment::proxyPortProblem(const QString& text)
{
    const QString port = text.trimmed();
    if (port.isEmpty())
        return tr("Enter the proxy's port.");
    for (const QChar c : port) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return tr("The port is a number: digits only.");
    }
    // Leading zeros and long runs of digits are read as the number they write.
    bool ok = false;
    const qulonglong value = port.toULongLong(&ok);
    if (!ok || value < 1 || value > 65535)
        return tr("The port is a number from 1 to 65535.");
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
        m_proxyProblem = problem;
    }
    if (usable)
        m_proxyProblem.clear();
    // The user believes the traffic goes through the proxy: the window says that it does not.
    if (m_proxyProblem.isEmpty())
        PartStatus::instance().setWorking(ProxyPart);
    else
        PartStatus::instance().setNotWorking(
            ProxyPart,
            tr("The custom proxy in the settings cannot be used (%1): Orvanta connects without a proxy. "
               "Open Proxy settings to set it.")
                .arg(m_proxyProblem));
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
