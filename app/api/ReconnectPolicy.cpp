#include "api/ReconnectPolicy.h"

namespace Orvanta {

ReconnectPolicy::ReconnectPolicy(int periodMs, QObject* parent)
    : QObject(parent)
    , periodMs(periodMs)
{
    retryTimer.setSingleShot(true);
    openingTimer.setSingleShot(true);
    openingTimer.setInterval(defaultOpeningTimeoutMs);
    connect(&retryTimer, &QTimer::timeout, this, &ReconnectPolicy::retrySignal);
    connect(&openingTimer, &QTimer::timeout, this, &ReconnectPolicy::openingTimedOutSignal);
}

void ReconnectPolicy::attemptStarted()
{
    retryTimer.stop();
    openingTimer.start();
    m_attemptClock.start();
    m_opened = false;
}

void ReconnectPolicy::connected()
{
    openingTimer.stop();
    m_opened = true;
}

// A channel reports one loss through several signals (an error, then the close): only the first
// schedules an attempt.
void ReconnectPolicy::failed()
{
    openingTimer.stop();
    if (retryTimer.isActive())
        return;
    int wait = periodMs;
    if (m_fromAttemptStart && !m_opened && m_attemptClock.isValid())
        wait = int(qBound<qint64>(0, periodMs - m_attemptClock.elapsed(), periodMs));
    m_opened = false;
    retryTimer.start(wait);
}

void ReconnectPolicy::stop()
{
    retryTimer.stop();
    openingTimer.stop();
}

} // namespace Orvanta
