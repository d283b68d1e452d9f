#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "api/ServerApi.h"

namespace Orvanta {

// The user's sends of money (withdrawals, partner transfers, invoice payments), each a record from
// the press until the list shows its row, the service refuses it or it is too old to wait for.
// The forms, the invoice rows and the polling ask it whether a send has no known outcome yet.
//
// A list row explains at most one send and a send at most one row: a row goes to the oldest
// record it fits, never to a record sent after the row was listed, and never twice. Send times
// are on the service's clock (its replies' Date header), so the computer's clock does not matter.
//
// Kept per account in the data folder, owner-only and written whole off the window's thread.
class SendLedger : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Withdrawal = 0, Transfer = 1, InvoicePayment = 2 };
    enum class State { Out = 0, Done = 1, Refused = 2, Unknown = 3 };

    struct Record
    {
        qint64 id = 0;
        Kind kind = Kind::Withdrawal;
        QString coin;
        QString to; // address, partner e-mail or invoice token
        QString amount;
        qint64 sentAt = 0; // seconds, service clock
        State state = State::Out;
        QStringList before; // the rows (or an invoice's status) the list held at the send
        bool listed = false; // the coin's list had come before the send
    };

    // Room for the service's own clocks (the web server's Date and the rows' times).
    static constexpr qint64 ClockAllowanceSecs = 120;
    // A record whose row never shows is forgotten this long after its send.
    static constexpr qint64 KeepSecs = 14 * 24 * 3600;

    static SendLedger* instance();

    // A send about to go for the signed-in account: a new record, out until the answer, on disk
    // before this returns. 0 when it could not be saved (`error` says why): nothing may be sent.
    qint64 sending(Kind kind, const QString& coin, const QString& to, const QString& amount, QString* error = nullptr);
    // The withdrawal or transfer whose answer is awaited, if any.
    std::optional<Record> out() const;
    // Whether the send is still awaiting its answer.
    bool isOut(qint64 id) const;
    // Whether the list showed the send's row before its answer came (this run): the answer, when
    // it comes, changes nothing.
    bool endedByRow(qint64 id) const { return m_endedByRow.contains(id); }
    // The oldest record of that coin and kind whose outcome is not known, if any.
    std::optional<Record> unknown(const QString& coin, Kind kind) const;
    // Whether any record of the kind has no known outcome; with a coin, of that coin only.
    bool hasUnknown(Kind kind, const QString& coin = QString()) const;
    // The payment of the invoice: out (answer awaited) or unknown, for a row showing the status given.
    bool invoiceOut(const QString& token) const;
    bool invoiceUnknown(const QString& token, int shownStatus) const;
    QList<Record> records() const { return m_records; }

    // The service's time now, as its last Date header tells.
    qint64 serviceNow() const;

    // The ledger file of an account.
    static QString filePath(const QString& account);
    // Blocks until the files asked for are written (at quit and in tests).
    static void waitForWrites();
    // Reads the signed-in account's records again, as at start (tests of a restart).
    void reload();
    // Forgets the run's rows and clock, not the records on disk (tests of a new run).
    void clearRunForTests();

signals:
    // A record's row was listed; the record had been announced as unknown when `wasUnknown`.
    void released(const QString& coin, Orvanta::SendLedger::Kind kind, bool wasUnknown, const QString& amount,
                  const QString& to, qint64 id);
    // A withdrawal or transfer has become unknown.
    void heldSignal(const QString& coin, Orvanta::SendLedger::Kind kind);
    void changed();

private:
    SendLedger();
    // The service's answer to a send of the account, signed in now or not.
    void answered(const QString& account, qint64 id, MoneyAnswer answer);
    // Applies an answer to the record `id` of `records`; false when none awaits one.
    static bool apply(QList<Record>& records, qint64 id, MoneyAnswer answer);
    void payoutRow(const QJsonObject& row);
    void transferRow(const QJsonObject& row);
    void invoiceRow(const QJsonObject& row);
    // A row of a list: the oldest record it fits takes it.
    void rowListed(Kind kind, const QString& coin, const QString& identity, const QString& to, const QString& amount,
                   qint64 created);
    void noteServiceTime(const QDateTime& time);
    void load();
    // Queues the account's file; true once it is written when `wait` (false: `error` says why).
    bool save(bool wait = false, QString* error = nullptr);
    // Forgets what is older than the service's clock allows; true when anything went.
    bool pruneOld();
    void updateWatch();
    static QString seenKey(Kind kind, const QString& coin);

    QString m_account;
    QList<Record> m_records;
    QHash<QString, qint64> m_taken; // rows that explained a send, with when; kept with the records
    QHash<QString, QSet<QString>> m_seen; // rows listed in this run, by kind and coin
    QHash<QString, int> m_invoiceStatus; // the last status listed, by token
    qint64 m_nextId = 1;
    QSet<qint64> m_endedByRow;
    qint64 m_clockOffset = 0;
    bool m_clockKnown = false;
};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::SendLedger::Kind)
