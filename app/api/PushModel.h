#pragma once

#include "api/PushMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Orvanta {

class ShownMessageStore;

// Parses the push texts of the service, leaves out the messages already shown on this
// installation and hands out the others one at a time, the last of a list first.
class PushModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct ParseResult
    {
        QList<PushMessage> messages;
        QString failure; // empty on success
    };

    explicit PushModel(std::unique_ptr<ShownMessageStore> store);
    ~PushModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static ParseResult parseMessages(const QString& text);

    QList<PushMessage> pendingMessages() const { return m_pending; }

signals:
    void showMessage(Orvanta::PushMessage message);

public slots:
    void acceptMessages(const QString& raw_message);
    void messageShowed(const Orvanta::PushMessage& message);

private:
    void pruneShown(const QList<PushMessage>& received);
    QList<PushMessage> unshownMessages(const QList<PushMessage>& received);
    void removePending(const QString& uuid);
    void showNext();

    QList<PushMessage> m_pending;
    std::unique_ptr<ShownMessageStore> m_store;
};

} // namespace Orvanta
