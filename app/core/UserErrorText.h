#pragma once

#include <QString>

namespace Orvanta {

// A failure as the user reads it: for the system texts that tell nothing to do, what happened and
// what to do, with the system's own text after it in brackets; any other text as it is.
QString userErrorText(const QString& systemText);

} // namespace Orvanta
