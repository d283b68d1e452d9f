#include "api/ShownMessageStore.h"

#include "core/FileWriter.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace Orvanta {

namespace {
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
} // namespace

ShownMessageStore::ShownMessageStore(const QString& fileName)
    : fileName(fileName)
    , filePath(QDir(dataFolderPath()).filePath(fileName))
    , uuids(load())
{
}

ShownMessageStore::~ShownMessageStore()
{
    // Handed to the file writer, not waited for: this runs on the window's thread at the quit,
    // and the end waits for the writer itself, within its bound.
    save();
}

bool ShownMessageStore::contains(const QString& uuid)
{
    QMutexLocker lock(&mutex);
    return uuids.contains(uuid);
}

void ShownMessageStore::add(const QString& uuid)
{
    QMutexLocker lock(&mutex);
    uuids.append(uuid);
}

void ShownMessageStore::clear()
{
    QMutexLocker lock(&mutex);
    uuids.clear();
    save();
}

QStringList ShownMessageStore::load() const
{
    QStringList result;
    QByteArray content;
    QString error;
    // A save not written yet is what the file will hold. The file itself is read not through a
    // link, and no more than any list of shown messages could take.
    const bool pending = FileWriter::instance().pendingContent(filePath, &content);
    if (!pending && readPrivateFile(filePath, MaxFileSize, &content, &error) != ReadResult::Read) {
        if (!error.isEmpty())
            Logger::error(QString(), QStringLiteral("Shown messages not read: %1").arg(error));
        return result;
    }
    QDataStream stream(content);
    while (!stream.atEnd()) {
        QString uuid;
        stream >> uuid;
        // A record cut short by the end of the file reads as an empty text; a damaged
        // length would make every later record meaningless, so reading stops there.
        if (stream.status() == QDataStream::ReadCorruptData)
            break;
        Logger::debug(QString(), QStringLiteral("Loaded %1 ").arg(uuid));
        result.append(uuid);
        if (stream.status() != QDataStream::Ok)
            break;
    }
    return result;
}

void ShownMessageStore::save()
{
    QByteArray content;
    QDataStream stream(&content, QIODevice::WriteOnly);
    for (const QString& uuid : qAsConst(uuids)) {
        Logger::debug(QString(), QStringLiteral("Saved %1 ").arg(uuid));
        stream << uuid;
    }
    // Replaced whole, off the window's thread: a failed write keeps the list shown so far.
    FileWriter::instance().write(filePath, content, [](bool written, const QString& error) {
        if (!written)
            Logger::error(QString(), QStringLiteral("Shown messages not saved: %1").arg(error));
    });
}

} // namespace Orvanta
