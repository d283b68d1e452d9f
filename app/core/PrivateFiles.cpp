#include "core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvanta {

namespace {

constexpr mode_t FolderMode = 0700;
constexpr mode_t FileMode = 0600;

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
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

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool makePrivateFolder(const QString& path, bool restrictExisting)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        current += QLatin1Char('/') + parts.at(i);
        const QByteArray native = QFile::encodeName(current);
        struct stat info;
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            if (restrictExisting && i == parts.size() - 1 && (info.st_mode & 07777) != FolderMode)
                return ::chmod(native.constData(), FolderMode) == 0;
            continue;
        }
        if (::mkdir(native.constData(), FolderMode) != 0 && errno != EEXIST)
            return false;
        // mkdir's mode passes through the umask; the folder gets exactly 0700.
        ::chmod(native.constData(), FolderMode);
    }
    return true;
}

bool replaceFile(const QString& path, const QByteArray& content, QString* error)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    QByteArray temporary = QFile::encodeName(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError("Cannot create a file beside", path);
        return false;
    }
    auto fail = [&](const char* what) {
        if (error)
            *error = systemError(what, path);
        const int saved = errno;
        ::unlink(temporary.constData());
        errno = saved;
        return false;
    };
    if (::fchmod(fd, FileMode) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("Cannot write");
    }
    if (::close(fd) != 0)
        return fail("Cannot write");
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail("Cannot replace");
    syncFolder(folder);
    return true;
}

bool touchPrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, FileMode);
    if (fd < 0)
        return false;
    ::fchmod(fd, FileMode);
    ::close(fd);
    return true;
}

} // namespace Orvanta
