#pragma once

#include <QString>

namespace Orvanta {

// ".miners_lock" in the application data folder exists while the program runs; finding it at
// start means the last run ended uncleanly, unless that run's quit noted its orderly end beside it
// (orderlyEndNotePaths): on a disk gone read-only the marker cannot be removed.
QString crashMarkerPath();
// Creates the marker, or repairs the settings when it is there already from a run that did not
// end in order (it then stays and marks this run).
void checkCrashMarker();
// A normal exit leaves no marker.
void removeCrashMarker();
// The quit's first step: notes the orderly end and removes the marker, neither of which needs a
// sync or waits for another write, then hands the settings' last changes to the file writer. A
// quit cut short (its bound, a log-out, a session's end) before the settings are written is still
// no crash: the next start keeps the user's choices as they were last written.
void recordOrderlyEnd();

} // namespace Orvanta
