#include "api/PushModel.h"

#include "api/ServiceLimits.h"
#include "api/ShownMessageStore.h"
#include "core/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>

namespace Orvanta {

namespace {

void log(const QString& text)
{
    Logger::debug(QString(), text);
}

// A value that is not a JSON string reads as an empty text.
QString text(const QJsonObject& object, const QString& key)
{
    return object.value(key).toString();
}

} // namespace

PushModel::PushModel(std::unique_ptr<ShownMessageStore> store)
    : m_store(std::move(store))
{
    static const int registered = qRegisterMetaType<PushMessage>("Orvanta::PushMessage");
    Q_UNUSED(registered)
}

PushModel::~PushModel() = default;

int PushModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return m_pending.size();
}

QVariant PushModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_pending.size())
        return QVariant();
    return QVariant::fromValue(m_pending.at(index.row()));
}

PushModel::ParseResult PushModel::parseMessages(const QString& raw)
{
    ParseResult result;
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
    if (!document.isArray()) {
        log(QStringLiteral("Push server wrong json "));
        result.failure = QStringLiteral("Parse json error");
        return result;
    }
    const QJsonArray top = document.array();
    if (top.size() != 2 || !top.at(1).isArray())
        return result;

    static const QStringList keys{QStringLiteral("title"), QStringLiteral("desc"), QStringLiteral("uuid"),
                                  QStringLiteral("url")};
    const QJsonArray list = top.at(1).toArray();
    for (const QJsonValue& element : list) {
        const QJsonObject object = element.toObject();
        if (object.isEmpty()) {
            log(QStringLiteral("Empty json object"));
            return {{}, QStringLiteral("Wrong push message format (empty ")};
        }
        for (const QString& key : keys) {
            if (!object.contains(key)) {
                log(QStringLiteral("Wrong json format "));
                return {{}, QStringLiteral("Wrong push message format")};
            }
        }
        PushMessage message;
        message.uuid = text(object, QStringLiteral("uuid"));
        message.desc = text(object, QStringLiteral("desc"));
        message.title = text(object, QStringLiteral("title"));
        message.url = QUrl(text(object, QStringLiteral("url")), QUrl::TolerantMode);
        result.messages.append(message);
    }
    return result;
}

void PushModel::acceptMessages(const QString& raw_message)
{
    log(QStringLiteral("Accepted message: %1").arg(raw_message));
    const ParseResult parsed = parseMessages(raw_message);
    if (!parsed.failure.isEmpty()) {
        log(parsed.failure);
        return;
    }
    pruneShown(parsed.messages);
    QList<PushMessage> unshown = unshownMessages(parsed.messages);
    log(QStringLiteral("Messages to showing %1").arg(unshown.size()));
    // The last of a list shows first: a list too long for anyone to read keeps its last ones.
    if (unshown.size() > ServiceLimits::MaxPendingPushMessages)
        unshown.erase(unshown.begin(), unshown.end() - ServiceLimits::MaxPendingPushMessages);
    for (const PushMessage& message : qAsConst(unshown))
        log(QStringList{message.uuid, message.title, message.desc, message.url.toString()}.join(QLatin1Char(' ')));
    m_pending = unshown;
    showNext();
}

// A message stays shown only while the service keeps sending it.
void PushModel::pruneShown(const QList<PushMessage>& received)
{
    QSet<QString> live;
    for (const PushMessage& message : received)
        live.insert(message.uuid);
    QMutexLocker lock(&m_store->mutex);
    m_store->uuids.erase(std::remove_if(m_store->uuids.begin(), m_store->uuids.end(),
                                        [&](const QString& uuid) { return !live.contains(uuid); }),
                         m_store->uuids.end());
    m_store->save();
}

QList<PushMessage> PushModel::unshownMessages(const QList<PushMessage>& received)
{
    QList<PushMessage> unshown;
    for (const PushMessage& message : received) {
        if (!m_store->contains(message.uuid))
            unshown.append(message);
    }
    return unshown;
}

void PushModel::messageShowed(const PushMessage& message)
{
    m_store->add(message.uuid);
    removePending(message.uuid);
    showNext();
}

void PushModel::removePending(const QString& uuid)
{
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).uuid == uuid) {
            m_pending.removeAt(i);
            return;
        }
    }
}

void PushModel::showNext()
{
    if (m_pending.isEmpty())
        return;
    emit showMessage(m_pending.takeLast());
}

} // namespace Orvanta
