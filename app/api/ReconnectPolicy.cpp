#include "api/ReconnectPolicy.h"

namespace Orvanta {

ReconnectPolicy::ReconnectPolicy(int periodMs, QObject* parent)
    : QObject(parent)
    , m_periodMs(periodMs)
{
    m_retryTimer.setSingleShot(true);
    m_openingTimer.setSingleShot(true);
    m_openingTimer.setInterval(defaultOpeningTimeoutMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &ReconnectPolicy::retrySignal);
    connect(&m_openingTimer, &QTimer::timeout, this, &ReconnectPolicy::openingTimedOutSignal);
}

void ReconnectPolicy::attemptStarted()
{
    m_retryTimer.stop();
    m_openingTimer.start();
    m_attemptClock.start();
    m_opened = false;
}

void ReconnectPolicy::connected()
{
    m_openingTimer.stop();
    m_opened = true;
}

// A channel reports one loss through several signals (an error, then the close): only the first
// schedules an attempt.
void ReconnectPolicy::failed()
{
    m_openingTimer.stop();
    if (m_retryTimer.isActive())
        return;
    int wait = m_periodMs;
    if (m_fromAttemptStart && !m_opened && m_attemptClock.isValid())
        wait = int(qBound<qint64>(0, m_periodMs - m_attemptClock.elapsed(), m_periodMs));
    m_opened = false;
    m_retryTimer.start(wait);
}

void ReconnectPolicy::stop()
{
    m_retryTimer.stop();
    m_openingTimer.stop();
}

} // namespace Orvanta
