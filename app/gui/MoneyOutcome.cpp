#include "MoneyOutcome.h"

#include <QCoreApplication>

#include <algorithm>

namespace Orvanta {

namespace {

using Kind = ApplicationLook::LineKind;
using Case = MoneyOutcome::Case;
using Field = MoneyOutcome::Field;
using Send = MoneyOutcome::Send;

QString msg(const char* text)
{
    return QCoreApplication::translate("Orvanta::MoneyOutcome", text);
}

// When to try again: seconds up to a minute, then minutes, then hours; no delay given: "later".
QString busyText(const QString& what, int secs)
{
    if (secs < 0)
        return msg("The service is busy and did not take the %1: please try again later.").arg(what);
    secs = std::max(secs, 1);
    QString when;
    if (secs <= 60)
        when = secs == 1 ? msg("1 second") : msg("%1 seconds").arg(secs);
    else if (secs <= 3600)
        when = (secs + 59) / 60 == 1 ? msg("1 minute") : msg("%1 minutes").arg((secs + 59) / 60);
    else
        when = (secs + 3599) / 3600 == 1 ? msg("1 hour") : msg("%1 hours").arg((secs + 3599) / 3600);
    return msg("The service is busy and did not take the %1: please try again in %2.").arg(what, when);
}

// A refusal the client has no case for: the service's words, else its error's name, never a
// network failure.
QString refusedReason(const MoneyOutcome::Answer& answer)
{
    if (!answer.serviceText.isEmpty())
        return msg("the service refused it, saying: %1").arg(answer.serviceText);
    if (!answer.errorName.isEmpty())
        return msg("the service refused it with the error \"%1\" and gave no reason.").arg(answer.errorName);
    return msg("the service refused it without giving a reason.");
}

// The reason after "... was not made: ", in lower case.
QString reasonOf(const MoneyOutcome::Answer& answer)
{
    switch (answer.what) {
    case Case::NotEnoughMoney: return msg("not enough money on the balance for this amount and the fee.");
    case Case::BelowMinimum: return msg("the amount is below the coin's minimum.");
    case Case::WrongPassword: return msg("the password was wrong.");
    case Case::MissingPassword: return msg("the password was missing.");
    case Case::WrongCode: return msg("the verification code was wrong.");
    case Case::CodeRequired: return msg("a verification code is needed.");
    case Case::MissingAddress: return msg("an address is needed.");
    case Case::InvalidAddress: return msg("the address is not recognized as valid.");
    case Case::InvalidPaymentId: return msg("the payment ID is not valid.");
    case Case::PaymentIdRequired: return msg("this address needs a payment ID.");
    case Case::Disabled: return msg("withdrawals are disabled for your account.");
    case Case::Unreadable: return msg("the service's answer could not be read.");
    case Case::Refused:
    default: return refusedReason(answer);
    }
}

Kind kindOf(Case what)
{
    switch (what) {
    case Case::Made:
    case Case::Cancelled: return Kind::Information;
    case Case::NotKnown:
    case Case::NoAnswerInTime:
    case Case::AlreadySent: return Kind::UnderWay;
    case Case::Unreadable:
    case Case::NotSent: return Kind::Error;
    default: return Kind::Refusal;
    }
}

Field fieldOf(Case what)
{
    switch (what) {
    case Case::WrongCode:
    case Case::CodeRequired: return Field::Code;
    case Case::WrongPassword:
    case Case::MissingPassword: return Field::Password;
    case Case::MissingAddress:
    case Case::InvalidAddress: return Field::Address;
    case Case::InvalidPaymentId:
    case Case::PaymentIdRequired: return Field::PaymentId;
    case Case::BelowMinimum: return Field::Amount;
    default: return Field::None;
    }
}

// Sent again at once: not while withdrawals are disabled, nor while nobody knows whether the
// money moved (that asks first).
bool againOf(Case what)
{
    return what != Case::Disabled && what != Case::NotKnown && what != Case::NoAnswerInTime
        && what != Case::AlreadySent;
}

QString nothingOf(Send send)
{
    switch (send) {
    case Send::Transfer: return msg("Nothing was transferred");
    case Send::InvoicePayment: return msg("Nothing was paid");
    case Send::Withdrawal: break;
    }
    return msg("Nothing was withdrawn");
}

} // namespace

MoneyOutcome::Answer MoneyOutcome::answerOf(MoneyAnswer answer, Error code, const QString& serviceText,
                                            const QString& errorName, const QString& why)
{
    Answer read;
    read.serviceText = serviceText;
    read.errorName = errorName;
    read.why = why;
    switch (answer) {
    case MoneyAnswer::NotSent: read.what = Case::NotSent; return read;
    case MoneyAnswer::NotTaken: read.what = Case::Busy; return read;
    case MoneyAnswer::Unknown: read.what = Case::NotKnown; return read;
    case MoneyAnswer::NoAnswerInTime: read.what = Case::NoAnswerInTime; return read;
    case MoneyAnswer::Made:
    case MoneyAnswer::Refused: break;
    }
    switch (code) {
    case Error::Success: read.what = Case::Made; break;
    case Error::WrongTotp: read.what = Case::WrongCode; break;
    case Error::TotpRequired: read.what = Case::CodeRequired; break;
    case Error::WrongPassword: read.what = Case::WrongPassword; break;
    case Error::MissingPassword: read.what = Case::MissingPassword; break;
    case Error::MissingArgument: read.what = Case::MissingAddress; break;
    case Error::InvalidAddress: read.what = Case::InvalidAddress; break;
    case Error::InvalidPaymentId: read.what = Case::InvalidPaymentId; break;
    case Error::PaymentIdRequired: read.what = Case::PaymentIdRequired; break;
    case Error::WithdrawalsDisabledForUser: read.what = Case::Disabled; break;
    case Error::AmountBelowLimit: read.what = Case::BelowMinimum; break;
    case Error::NotEnoughMoney: read.what = Case::NotEnoughMoney; break;
    case Error::InvalidReply: read.what = Case::Unreadable; break;
    default: read.what = Case::Refused; break;
    }
    return read;
}

QString MoneyOutcome::nameOf(Send send)
{
    switch (send) {
    case Send::Transfer: return msg("transfer");
    case Send::InvoicePayment: return msg("payment");
    case Send::Withdrawal: break;
    }
    return msg("withdrawal");
}

MoneyOutcome::Said MoneyOutcome::here(Send send, const Answer& answer, const QString& minimum)
{
    Said said;
    said.kind = kindOf(answer.what);
    said.field = fieldOf(answer.what);
    said.again = againOf(answer.what);
    const QString what = nameOf(send);
    const bool invoice = send == Send::InvoicePayment;
    switch (answer.what) {
    case Case::Made:
        // The form closes; the row shows the invoice's new status.
        said.text = invoice ? msg("The payment was made.") : QString();
        break;
    case Case::WrongCode: said.text = msg("Wrong verification code"); break;
    case Case::CodeRequired: said.text = msg("Please provide verification code"); break;
    case Case::WrongPassword: said.text = msg("Wrong password"); break;
    case Case::MissingPassword: said.text = msg("Password required"); break;
    case Case::MissingAddress: said.text = msg("Address required"); break;
    case Case::InvalidAddress: said.text = msg("Crypto-currency address is not recognized as valid"); break;
    case Case::InvalidPaymentId: said.text = msg("Invalid payment ID format"); break;
    case Case::PaymentIdRequired: said.text = msg("Direct transfer to exchange requires Payment ID"); break;
    case Case::Disabled:
        said.text = msg("Withdrawals are disabled for your account.\nPlease contact support using our website.");
        break;
    case Case::BelowMinimum:
        // A coin whose configuration gives no minimum has none to name: never "0".
        said.text = !minimum.isEmpty() ? msg("Minimum withdraw amount is %1 + fee.").arg(minimum)
                                       : msg("The amount is below the coin's minimum + fee.");
        break;
    case Case::NotEnoughMoney: said.text = msg("Not enough money on the balance for this amount and the fee."); break;
    case Case::Unreadable:
        said.text =
            msg("The %1 was not made: the service's answer could not be read. Please try again later.").arg(what);
        break;
    case Case::Refused: said.text = msg("The %1 was not made: %2").arg(what, refusedReason(answer)); break;
    case Case::NotSent:
        said.text = msg("The %1 was not sent: the service could not be reached (%2). %3; it may be sent again.")
                        .arg(what, answer.why, nothingOf(send));
        break;
    case Case::Busy: said.text = busyText(what, answer.retryAfterSecs); break;
    case Case::NotKnown:
        said.text = invoice
            ? msg("The outcome of the payment is not known yet: the list will show it.")
            : msg("The outcome of the %1 is not known yet: the transaction list will show it.").arg(what);
        break;
    case Case::NoAnswerInTime:
        said.text = msg("No answer came in time: the %1 may have been made; the transaction list will show whether it "
                        "was.")
                        .arg(what);
        break;
    case Case::Cancelled: said.text = msg("The %1 was cancelled: it was not sent.").arg(what); break;
    case Case::AlreadySent:
        said.text = msg("The %1 had already been sent when Cancel was pressed: its answer is awaited.").arg(what);
        break;
    }
    return said;
}

MoneyOutcome::Said MoneyOutcome::away(Send send, const Answer& answer, const Sent& sent)
{
    Said said;
    said.kind = kindOf(answer.what);
    said.field = fieldOf(answer.what);
    said.again = againOf(answer.what);
    const QString nothing = nothingOf(send);
    QString subject;
    switch (send) {
    case Send::Transfer: subject = msg("The transfer of %1 %2").arg(sent.amount, sent.ticker); break;
    case Send::InvoicePayment: subject = msg("The payment of %1 %2").arg(sent.amount, sent.ticker); break;
    case Send::Withdrawal: subject = msg("The withdrawal of %1 %2 to %3").arg(sent.amount, sent.ticker, sent.to); break;
    }
    switch (answer.what) {
    case Case::Made: said.text = msg("%1 was made.").arg(subject); break;
    case Case::NotSent:
        said.text = msg("%1 was not sent: the service could not be reached (%2). %3; it may be sent again.")
                        .arg(subject, answer.why, nothing);
        break;
    case Case::Busy:
        said.text = msg("%1 was not taken: the service is busy. %2; please try again later.").arg(subject, nothing);
        break;
    case Case::NotKnown:
        said.text = msg("%1 may have been made: its answer was lost. The transaction list will show whether it was.")
                        .arg(subject);
        break;
    case Case::NoAnswerInTime:
        said.text = msg("%1 may have been made: no answer came in time. The transaction list will show whether it was.")
                        .arg(subject);
        break;
    case Case::Cancelled: said.text = msg("%1 was cancelled: it was not sent.").arg(subject); break;
    case Case::AlreadySent:
        said.text = msg("%1 had already been sent when Cancel was pressed: its answer is awaited.").arg(subject);
        break;
    default: said.text = msg("%1 was not made: %2").arg(subject, reasonOf(answer)); break;
    }
    return said;
}

} // namespace Orvanta
