#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "api/ServerApi.h"
#include "core/FileWriter.h"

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
    // Recording: pressed, its write on the way; nothing has been sent yet. On disk it reads as
    // Out, which a restart takes for a send whose answer never came: dropped before its write
    // replaces the file, that write is taken back, so the file never holds it.
    enum class State { Out = 0, Done = 1, Refused = 2, Unknown = 3, Recording = 4 };
    // How the write of a new record ended.
    enum class Recorded {
        Written, // on disk: the request may leave
        Failed, // the disk refused it (the system's text says why)
        NoAnswer, // the disk did not finish it in time
        Dropped, // cancelled, signed out, another account signed in or quit meanwhile
    };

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
        bool noAnswerInTime = false; // unknown because no answer came in time (it may have been made)
    };

    // Room for the service's own clocks (the web server's Date and the rows' times): a row made
    // this long before the send on that clock is still taken as its outcome...
    static constexpr qint64 ClockAllowanceSecs = 10;
    // ...and one made this long after it, no later: a row far ahead is another clock's, not the send's.
    static constexpr qint64 LateRowSecs = 120;
    // A Date header further than this from the computer's clock is not trusted to forget records.
    static constexpr qint64 TrustedClockSecs = 24 * 3600;
    // How long a new record's write may take before the send is given up.
    static constexpr int RecordBoundMs = 30000;
    // A record whose row never shows is forgotten this long after its send.
    static constexpr qint64 KeepSecs = 14 * 24 * 3600;

    static SendLedger* instance();

    // Sends the request of the record `id`.
    using Request = std::function<void(qint64 id)>;
    // A send pressed for the signed-in account: a new record, handed to the writer. `request`
    // runs once the record is on disk (at the quit, once the file holds it), unless the send was
    // cancelled, signed out of or quit meanwhile, and never otherwise; recordedSignal tells how
    // the write ended. 0 when no account is signed in.
    qint64 sending(Kind kind, const QString& coin, const QString& to, const QString& amount,
                   Request request = Request());
    // Cancels a send whose request has not left (its record being written): it never leaves and
    // its record goes. False when it has left, or is no send of now.
    bool cancel(qint64 id);
    // The program quits: sends whose record is not in the file yet never leave and no write puts
    // them there; a send whose record the file holds leaves now (Written), and one that left
    // stays as it is.
    void endOfRun();
    // The withdrawal or transfer being recorded or awaiting its answer, if any.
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
    // The bound of a new record's write (tests shorten it).
    void setRecordBoundForTests(int ms) { m_recordBoundMs = ms; }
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
    // The write of the record `id` ended; `systemError` is the disk's own text for Failed.
    void recordedSignal(qint64 id, Orvanta::SendLedger::Recorded result, const QString& systemError);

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
    // Queues the account's file on the writer of small urgent files.
    void save();
    // A write of the account's file ended, on the window's thread: the records it held that were
    // being recorded are now out, or dropped when it failed.
    void saved(const QString& account, quint64 generation, bool written, const QString& error);
    // Ends the sends of the account still being recorded (all of them, or the one `only`):
    // nothing of them leaves, and the file no longer holds them. The ids ended.
    QList<qint64> dropRecording(const QString& why, qint64 only = 0);
    // Takes back every write of presses that has not started to replace the file; the
    // generation of the newest that has (0 when none).
    quint64 takeBackWrites();
    // The record being recorded, given up when its write is not done in time.
    void recordTimedOut(qint64 id, quint64 generation);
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
    // A Date of the run agreed with the computer's clock: records may be forgotten by age.
    bool m_clockTrusted = false;
    // Each save's number, and the number of the save that holds each record being recorded.
    quint64 m_generation = 0;
    QHash<qint64, quint64> m_recordingIn;
    // The writes carrying presses not yet ended, by generation.
    QMap<quint64, std::shared_ptr<FileWriter::Gate>> m_gates;
    // The requests of the sends being recorded, sent when their write is done.
    QHash<qint64, Request> m_requests;
    int m_recordBoundMs = RecordBoundMs;
};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::SendLedger::Kind)
Q_DECLARE_METATYPE(Orvanta::SendLedger::Recorded)
