#include "WindowManagerRequests.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Orvanta {

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atomOf(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window a property names, none where it is missing.
xcb_window_t windowIn(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// A running manager keeps a check window that names itself; one that has ended leaves the root's
// property behind, naming a window that is gone.
bool managerRuns(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t check = atomOf(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t window = windowIn(connection, root, check);
    return window != XCB_WINDOW_NONE && windowIn(connection, window, check) == window;
}

} // namespace

void askWindowManagerToActivate(const QWidget* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_atom_t active = atomOf(connection, "_NET_ACTIVE_WINDOW");
        if (active != XCB_ATOM_NONE && managerRuns(connection, root)) {
            // Source 2: a pager or task bar, which the user drives, so no focus-stealing rule applies.
            constexpr uint32_t FromPager = 2;
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = static_cast<xcb_window_t>(window->winId());
            event.type = active;
            event.data.data32[0] = FromPager;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
            // Closed straight after the send, the connection's request could sit in the X server
            // until another client's came (a loaded Xvfb): the round trip has it dispatched first.
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
    }
    xcb_disconnect(connection);
}

} // namespace Orvanta
