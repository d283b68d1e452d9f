#pragma once

#include <QMetaType>

namespace Orvanta {

// The one-byte error code that the service client and the coin manager report; the login
// dialog and the withdraw form turn it into text. 9 and 18 have no producer.
enum class Error : quint8 {
    Success = 0,
    InvalidReply = 1, // not JSON, or the service rejected the session token
    WrongEmailOrPassword = 2,
    TotpRequired = 3, // also a reply asking for a code or a new proof of work
    WrongTotp = 4,
    MissingEmail = 5,
    MissingPassword = 6,
    NetworkError = 7, // no HTTP response, or an error string the client does not know
    PasswordsDiffer = 8,
    TooManyCpuThreads = 10,
    MissingArgument = 11,
    InvalidPaymentId = 12,
    PaymentIdRequired = 13,
    WithdrawalsDisabledForUser = 14,
    InvalidAddress = 15,
    UserAlreadyExists = 16,
    InvalidEmail = 17,
    NotEnoughMoney = 19,
    MinerDiskSpace = 20,
    MinerError = 21,
    LoginMaxCountExceeded = 22,
    AmountBelowLimit = 23,
    GpuError = 24,
    RecaptchaNeeded = 25,
    WrongPassword = 26,
    AccountLocked = 27,
    ProofOfWorkTooHard = 28, // no longer sent: every sign-in task is searched; the number stays taken
    SignInRepeatsExceeded = 29, // the service kept asking for a new sign-in task
    SignInCheckNotStarted = 30, // no thread could be made for the sign-in check
};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::Error)
