#pragma once

#include "ApplicationLook.h"

#include "api/ServerApi.h"
#include "core/Error.h"

#include <QString>

namespace Orvanta {

// The one table from what became of a money request (a withdrawal, a partner transfer, an
// invoice's payment) to what the user is told: its words, the look of its line, the field it
// marks and whether the same send may be pressed again. The withdraw form, the line beside the
// coin's list and the invoice row all word their answers here.
class MoneyOutcome
{
public:
    enum class Send { Withdrawal, Transfer, InvoicePayment };

    // Each outcome a user can meet.
    enum class Case {
        Made,
        Refused, // in the service's words, by its error's name, or without either
        WrongCode,
        CodeRequired,
        WrongPassword,
        MissingPassword,
        MissingAddress,
        InvalidAddress,
        InvalidPaymentId,
        PaymentIdRequired,
        Disabled, // withdrawals disabled for the account
        BelowMinimum,
        NotEnoughMoney,
        Unreadable, // an answer that could not be read
        NotSent, // the service was not reached: nothing moved
        Busy, // the service did not take it (429): nothing moved
        NotKnown, // it went out and nobody knows whether it was made
        NoAnswerInTime, // a 408: it may have been made
        Cancelled, // cancelled before its request left
        AlreadySent, // Cancel came after its request left: its answer is awaited
    };

    // The field an outcome marks, where the user mends it.
    enum class Field { None, Amount, Address, PaymentId, Code, Password };

    struct Answer
    {
        Case what = Case::Made;
        QString serviceText; // the service's own words of a refusal
        QString errorName; // the service's name of its error, as it gave it
        QString why; // not sent: the system's words ("Connection refused")
        int retryAfterSecs = -1; // busy: when to try again, -1 for "later"
    };

    // What a send is told, for the words of a line away from where it was pressed.
    struct Sent
    {
        QString amount;
        QString ticker;
        QString to; // address or partner e-mail; an invoice's is not named
    };

    struct Said
    {
        QString text;
        ApplicationLook::LineKind kind = ApplicationLook::LineKind::Information;
        Field field = Field::None;
        // The same send may be pressed again at once (false: withdrawals disabled, or its outcome
        // is still open).
        bool again = true;
    };

    // The case of an answer as the service's client reads it. A refusal whose code has no case of
    // its own is Refused.
    static Answer answerOf(MoneyAnswer answer, Error code, const QString& serviceText = QString(),
                           const QString& errorName = QString(), const QString& why = QString());

    // Where the user acted: in the withdraw form (the line or the field it marks), or on the
    // invoice's row. `minimum`: the coin's least amount as shown, empty when it has none.
    static Said here(Send send, const Answer& answer, const QString& minimum = QString());
    // Away from where it was pressed (beside the coin's list): a whole sentence naming the send.
    static Said away(Send send, const Answer& answer, const Sent& sent);

    // "withdrawal", "transfer" or "payment".
    static QString nameOf(Send send);
};

} // namespace Orvanta
