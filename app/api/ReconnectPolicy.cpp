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
}

void ReconnectPolicy::connected()
{
    openingTimer.stop();
}

// A channel reports one loss through several signals (an error, then the close): only the first
// schedules an attempt.
void ReconnectPolicy::failed()
{
    openingTimer.stop();
    if (retryTimer.isActive())
        return;
    retryTimer.start(periodMs);
}

void ReconnectPolicy::stop()
{
    retryTimer.stop();
    openingTimer.stop();
}

} // namespace Orvanta
