#pragma once

#include <QtGlobal>

namespace Orvanta {

// The account session as the client knows it. Plain storage: nothing is announced on change.
class UserSession
{
public:
    enum State : quint8 { LoggedOut = 0, LoggedIn = 1, Rejected = 2 };

    int state() const { return m_state; }
    void setState(int state) { m_state = quint8(state); }

    bool totpEnabled() const { return m_totpEnabled; }
    void setTotpEnabled(bool enabled) { m_totpEnabled = enabled; }

    bool verifyEmailSent() const { return m_verifyEmailSent; }
    void setVerifyEmailSent(bool sent) { m_verifyEmailSent = sent; }

private:
    quint8 m_state = LoggedOut;
    bool m_totpEnabled = false;
    bool m_verifyEmailSent = false;
};

} // namespace Orvanta
