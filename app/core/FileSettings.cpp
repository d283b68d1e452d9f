#include "core/FileSettings.h"

#include "core/FileWriter.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvanta {

namespace {

const char HexDigits[] = "0123456789ABCDEF";
const QString DamagedSuffix = QStringLiteral("damaged");
// Each copy kept aside holds a session token: only the newest few stay.
constexpr int KeptAsideLimit = 5;
// Far above any real settings file; a larger one is junk that would be rewritten at every save.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
const char ByteOrderMark[] = "\xEF\xBB\xBF";

// Every line a section, a comment, empty or a key with "=", and the last one ended: what any
// writer of this format leaves. QSettings itself takes nearly anything, garbage included,
// as a file without keys.
bool looksLikeIni(const QByteArray& content, QString* problem)
{
    if (content.isEmpty())
        return true;
    if (content.contains('\0')) {
        *problem = QStringLiteral("it holds binary data");
        return false;
    }
    if (!content.endsWith('\n')) {
        *problem = QStringLiteral("it ends inside a line, cut short");
        return false;
    }
    int number = 0;
    for (const QByteArray& raw : content.split('\n')) {
        ++number;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.contains('=')
            || (line.startsWith('[') && line.endsWith(']')))
            continue;
        *problem = QStringLiteral("line %1 is neither a section nor a key").arg(number);
        return false;
    }
    return true;
}

// Keys as QSettings stores them: no empty parts, no slash at either end.
QString normalizedKey(const QString& key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

void appendEscapedKey(const QString& key, QByteArray& out)
{
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += HexDigits[ch / 16];
            out += HexDigits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += HexDigits[(ch >> shift) & 0xF];
        }
    }
}

bool isHexDigit(ushort ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// A value in the ini syntax QSettings reads: escapes for control and non-ASCII characters,
// quotes around text that holds a separator or starts or ends with a space.
void appendEscapedString(const QString& text, QByteArray& out)
{
    const int start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : text) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// The text form QSettings gives a value: plain for text and numbers, tagged for bytes and
// for every other type (its data stream form).
QString variantText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType: return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    default: {
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_4_0);
            stream << value;
        }
        return QStringLiteral("@Variant(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    }
}

void appendValue(const QVariant& value, QByteArray& out)
{
    const bool isList = value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!isList) {
        appendEscapedString(variantText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscapedString(variantText(items.at(i)), out);
    }
}

// The whole file: one section per first key part ("General" for keys without one).
QByteArray iniText(const QVariantMap& values)
{
    QMap<QString, QVariantMap> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray name;
        appendEscapedKey(section.key(), name);
        if (name.isEmpty())
            name = "General";
        else if (qstricmp(name.constData(), "general") == 0)
            name = "%General";
        if (!out.isEmpty())
            out += '\n';
        out += '[' + name + "]\n";
        for (auto it = section->cbegin(); it != section->cend(); ++it) {
            appendEscapedKey(it.key(), out);
            out += '=';
            appendValue(it.value(), out);
            out += '\n';
        }
    }
    return out;
}

// The newest kept-aside copies stay, owner-only; older files go. A folder kept aside is the
// user's to clear. Their order is the one keepAside numbered them in, not the time in their
// names: the clock may have been set back in between.
void pruneKeptAside(const QString& filePath, const QStringList& names)
{
    struct Kept
    {
        int number;
        QString name;
    };
    QVector<Kept> kept;
    for (const QString& name : names) {
        const int number = keptAsideNumber(filePath, DamagedSuffix, name);
        if (number >= 0)
            kept.append({number, name});
    }
    // Names of one number (kept before numbers were given) follow their time.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.number != b.number ? a.number > b.number : a.name > b.name;
    });
    const QDir folder = QFileInfo(filePath).absoluteDir();
    for (int i = 0; i < kept.size(); ++i) {
        const QByteArray path = QFile::encodeName(folder.filePath(kept.at(i).name));
        struct stat info;
        if (::lstat(path.constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (i >= KeptAsideLimit) {
            if (::unlink(path.constData()) == 0)
                Logger::info(QString(),
                             QStringLiteral("Older settings file %1 removed").arg(folder.filePath(kept.at(i).name)));
            continue;
        }
        if (S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
            const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, info.st_mode & 0700);
                ::close(fd);
            }
        }
    }
}

