#pragma once

#include "api/PushMessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QWidget;

namespace Orvanta {

class PushNotification;
class PushMessageWidget;

// Keeps the push channel of a signed-in user and shows its messages one pop-up at a time.
class PushMessageController : public QObject
{
    Q_OBJECT

public:
    PushMessageController(QWidget* parent, const QUrl& url);
    ~PushMessageController() override;

    void start();
    void stop();
    // Where the pop-up stands and what it leaves free (PushMessageWidget::setPlace).
    void setPlace(QWidget* area, const QList<QWidget*>& controls);

    PushNotification* notification() const { return m_notification.get(); }
    PushMessageWidget* popup() const { return m_popup.data(); }

    // Tests shorten the push channel's reconnect delay.
    static void setReconnectDelayForTests(qint64 ms);

signals:
    // The pop-up took or gave back its strip below the window's page (PushMessageWidget::strip).
    void stripChangedSignal(int height);

private:
    void show(const Orvanta::PushMessage& message);

    QUrl m_url;
    QWidget* m_window;
    QPointer<QWidget> m_area;
    QList<QWidget*> m_controls;
    std::unique_ptr<PushNotification> m_notification;
    // A child of the window as well, so it may go with the window first.
    QPointer<PushMessageWidget> m_popup;
};

} // namespace Orvanta
