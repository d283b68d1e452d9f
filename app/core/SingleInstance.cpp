#include "core/SingleInstance.h"

#include "core/Logger.h"
#include "core/PrivateFiles.h"

#include <ErrorTexts.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMutex>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Orvanta {

namespace {

const int KnockTimeoutMs = 1000;
const int KnockRetryMs = 10;
// A holder that takes knocks answers a local connection at once.
const int QuickKnockMs = 200;
const int EndingHolderPollMs = 50;
const char* const GuardName = "data-folder-guard";
const char* const TakesKnocksProperty = "orvantaTakesKnocks";
// The address holds 108 bytes with the closing zero; listening owner-only binds first at the
// name with a few characters more, then renames.
constexpr int MaxSocketPath = int(sizeof(sockaddr_un::sun_path)) - 1 - 16;
// Folders of another user at this user's name in the temporary folder are passed over.
constexpr int PerUserFolderTries = 4;

enum class Guard {
    Taken,
    Busy,
    Unavailable,
};

// Set by a check that refused the data folder; start-up tells the user.
QString folderRefusal;
// The holder took a knock of the wait for its end already: the check does not knock again.
bool knockedWhileWaiting = false;

QString errorText(int error)
{
    return QString::fromStdString(englishErrorText(error));
}

QString dataFolder()
{
    return dataFolderPath();
}

// An exclusive lock on the data folder itself: taken or refused in one step by the kernel,
// it needs no write (full disk, read-only folder) and ends with the process, so a held one
// always has a live holder. It lives as long as the local server it is attached to.
class FolderGuard : public QObject
{
public:
    FolderGuard(const QString& folder, int fd, QObject* owner);
    ~FolderGuard() override;

    // Whether `path` (the folder or one inside it) may be made or used: a data folder deleted
    // or renamed under this process is made again and locked before anything is written there.
    // A line for the log goes to `warning` (an error where the folder is refused).
    bool holds(const QString& path, QString* warning, QString* error);
    // Writes the lock file at `path` (false where it cannot), or keeps the one written already.
    bool holdLockFile(const QString& path);

private:
    QString m_folder;
    int m_fd;
    bool m_lost = false;
    QString m_lockPath;
    int m_lockFd = -1;
};

// Folders are made from the pool threads too.
QMutex guardMutex;
FolderGuard* activeGuard = nullptr;

bool checkGuardedFolder(const QString& path, QString* error)
{
    QString warning;
    QString failure;
    bool allowed = true;
    {
        const QMutexLocker locker(&guardMutex);
        allowed = !activeGuard || activeGuard->holds(path, &warning, &failure);
    }
    // Logged outside the lock: the log has a lock of its own.
    if (!warning.isEmpty())
        (allowed ? Logger::warning : Logger::error)(QString(), warning);
    if (!allowed && error)
        *error = failure;
    return allowed;
}

FolderGuard::FolderGuard(const QString& folder, int fd, QObject* owner)
    : QObject(owner)
    , m_folder(folder)
    , m_fd(fd)
{
    setObjectName(QString::fromLatin1(GuardName));
    const QMutexLocker locker(&guardMutex);
    activeGuard = this;
    setFolderCheck(&checkGuardedFolder);
}

FolderGuard::~FolderGuard()
{
    const QMutexLocker locker(&guardMutex);
    if (activeGuard == this)
        activeGuard = nullptr;
    if (m_lockFd >= 0) {
        // Removed only while it is still the file this process wrote.
        struct stat held;
        struct stat now;
        if (::fstat(m_lockFd, &held) == 0 && ::lstat(QFile::encodeName(m_lockPath).constData(), &now) == 0
            && held.st_dev == now.st_dev && held.st_ino == now.st_ino)
            ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(m_lockFd);
    }
    ::close(m_fd);
}

// The lock file is for clients that look only at it: with the folder lock held nobody else may
// take it, so it is written without a sync, which may take seconds on a slow disk before the
// window shows. One left by a process that has ended is replaced at once; one its writer still
// holds open stays.
bool FolderGuard::holdLockFile(const QString& path)
{
    if (m_lockFd >= 0)
        return true;
    const QByteArray native = QFile::encodeName(path);
    const int found = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (found >= 0) {
        const bool heldOpen = ::flock(found, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(found);
        if (heldOpen)
            return false;
        ::unlink(native.constData());
    }
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The lines and the lock a lock file's readers expect.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const QByteArray content = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QCoreApplication::applicationFilePath().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
        + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk: no half-written file is left for another client to misread.
            ::unlink(native.constData());
            ::close(fd);
            return false;
        }
        written += n;
    }
    m_lockPath = path;
    m_lockFd = fd;
    return true;
}

