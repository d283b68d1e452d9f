#pragma once

#include "core/Error.h"

#include <QJsonObject>
#include <QString>

namespace Orvanta {
namespace ApiErrors {

// The code of an "error" string of the service; exact, case-sensitive match, and 7 for any
// string the client does not know (the empty one included).
Error fromServerString(const QString& error);

// "TokenExpired" and "TokenInvalid": the service no longer accepts the session token.
bool rejectsSession(const QString& error);

// Whether the service's "error" string is one the client knows: one with a code of its own, a
// rejected token, or one of the strings that give 7 ("MissingEmail", "MissingToken").
bool isKnown(const QString& error);

// The service's own "message" of a reply whose "error" the client does not know, on one line and
// cut to ShownMessageChars; empty when the client knows the error or the service said nothing.
QString unknownErrorMessage(const QJsonObject& reply);
constexpr int ShownMessageChars = 200;

} // namespace ApiErrors
} // namespace Orvanta
