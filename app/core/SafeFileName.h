#pragma once

#include <QString>

namespace Orvanta {

// A name that outside input (coin ids, tickers, e-mail addresses) puts into a file name:
// every character other than an ASCII letter, digit, '-', '_', '.', '@' or '+' becomes '_'
// and a leading '.' becomes '_', so the name can never leave its folder or hide a file.
QString safeFileName(const QString& name);

} // namespace Orvanta
