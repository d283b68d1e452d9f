#include "api/TransactionParser.h"

#include <QJsonDocument>

namespace Orvanta {

TransactionParser::TransactionParser()
{
    static const int registered = qRegisterMetaType<QVector<QJsonObject>>("QVector<QJsonObject>");
    Q_UNUSED(registered)
}

TransactionParser::~TransactionParser()
{
    // Deleted only after finished(); waiting here keeps an early delete from crashing.
    wait();
}

void TransactionParser::setJson(const QByteArray& json)
{
    m_array = QJsonDocument::fromJson(json).array();
}

void TransactionParser::setArray(const QJsonArray& array)
{
    m_array = array;
}

void TransactionParser::run()
{
    const QJsonArray array = m_array;
    QVector<QJsonObject> batch;
    batch.reserve(BatchSize);
    for (const QJsonValue& element : array) {
        QJsonObject transaction = element.toObject();
        if (transaction.isEmpty())
            continue;
        batch.append(std::move(transaction));
        if (batch.size() == BatchSize) {
            emit newTransactionsSignal(batch);
            batch.clear();
            batch.reserve(BatchSize);
        }
    }
    if (!batch.isEmpty())
        emit newTransactionsSignal(batch);
}

} // namespace Orvanta
