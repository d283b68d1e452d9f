#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace Orvanta {

// Replies whose numbers are money: a double holds 15 significant digits exactly, no more.
namespace ExactJson {

// The document with every number of more than 15 significant digits kept as its own text (a
// JSON string), which amounts read exactly; every other value as QJsonDocument reads it.
QByteArray keepLongNumbers(const QByteArray& json);
QJsonDocument parse(const QByteArray& json);

} // namespace ExactJson

} // namespace Orvanta
