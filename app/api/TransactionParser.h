#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QSemaphore>
#include <QThread>
#include <QVector>

#include <atomic>

namespace Orvanta {

// Parses one received wallet list off the GUI thread and hands its transactions out in array
// order, in batches: a long list costs the receiving thread a few queued calls, not one a row.
// A long body is parsed a slice of elements at a time, each batch sent only once the previous one
// has reached the thread that made the parser: the whole list never exists as JSON objects at
// once, beside the rows being built from it. Connect newTransactionsSignal queued and finished()
// to deleteLater().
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
    // Hands out the objects of an array; false once the parser is being deleted.
    bool sendArray(QJsonArray array, QVector<QJsonObject>& batch);
    bool send(QVector<QJsonObject>& batch);
    // Where the body is cut into arrays of whole elements (its opening bracket, commas, its closing
    // bracket), or nothing when it is not a plain array: the body is then parsed whole.
    QVector<int> cuts() const;
    // Slice i, from cut i - 1 to cut i, as an array of its own.
    QByteArray slice(const QVector<int>& cuts, int i) const;
    // The slices of a body of more than one, each checked to parse; otherwise nothing.
    QVector<QByteArray> slices() const;

    QJsonArray m_array;
    QSemaphore m_room{1}; // batches that may be on their way
    std::atomic<bool> m_stopping{false};
    QByteArray m_json; // parsed in run(), off the GUI thread
};

} // namespace Orvanta
