#include "LogCapture.h"

#include <QMutexLocker>

namespace OrvantaTest {

namespace {

QMutex activeMutex;
LogCapture* active = nullptr;

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&activeMutex);
    m_outer = active;
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&activeMutex);
    active = m_outer;
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::matching(const QString& text) const
{
    return lines().filter(text);
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&activeMutex);
        for (LogCapture* capture = active; capture; capture = capture->m_outer) {
            QMutexLocker captureLock(&capture->m_mutex);
            capture->m_lines.append(message);
            previous = capture->m_previous;
        }
    }
    if (previous)
        previous(type, context, message);
}

} // namespace OrvantaTest
