#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace Orvanta {

// When a channel to the service opens again. Every failure or close schedules one attempt after
// a delay that starts at the channel's usual period and doubles, with jitter, up to a ceiling; it
// falls back to the usual period only after a connection stayed up for a while. An opening that
// takes too long counts as a failure. A closed policy schedules nothing.
class ReconnectPolicy : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultMaxDelayMs = 5 * 60 * 1000;
    static constexpr int defaultHealthyMs = 60 * 1000;
    static constexpr int defaultOpeningTimeoutMs = 30 * 1000;

    explicit ReconnectPolicy(int firstDelayMs, QObject* parent = nullptr);

    // Tests shorten the intervals and drive the clock (milliseconds, monotonic).
    void setMaxDelay(int msec) { maxDelayMs = msec; }
    void setHealthyAfter(int msec) { healthyMs = msec; }
    void setOpeningTimeout(int msec) { openingTimer.setInterval(msec); }
    void setClock(std::function<qint64()> clock) { now = std::move(clock); }
    void setJitter(bool on) { jitter = on; }

    int firstDelay() const { return firstDelayMs; }
    // The delay the next failure waits, before jitter.
    int nextDelay() const { return delayMs; }
    bool retryPending() const { return retryTimer.isActive(); }
    int retryInterval() const { return retryTimer.interval(); }

    // The channel's life: an attempt starts, the connection opens, and it fails or closes.
    void attemptStarted();
    void connected();
    void failed();
    // The channel is closed on purpose: nothing more is scheduled.
    void stop();

signals:
    // Open the channel again now.
    void retrySignal();
    // The opening did not finish in time: the channel drops the attempt (a failure follows).
    void openingTimedOutSignal();

private:
    int firstDelayMs;
    int delayMs;
    int maxDelayMs = defaultMaxDelayMs;
    int healthyMs = defaultHealthyMs;
    bool jitter = true;
    qint64 connectedAt = -1;
    std::function<qint64()> now;
    QTimer retryTimer;
    QTimer openingTimer;
};

} // namespace Orvanta
