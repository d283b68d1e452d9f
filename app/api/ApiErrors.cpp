#include "api/ApiErrors.h"

#include <QHash>

namespace Orvanta {
namespace ApiErrors {

Error fromServerString(const QString& error)
{
    static const QHash<QString, Error> codes = {
        {QStringLiteral("WrongEmailOrPassword"), Error::WrongEmailOrPassword},
        {QStringLiteral("TotpRequired"), Error::TotpRequired},
        {QStringLiteral("WrongTotp"), Error::WrongTotp},
        {QStringLiteral("MissingPassword"), Error::MissingPassword},
        {QStringLiteral("MissingArgument"), Error::MissingArgument},
        {QStringLiteral("InvalidPaymentId"), Error::InvalidPaymentId},
        {QStringLiteral("PaymentIdRequired"), Error::PaymentIdRequired},
        {QStringLiteral("WithdrawalsDisabledForUser"), Error::WithdrawalsDisabledForUser},
        {QStringLiteral("InvalidAddress"), Error::InvalidAddress},
        {QStringLiteral("UserAlreadyExists"), Error::UserAlreadyExists},
        {QStringLiteral("InvalidEmail"), Error::InvalidEmail},
        {QStringLiteral("NotEnoughMoney"), Error::NotEnoughMoney},
        {QStringLiteral("LoginMaxCountExceeded"), Error::LoginMaxCountExceeded},
        {QStringLiteral("AmountBelowLimit"), Error::AmountBelowLimit},
        {QStringLiteral("RecaptchaNeeded"), Error::RecaptchaNeeded},
        {QStringLiteral("WrongPassword"), Error::WrongPassword},
        {QStringLiteral("AccountLocked"), Error::AccountLocked},
    };
    return codes.value(error, Error::NetworkError);
}

bool rejectsSession(const QString& error)
{
    return error == QLatin1String("TokenExpired") || error == QLatin1String("TokenInvalid");
}

bool isKnown(const QString& error)
{
    return fromServerString(error) != Error::NetworkError || rejectsSession(error)
        || error == QLatin1String("MissingEmail") || error == QLatin1String("MissingToken");
}

QString unknownErrorMessage(const QJsonObject& reply)
{
    if (isKnown(reply.value(QStringLiteral("error")).toString()))
        return QString();
    const QString message = reply.value(QStringLiteral("message")).toString().simplified();
    if (message.size() <= ShownMessageChars)
        return message;
    return message.left(ShownMessageChars - 1) + QChar(0x2026);
}

} // namespace ApiErrors
} // namespace Orvanta
