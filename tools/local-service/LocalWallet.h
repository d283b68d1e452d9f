#pragma once

#include "core/Amount.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace OrvantaLocal {

// The account side of the stand-in: one wallet with a confirmed balance per coin, the payouts,
// invoices and transfers the service lists, and the operations that change them. Each operation
// answers with the service's error string, empty when it went through.
class LocalWallet
{
public:
    struct Coin
    {
        QString id;
        int precision = 8; // of the amounts the wallet keeps, at most 12
        double withdrawalFee = 0;
        double withdrawalMin = 0;
    };

    // A finished withdrawal made before the stand-in started.
    struct Payout
    {
        QString coinId;
        QString amount;
        QString address;
        int secondsAgo = 0;
    };

    explicit LocalWallet(const QList<Coin>& coins);

    void addPayout(const Payout& payout);
    // Made withdrawals are listed with a space after their address, as some services write them.
    void setAddressSpace(bool on) { m_addressSpace = on; }

    // Confirmed balance in the coin's units, as the balance event sends it.
    QString balanceText(const QString& coinId) const;
    // A balance given at the start (a big one, every digit kept).
    void setBalance(const QString& coinId, const Orvanta::Amount& amount);

    // The lists, as the service sends them; listing moves older pending entries on.
    QJsonArray payouts(const QString& coinId);
    QJsonArray invoices() const;
    QJsonArray transfers();

    // `passwordHash`: the account's, which the request must carry as "password".
    QString withdraw(const QJsonObject& request, const QString& passwordHash, QJsonObject& payout);
    QString transferToPartner(const QJsonObject& request, const QString& passwordHash);
    QString approveInvoice(const QJsonObject& request, QJsonObject& invoice);
    QString rejectInvoice(const QJsonObject& request, QJsonObject& invoice);

private:
    const Coin* coin(const QString& id) const;
    static QString checkPassword(const QJsonObject& request, const QString& passwordHash);
    // Takes the amount off the balance when there is enough.
    QString spend(const QString& coinId, const Orvanta::Amount& amount);
    QJsonObject* invoice(const QString& token);

    QMap<QString, Coin> m_coins;
    QHash<QString, Orvanta::Amount> m_balances;
    QMap<QString, QJsonArray> m_payouts; // by coin id
    QList<QJsonObject> m_invoices;
    QList<QJsonObject> m_transfers;
    int m_serial = 0;
    bool m_addressSpace = false;
};

} // namespace OrvantaLocal