bool FolderGuard::holds(const QString& path, QString* warning, QString* error)
{
    if (path != m_folder && !path.startsWith(m_folder + QLatin1Char('/')))
        return true;
    const QByteArray native = QFile::encodeName(m_folder);
    struct stat held;
    struct stat now;
    if (::fstat(m_fd, &held) == 0 && ::stat(native.constData(), &now) == 0 && held.st_dev == now.st_dev
        && held.st_ino == now.st_ino)
        return true;
    // Another start may make it at the same moment: whoever locks it first has it.
    QString text;
    if (makePrivateFolder(m_folder, true, &text)) {
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::close(m_fd);
            m_fd = fd;
            m_lost = false;
            *warning = QStringLiteral("Data folder %1 was gone; made again and locked").arg(m_folder);
            return true;
        }
        const int failure = errno;
        if (fd >= 0)
            ::close(fd);
        text = failure == EWOULDBLOCK
            ? QStringLiteral("Data folder %1 was made again by another start, which runs on it; nothing more is "
                             "saved there")
                  .arg(m_folder)
            : QStringLiteral("No guard on the data folder %1: %2").arg(m_folder, errorText(failure));
    }
    if (!m_lost)
        *warning = text;
    m_lost = true;
    *error = text;
    return false;
}

// Why the guard is unavailable goes to `reason`.
Guard takeFolderGuard(const QString& folder, QLocalServer& owner, QString* reason)
{
    // Asked again: the guard is this process's already.
    if (owner.findChild<QObject*>(QString::fromLatin1(GuardName), Qt::FindDirectChildrenOnly))
        return Guard::Taken;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *reason = errorText(errno);
        Logger::error(QString(), QStringLiteral("No guard on the data folder %1: %2").arg(folder, *reason));
        return Guard::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        new FolderGuard(folder, fd, &owner);
        return Guard::Taken;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Guard::Busy;
    *reason = errorText(error);
    Logger::error(QString(), QStringLiteral("No guard on the data folder %1: %2").arg(folder, *reason));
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

enum class Place {
    Own,
    Foreign,
    Unusable,
};

// A folder that only this user can write in. With `make` it is made when missing and set to
// 0700 when it is this user's; without, it must be so already (the runtime folder).
Place ownFolder(const QString& path, bool make)
{
    const QByteArray native = QFile::encodeName(path);
    if (make && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return Place::Unusable;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? Place::Foreign : Place::Unusable;
    struct stat info;
    Place place = Place::Unusable;
    if (::fstat(fd, &info) == 0) {
        if (info.st_uid != ::geteuid())
            place = Place::Foreign;
        else if ((info.st_mode & 077) == 0 || (make && ::fchmod(fd, 0700) == 0))
            place = Place::Own;
    }
    ::close(fd);
    if (place == Place::Own && ::access(native.constData(), W_OK | X_OK) != 0)
        place = Place::Unusable;
    return place;
}

// A running holder answers, but may be a moment from listening: knock until it answers or the
// whole time is over. True when it answered.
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

// Every knock is taken at once: left pending, they would fill the queue until knocks fail.
void takeKnocks(QLocalServer& server)
{
    if (server.property(TakesKnocksProperty).toBool())
        return;
    server.setProperty(TakesKnocksProperty, true);
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
}

// The temporary folder a boot keeps (the system's, for files that outlive a reboot).
QString& lastingTempBase()
{
    static QString base = QStringLiteral("/var/tmp");
    return base;
}

enum class Where {
    Runtime, // the runtime folder, else the temporary one
    Temporary,
    Lasting, // the temporary folder a boot keeps
};

// `prefix` and the data folder's hash in a folder of this user's own, as `where` says. Clients of
// the same user on other data folders do not meet.
QString perUserPath(const QString& prefix, Where where)
{
    const bool runtimeFolder = where == Where::Runtime;
    const QString fileName =
        prefix
        + QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(dataFolder()), QCryptographicHash::Sha1).toHex().left(16));
    const auto placeIn = [&fileName](const QString& folder) {
        const QString name = folder + QLatin1Char('/') + fileName;
        return QFile::encodeName(name).size() <= MaxSocketPath ? name : QString();
    };
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeFolder && QDir::isAbsolutePath(runtime) && ownFolder(QDir::cleanPath(runtime), false) == Place::Own) {
        const QString name = placeIn(QDir::cleanPath(runtime));
        if (!name.isEmpty())
            return name;
    }
    // The temporary folder is shared: a folder of this user's own in it, or in /tmp when it is
    // missing, read-only or too deep for a socket's name.
    QStringList bases;
    const QString temp = qEnvironmentVariable("TMPDIR");
    if (where == Where::Lasting)
        bases.append(lastingTempBase());
    else if (QDir::isAbsolutePath(temp))
        bases.append(QDir::cleanPath(temp));
    if (where != Where::Lasting && !bases.contains(QStringLiteral("/tmp")))
        bases.append(QStringLiteral("/tmp"));
    for (const QString& base : bases) {
        for (int n = 0; n < PerUserFolderTries; ++n) {
            QString folder = QDir(base).filePath(QStringLiteral("orvanta-%1").arg(::geteuid()));
            if (n > 0)
                folder += QStringLiteral("-%1").arg(n);
            if (placeIn(folder).isEmpty())
                break;
            const Place place = ownFolder(folder, true);
            if (place == Place::Own)
                return placeIn(folder);
            if (place == Place::Unusable)
                break;
        }
    }
    return QString();
}

} // namespace

