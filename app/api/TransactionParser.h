#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

namespace Orvanta {

// Parses one received wallet list off the GUI thread and hands its transactions out one by
// one, in array order. Connect newTransactionSignal queued and finished() to deleteLater().
class TransactionParser : public QThread
{
    Q_OBJECT

public:
    TransactionParser() = default;
    ~TransactionParser() override;

    // A body that is not a JSON array gives an empty list.
    void setJson(const QByteArray& json);
    void setArray(const QJsonArray& array);

signals:
    void newTransactionSignal(const QJsonObject& transaction);

protected:
    void run() override;

private:
    QJsonArray m_array;
};

} // namespace Orvanta
