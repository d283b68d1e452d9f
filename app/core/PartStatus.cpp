#include "core/PartStatus.h"

#include "core/Logger.h"

#include <QCoreApplication>
#include <QThread>

namespace Orvanta {

PartStatus& PartStatus::instance()
{
    static PartStatus status;
    return status;
}

PartStatus::PartStatus()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void PartStatus::setNotWorking(const QString& part, const QString& text)
{
    {
        const QMutexLocker lock(&m_lock);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.part == part; });
        if (it != m_entries.end() && it->text == text)
            return;
        if (it != m_entries.end())
            it->text = text;
        else
            m_entries.push_back({part, text});
    }
    Logger::warning(QString(), QStringLiteral("Not working: %1").arg(text));
    changed();
}

void PartStatus::setWorking(const QString& part)
{
    {
        const QMutexLocker lock(&m_lock);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.part == part; });
        if (it == m_entries.end())
            return;
        m_entries.erase(it);
    }
    Logger::info(QString(), QStringLiteral("Working again: %1").arg(part));
    changed();
}

QStringList PartStatus::texts() const
{
    const QMutexLocker lock(&m_lock);
    QStringList list;
    for (const Entry& entry : m_entries)
        list << entry.text;
    return list;
}

void PartStatus::changed()
{
    if (QThread::currentThread() == thread())
        emit changedSignal();
    else
        QMetaObject::invokeMethod(
            this, [this] { emit changedSignal(); }, Qt::QueuedConnection);
}

} // namespace Orvanta
