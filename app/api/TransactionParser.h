#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QVector>

namespace Orvanta {

// Parses one received wallet list off the GUI thread and hands its transactions out in array
// order, in batches: a long list costs the receiving thread a few queued calls, not one a row.
// Connect newTransactionsSignal queued and finished() to deleteLater().
class TransactionParser : public QThread
{
    Q_OBJECT

public:
    static constexpr int BatchSize = 1000;

    TransactionParser();
    ~TransactionParser() override;

    // A body that is not a JSON array gives an empty list.
    void setJson(const QByteArray& json);
    void setArray(const QJsonArray& array);

signals:
    void newTransactionsSignal(const QVector<QJsonObject>& transactions);

protected:
    void run() override;

private:
    QJsonArray m_array;
    QByteArray m_json; // parsed in run(), off the GUI thread
};

} // namespace Orvanta
