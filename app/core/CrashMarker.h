#pragma once

#include <QString>

namespace Orvanta {

// ".miners_lock" in the application data folder exists while the program runs; finding it at
// start means the last run ended uncleanly.
QString crashMarkerPath();
// Creates the marker, or repairs the settings when it is there already (it then stays and
// marks this run).
void checkCrashMarker();
// A normal exit leaves no marker.
void removeCrashMarker();

} // namespace Orvanta
