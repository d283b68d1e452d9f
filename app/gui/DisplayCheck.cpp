#include "DisplayCheck.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Orvanta {

namespace {

// The toolkit's own choice: its built-in default, the session type, the environment, then
// the command line, each over the one before.
QByteArray chosenPlatforms(int argc, char** argv)
{
    QByteArray platforms = "xcb";
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP").toLower() + qgetenv("XDG_SESSION_DESKTOP").toLower();
    // On GNOME the toolkit stays with X unless told otherwise. Elsewhere it takes Wayland; an X
    // display that can be opened is enough here, so that no start the toolkit might manage is
    // refused.
    if (session == "wayland" && !desktops.contains("gnome"))
        platforms = "wayland;xcb";
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        platforms = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platforms = argv[i + 1];
    }
    return platforms;
}

QByteArray argumentValue(int argc, char** argv, const char* name)
{
    const QByteArray single = QByteArray("-") + name;
    const QByteArray twice = QByteArray("--") + name;
    QByteArray value;
    for (int i = 1; i + 1 < argc; ++i) {
        if (single == argv[i] || twice == argv[i])
            value = argv[i + 1];
    }
    return value;
}

// An opened connection goes to `kept`.
QString xProblem(int argc, char** argv, xcb_connection_t** kept)
{
    QByteArray display = argumentValue(argc, argv, "display");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set, so there is no X display to show the window on");
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return QStringLiteral("the X display \"%1\" cannot be opened").arg(QString::fromLocal8Bit(display));
    }
    *kept = connection;
    return QString();
}

QString waylandProblem()
{
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    QByteArray socketPath = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return QStringLiteral("the Wayland display \"%1\" cannot be found: XDG_RUNTIME_DIR is not set")
                .arg(QString::fromLocal8Bit(name));
        socketPath = runtime + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool reached = false;
    if (socketPath.size() < int(sizeof address.sun_path)) {
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            int result;
            do
                result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            while (result != 0 && errno == EINTR);
            reached = result == 0;
            ::close(fd);
        }
    }
    if (!reached)
        return QStringLiteral("the Wayland display \"%1\" cannot be reached at %2")
            .arg(QString::fromLocal8Bit(name), QFile::decodeName(socketPath));
    return QString();
}

} // namespace

DisplayCheck::DisplayCheck(int argc, char** argv)
{
    // A list is tried in its order: one that can be reached is enough.
    QStringList problems;
    for (const QByteArray& entry : chosenPlatforms(argc, argv).split(';')) {
        const QByteArray platform = entry.split(':').value(0).trimmed();
        QString problem;
        if (platform == "xcb")
            problem = xProblem(argc, argv, &m_connection);
        else if (platform.startsWith("wayland"))
            problem = waylandProblem();
        // Any other platform (offscreen, minimal, a framebuffer) needs no display server.
        if (problem.isEmpty())
            return;
        problems.append(problem);
    }
    m_problem = problems.join(QStringLiteral("; "));
}

DisplayCheck::~DisplayCheck()
{
    release();
}

QString DisplayCheck::problem() const
{
    return m_problem;
}

void DisplayCheck::release()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

} // namespace Orvanta
