#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace Orvanta {

// The uuids of the push messages already shown on this installation, kept in memory and in a
// file of the application data folder as a sequence of Qt data-stream texts.
class ShownMessageStore
{
public:
    explicit ShownMessageStore(const QString& fileName);
    ~ShownMessageStore();

    bool contains(const QString& uuid);
    void add(const QString& uuid);
    // The caller holds the mutex, or is the destructor.
    void save();
    void clear();

    QString path() const { return filePath; }

    // Pruning works on the list directly while holding the mutex.
    QStringList uuids;
    QMutex mutex;

private:
    QStringList load() const;

    QString fileName;
    QString filePath;
};

} // namespace Orvanta
