#pragma once

class QWidget;

namespace Orvanta {

// Asks the X window manager to restore (when iconified), raise and focus a top-level window, as
// its task bar does. The toolkit's own request counts as the application's, which window managers
// may refuse or take for a request for attention. False where no X display is in use.
bool askWindowManagerToActivate(const QWidget* window);

} // namespace Orvanta
