#include "WindowManager.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace OrvantaTest {

namespace {

struct Connection
{
    Connection() { c = xcb_connect(nullptr, nullptr); }
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return c && !xcb_connection_has_error(c); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_atom_t atom(const char* name) const
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr), &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    // The 32-bit values of a property; empty when the window or the property is missing.
    std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property) const
    {
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 64), nullptr),
            &std::free);
        if (!reply || reply->format != 32)
            return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    QString text(xcb_window_t window, xcb_atom_t property) const
    {
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 256), nullptr),
            &std::free);
        if (!reply || reply->format != 8)
            return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    }
    bool viewable(xcb_window_t window) const
    {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> values) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        int i = 0;
        for (uint32_t value : values)
            event.data.data32[i++] = value;
        xcb_send_event(c, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        // Closed straight after a send, a connection's event may sit in the X server until some
        // other client's request comes (seen under load with Xvfb): a round trip has it dispatched.
        roundTrip();
    }
    void roundTrip() const { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* c;
};

// The name the manager gives its check window, once it runs: a check window left on the root by
// a manager that has ended is gone, or no longer names itself.
QString runningManager(const Connection& x)
{
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> window = x.cardinals(x.root(), check);
    if (window.empty())
        return {};
    const std::vector<uint32_t> self = x.cardinals(window.front(), check);
    if (self.empty() || self.front() != window.front())
        return {};
    return x.text(window.front(), x.atom("_NET_WM_NAME"));
}

} // namespace

WindowManager::WindowManager(const QString& name)
    : m_name(name)
{
}

WindowManager::~WindowManager()
{
    stop();
}

bool WindowManager::installed(const QString& name)
{
    return name.isEmpty() || !QStandardPaths::findExecutable(name).isEmpty();
}

