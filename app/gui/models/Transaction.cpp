#include "gui/models/Transaction.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cstring>

namespace Orvanta {

namespace {

// Block layout: the count of texts (one byte), then per text its end in the data (31 bits) and
// whether it is kept as UTF-16 (top bit), then the data.
constexpr quint32 WideFlag = 0x80000000u;

int headerSize(int count)
{
    return 1 + count * int(sizeof(quint32));
}

} // namespace

PackedText::PackedText(std::initializer_list<QString> texts)
{
    const int count = int(texts.size());
    Q_ASSERT(count < 256);
    int size = headerSize(count);
    for (const QString& text : texts) {
        bool narrow = true;
        for (const QChar c : text)
            narrow = narrow && c.unicode() < 256;
        size += text.size() * (narrow ? 1 : 2);
    }
    m_block.resize(size);
    char* block = m_block.data();
    block[0] = char(count);
    int field = 0;
    int end = 0;
    char* data = block + headerSize(count);
    for (const QString& text : texts) {
        bool narrow = true;
        for (const QChar c : text)
            narrow = narrow && c.unicode() < 256;
        if (narrow) {
            for (const QChar c : text)
                data[end++] = char(c.unicode());
        } else {
            std::memcpy(data + end, text.utf16(), size_t(text.size()) * 2);
            end += text.size() * 2;
        }
        const quint32 entry = quint32(end) | (narrow ? 0u : WideFlag);
        std::memcpy(block + 1 + field * int(sizeof entry), &entry, sizeof entry);
        ++field;
    }
}

QString PackedText::at(int field) const
{
    if (m_block.isEmpty())
        return QString();
    const char* block = m_block.constData();
    const int count = quint8(block[0]);
    if (field < 0 || field >= count)
        return QString();
    quint32 entry = 0;
    std::memcpy(&entry, block + 1 + field * int(sizeof entry), sizeof entry);
    int start = 0;
    if (field > 0) {
        quint32 previous = 0;
        std::memcpy(&previous, block + 1 + (field - 1) * int(sizeof previous), sizeof previous);
        start = int(previous & ~WideFlag);
    }
    const int end = int(entry & ~WideFlag);
    if (end == start)
        return QString();
    const char* data = block + headerSize(count) + start;
    if (entry & WideFlag) {
        QString text((end - start) / 2, Qt::Uninitialized);
        std::memcpy(text.data(), data, size_t(end - start));
        return text;
    }
    return QString::fromLatin1(data, end - start);
}

QString sharedText(const QString& text)
{
    static QMutex lock;
    static QSet<QString> texts;
    QMutexLocker locker(&lock);
    const auto known = texts.constFind(text);
    if (known != texts.constEnd())
        return *known;
    texts.insert(text);
    return text;
}

Transaction::Transaction(std::unique_ptr<TransactionData> data)
    : d(std::move(data))
{
}

Transaction::~Transaction() = default;

void registerTransactionMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<TransactionType>("Orvanta::TransactionType");
        qRegisterMetaType<PayoutStatus>("Orvanta::PayoutStatus");
        qRegisterMetaType<InvoiceStatus>("Orvanta::InvoiceStatus");
        qRegisterMetaType<TransferStatus>("Orvanta::TransferStatus");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace Orvanta
