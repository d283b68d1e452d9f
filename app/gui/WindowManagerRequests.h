#pragma once

class QWidget;

namespace Orvanta {

// Asks the X window manager to restore (when iconified), raise and focus a top-level window, as
// its task bar does. The toolkit's own request counts as the application's, which window managers
// may refuse or take for a request for attention. Nothing is sent where no X window manager runs.
void askWindowManagerToActivate(const QWidget* window);

} // namespace Orvanta
