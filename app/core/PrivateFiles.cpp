#include "core/PrivateFiles.h"

#include <ErrorTexts.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvanta {

namespace {

constexpr mode_t FolderMode = 0700;
constexpr mode_t FileMode = 0600;
// As many links in a row as anyone makes on purpose; more is a loop.
constexpr int MaxLinkHops = 16;

std::atomic<FolderCheck> folderCheck{nullptr};
thread_local bool checkingFolder = false;

std::atomic<ModeHook> modeHook{nullptr};

int changeMode(int fd, mode_t mode)
{
    if (const ModeHook hook = modeHook.load())
        return hook(fd, mode);
    return ::fchmod(fd, mode);
}

// Folders whose file system refused a mode, and how many of them were told. A standard vector,
// not a QStringList: its changes are made in our own code, where the thread build sees them.
QMutex notPrivateLock;
std::vector<QString> notPrivateFolders;
size_t notPrivateTold = 0;

// Whether a refused chmod of something of this user's comes from its file system (FAT, exFAT
// refuse what they cannot store, some user-space mounts have no chmod at all), not from the
// rights to it; such a folder is noted once.
bool modesNotKept(int fd, int error, const QString& folder)
{
    struct stat info;
    if ((error != EPERM && error != EOPNOTSUPP && error != ENOTSUP && error != ENOSYS) || ::fstat(fd, &info) != 0
        || info.st_uid != ::geteuid())
        return false;
    const QString clean = QDir::cleanPath(folder);
    const QMutexLocker locker(&notPrivateLock);
    if (std::find(notPrivateFolders.begin(), notPrivateFolders.end(), clean) == notPrivateFolders.end())
        notPrivateFolders.push_back(clean);
    return true;
}

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromStdString(englishErrorText(errno)));
}

