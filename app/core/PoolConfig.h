#pragma once

#include "core/CoinTypes.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace Orvanta {

// Coins a pool configuration may hold, hundreds of times what an account is offered; a larger
// one is refused whole, neither applied nor cached.
constexpr int MaxPoolConfigCoins = 20000;

// Hash family by coin id, filled while a pool configuration is applied and when custom miners
// join; an unknown id has family 0.
void clearHashFamilies();
void setHashFamily(const QString& id, HashFamily family);
HashFamily hashFamilyOf(const QString& id);

// The code of a pool configuration's "family" text, 0 when the text names none.
HashFamily hashFamilyFromText(const QString& text);

// A number of the document or the settings as unsigned 16-bit; 0 when it does not convert.
quint16 toUInt16(const QVariant& value);

// Coin ids name settings groups, log files and engine loggers: an id that could reach outside
// its folder (a slash, a backslash, a leading dot) is refused.
bool isSafeCoinId(const QString& id);

// The hardware summary sent after each applied configuration:
// {"cpuName", "gpuNames" (empty), "osVersion", "kernel"}.
QJsonObject hardwareJson();

} // namespace Orvanta
