#include "api/ShownMessageStore.h"

#include "core/Logger.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>

namespace Orvanta {

ShownMessageStore::ShownMessageStore(const QString& fileName)
    : fileName(fileName)
    , filePath(QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(fileName))
{
    uuids = load();
}

ShownMessageStore::~ShownMessageStore()
{
    save();
}

QStringList ShownMessageStore::load() const
{
    QStringList list;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    QDataStream in(&file);
    while (!in.atEnd()) {
        QString uuid;
        in >> uuid;
        Logger::debug(QString(), QStringLiteral("Loaded %1 ").arg(uuid));
        list.append(uuid);
        if (in.status() != QDataStream::Ok)
            break; // a damaged last record
    }
    return list;
}

void ShownMessageStore::save()
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QDataStream out(&file);
    for (const QString& uuid : qAsConst(uuids)) {
        Logger::debug(QString(), QStringLiteral("Saved %1 ").arg(uuid));
        out << uuid;
    }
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

} // namespace Orvanta
