#include "api/SignInState.h"

namespace Orvanta {

namespace {

// Outcomes that say the service was not reached: they last only until it answers.
bool aboutReach(Error code)
{
    return code == Error::NetworkError || code == Error::InvalidReply;
}

} // namespace

void SignInState::attemptStarted()
{
    m_phase = Phase::Working;
    m_checking = false;
    m_outcome = Error::Success;
    m_reach = Reach::Unknown;
    emit changedSignal();
}

void SignInState::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit changedSignal();
}

void SignInState::attemptEnded(Error code)
{
    m_phase = Phase::Idle;
    m_checking = false;
    // A code asked for is a step of the attempt, not a line.
    m_outcome = code == Error::TotpRequired ? Error::Success : code;
    if (code == Error::NetworkError)
        m_reach = Reach::NoAnswer;
    emit changedSignal();
}

void SignInState::inputRefused(Error code)
{
    m_phase = Phase::Idle;
    m_checking = false;
    m_outcome = code;
    m_reach = Reach::Unknown;
    emit changedSignal();
}

void SignInState::exchangeEnded(Reach reach)
{
    const Reach before = m_reach;
    const Error outcome = m_outcome;
    m_reach = reach;
    if (m_phase == Phase::Idle) {
        if (reach == Reach::Answering && aboutReach(m_outcome))
            m_outcome = Error::Success;
        else if (reach != Reach::Answering && !aboutReach(m_outcome))
            m_outcome = Error::Success;
    }
    if (m_reach != before || m_outcome != outcome)
        emit changedSignal();
}

void SignInState::dismissOutcome()
{
    // The network line is not the attempt's: it stays while the service does not answer.
    if (m_outcome == Error::Success || m_outcome == Error::NetworkError)
        return;
    m_outcome = Error::Success;
    emit changedSignal();
}

void SignInState::reset()
{
    m_phase = Phase::Idle;
    m_checking = false;
    m_outcome = Error::Success;
    m_reach = Reach::Unknown;
    emit changedSignal();
}

} // namespace Orvanta
