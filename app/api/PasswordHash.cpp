#include "api/PasswordHash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace Orvanta {

const QByteArray PasswordSetting = QByteArrayLiteral("$2a$10$Tq7hRmZe4WpKd9YsBn3LcF");

QByteArray bcryptHash(const QByteArray& password, const QByteArray& setting)
{
    // crypt_rn reports failure as null instead of a failure token that looks like a hash.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* out = crypt_rn(password.constData(), setting.constData(), data.get(), int(sizeof(crypt_data)));
    QByteArray result = out ? QByteArray(out) : QByteArray();
    // The scratch area holds key material derived from the password.
    explicit_bzero(data.get(), sizeof(crypt_data));
    return result;
}

} // namespace Orvanta
