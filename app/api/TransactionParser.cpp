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
    m_json = json;
    m_array = QJsonArray();
}

void TransactionParser::setArray(const QJsonArray& array)
{
    m_array = array;
    m_json.clear();
}

void TransactionParser::run()
{
    if (!m_json.isNull()) {
        m_array = QJsonDocument::fromJson(m_json).array();
        m_json = QByteArray();
    }
    const QJsonArray array = std::move(m_array);
    m_array = QJsonArray();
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
