#include "core/SingleInstance.h"

#include "core/Logger.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvanta {

namespace {

const char* const ServerBaseName = "minermanager-lock-9637ffb0-bbf9-11e3-a5e2-0800200c9a66";
const int KnockTimeoutMs = 1000;
const int KnockRetryMs = 10;
const char* const GuardName = "data-folder-guard";

enum class Guard {
    Taken,
    Busy,
    Unavailable,
};

// An exclusive lock on the data folder itself: taken or refused in one step by the kernel,
// it needs no write (full disk, read-only folder) and ends with the process. It lives as
// long as the local server it is attached to.
class FolderGuard : public QObject
{
public:
    FolderGuard(int fd, QObject* owner)
        : QObject(owner)
        , m_fd(fd)
    {
        setObjectName(QString::fromLatin1(GuardName));
    }
    ~FolderGuard() override { ::close(m_fd); }

private:
    int m_fd;
};

Guard takeFolderGuard(const QString& folder, QLocalServer& owner)
{
    // Asked again: the guard is this process's already.
    if (owner.findChild<QObject*>(QString::fromLatin1(GuardName), Qt::FindDirectChildrenOnly))
        return Guard::Taken;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Logger::error(QString(),
                      QStringLiteral("No guard on the data folder %1: %2")
                          .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return Guard::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        new FolderGuard(fd, &owner);
        return Guard::Taken;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Guard::Busy;
    Logger::error(QString(),
                  QStringLiteral("No guard on the data folder %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    return Guard::Unavailable;
}

// Another process never makes ".lock" a link: one found there is removed, not followed.
void removeLinkedLock(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        Logger::warning(QString(), QStringLiteral("%1 is a symbolic link; removed").arg(path));
        QFile::remove(path);
    }
}

// The running instance may be a moment from listening: knock until it answers or the whole
// time is over. True when it answered.
bool knock(const QString& name)
{
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(name, QIODevice::ReadWrite);
        const qint64 left = KnockTimeoutMs - clock.elapsed();
        if (socket.waitForConnected(int(qMax<qint64>(left, 0))))
            return true;
        socket.abort();
        if (clock.elapsed() + KnockRetryMs >= KnockTimeoutMs)
            return false;
        QThread::msleep(KnockRetryMs);
    }
}

} // namespace

QString singleInstanceServerName()
{
    const QDir temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    return temp.absoluteFilePath(QString::fromLatin1(ServerBaseName));
}

bool checkSingleInstance(QLockFile& lockFile, QLocalServer& localServer)
{
    const QString name = singleInstanceServerName();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // On a first start the data folder that holds ".lock" may not exist yet.
    QString folderError;
    if (!makePrivateFolder(folder, true, &folderError))
        Logger::error(QString(), QStringLiteral("Data folder not usable: %1").arg(folderError));
    const Guard guard = takeFolderGuard(folder, localServer);
    if (guard == Guard::Taken)
        removeLinkedLock(QDir(folder).filePath(QStringLiteral(".lock")));
    const bool locked = guard != Guard::Busy && lockFile.tryLock(0);
    // With the folder guard held, a lock that cannot be written (full disk, read-only folder)
    // does not make this start a loser: nobody else holds the guard.
    const bool lockUnwritable = !locked && guard == Guard::Taken && lockFile.error() != QLockFile::LockFailedError;
    if (locked || lockUnwritable) {
        if (lockUnwritable)
            Logger::warning(QString(), QStringLiteral("Lock file not written; the data folder guard stands in"));
        // The socket sits in the shared temporary folder: other users may not knock.
        localServer.setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(name);
        if (!localServer.listen(name))
            Logger::error(QString(), QStringLiteral("Local socket listen error: %1").arg(localServer.errorString()));
        return true;
    }

    Logger::warning(QString(), QStringLiteral("Orvanta already running"));
    // A holder silent for the whole time (hung) does not keep this start from running.
    return !knock(name);
}

} // namespace Orvanta
