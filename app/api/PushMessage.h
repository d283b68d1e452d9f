#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace Orvanta {

// A push message of the service. Messages are the same message when their uuids are equal.
struct PushMessage
{
    QString uuid;
    QString desc;
    QString title;
    QUrl url;

    bool operator==(const PushMessage& other) const { return uuid == other.uuid; }
    bool operator!=(const PushMessage& other) const { return !(*this == other); }
};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::PushMessage)
