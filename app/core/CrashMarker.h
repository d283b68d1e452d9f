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
// The quit's first step: hands the settings' last changes to the file writer, and the marker's
// removal to the urgent lane, where it waits for no other file. A quit cut short (its bound, a
// log-out, a session's end) before the settings are written is still no crash: the next start
// keeps the user's choices as they were last written.
void recordOrderlyEnd();

} // namespace Orvanta