bool writeAll(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The folder itself, not a link in its place; -1 with errno ELOOP or ENOTDIR for a link.
int openFolder(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder with every link on its way resolved; the path as it is where that fails.
QString realFolder(const QString& path)
{
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return QDir::cleanPath(path);
    const QString result = QFile::decodeName(real);
    std::free(real);
    return result;
}

// The folder, or where a link the user may keep leads; -1 with errno ELOOP for another link.
int openOwnFolder(const QString& path)
{
    const QString real = ownLinkTarget(path);
    if (real.isEmpty()) {
        errno = ELOOP;
        return -1;
    }
    return openFolder(real);
}

// The data folder below `location`'s real parent: as far as the folders above exist their
// links are resolved (they are the user's affair), the rest is added as it is.
QString realDataFolder(const QString& location)
{
    QString existing = QFileInfo(location).path();
    QStringList missing;
    struct stat info;
    while (::stat(QFile::encodeName(existing).constData(), &info) != 0 && existing != QLatin1String("/")) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    QString folder = realFolder(existing);
    for (const QString& part : missing)
        folder += QLatin1Char('/') + part;
    folder = QDir::cleanPath(folder + QLatin1Char('/') + QFileInfo(location).fileName());
    // Another user's link stays as the path: it is refused wherever it is used.
    const QString own = ownLinkTarget(folder);
    return own.isEmpty() ? folder : own;
}

QByteArray temporaryName(const QByteArray& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray result = name + '.';
    for (int i = 0; i < 6; ++i)
        result += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return result;
}

// What the check set with setFolderCheck says of a folder about to be made or written in.
bool folderAllowed(const QString& clean, QString* error)
{
    const FolderCheck check = folderCheck.load();
    if (!check || checkingFolder)
        return true;
    checkingFolder = true;
    const bool allowed = check(clean, error);
    checkingFolder = false;
    if (!allowed)
        errno = EBUSY;
    return allowed;
}

} // namespace

namespace {

enum class LinkEnd {
    Own,
    // Another ordinary user's link, or one that leads to something of another user's.
    Foreign,
    // A loop, or a link to a name in a folder that is not there: it leads nowhere.
    Broken,
};

// Links made by root are followed as the user's own: root may change the user's files anyway,
// and `sudo ln -s` leaves links owned by root in the user's folders.
bool trustedOwner(uid_t owner, uid_t user)
{
    return owner == user || owner == 0;
}

QString followLinks(const QString& path, QString* error, LinkEnd* end)
{
    const QString start = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const uid_t user = ::geteuid();
    *end = LinkEnd::Own;
    QString current = start;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        const QByteArray native = QFile::encodeName(current);
        struct stat info;
        if (::lstat(native.constData(), &info) != 0) {
            if (hop == 0)
                return start;
            // A name not there yet is made in its folder, which must be the user's then.
            const QFileInfo missing(current);
            struct stat folder;
            if (::stat(QFile::encodeName(missing.path()).constData(), &folder) != 0) {
                *end = LinkEnd::Broken;
                setError(error, QStringLiteral("%1 leads to %2, in a folder that is not there").arg(start, current));
                return QString();
            }
            if (folder.st_uid != user) {
                *end = LinkEnd::Foreign;
                setError(error, QStringLiteral("%1 leads to %2, in no folder of this user").arg(start, current));
                return QString();
            }
            return realFolder(missing.path()) + QLatin1Char('/') + missing.fileName();
        }
        if (!S_ISLNK(info.st_mode)) {
            if (hop == 0)
                return start;
            if (info.st_uid != user) {
                *end = LinkEnd::Foreign;
                setError(error, QStringLiteral("%1 leads to %2, which belongs to another user").arg(start, current));
                return QString();
            }
            if (S_ISDIR(info.st_mode))
                return realFolder(current);
            const QFileInfo target(current);
            return realFolder(target.path()) + QLatin1Char('/') + target.fileName();
        }
        if (!trustedOwner(info.st_uid, user)) {
            *end = LinkEnd::Foreign;
            setError(error, QStringLiteral("%1 is a symbolic link of another user").arg(current));
            return QString();
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            *end = LinkEnd::Broken;
            setError(error, systemError("Cannot read the link", current));
            return QString();
        }
        target.resize(int(length));
        const QString next = QFile::decodeName(target);
        // A relative target starts from the link's own folder.
        current = QDir::isAbsolutePath(next) ? next : QFileInfo(current).path() + QLatin1Char('/') + next;
    }
    *end = LinkEnd::Broken;
    setError(error, QStringLiteral("%1 leads through too many symbolic links").arg(start));
    return QString();
}

} // namespace

QString ownLinkTarget(const QString& path, QString* error)
{
    LinkEnd end;
    return followLinks(path, error, &end);
}

QString dataFolderPath()
{
    static QMutex mutex;
    static QString asked;
    static QString found;
    const QString location = QDir::cleanPath(
        QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).absoluteFilePath());
    const QMutexLocker locker(&mutex);
    if (location != asked) {
        asked = location;
        found = realDataFolder(location);
    }
    return found;
}

void setFolderCheck(FolderCheck check)
{
    folderCheck.store(check);
}

namespace {
std::atomic<SyncHook> syncHook{nullptr};

int syncToDisk(int fd, const QString& path)
{
    if (const SyncHook hook = syncHook.load())
        hook(path);
    return ::fsync(fd);
}
} // namespace

void setSyncHook(SyncHook hook)
{
    syncHook.store(hook);
}

void setModeHook(ModeHook hook)
{
    modeHook.store(hook);
}

