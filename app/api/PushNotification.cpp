#include "api/PushNotification.h"

#include "api/PushModel.h"
#include "api/PushNotificationProducer.h"
#include "api/ShownMessageStore.h"

namespace Orvanta {

PushNotification::PushNotification(const QUrl& url, QObject* parent, qint64 reconnectDelay)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->owner = this;
    d->model = std::make_unique<PushModel>(std::make_unique<ShownMessageStore>(QStringLiteral("showed")));
    d->producer = std::make_unique<PushNotificationProducer>(url, channel, reconnectDelay);
    connect(d->producer.get(), &PushNotificationProducer::messageReceived, d->model.get(), &PushModel::acceptMessages);
    connect(d->model.get(), &PushModel::showMessage, this, &PushNotification::showMessage);
    d->producer->start();
}

PushNotification::~PushNotification() = default;

void PushNotification::messageShowed(const PushMessage& message)
{
    d->model->messageShowed(message);
}

} // namespace Orvanta
