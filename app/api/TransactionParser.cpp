#include "api/TransactionParser.h"

#include <QJsonDocument>

namespace Orvanta {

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
    for (const QJsonValue& element : array) {
        const QJsonObject transaction = element.toObject();
        if (!transaction.isEmpty())
            emit newTransactionSignal(transaction);
    }
}

} // namespace Orvanta
