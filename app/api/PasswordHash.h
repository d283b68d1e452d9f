#pragma once

#include <QByteArray>

namespace Orvanta {

// The service compares password hashes made with this one bcrypt setting ("$2a$", cost 10,
// fixed salt), so it belongs to the protocol and is the same for every user and every call.
extern const QByteArray PasswordSetting;

// bcrypt of the password bytes with the setting; empty when the crypt library refuses.
QByteArray bcryptHash(const QByteArray& password, const QByteArray& setting = PasswordSetting);

} // namespace Orvanta
