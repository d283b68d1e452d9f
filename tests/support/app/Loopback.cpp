#include "Loopback.h"

#include <QHostAddress>
#include <QTcpServer>

namespace OrvantaTest {

QUrl loopbackUrl(const QString& scheme, quint16 port, const QString& path)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path);
    return url;
}

quint16 closedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // closed again when the server goes
}

} // namespace OrvantaTest
