#pragma once

#include "FakeRestService.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Orvanta {
class MainWindow;
}

namespace OrvantaTest {

// Scripts the process-wide ServerApi for user-interface tests: its state (profit ranking,
// session state, stored session, signed-in flag) and its signals, and points its REST server
// at a FakeRestService on loopback, which records every outgoing request (withdrawals,
// invoice approvals, ...) and answers with what the test scripted.
class ServiceDriver
{
public:
    ServiceDriver();
    ~ServiceDriver();
    ServiceDriver(const ServiceDriver&) = delete;
    ServiceDriver& operator=(const ServiceDriver&) = delete;

    FakeRestService& rest() { return m_rest; }

    // The stored session: "email", "rest-server", "ws-server" and "apiToken" set, or the token
    // emptied. Changes only the settings (hasStoredSession reads them).
    void setStoredSession(bool stored);

    // Signed in (flag, session state 1, loggedInSignal) or signed out through ServerApi::logout.
    void signIn();
    void signOut();
    // A main window as the client builds it, signed in from a stored session or showing the
    // sign-in dialog; its state machine has entered its first state.
    std::unique_ptr<Orvanta::MainWindow> makeWindow(bool storedSession);
    // The user-session state with stateChangedSignal.
    void setSessionState(int state);

    // The stored ranking; emits profitDataUpdatedSignal with it (an empty list keeps the old one,
    // as the client does).
    void setProfitData(const QStringList& coinIds);

    // One wallet object as the pollers deliver it.
    void deliverPayout(const QJsonObject& payout);
    void deliverInvoice(const QJsonObject& invoice);
    void deliverTransfer(const QJsonObject& transfer);

    // Outgoing requests, recorded by the fake REST server.
    QList<FakeRestService::Request> requests() const { return m_rest.requests(); }
    QList<FakeRestService::Request> requestsTo(const QString& path) const { return m_rest.requestsTo(path); }
    // Of the path: the client's other requests (lists, reports) may come first.
    bool waitForRequestsTo(const QString& path, int n, int timeoutMs = 5000) const
    {
        return m_rest.waitForRequestsTo(path, n, timeoutMs);
    }

private:
    FakeRestService m_rest;
};

} // namespace OrvantaTest
