#pragma once

#include "core/Error.h"

#include <QObject>

namespace Orvanta {

// What the sign-in dialog shows: whether an attempt is under way (and searching its check), how
// the last attempt ended, and whether the service answers. Each line has one cause and goes
// with it: a new attempt clears what the last one said, an answer of the service ends the
// network line, and a lost network ends a refusal's line. GUI thread only.
class SignInState : public QObject
{
    Q_OBJECT

public:
    enum class Phase { Idle, Working };
    // Whether the service answered the last exchange with it, from any request.
    enum class Reach { Unknown, Answering, NoAnswer, NotTheService };

    Phase phase() const { return m_phase; }
    bool checking() const { return m_checking; }
    // The code the last attempt ended with, Success while there is none to show.
    Error outcome() const { return m_outcome; }
    Reach reach() const { return m_reach; }

    // An attempt is made: what the last one said goes.
    void attemptStarted();
    // The attempt's sign-in check runs, or no longer does.
    void setChecking(bool checking);
    // The attempt ended: signed in (Success), asked for a code, refused or not answered.
    void attemptEnded(Error code);
    // A check of the form refused the attempt before anything was sent.
    void inputRefused(Error code);
    // How an exchange with the service ended, whoever made it.
    void exchangeEnded(Reach reach);
    // The user moved to another form: the last attempt's message is no longer about it.
    void dismissOutcome();
    // Signed in or out: nothing of an earlier attempt is news.
    void reset();

signals:
    void changedSignal();

private:
    Phase m_phase = Phase::Idle;
    bool m_checking = false;
    Error m_outcome = Error::Success;
    Reach m_reach = Reach::Unknown;
};

} // namespace Orvanta
