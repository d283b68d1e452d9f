#include "api/TransactionParser.h"

#include "api/ServiceReply.h"
#include "core/QuitWait.h"

#include <QJsonDocument>

#include <utility>

namespace Orvanta {

TransactionParser::TransactionParser()
{
    static const int registered = qRegisterMetaType<QVector<QJsonObject>>("QVector<QJsonObject>");
    Q_UNUSED(registered)
}

TransactionParser::~TransactionParser()
{
    // Deleted only after finished(); waiting here keeps an early delete from crashing. The wait
    // is short: the parse looks at the stop flag after every batch, and one never created is not
    // waited for. A running thread cannot be deleted: past the bound the process ends here.
    m_stopping = true;
    m_room.release();
    if (!waitForThreadAtQuit(*this, "Transaction parser"))
        endProcessNow(0);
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

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

QVector<int> TransactionParser::cuts() const
{
    const char* text = m_json.constData();
    const int size = m_json.size();
    // A byte-order mark before the array is read as the parser of a whole body reads it.
    int at = ServiceReply::jsonStart(m_json);
    if (at == size || text[at] != '[')
        return {};
    // Cut after every BatchSize elements, at a comma between two of them.
    QVector<int> cuts{at};
    int depth = 0;
    bool inString = false;
    int elements = 0;
    int end = -1;
    for (; at < size; ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) {
                end = at;
                break;
            }
        } else if (c == ',' && depth == 1 && ++elements % BatchSize == 0) {
            cuts.append(at);
        }
    }
    if (end < 0)
        return {};
    for (int rest = end + 1; rest < size; ++rest) {
        if (!isJsonSpace(text[rest]))
            return {};
    }
    cuts.append(end);
    return cuts;
}

QVector<QByteArray> TransactionParser::slices() const
{
    const QVector<int> at = cuts();
    if (at.size() <= 2)
        return {};
    QVector<QByteArray> slices;
    slices.reserve(at.size() - 1);
    for (int i = 1; i < at.size(); ++i) {
        QByteArray text = slice(at, i);
        // Each slice is checked before any is sent: a body that is no JSON gives nothing.
        if (!QJsonDocument::fromJson(text).isArray())
            return {};
        slices.append(std::move(text));
    }
    return slices;
}

QByteArray TransactionParser::slice(const QVector<int>& cuts, int i) const
{
    const int first = cuts.at(i - 1) + 1;
    QByteArray slice;
    slice.reserve(cuts.at(i) - first + 2);
    slice += '[';
    slice.append(m_json.constData() + first, cuts.at(i) - first);
    slice += ']';
    return slice;
}

bool TransactionParser::send(QVector<QJsonObject>& batch)
{
    m_room.acquire();
    if (m_stopping)
        return false;
    // The batch goes whole: clearing it in place would write to the rows the GUI thread may have
    // just read, ordered only by a relaxed look at their share count.
    emit newTransactionsSignal(std::exchange(batch, QVector<QJsonObject>()));
    batch.reserve(BatchSize);
    // Queued behind the batch: room for the next one once the batch has been delivered.
    QMetaObject::invokeMethod(
        this, [this] { m_room.release(); }, Qt::QueuedConnection);
    return true;
}

bool TransactionParser::sendArray(QJsonArray array, QVector<QJsonObject>& batch)
{
    for (int i = 0; i < array.size(); ++i) {
        QJsonObject transaction = array.at(i).toObject();
        if (transaction.isEmpty())
            continue;
        batch.append(std::move(transaction));
        if (batch.size() == BatchSize && !send(batch))
            return false;
    }
    return true;
}

void TransactionParser::run()
{
    QVector<QJsonObject> batch;
    batch.reserve(BatchSize);
    if (!m_json.isNull()) {
        // The slices are copies: the body goes before the rows are built, each slice once sent.
        QVector<QByteArray> parts = slices();
        if (!parts.isEmpty()) {
            m_json = QByteArray();
            for (QByteArray& part : parts) {
                const QJsonArray array = QJsonDocument::fromJson(part).array();
                part = QByteArray();
                if (!sendArray(array, batch))
                    return;
            }
            if (!batch.isEmpty())
                send(batch);
            return;
        }
        m_array = QJsonDocument::fromJson(m_json).array();
        m_json = QByteArray();
    }
    const QJsonArray array = std::move(m_array);
    m_array = QJsonArray();
    if (sendArray(array, batch) && !batch.isEmpty())
        send(batch);
}

} // namespace Orvanta
