#pragma once

// Small wallet objects as the service sends them, for the model and proxy tests.

#include <QJsonObject>
#include <QString>

namespace OrvantaTest {

// created: seconds since the epoch.
inline QJsonObject payoutJson(const QString& cc, const QString& idHash, const QString& address, qint64 created,
                              const QString& status = "pending", const QString& paymentId = QString())
{
    return {{"cc", cc},
            {"transactionIdHash", idHash},
            {"address", address},
            {"created", double(created)},
            {"status", status},
            {"amount", "1.25"},
            {"fee", "0.01"},
            {"transactionHash", idHash + "-tx"},
            {"paymentId", paymentId}};
}

inline QJsonObject invoiceJson(const QString& cc, const QString& token, int status, qint64 createdMs = 1600000000000,
                               qint64 finishedMs = -1)
{
    QJsonObject object{{"cc", cc},          {"token", token},   {"status", status},   {"created", double(createdMs)},
                       {"address", "shop"}, {"amount", "2.00"}, {"comment", "order"}, {"expiredDate", 1700000000000.}};
    if (finishedMs >= 0)
        object.insert("finished", double(finishedMs));
    return object;
}

inline QJsonObject transferJson(const QString& cc, const QString& id, const QString& status,
                                const QString& type = "tillbox", const QString& error = QString())
{
    QJsonObject object{{"cc", cc},
                       {"id", id},
                       {"status", status},
                       {"type", type},
                       {"toUserId", "user7"},
                       {"amount", "0.5"},
                       {"created", 1600000000000.}};
    if (!error.isEmpty())
        object.insert("error", error);
    return object;
}

} // namespace OrvantaTest