bool WindowManager::start(QString* why)
{
    if (m_name.isEmpty())
        return true;
    const Connection x;
    if (!x.ok()) {
        *why = QStringLiteral("no X display");
        return false;
    }
    if (!runningManager(x).isEmpty()) {
        *why = QStringLiteral("another window manager runs: %1").arg(runningManager(x));
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    // fluxbox's first style sets a wallpaper through a helper that, with no image program here,
    // leaves a message window open: a client of its own on the screen under test.
    if (m_name == QLatin1String("fluxbox")) {
        QDir(m_home.path()).mkpath(QStringLiteral(".fluxbox"));
        QFile overlay(m_home.filePath(QStringLiteral(".fluxbox/overlay")));
        if (!overlay.open(QIODevice::WriteOnly) || overlay.write("background: none\n") < 0) {
            *why = QStringLiteral("%1's style cannot be written: %2").arg(m_name, overlay.errorString());
            return false;
        }
    }
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // A process group of its own, which stop() ends whole: a helper the manager started would
    // outlive it and, once the number is free, join the next test's server that takes it.
    m_process.start(QStringLiteral("setsid"), {m_name});
    if (!m_process.waitForStarted(waitLimit(10000))) {
        *why = QStringLiteral("%1 did not start: %2").arg(m_name, m_process.errorString());
        return false;
    }
    // Up once its check window names it.
    const bool up = QTest::qWaitFor(
        [&] {
            return runningManager(x).contains(m_name, Qt::CaseInsensitive) || m_process.state() == QProcess::NotRunning;
        },
        waitLimit(20000));
    if (!up || m_process.state() == QProcess::NotRunning) {
        *why = QStringLiteral("%1 did not take the screen").arg(m_name);
        stop();
        return false;
    }
    // The check window comes early in a manager's start: a window mapped before its event loop
    // runs may never be managed (openbox drops such a map request; under load the client's main
    // window stayed unmapped for good). Up once it manages a window of ours, mapped again while
    // it does not.
    const xcb_window_t probe = xcb_generate_id(x.c);
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, probe, x.root(), 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t wmState = x.atom("WM_STATE");
    int asks = 0;
    QElapsedTimer sinceAsked;
    const bool manages = QTest::qWaitFor(
        [&] {
            if (!x.cardinals(probe, wmState).empty() && x.viewable(probe))
                return true;
            if (asks == 0 || sinceAsked.hasExpired(waitLimit(500))) {
                xcb_map_window(x.c, probe);
                x.roundTrip();
                sinceAsked.start();
                ++asks;
            }
            return m_process.state() == QProcess::NotRunning;
        },
        waitLimit(20000));
    xcb_destroy_window(x.c, probe);
    x.roundTrip();
    if (!manages || m_process.state() == QProcess::NotRunning) {
        *why = QStringLiteral("%1 manages no window").arg(m_name);
        stop();
        return false;
    }
    if (asks > 1)
        qInfo("%s managed a window once asked %d times", qPrintable(m_name), asks);
    // A manager tells the free area as it starts (icewm after its task bar): a window sized or
    // placed before that, and a test reading the free area, would go by the whole screen.
    const bool told = QTest::qWaitFor([] { return XServer::workAreaUnsettled().isEmpty(); }, waitLimit(20000));
    if (!told) {
        *why = QStringLiteral("%1 started: %2").arg(m_name, XServer::workAreaUnsettled());
        stop();
        return false;
    }
    return true;
}

void WindowManager::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Killed, not asked: the test is done with it, and a manager asked to end may not (fluxbox
    // mostly waited out the whole time-out, ten seconds a row). The server drops its windows with
    // its connection.
    const auto leader = pid_t(m_process.processId());
    if (leader > 1 && ::getpgid(leader) == leader)
        ::kill(-leader, SIGKILL);
    m_process.kill();
    m_process.waitForFinished(waitLimit(10000));
    // Ended once the X server has dropped its check window too: until then the server may still
    // hold the screen for it, and the next manager would find the screen taken.
    const Connection x;
    const bool gone = QTest::qWaitFor([&] { return !x.ok() || runningManager(x).isEmpty(); }, waitLimit(10000));
    Q_UNUSED(gone) // a start after it says so
}

namespace XServer {

bool viewable(const QWidget* window)
{
    const Connection x;
    return x.ok() && x.viewable(static_cast<xcb_window_t>(window->winId()));
}

namespace {

constexpr uint32_t NormalState = 1;
constexpr uint32_t IconicState = 3;

bool inState(const QWidget* window, uint32_t wanted)
{
    const Connection x;
    const std::vector<uint32_t> values = x.cardinals(static_cast<xcb_window_t>(window->winId()), x.atom("WM_STATE"));
    return !values.empty() && values.front() == wanted;
}

} // namespace

bool normal(const QWidget* window)
{
    return inState(window, NormalState);
}

bool withdrawn(const QWidget* window)
{
    const Connection x;
    if (!x.ok())
        return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    constexpr uint32_t WithdrawnState = 0;
    const std::vector<uint32_t> state = x.cardinals(id, x.atom("WM_STATE"));
    return !x.viewable(id) && (state.empty() || state.front() == WithdrawnState);
}

bool iconic(const QWidget* window)
{
    return inState(window, IconicState);
}

void activate(const QWidget* window)
{
    const Connection x;
    constexpr uint32_t FromPager = 2;
    x.sendToRoot(static_cast<xcb_window_t>(window->winId()), x.atom("_NET_ACTIVE_WINDOW"),
                 {FromPager, XCB_CURRENT_TIME, 0});
}

void iconify(const QWidget* window)
{
    const Connection x;
    x.sendToRoot(static_cast<xcb_window_t>(window->winId()), x.atom("WM_CHANGE_STATE"), {IconicState});
}

namespace {

// The window's frame in the X server's own pixels: the window manager's frame around it, as the
// manager tells it, or the window itself where it has none.
QRect framePixels(const Connection& x, xcb_window_t id)
{
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr), &std::free);
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, id, x.root(), 0, 0), nullptr), &std::free);
    if (!geometry || !at)
        return {};
    // Left, right, top, bottom.
    std::vector<uint32_t> extents = x.cardinals(id, x.atom("_NET_FRAME_EXTENTS"));
    extents.resize(4, 0);
    return {at->dst_x - int(extents[0]), at->dst_y - int(extents[2]), geometry->width + int(extents[0] + extents[1]),
            geometry->height + int(extents[2] + extents[3])};
}