bool makePrivateFolder(const QString& path, bool restrictExisting, QString* error)
{
    QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!folderAllowed(clean, error))
        return false;
    // A link the user keeps in the folder's place leads to the folder that is made or used.
    QString why;
    const QString real = ownLinkTarget(clean, &why);
    if (real.isEmpty()) {
        setError(error, why);
        errno = ELOOP;
        return false;
    }
    if (real != clean) {
        clean = real;
        if (!folderAllowed(clean, error))
            return false;
    }
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        current += QLatin1Char('/') + parts.at(i);
        const QByteArray native = QFile::encodeName(current);
        const bool last = i == parts.size() - 1;
        struct stat info;
        // Links above the folder are the user's affair; the folder itself must be one.
        if ((last ? ::lstat(native.constData(), &info) : ::stat(native.constData(), &info)) == 0) {
            if (last && S_ISLNK(info.st_mode)) {
                setError(error, QStringLiteral("%1 is a symbolic link, not a folder").arg(current));
                errno = ELOOP;
                return false;
            }
            if (!S_ISDIR(info.st_mode)) {
                setError(error, QStringLiteral("%1 is not a folder").arg(current));
                errno = ENOTDIR;
                return false;
            }
            if (restrictExisting && last && (info.st_mode & 07777) != FolderMode) {
                const int fd = openFolder(current);
                const bool restricted =
                    fd >= 0 && (changeMode(fd, FolderMode) == 0 || modesNotKept(fd, errno, current));
                if (!restricted)
                    setError(error, systemError("Cannot restrict", current));
                if (fd >= 0)
                    ::close(fd);
                return restricted;
            }
            continue;
        }
        if (::mkdir(native.constData(), FolderMode) != 0 && errno != EEXIST) {
            setError(error, systemError("Cannot create", current));
            return false;
        }
        // mkdir's mode passes through the umask; the folder gets exactly 0700.
        const int fd = openFolder(current);
        if (fd < 0) {
            setError(error, systemError("Cannot open", current));
            return false;
        }
        if (changeMode(fd, FolderMode) != 0)
            modesNotKept(fd, errno, current);
        ::close(fd);
    }
    return true;
}

QStringList takeFoldersNotKeptPrivate()
{
    const QMutexLocker locker(&notPrivateLock);
    QStringList found;
    for (size_t i = notPrivateTold; i < notPrivateFolders.size(); ++i)
        found << notPrivateFolders[i];
    notPrivateTold = notPrivateFolders.size();
    return found;
}

bool replaceFile(const QString& path, const QByteArray& content, QString* error,
                 const std::function<bool()>& mayReplace)
{
    // The user's own link is written through; another user's link is replaced itself, and
    // what it points to stays untouched.
    const QString own = ownLinkTarget(path);
    const QFileInfo target(own.isEmpty() ? path : own);
    if (!folderAllowed(QDir::cleanPath(target.absolutePath()), error))
        return false;
    // Everything below happens relative to the folder opened here, so a link swapped in for
    // it later changes nothing.
    const int folder = openOwnFolder(target.absolutePath());
    if (folder < 0) {
        setError(error, systemError("Cannot open the folder of", path));
        return false;
    }
    const QByteArray name = QFile::encodeName(target.fileName());
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        setError(error, systemError("Cannot create a file beside", path));
        ::close(folder);
        return false;
    }
    auto fail = [&](const char* what) {
        setError(error, systemError(what, path));
        const int saved = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        ::close(folder);
        errno = saved;
        return false;
    };
    // Only a refusal of the file system itself lets the file be written as its mount gives it.
    const bool restricted = changeMode(fd, FileMode) == 0 || modesNotKept(fd, errno, target.absolutePath());
    if (!restricted || !writeAll(fd, content) || syncToDisk(fd, path) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("Cannot write");
    }
    if (::close(fd) != 0)
        return fail("Cannot write");
    if (mayReplace && !mayReplace()) {
        setError(error, QStringLiteral("The write of %1 was taken back").arg(path));
        ::unlinkat(folder, temporary.constData(), 0);
        ::close(folder);
        return false;
    }
    // A link swapped in at the target meanwhile is replaced by the file, not followed.
    if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        return fail("Cannot replace");
    syncToDisk(folder, path);
    ::close(folder);
    return true;
}

bool touchPrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, FileMode);
    if (fd < 0)
        return false;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && changeMode(fd, FileMode) != 0)
        modesNotKept(fd, errno, QFileInfo(path).absolutePath());
    ::close(fd);
    return regular;
}

