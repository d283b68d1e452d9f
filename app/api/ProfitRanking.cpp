#include "api/ProfitRanking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace Orvanta {

namespace ProfitRanking {

QString subscription()
{
    const QJsonArray message{int(Channel), QStringLiteral("sub")};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

Message parseMessage(const QString& text)
{
    Message message;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        message.error = QStringLiteral("WS JSON parse error: %1").arg(parseError.errorString());
        return message;
    }
    if (!doc.isArray()) {
        message.error = QStringLiteral("WS JSON error: array expected");
        return message;
    }
    const QJsonArray array = doc.array();
    if (array.size() != 2) {
        message.error = QStringLiteral("WS JSON error: invalid json array");
        return message;
    }
    // Only the low byte of the channel number counts; a channel that is no number is 0.
    message.channel = quint8(array.at(0).toInt());
    message.payload = array.at(1);
    return message;
}

std::optional<QStringList> tickers(const QJsonValue& payload)
{
    if (!payload.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = payload.toArray();
    for (const QJsonValue& entry : array) {
        const QString id = entry.toString();
        if (id.isEmpty() || id == QLatin1String("null"))
            continue;
        list.append(id == QLatin1String("xmr") ? QStringLiteral("mro") : id);
    }
    return list;
}

} // namespace ProfitRanking

} // namespace Orvanta