bool isRegularFile(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Filled in on the writer's thread, read on this object's.
struct FileSettings::Outcome
{
    std::mutex lock;
    quint64 write = 0;
    bool written = false;
    QString error;
};

FileSettings::FileSettings(const QString& filePath)
    : m_filePath(filePath)
    , m_outcome(std::make_shared<Outcome>())
{
    QByteArray content;
    QString problem;
    // An older file may still be readable by others: owner-only from the moment it is opened.
    const ReadResult read = readPrivateFile(m_filePath, MaxFileSize, &content, &problem, true);
    if (read == ReadResult::Missing)
        return;
    if (read == ReadResult::Read && parse(content, &problem)) {
        m_loadState = LoadState::Loaded;
        return;
    }
    if (read == ReadResult::BrokenLink) {
        // Replacing the link with a file would undo what the user set up; the link is theirs to mend.
        m_loadState = LoadState::Unreadable;
        m_writeFailed = true;
        m_problem = problem;
        Logger::error(QString(),
                      QStringLiteral("Settings file %1 cannot be read through its link: %2; no setting is saved")
                          .arg(m_filePath, problem));
        return;
    }
    if (read == ReadResult::ForeignLink) {
        // Not the user's link to make: what it leads to is read, as the user had it, but never
        // moved, changed or written through.
        m_loadState = LoadState::LeftInPlace;
        m_writeFailed = true;
        m_problem = problem;
        const QString target = QFileInfo(m_filePath).canonicalFilePath();
        QByteArray linked;
        QString unused;
        if (!target.isEmpty() && readPrivateFile(target, MaxFileSize, &linked, &unused) == ReadResult::Read)
            parse(linked, &unused);
        Logger::error(QString(),
                      QStringLiteral("Settings file %1 is read but never written: %2").arg(m_filePath, problem));
        return;
    }
    // The file holds what the user had (the session, every coin's choices): it is never
    // overwritten with defaults but moved aside, or left alone and not written at all. Behind
    // the user's own link that is the file it leads to, and the link stays for the next write.
    const QString target = ownLinkTarget(m_filePath);
    const QString aside = isRegularFile(target) ? target : m_filePath;
    QString moveError;
    const QString kept = keepAside(aside, DamagedSuffix, &moveError);
    if (!kept.isEmpty()) {
        m_loadState = LoadState::KeptAside;
        Logger::error(
            QString(),
            QStringLiteral("Settings file cannot be used (%1); kept as %2, starting with defaults").arg(problem, kept));
        pruneKeptAside(aside, keptAsideFiles(aside));
        return;
    }
    m_loadState = LoadState::LeftInPlace;
    m_writeFailed = true;
    m_problem = QStringLiteral("%1 cannot be used (%2) nor moved aside (%3)").arg(m_filePath, problem, moveError);
    Logger::error(QString(),
                  QStringLiteral("Settings file cannot be used (%1) nor moved aside (%2); it is left as it is "
                                 "and no setting is saved")
                      .arg(problem, moveError));
}

QStringList FileSettings::keptAsideFiles(const QString& filePath)
{
    const QFileInfo file(filePath);
    return QDir(file.absolutePath())
        .entryList({file.fileName() + QLatin1Char('.') + DamagedSuffix + QLatin1Char('*')},
                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool FileSettings::parse(const QByteArray& file, QString* problem)
{
    // Some editors begin a UTF-8 file with a byte-order mark.
    const QByteArray content = file.startsWith(ByteOrderMark) ? file.mid(int(sizeof ByteOrderMark) - 1) : file;
    if (!looksLikeIni(content, problem))
        return false;
    // QSettings reads only files: a private copy, so that what is read is what was checked. On
    // a disk too full for the copy the file itself is read; it was no link a moment ago.
    QTemporaryFile copy(QDir(QDir::tempPath()).filePath(QStringLiteral("orvanta-settings-XXXXXX")));
    const bool copied = copy.open() && copy.write(content) == content.size() && copy.flush();
    const QSettings stored(copied ? copy.fileName() : m_filePath, QSettings::IniFormat);
    if (stored.status() != QSettings::NoError) {
        *problem = QStringLiteral("%1 is not in the ini format").arg(m_filePath);
        return false;
    }
    const QStringList keys = stored.allKeys();
    for (const QString& key : keys)
        m_values.insert(key, stored.value(key));
    return true;
}

FileSettings::~FileSettings()
{
    sync();
}

QString FileSettings::groupPrefix() const
{
    return m_groups.isEmpty() ? QString() : m_groups.join(QLatin1Char('/')) + QLatin1Char('/');
}

QString FileSettings::fullKey(const QString& key) const
{
    return normalizedKey(groupPrefix() + key);
}

void FileSettings::beginGroup(const QString& prefix)
{
    m_groups.append(normalizedKey(prefix));
    m_groups.removeAll(QString());
}

void FileSettings::endGroup()
{
    if (!m_groups.isEmpty())
        m_groups.removeLast();
}

QStringList FileSettings::childGroups()
{
    const QString prefix = groupPrefix();
    QStringList groups;
    for (auto it = m_values.lowerBound(prefix); it != m_values.cend() && it.key().startsWith(prefix); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'), prefix.size());
        if (slash < 0)
            continue;
        const QString group = it.key().mid(prefix.size(), slash - prefix.size());
        if (groups.isEmpty() || groups.last() != group)
            groups.append(group);
    }
    groups.removeDuplicates();
    return groups;
}

QStringList FileSettings::childKeys()
{
    const QString prefix = groupPrefix();
    QStringList keys;
    for (auto it = m_values.lowerBound(prefix); it != m_values.cend() && it.key().startsWith(prefix); ++it) {
        if (it.key().indexOf(QLatin1Char('/'), prefix.size()) < 0)
            keys.append(it.key().mid(prefix.size()));
    }
    return keys;
}

QStringList FileSettings::allKeys()
{
    const QString prefix = groupPrefix();
    QStringList keys;
    for (auto it = m_values.lowerBound(prefix); it != m_values.cend() && it.key().startsWith(prefix); ++it)
        keys.append(it.key().mid(prefix.size()));
    return keys;
}

void FileSettings::setValue(const QString& key, const QVariant& value)
{
    const QString full = fullKey(key);
    if (key.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty())
        return;
    const auto it = m_values.constFind(full);
    if (it != m_values.cend() && it->userType() == value.userType() && *it == value)
        return;
    m_values.insert(full, value);
    changed();
}

QVariant FileSettings::value(const QString& key, const QVariant& defaultValue)
{
    return m_values.value(fullKey(key), defaultValue);
}

void FileSettings::remove(const QString& key)
{
    // The key itself and everything below it; an empty key clears the current group.
    const QString full = fullKey(key);
    const QString below = full.isEmpty() ? QString() : full + QLatin1Char('/');
    bool removed = m_values.remove(full) != 0;
    for (auto it = m_values.lowerBound(below); it != m_values.end() && it.key().startsWith(below);) {
        it = m_values.erase(it);
        removed = true;
    }
    if (removed)
        changed();
}

void FileSettings::changed()
{
    m_dirty = true;
    if (m_writePending)
        return;
    m_writePending = true;
    // Many changes come in a row; one write after them is enough.
    QTimer::singleShot(0, this, [this] { startWrite(); });
}

void FileSettings::sync()
{
    startWrite();
    if (m_writesFinished == m_writesStarted)
        return;
    FileWriter::instance().waitFor(m_filePath);
    finishWrite(m_writesStarted);
}

void FileSettings::startWrite()
{
    m_writePending = false;
    if (!m_dirty)
        return;
    m_dirty = false;
    // A file that could not be used nor moved aside, another user's link or a link that leads
    // nowhere stays as it is.
    if (m_loadState == LoadState::LeftInPlace || m_loadState == LoadState::Unreadable) {
        m_writesFinished = ++m_writesStarted;
        m_dirty = true;
        m_writeFailed = true;
        emit saveStateSignal(true);
        return;
    }
    const quint64 write = ++m_writesStarted;
    // The map is shared, not copied: the writer reads it while this side changes its own. This
    // object waits for its writes before it goes, so the job may call back to it.
    FileWriter::instance().enqueue(m_filePath,
                                   [this, path = m_filePath, values = m_values, outcome = m_outcome, write] {
                                       QString error;
                                       const bool written = !ownLinkTarget(path, &error).isEmpty()
                                           && makePrivateFolder(QFileInfo(path).absolutePath(), false, &error)
                                           && replaceFile(path, iniText(values), &error);
                                       {
                                           const std::lock_guard<std::mutex> lock(outcome->lock);
                                           outcome->write = write;
                                           outcome->written = written;
                                           outcome->error = error;
                                       }
                                       QMetaObject::invokeMethod(
                                           this, [this, write] { finishWrite(write); }, Qt::QueuedConnection);
                                   });
}

void FileSettings::finishWrite(quint64 write)
{
    // Only the newest write tells the state: an older one was replaced, or its news is stale.
    if (write != m_writesStarted || write == m_writesFinished)
        return;
    bool written = false;
    QString error;
    {
        const std::lock_guard<std::mutex> lock(m_outcome->lock);
        if (m_outcome->write != write)
            return;
        written = m_outcome->written;
        error = m_outcome->error;
    }
    m_writesFinished = write;
    if (written) {
        m_problem.clear();
        if (m_writeFailed)
            Logger::info(QString(), QStringLiteral("Settings saved again to %1").arg(m_filePath));
        m_writeFailed = false;
        emit saveStateSignal(false);
        return;
    }
    // Once per failure: the settings go on in memory and the next change or sync tries again.
    m_dirty = true;
    if (!m_writeFailed)
        Logger::error(QString(),
                      QStringLiteral("Settings not saved, the previous file stays: %1")
                          .arg(error.isEmpty() ? m_filePath : error));
    m_writeFailed = true;
    m_problem = error.isEmpty() ? m_filePath : error;
    emit saveStateSignal(true);
}

} // namespace Orvanta
