#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace Orvanta {

// The uuids of the push messages already shown on this installation, kept in the file
// "showed" of the application data folder as a plain sequence of Qt data-stream texts.
// The push-message model prunes `uuids` itself while holding `mutex`, then calls save().
class ShownMessageStore
{
public:
    explicit ShownMessageStore(const QString& fileName);
    ~ShownMessageStore();

    ShownMessageStore(const ShownMessageStore&) = delete;
    ShownMessageStore& operator=(const ShownMessageStore&) = delete;

    bool contains(const QString& uuid);
    void add(const QString& uuid);
    // Writes the list; the caller holds `mutex` (or is the destructor).
    void save();
    void clear();

    QString path() const { return filePath; }

    QString fileName;
    QString filePath;
    QStringList uuids;
    QMutex mutex;

private:
    QStringList load() const;
};

} // namespace Orvanta