// The desktop's free area in the X server's pixels: as the window manager says it, else the screen.
QRect freePixels(const Connection& x)
{
    const std::vector<uint32_t> area = x.cardinals(x.root(), x.atom("_NET_WORKAREA"));
    if (area.size() >= 4)
        return {int(area[0]), int(area[1]), int(area[2]), int(area[3])};
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> root(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, x.root()), nullptr), &std::free);
    return root ? QRect(0, 0, root->width, root->height) : QRect();
}

// A rectangle of the X server's pixels in the toolkit's, as it reckons them at this ratio.
QRect logical(const QRect& pixels, qreal ratio)
{
    return {QPoint(qRound(pixels.x() / ratio), qRound(pixels.y() / ratio)),
            QSize(qRound(pixels.width() / ratio), qRound(pixels.height() / ratio))};
}

// Each side within a pixel of the other's: the toolkit rounds each to its own pixels.
bool near(const QRect& a, const QRect& b)
{
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1
        && std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QString unsettled(const QWidget* window)
{
    const Connection x;
    if (!x.ok())
        return QStringLiteral("no X display");
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!x.viewable(id))
        return QStringLiteral("not viewable");
    const bool managed = !runningManager(x).isEmpty();
    if (managed) {
        if (!inState(window, NormalState))
            return QStringLiteral("not in the Normal state");
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(x.c, xcb_query_tree(x.c, id), nullptr), &std::free);
        if (!tree || tree->parent == x.root())
            return QStringLiteral("not framed");
        if (x.cardinals(id, x.atom("_NET_FRAME_EXTENTS")).size() < 4)
            return QStringLiteral("frame extents not told");
    }
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr), &std::free);
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, id, x.root(), 0, 0), nullptr), &std::free);
    if (!geometry || !at)
        return QStringLiteral("gone");
    const qreal ratio = window->devicePixelRatioF();
    const QRect inside = logical(QRect(at->dst_x, at->dst_y, geometry->width, geometry->height), ratio);
    if (!near(window->geometry(), inside))
        return QStringLiteral("the toolkit has it at %1, the X server at %2")
            .arg(rectText(window->geometry()), rectText(inside));
    // The frame as the window's handle measures it now (the widget keeps the one it measured at its
    // last move or resize).
    const QRect frame = logical(framePixels(x, id), ratio);
    const QRect heard = window->windowHandle() ? window->windowHandle()->frameGeometry() : QRect();
    if (!near(heard, frame))
        return QStringLiteral("the toolkit has its frame at %1, the X server at %2")
            .arg(rectText(heard), rectText(frame));
    return {};
}

QString workAreaUnsettled()
{
    const Connection x;
    if (!x.ok())
        return QStringLiteral("no X display");
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QStringLiteral("no screen");
    const bool told = x.cardinals(x.root(), x.atom("_NET_WORKAREA")).size() >= 4;
    if (!told && !runningManager(x).isEmpty())
        return QStringLiteral("the window manager has not told the free area");
    // The toolkit's free area is the screen's part of the one told.
    const QRect free = logical(freePixels(x), screen->devicePixelRatio()) & screen->geometry();
    if (screen->availableGeometry() != free)
        return QStringLiteral("the toolkit has the free area at %1, the X server at %2")
            .arg(rectText(screen->availableGeometry()), rectText(free));
    return {};
}

QRect frameGeometry(const QWidget* window)
{
    const Connection x;
    if (!x.ok())
        return {};
    const QRect frame = framePixels(x, static_cast<xcb_window_t>(window->winId()));
    if (frame.isNull())
        return {};
    const qreal ratio = window->devicePixelRatioF();
    return {QPoint(qRound(frame.x() / ratio), qRound(frame.y() / ratio)),
            QSize(qRound(frame.width() / ratio), qRound(frame.height() / ratio))};
}

bool onFreeArea(const QWidget* window)
{
    const Connection x;
    if (!x.ok())
        return false;
    const QRect frame = framePixels(x, static_cast<xcb_window_t>(window->winId()));
    return !frame.isNull() && freePixels(x).contains(frame);
}

