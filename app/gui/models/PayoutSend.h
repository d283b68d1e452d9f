#pragma once

#include "api/ServerApi.h"
#include "core/Error.h"
#include "gui/models/SendLedger.h"

#include <QObject>
#include <QString>

namespace Orvanta {

// The withdraw form's send of money, from the press until its outcome is known: being recorded,
// out (its request has left), then answered, not sent, not taken, held (no known outcome) or
// cancelled. One send at a time; each answer is taken only by the send it names. The form words
// what it tells; the record of sends keeps the send across a restart.
//
// Stages and the events that leave them:
//   None      -> Recording  start
//   Recording -> Out        its record written (the request leaves)
//   Recording -> None       cancel, its record not written or dropped, a sign-out
//   Out       -> None       an answer: made, refused, not sent, not taken
//   Out       -> Held       no answer that tells (a lost answer, a 408)
//   Out       -> Out        cancel (too late: said, the answer still awaited)
//   Out, Held -> None       its row listed (an answer after it changes nothing), a sign-out
class PayoutSend : public QObject
{
    Q_OBJECT

public:
    enum class Stage { None, Recording, Out, Held };

    explicit PayoutSend(QObject* parent = nullptr);

    // A send pressed for the signed-in account: its record is written, then `request` runs. False
    // when no account is signed in (nothing is sent).
    bool start(bool transfer, const QString& coin, const QString& to, const QString& amount,
               SendLedger::Request request);
    // Cancel pressed. Before its request left the send ends and nothing goes (cancelledSignal
    // with false); after, it goes on and its answer is awaited (cancelledSignal with true). False
    // when no send of the form awaits anything.
    bool cancel();

    Stage stage() const;
    // The send awaiting its record or its answer, 0 when none.
    qint64 id() const { return m_id; }
    // The last send pressed, whatever its stage: what the lines about it name.
    QString coin() const { return m_coin; }
    bool transfer() const { return m_transfer; }
    QString amount() const { return m_amount; }
    QString to() const { return m_to; }
    // Cancel came after its request had left: its outcome is said away from the form.
    bool cancelledLate() const { return m_cancelledLate; }

signals:
    // Its record was not written in time or at all (`systemError` says why), or the send was
    // dropped (cancelled, signed out of): nothing was sent.
    void notRecordedSignal(Orvanta::SendLedger::Recorded result, const QString& systemError);
    // The answer to the send: made, refused (`code`, the service's words and its error's name),
    // not sent (`why`), not taken (`retryAfterSecs`, -1 for later). `named`: false for an answer
    // that names no send (the form's own checks).
    void answeredSignal(Orvanta::MoneyAnswer answer, Orvanta::Error code, const QString& serviceText,
                        const QString& errorName, const QString& why, int retryAfterSecs, bool named);
    // Nobody knows whether it was made: its list tells. `noAnswerInTime` for a 408.
    void heldSignal(bool noAnswerInTime);
    void cancelledSignal(bool left);
    // A withdrawal's or transfer's row was listed that ended a hold, or the send's own row.
    void listedSignal(const QString& coin, bool transfer, const QString& amount, const QString& to, bool own);

private:
    void recorded(qint64 id, SendLedger::Recorded result, const QString& systemError);
    void answered(Error code, const QString& coin, qint64 sendId, const QString& serviceText, const QString& errorName);
    void notSent(const QString& coin, qint64 sendId, const QString& why);
    void busy(int retryAfterSecs, const QString& coin, qint64 sendId);
    void held(SendLedger::Kind kind);

    qint64 m_id = 0;
    // The last send held without an answer, until a sign-out or the next send.
    qint64 m_heldId = 0;
    QString m_coin;
    bool m_transfer = false;
    QString m_amount;
    QString m_to;
    bool m_cancelledLate = false;
};

} // namespace Orvanta