ReadResult readPrivateFile(const QString& path, qint64 maxSize, QByteArray* content, QString* error, bool restrictMode)
{
    content->clear();
    // Non-blocking: a pipe put in the file's place must not hang the start.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0 && errno == ELOOP) {
        QString why;
        LinkEnd end;
        const QString own = followLinks(path, &why, &end);
        if (own.isEmpty()) {
            setError(error, why);
            return end == LinkEnd::Broken ? ReadResult::BrokenLink : ReadResult::ForeignLink;
        }
        fd = ::open(QFile::encodeName(own).constData(), flags);
    }
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        setError(error, systemError("Cannot read", path));
        return ReadResult::Refused;
    }
    auto refuse = [&](const QString& why) {
        setError(error, why);
        ::close(fd);
        content->clear();
        return ReadResult::Refused;
    };
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return refuse(systemError("Cannot read", path));
    if (!S_ISREG(info.st_mode))
        return refuse(QStringLiteral("%1 is not a regular file").arg(path));
    if (info.st_size > maxSize)
        return refuse(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
    if (restrictMode && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    content->resize(int(info.st_size));
    qint64 done = 0;
    for (;;) {
        // One byte more than allowed shows a file that grew past the limit while read.
        if (done == content->size()) {
            if (done > maxSize)
                return refuse(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
            content->resize(int(qMin(maxSize + 1, done + 4096)));
        }
        const ssize_t got = ::read(fd, content->data() + done, size_t(content->size() - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refuse(systemError("Cannot read", path));
        }
        if (got == 0)
            break;
        done += got;
    }
    content->resize(int(done));
    ::close(fd);
    return ReadResult::Read;
}

QString keepAside(const QString& path, const QString& suffix, QString* error)
{
    const QFileInfo source(path);
    const int folder = openOwnFolder(source.absolutePath());
    if (folder < 0) {
        setError(error, systemError("Cannot open the folder of", path));
        return QString();
    }
    const QByteArray from = QFile::encodeName(source.fileName());
    // In the C locale: under another one the digits would be that locale's, and the name unreadable
    // to keptAsideNumber and to anyone listing the folder.
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-hhmmss"));
    const QString base = QStringLiteral("%1.%2-%3").arg(source.fileName(), suffix, stamp);
    // Numbered after the highest number kept so far: the clock may have been set back since.
    int first = 0;
    const QStringList taken = QDir(source.absolutePath())
                                  .entryList({QStringLiteral("%1.%2-*").arg(source.fileName(), suffix)},
                                             QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : taken)
        first = qMax(first, keptAsideNumber(path, suffix, name) + 1);
    QString kept;
    for (int n = first; n < first + 100; ++n) {
        QString name = base;
        if (n > 0)
            name += QStringLiteral("-%1").arg(n);
        // Never over something already kept aside, not even one kept a moment ago by another start.
        const QByteArray to = QFile::encodeName(name);
        int renamed = ::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system that cannot refuse in the rename itself.
            struct stat existing;
            if (::fstatat(folder, to.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            renamed = ::renameat(folder, from.constData(), folder, to.constData());
        }
        if (renamed != 0 && errno == EEXIST)
            continue;
        if (renamed != 0) {
            setError(error, systemError("Cannot rename", path));
            break;
        }
        kept = QDir(source.absolutePath()).filePath(name);
        // What is kept aside may hold a session token, file or folder alike: owner-only.
        struct stat info;
        if (::fstatat(folder, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && (info.st_mode & 077) != 0) {
            const int fd =
                ::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, info.st_mode & 0700);
                ::close(fd);
            }
        }
        break;
    }
    ::close(folder);
    return kept;
}

int keptAsideNumber(const QString& path, const QString& suffix, const QString& name)
{
    const QString prefix = QStringLiteral("%1.%2-").arg(QFileInfo(path).fileName(), suffix);
    if (!name.startsWith(prefix))
        return -1;
    // "<date>-<time>", then "-<number>" from the second one on.
    const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('-'));
    if (parts.size() < 2 || parts.size() > 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return -1;
    if (parts.size() == 2)
        return 0;
    bool numbered = false;
    const int number = parts.at(2).toInt(&numbered);
    return numbered && number > 0 ? number : -1;
}

} // namespace Orvanta
