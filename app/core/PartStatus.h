#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Orvanta {

// The parts of the client that are not working (a thread the system would not make, a proxy
// the settings name that cannot be used), each with a line for the user saying what does not
// work and why. The main window and the sign-in dialog show the lines; a part's line goes once
// the part works again. Callable from any thread; changedSignal comes on the thread of the
// application object.
class PartStatus : public QObject
{
    Q_OBJECT

public:
    static PartStatus& instance();

    // `part` names the part for the client's own bookkeeping; `text` is what the user reads.
    void setNotWorking(const QString& part, const QString& text);
    void setWorking(const QString& part);

    // The lines of the parts not working, in the order they first failed.
    QStringList texts() const;

signals:
    void changedSignal();

private:
    PartStatus();
    void changed();

    struct Entry
    {
        QString part;
        QString text;
    };
    mutable QMutex m_lock;
    QVector<Entry> m_entries;
};

} // namespace Orvanta
