#pragma once

class QWidget;

namespace Orvanta {

// Asks the X window manager to restore (when iconified), raise and focus a top-level window, as
// its task bar does. The toolkit's own request counts as the application's, which window managers
// may refuse or take for a request for attention. False where no X window manager runs.
bool askWindowManagerToActivate(const QWidget* window);

} // namespace Orvanta