QString singleInstanceServerName()
{
    return perUserPath(QStringLiteral("orvanta-knock-"), Where::Runtime);
}

QStringList orderlyEndNotePaths()
{
    // The runtime folder goes with the session (a log-out removes it) and a boot empties it and
    // mostly the temporary one too; the lasting temporary folder keeps the note over a reboot, on
    // the system's disk rather than the data folder's. Whichever still has it decides.
    QStringList paths;
    for (const Where where : {Where::Runtime, Where::Temporary, Where::Lasting}) {
        const QString path = perUserPath(QStringLiteral("orvanta-ended-"), where);
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

void setLastingTempFolderForTests(const QString& folder)
{
    lastingTempBase() = folder;
}

bool waitForEndingHolder(int limitMs)
{
    const QString folder = dataFolder();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QString name = singleInstanceServerName();
    QElapsedTimer clock;
    clock.start();
    bool waited = false;
    for (;;) {
        // Taken and let go at once: checkSingleInstance takes it for good.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
            break;
        }
        // A file system without locks: the check decides alone.
        if (errno != EWOULDBLOCK)
            break;
        if (!name.isEmpty()) {
            QLocalSocket socket;
            socket.connectToServer(name, QIODevice::ReadWrite);
            if (socket.waitForConnected(QuickKnockMs)) {
                knockedWhileWaiting = true;
                break;
            }
        }
        if (clock.elapsed() >= limitMs) {
            Logger::warning(QString(),
                            QStringLiteral("The client holding the data folder %1 did not end within %2 ms")
                                .arg(folder)
                                .arg(limitMs));
            break;
        }
        if (!waited)
            Logger::info(QString(), QStringLiteral("Waiting for the client that quits on %1").arg(folder));
        waited = true;
        QThread::msleep(EndingHolderPollMs);
    }
    ::close(fd);
    return waited;
}

QString dataFolderRefusal()
{
    return folderRefusal;
}

bool checkSingleInstance(QLockFile& lockFile, QLocalServer& localServer)
{
    const QString folder = dataFolder();
    folderRefusal.clear();
    // On a first start the data folder that holds ".lock" may not exist yet.
    QString folderError;
    if (!makePrivateFolder(folder, true, &folderError))
        Logger::error(QString(), QStringLiteral("Data folder not usable: %1").arg(folderError));
    QString guardError;
    const Guard guard = takeFolderGuard(folder, localServer, &guardError);
    bool runs = guard == Guard::Taken;
    // Locked but not to be written in (another user's folder, a read-only file system): nothing
    // of this run could be kept.
    if (guard == Guard::Taken && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        folderRefusal = errorText(errno);
        Logger::error(QString(), QStringLiteral("Orvanta cannot start: no writing in the data folder %1").arg(folder));
        delete localServer.findChild<QObject*>(QString::fromLatin1(GuardName), Qt::FindDirectChildrenOnly);
        return false;
    }
    if (guard == Guard::Taken) {
        const QString lockPath = QDir(folder).filePath(QStringLiteral(".lock"));
        removeLinkedLock(lockPath);
        // Whoever wrote a lock file still there runs on no folder of ours (a process that ended, a
        // process number used again, an older client): the folder lock decides. With it held, a
        // lock file that cannot be written (a full disk) does not keep this start from running.
        auto* held = static_cast<FolderGuard*>(
            localServer.findChild<QObject*>(QString::fromLatin1(GuardName), Qt::FindDirectChildrenOnly));
        if (!held->holdLockFile(lockPath))
            Logger::warning(QString(), QStringLiteral("Lock file not written; the data folder guard stands in"));
    } else if (guard == Guard::Unavailable) {
        // A file system without locks: the lock file decides alone.
        runs = lockFile.tryLock(0);
        if (!runs && lockFile.error() != QLockFile::LockFailedError) {
            Logger::error(QString(), QStringLiteral("Orvanta cannot start: no lock on the data folder %1").arg(folder));
            folderRefusal = folderError.isEmpty() ? guardError : folderError;
            return false;
        }
    }

    const QString name = singleInstanceServerName();
    if (runs) {
        // Asked again: removing the server's name now would leave later knocks unanswered.
        if (localServer.isListening())
            return true;
        takeKnocks(localServer);
        if (name.isEmpty()) {
            Logger::error(QString(), QStringLiteral("Local socket listen error: no folder of this user's own for it"));
            return true;
        }
        localServer.setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(name);
        if (!localServer.listen(name))
            Logger::error(QString(), QStringLiteral("Local socket listen error: %1").arg(localServer.errorString()));
        return true;
    }

    Logger::warning(QString(), QStringLiteral("Orvanta already running"));
    const bool knocked = knockedWhileWaiting;
    knockedWhileWaiting = false;
    // The holder is alive: this start ends whether or not the knock is taken.
    if (!knocked && (name.isEmpty() || !knock(name)))
        Logger::warning(QString(), QStringLiteral("The running client did not answer the knock"));
    return false;
}

} // namespace Orvanta
