#pragma once

#include "api/PushMessage.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace Orvanta {

class PushModel;
class PushNotificationProducer;

// The push messages of a signed-in user: the push channel feeds the message model, whose
// messages go to the pop-up one at a time.
class PushNotification : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 channel = 10;
    static constexpr qint64 reconnectDelayMs = 60000;

    // Tests shorten the reconnect delay.
    explicit PushNotification(const QUrl& url, QObject* parent = nullptr, qint64 reconnectDelay = reconnectDelayMs);
    ~PushNotification() override;

    PushModel* model() const { return d->model.get(); }

signals:
    void showMessage(Orvanta::PushMessage message);

public slots:
    void messageShowed(const Orvanta::PushMessage& message);

private:
    struct Private
    {
        // Destroyed in reverse: the channel first, then the model, which writes the shown list.
        std::unique_ptr<PushModel> model;
        std::unique_ptr<PushNotificationProducer> producer;
        PushNotification* owner = nullptr;
    };
    std::unique_ptr<Private> d;
};

} // namespace Orvanta