void moveAsUser(const QWidget* window, const QPoint& frame)
{
    const Connection x;
    if (!x.ok())
        return;
    const QPoint at = frame * window->devicePixelRatioF();
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (runningManager(x).isEmpty()) {
        const uint32_t values[] = {uint32_t(at.x()), uint32_t(at.y())};
        xcb_configure_window(x.c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        x.roundTrip();
        return;
    }
    // North-west gravity, x and y given, asked for by a pager (for the user).
    constexpr uint32_t NorthWest = 1;
    constexpr uint32_t Flags = NorthWest | (1u << 8) | (1u << 9) | (2u << 12);
    x.sendToRoot(id, x.atom("_NET_MOVERESIZE_WINDOW"), {Flags, uint32_t(at.x()), uint32_t(at.y()), 0, 0});
}

void answerSize(const QWidget* window, const QSize& size)
{
    const Connection x;
    if (!x.ok())
        return;
    const QSize pixels = size * window->devicePixelRatioF();
    const uint32_t values[] = {uint32_t(pixels.width()), uint32_t(pixels.height())};
    xcb_configure_window(x.c, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    x.roundTrip();
}

void setWorkArea(const QRect& area)
{
    const Connection x;
    if (!x.ok())
        return;
    const xcb_atom_t workArea = x.atom("_NET_WORKAREA");
    if (area.isEmpty()) {
        xcb_delete_property(x.c, x.root(), workArea);
    } else {
        const uint32_t values[] = {uint32_t(area.x()), uint32_t(area.y()), uint32_t(area.width()),
                                   uint32_t(area.height())};
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, x.root(), workArea, XCB_ATOM_CARDINAL, 32, 4, values);
    }
    x.roundTrip();
}

QString describe(const QWidget* window)
{
    const Connection x;
    if (!x.ok())
        return QStringLiteral("no X display");
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, id), nullptr), &std::free);
    if (!attributes)
        return QStringLiteral("X window 0x%1 gone").arg(id, 0, 16);
    static const char* const states[] = {"unmapped", "unviewable", "viewable"};
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x.c, xcb_query_tree(x.c, id), nullptr), &std::free);
    const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    const std::vector<uint32_t> state = x.cardinals(id, x.atom("WM_STATE"));
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr), &std::free);
    const QRect frame = framePixels(x, id);
    const QRect free = freePixels(x);
    return QStringLiteral("X window 0x%1 %2, %3, WM_STATE %4, %5x%6, framed %8,%9 %10x%11 on %12,%13 %14x%15 in "
                          "its pixels; manager: %7")
        .arg(id, 0, 16)
        .arg(QLatin1String(states[qMin<int>(attributes->map_state, 2)]))
        .arg(parent == x.root() ? QStringLiteral("not framed") : QStringLiteral("in 0x%1").arg(parent, 0, 16))
        .arg(state.empty() ? QStringLiteral("none") : QString::number(state.front()))
        .arg(geometry ? geometry->width : 0)
        .arg(geometry ? geometry->height : 0)
        .arg(runningManager(x).isEmpty() ? QStringLiteral("none") : runningManager(x))
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(free.x())
        .arg(free.y())
        .arg(free.width())
        .arg(free.height());
}

int viewableWindowsOfThisProcess()
{
    const Connection x;
    if (!x.ok())
        return 0;
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    const auto pid = static_cast<uint32_t>(::getpid());
    int found = 0;
    std::vector<xcb_window_t> stack{x.root()};
    while (!stack.empty()) {
        const xcb_window_t window = stack.back();
        stack.pop_back();
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(x.c, xcb_query_tree(x.c, window), nullptr), &std::free);
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const std::vector<uint32_t> owner = x.cardinals(children[i], pidAtom);
            if (!owner.empty() && owner.front() == pid) {
                found += x.viewable(children[i]) ? 1 : 0;
                continue;
            }
            stack.push_back(children[i]);
        }
    }
    return found;
}

void showWorkspace(int workspace)
{
    const Connection x;
    if (!x.ok())
        return;
    x.sendToRoot(x.root(), x.atom("_NET_CURRENT_DESKTOP"), {uint32_t(workspace), XCB_CURRENT_TIME});
}

int shownWorkspace()
{
    const Connection x;
    if (!x.ok())
        return -1;
    const std::vector<uint32_t> shown = x.cardinals(x.root(), x.atom("_NET_CURRENT_DESKTOP"));
    return shown.empty() ? -1 : int(shown.front());
}

} // namespace XServer

} // namespace OrvantaTest
