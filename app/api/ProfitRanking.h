#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace Orvanta {

// The messages of the profit web socket: JSON arrays [channel, payload]; channel 5 carries the
// ranking of the service's coins, most profitable first.
namespace ProfitRanking {

constexpr quint8 Channel = 5;

// [5,"sub"]
QString subscription();

struct Message
{
    quint8 channel = 0;
    QJsonValue payload;
    QString error; // the line to log when the text is no usable message
};

Message parseMessage(const QString& text);

// The coin ids of a ranking payload ("xmr" stored as "mro", "null" and empty entries dropped);
// nothing when the payload is not an array.
std::optional<QStringList> tickers(const QJsonValue& payload);

} // namespace ProfitRanking

} // namespace Orvanta
