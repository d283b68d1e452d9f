#pragma once

#include "gui/models/Transaction.h"

#include <QJsonObject>

namespace Orvanta {

// A payment request addressed to the user; its row key is the token, which approving or
// rejecting sends back to the service.
class InvoiceTransaction : public Transaction
{
public:
    InvoiceTransaction(const QString& cc, const QDateTime& created, const QString& address, const QString& amount,
                       const QString& fee, InvoiceStatus status, const QString& token, const QDateTime& expiredDate,
                       const QString& comment, const QDateTime& finished);

    // Null (and an error line) unless the status is 1 to 7.
    static std::unique_ptr<InvoiceTransaction> fromJson(const QJsonObject& object);
    // The "finished" time of an object: null when it has none.
    static QDateTime finishedFromJson(const QJsonObject& object);

    QString token() const;
    QDateTime expiredDate() const;
    QString comment() const;
    QDateTime finished() const;
    void setFinished(const QDateTime& finished);
    InvoiceStatus status() const;
    void setStatus(InvoiceStatus status);

private:
    struct Data;
    Data* data() const;
};

} // namespace Orvanta
