#pragma once

#include <QString>

struct xcb_connection_t;

namespace Orvanta {

// Whether the windowing system the toolkit is about to open can be reached. Made before the
// application object exists: the toolkit ends the process with an abort where it cannot.
// An X connection it opened stays open until release(): an X server that resets when its last
// client leaves would otherwise reset right before the toolkit connects, and drop it.
class DisplayCheck
{
public:
    DisplayCheck(int argc, char** argv);
    ~DisplayCheck();

    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // Empty when the display can be reached (or when the chosen platform needs no display);
    // else a line for the user that names the display.
    QString problem() const;

    // Closes the check's own connection, once the toolkit holds one of its own.
    void release();

private:
    QString m_problem;
    xcb_connection_t* m_connection = nullptr;
};

} // namespace Orvanta
