#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace Orvanta {

// When a channel to the service opens again. Every failure or close schedules one attempt after
// the channel's own fixed period, however short the connection was: a service that ends every
// connection after a minute must not keep the channel away for longer and longer. An opening
// that takes too long counts as a failure. A closed policy schedules nothing. A channel whose
// attempts start one period apart counts the period of an opening that failed from its start.
class ReconnectPolicy : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultOpeningTimeoutMs = 30 * 1000;

    explicit ReconnectPolicy(int periodMs, QObject* parent = nullptr);

    // Tests shorten the opening time-out.
    void setOpeningTimeout(int msec) { m_openingTimer.setInterval(msec); }
    // Attempts that never opened start one period apart, however long each took to fail; a lost
    // connection still waits the whole period from its loss.
    void setPeriodFromAttemptStart(bool fromStart) { m_fromAttemptStart = fromStart; }

    int period() const { return m_periodMs; }
    bool retryPending() const { return m_retryTimer.isActive(); }
    int retryInterval() const { return m_retryTimer.interval(); }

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
    int m_periodMs;
    QTimer m_retryTimer;
    QTimer m_openingTimer;
    QElapsedTimer m_attemptClock;
    bool m_fromAttemptStart = false;
    bool m_opened = false;
};

} // namespace Orvanta
