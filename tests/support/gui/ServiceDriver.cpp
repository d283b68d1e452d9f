#include "ServiceDriver.h"

#include "MainWindow.h"
#include "ServerApiTestAccess.h"
#include "api/ServerApi.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QTest>

using namespace Orvanta;

namespace OrvantaTest {

ServiceDriver::ServiceDriver()
{
    if (!m_rest.listen())
        qFatal("the fake REST service cannot listen");
    Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
}

ServiceDriver::~ServiceDriver()
{
    ServerApi* api = ServerApi::instance();
    api->setSignedIn(false);
    ServerApiTestAccess::d()->session.setState(UserSession::LoggedOut);
    ServerApiTestAccess::d()->profitTickers.clear();
}

void ServiceDriver::setStoredSession(bool stored)
{
    Settings& settings = Settings::instance();
    if (stored) {
        settings.setValue(SettingsKey::Email, QStringLiteral("miner@example.org"));
        settings.setValue(SettingsKey::RestServer, m_rest.url().toString());
        // Never opened by these tests: nothing listens there.
        settings.setValue(SettingsKey::WsServer, QStringLiteral("ws://127.0.0.1:9/"));
        settings.setValue(SettingsKey::ApiToken, QStringLiteral("test-session-token"));
    } else {
        settings.setValue(SettingsKey::ApiToken, QString());
    }
}

void ServiceDriver::signIn()
{
    ServerApi* api = ServerApi::instance();
    api->setSignedIn(true);
    ServerApiTestAccess::d()->session.setState(UserSession::LoggedIn);
    emit api->loggedInSignal();
}

void ServiceDriver::signOut()
{
    ServerApi::instance()->logout();
}

void ServiceDriver::setSessionState(int state)
{
    ServerApiTestAccess::d()->session.setState(state);
    emit ServerApi::instance()->stateChangedSignal();
}

void ServiceDriver::setProfitData(const QStringList& coinIds)
{
    if (!coinIds.isEmpty())
        ServerApiTestAccess::d()->profitTickers = coinIds;
    emit ServerApi::instance()->profitDataUpdatedSignal(coinIds);
}

void ServiceDriver::deliverPayout(const QJsonObject& payout)
{
    emit ServerApi::instance()->newPayoutSignal(payout);
}

void ServiceDriver::deliverInvoice(const QJsonObject& invoice)
{
    emit ServerApi::instance()->newInvoiceSignal(invoice);
}

void ServiceDriver::deliverTransfer(const QJsonObject& transfer)
{
    emit ServerApi::instance()->newTransferSignal(transfer);
}

std::unique_ptr<MainWindow> ServiceDriver::makeWindow(bool storedSession)
{
    setStoredSession(storedSession);
    auto window = std::make_unique<MainWindow>();
    if (storedSession)
        signIn();
    QTest::qWait(50); // the state machine enters its first state from the event loop
    return window;
}

} // namespace OrvantaTest
