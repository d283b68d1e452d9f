#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace OrvantaTest {

// A real window manager on the test's X display. Window managers iconify, restore, stack and
// list windows each in their own way; a test of minimising and restoring runs under them.
class WindowManager
{
public:
    // "openbox", "icewm" or "fluxbox"; an empty name runs none.
    explicit WindowManager(const QString& name);
    ~WindowManager();

    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    static bool installed(const QString& name);
    // Starts it and returns once it manages the screen and has told its work area, which the
    // toolkit has heard; why it did not, otherwise.
    bool start(QString* why);
    void stop();
    QString name() const { return m_name; }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QString m_name;
    QTemporaryDir m_home; // where it writes its first configuration
    QProcess m_process;
};

// What the X server says of a window: what the user sees, whatever the toolkit believes.
namespace XServer {

// Mapped, with every ancestor (a window manager's frame) mapped too.
bool viewable(const QWidget* window);
// The window manager's marks of a window it manages (WM_STATE): shown, or iconified.
bool normal(const QWidget* window);
bool iconic(const QWidget* window);
// The window manager is done with a window the program hid: unmapped, its WM_STATE gone or
// Withdrawn. Only then may it be shown again: icewm never mapped a dialog shown again before.
bool withdrawn(const QWidget* window);
// What the X server does not confirm yet of a window shown, or the toolkit has not heard yet; empty
// once it is viewable and, where a window manager runs, in its Normal state inside its frame with
// the frame's extents told (_NET_FRAME_EXTENTS), and the toolkit's frame margins and geometry are
// the X server's. A test acts on a window only then.
QString unsettled(const QWidget* window);
// The same of the desktop's free area: empty once a window manager that runs has told it
// (_NET_WORKAREA) and the toolkit's free area is the one told (the screen without one told).
QString workAreaUnsettled();
// Asks for the window as a task bar's button or a pager does (_NET_ACTIVE_WINDOW).
void activate(const QWidget* window);
// Asks the window manager to iconify the window, as its minimise button does (WM_CHANGE_STATE).
void iconify(const QWidget* window);
// The window's frame as the X server has it (the toolkit's pixels): the window manager's frame
// around it, or the window itself where it has none.
QRect frameGeometry(const QWidget* window);
// The window's frame lies on the desktop's free area, counted in the X server's pixels: at 200 % a
// frame's border of one such pixel is half a toolkit pixel, which the toolkit's geometry counts
// whole, and a frame that fills the area exactly would seem a pixel past its edge.
bool onFreeArea(const QWidget* window);
// Moves the window's frame, its top left to `frame` (the toolkit's pixels), as the user's drag of
// its title bar does: by the window manager (_NET_MOVERESIZE_WINDOW, as a pager asks for a user),
// or by the X server where no manager runs.
void moveAsUser(const QWidget* window, const QPoint& frame);
// Sizes the window's inside (the toolkit's pixels) on the X server, as a window manager's answer
// to a request does, one come late included. Only where no manager runs: one would take it for a
// request of its own.
void answerSize(const QWidget* window, const QSize& size);
// Says the desktop's free area is this part of the screen (_NET_WORKAREA), as a window manager
// does when a panel comes, goes or grows; an empty area takes the property away.
void setWorkArea(const QRect& area);
// The X server's account of a window, for a failure's message: mapped, framed, WM_STATE, size.
QString describe(const QWidget* window);
// Top-level windows of this process that are viewable (by _NET_WM_PID), frames not counted.
int viewableWindowsOfThisProcess();
// Asks the window manager to show another of its workspaces (_NET_CURRENT_DESKTOP), as a pager
// does; the one shown as the manager says it, -1 where it says none.
void showWorkspace(int workspace);
int shownWorkspace();

} // namespace XServer

} // namespace OrvantaTest
