#include "api/ReconnectPolicy.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace Orvanta {

ReconnectPolicy::ReconnectPolicy(int firstDelayMs, QObject* parent)
    : QObject(parent)
    , firstDelayMs(firstDelayMs)
    , delayMs(firstDelayMs)
{
    now = [] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.elapsed();
    };
    retryTimer.setSingleShot(true);
    openingTimer.setSingleShot(true);
    openingTimer.setInterval(defaultOpeningTimeoutMs);
    connect(&retryTimer, &QTimer::timeout, this, &ReconnectPolicy::retrySignal);
    connect(&openingTimer, &QTimer::timeout, this, &ReconnectPolicy::openingTimedOutSignal);
}

void ReconnectPolicy::attemptStarted()
{
    retryTimer.stop();
    connectedAt = -1;
    openingTimer.start();
}

void ReconnectPolicy::connected()
{
    openingTimer.stop();
    connectedAt = now();
}

// A channel reports one loss through several signals (an error, then the close): only the first
// schedules an attempt.
void ReconnectPolicy::failed()
{
    openingTimer.stop();
    if (retryTimer.isActive())
        return;
    if (connectedAt >= 0 && now() - connectedAt >= healthyMs)
        delayMs = firstDelayMs;
    connectedAt = -1;
    int wait = delayMs;
    // The first delay stays the channel's usual period; later ones spread out so that clients
    // cut off together do not come back together.
    if (jitter && delayMs > firstDelayMs)
        wait += int(QRandomGenerator::global()->bounded(delayMs / 4 + 1));
    retryTimer.start(wait);
    delayMs = int(qMin<qint64>(qint64(delayMs) * 2, qMax(maxDelayMs, firstDelayMs)));
}

void ReconnectPolicy::stop()
{
    retryTimer.stop();
    openingTimer.stop();
    connectedAt = -1;
}

} // namespace Orvanta
