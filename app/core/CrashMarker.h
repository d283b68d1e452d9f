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
// Hands the settings' last changes to the file writer and, behind them, the marker's removal:
// the marker goes as soon as the user's choices are written, and never waits for anything the
// end does later (engine, other files), which a session's end may cut short.
void removeCrashMarkerOnceSaved();

} // namespace Orvanta
