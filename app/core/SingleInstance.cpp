#include "core/SingleInstance.h"

#include "core/Logger.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace Orvanta {

namespace {

const char* const ServerBaseName = "minermanager-lock-9637ffb0-bbf9-11e3-a5e2-0800200c9a66";
const int KnockTimeoutMs = 1000;

} // namespace

QString singleInstanceServerName()
{
    const QDir temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    return temp.absoluteFilePath(QString::fromLatin1(ServerBaseName));
}

bool checkSingleInstance(QLockFile& lockFile, QLocalServer& localServer)
{
    const QString name = singleInstanceServerName();
    // On a first start the data folder that holds ".lock" may not exist yet.
    makePrivateFolder(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), true);
    if (lockFile.tryLock(0)) {
        // The socket sits in the shared temporary folder: other users may not knock.
        localServer.setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(name);
        if (!localServer.listen(name))
            Logger::error(QString(), QStringLiteral("Local socket listen error: %1").arg(localServer.errorString()));
        return true;
    }

    Logger::warning(QString(), QStringLiteral("Orvanta already running"));
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::ReadWrite);
    return !socket.waitForConnected(KnockTimeoutMs);
}

} // namespace Orvanta
