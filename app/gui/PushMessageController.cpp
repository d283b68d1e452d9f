#include "PushMessageController.h"
#include "PushMessageWidget.h"

#include "api/PushNotification.h"

namespace Orvanta {

namespace {

qint64 g_reconnectDelay = PushNotification::reconnectDelayMs;

} // namespace

void PushMessageController::setReconnectDelayForTests(qint64 ms)
{
    g_reconnectDelay = ms;
}

PushMessageController::PushMessageController(QWidget* parent, const QUrl& url)
    : QObject(parent)
    , m_url(url)
    , m_window(parent)
{
}

PushMessageController::~PushMessageController()
{
    m_notification.reset();
    delete m_popup.data();
}

void PushMessageController::start()
{
    auto next = std::make_unique<PushNotification>(QUrl(m_url), nullptr, g_reconnectDelay);
    m_notification = std::move(next);
    PushNotification* current = m_notification.get();
    connect(
        current, &PushNotification::showMessage, current, [this](const PushMessage& message) { show(message); },
        Qt::DirectConnection);
}

void PushMessageController::stop()
{
    m_notification.reset();
}

void PushMessageController::setPlace(QWidget* area, const QList<QWidget*>& controls)
{
    m_area = area;
    m_controls = controls;
    if (m_popup)
        m_popup->setPlace(area, controls);
}

// One pop-up for all messages: a newer message takes the place of the one on show, so a burst
// costs one window, not one for each message.
void PushMessageController::show(const Orvanta::PushMessage& message)
{
    // The pop-up lives in the window: one that is hidden or minimised yet keeps the message
    // until it shows (the service sends a message once).
    if (!m_window)
        return;
    if (!m_popup) {
        m_popup = new PushMessageWidget(m_window);
        m_popup->setPlace(m_area, m_controls);
        connect(m_popup.data(), &PushMessageWidget::messageShowed, this, [this](const PushMessage& shown) {
            if (m_notification)
                m_notification->messageShowed(shown);
        });
        connect(m_popup.data(), &PushMessageWidget::stripChangedSignal, this,
                &PushMessageController::stripChangedSignal);
    }
    m_popup->onMessageShow(message);
}

} // namespace Orvanta
