#include "gui/models/PayoutSend.h"

#include <utility>

namespace Orvanta {

namespace {

std::optional<SendLedger::Record> recordOf(qint64 id)
{
    if (id <= 0)
        return std::nullopt;
    for (const SendLedger::Record& record : SendLedger::instance()->records()) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

} // namespace

PayoutSend::PayoutSend(QObject* parent)
    : QObject(parent)
{
    SendLedger* ledger = SendLedger::instance();
    ServerApi* api = ServerApi::instance();
    connect(ledger, &SendLedger::recordedSignal, this, &PayoutSend::recorded);
    // From the record of sends, which has taken the answer by then.
    connect(ledger, &SendLedger::heldSignal, this, [this](const QString&, SendLedger::Kind kind) { held(kind); });
    connect(ledger, &SendLedger::released, this,
            [this](const QString& coin, SendLedger::Kind kind, bool wasUnknown, const QString& amount,
                   const QString& to, qint64 id) {
                const bool own = id == m_id && m_id > 0;
                if (kind != SendLedger::Kind::InvoicePayment && (wasUnknown || own))
                    emit listedSignal(coin, kind == SendLedger::Kind::Transfer, amount, to, own);
            });
    connect(api, &ServerApi::payoutError, this, &PayoutSend::answered);
    connect(api, &ServerApi::payoutNotSent, this, &PayoutSend::notSent);
    connect(api, &ServerApi::payoutBusySignal, this, &PayoutSend::busy);
    // Another account's sends are not this one's: its records come with the sign-in.
    connect(api, &ServerApi::loggedOutSignal, this, [this] {
        m_id = 0;
        m_heldId = 0;
        m_cancelledLate = false;
    });
}

bool PayoutSend::start(bool transfer, const QString& coin, const QString& to, const QString& amount,
                       SendLedger::Request request)
{
    const qint64 id = SendLedger::instance()->sending(
        transfer ? SendLedger::Kind::Transfer : SendLedger::Kind::Withdrawal, coin, to, amount, std::move(request));
    if (id == 0)
        return false;
    m_id = id;
    m_heldId = 0;
    m_coin = coin;
    m_transfer = transfer;
    m_amount = amount;
    m_to = to;
    m_cancelledLate = false;
    return true;
}

bool PayoutSend::cancel()
{
    if (m_id <= 0)
        return false;
    // Until its request leaves, nothing of it goes; the record of sends ends it (recorded).
    if (SendLedger::instance()->cancel(m_id)) {
        emit cancelledSignal(false);
        return true;
    }
    if (!SendLedger::instance()->isOut(m_id))
        return false;
    m_cancelledLate = true;
    emit cancelledSignal(true);
    return true;
}

PayoutSend::Stage PayoutSend::stage() const
{
    if (const std::optional<SendLedger::Record> record = recordOf(m_id)) {
        if (record->state == SendLedger::State::Recording)
            return Stage::Recording;
        if (record->state == SendLedger::State::Out)
            return Stage::Out;
    }
    if (const std::optional<SendLedger::Record> record = recordOf(m_heldId)) {
        if (record->state == SendLedger::State::Unknown)
            return Stage::Held;
    }
    return Stage::None;
}

void PayoutSend::recorded(qint64 id, SendLedger::Recorded result, const QString& systemError)
{
    // Written: its request has left from the record of sends.
    if (id != m_id || id <= 0 || result == SendLedger::Recorded::Written)
        return;
    m_id = 0;
    emit notRecordedSignal(result, systemError);
}

void PayoutSend::answered(Error code, const QString& coin, qint64 sendId, const QString& serviceText,
                          const QString& errorName)
{
    // A coin's answer to no send of the form: sent by something else, or before a sign-out.
    if (!coin.isEmpty() && (sendId <= 0 || sendId != m_id))
        return;
    const qint64 id = std::exchange(m_id, 0);
    // The list showed the send before its answer came: that was said then.
    if (id > 0 && SendLedger::instance()->endedByRow(id))
        return;
    emit answeredSignal(code == Error::Success ? MoneyAnswer::Made : MoneyAnswer::Refused, code, serviceText, errorName,
                        QString(), -1, id > 0);
}

void PayoutSend::notSent(const QString&, qint64 sendId, const QString& why)
{
    if (sendId <= 0 || sendId != m_id)
        return;
    m_id = 0;
    emit answeredSignal(MoneyAnswer::NotSent, Error::NetworkError, QString(), QString(), why, -1, true);
}

void PayoutSend::busy(int retryAfterSecs, const QString& coin, qint64 sendId)
{
    if (m_id <= 0 || (!coin.isEmpty() && sendId != m_id))
        return;
    m_id = 0;
    emit answeredSignal(MoneyAnswer::NotTaken, Error::NetworkError, QString(), QString(), QString(), retryAfterSecs,
                        true);
}

void PayoutSend::held(SendLedger::Kind kind)
{
    // An invoice's payment is its row's; one withdrawal or transfer is out at a time.
    if (m_id <= 0 || kind == SendLedger::Kind::InvoicePayment)
        return;
    const std::optional<SendLedger::Record> record = recordOf(m_id);
    m_heldId = std::exchange(m_id, 0);
    emit heldSignal(record && record->noAnswerInTime);
}

} // namespace Orvanta
