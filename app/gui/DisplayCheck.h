#pragma once

#include <QString>

namespace Orvanta {

// Whether the windowing system the toolkit is about to open can be reached. Asked before the
// application object exists: the toolkit ends the process with an abort where it cannot.
// Empty text when it can (or when the chosen platform needs no display); else a line for the
// user that names the display.
QString displayProblem(int argc, char** argv);

} // namespace Orvanta
