#include "ScreenFit.h"

#include "ScrollingForm.h"
#include "ToolTipFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include <xcb/xcb.h>

namespace Orvanta {

namespace {

const char* const FitName = "orvanta-screen-fit";

// At a scale other than 100 % the toolkit tells the window manager to size a window in steps from a
// base size of -1 px where none was set: fluxbox sized a window the program had placed to 65535 px,
// and drawing it crashed the client. No base size is 0.
void baseSizeZero(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    if (handle && (handle->baseSize().width() < 0 || handle->baseSize().height() < 0))
        handle->setBaseSize(QSize(0, 0));
}

// A window not framed yet takes the frame of one that is: the window manager gives its dialogs
// the same title bar and borders.
QMargins frameOf(const QWidget* window)
{
    QMargins frame = ScreenFit::knownFrame(window);
    if (!frame.isNull())
        return frame;
    if (const QWidget* parent = window->parentWidget()) {
        frame = ScreenFit::knownFrame(parent->window());
        if (!frame.isNull())
            return frame;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other != window && other->isVisible() && !(other->windowFlags() & Qt::FramelessWindowHint)) {
            frame = ScreenFit::knownFrame(other);
            if (!frame.isNull())
                return frame;
        }
    }
    return {};
}

bool isPlaced(const QWidget* widget)
{
    return widget->isWindow() && (qobject_cast<const QDialog*>(widget) || qobject_cast<const QMainWindow*>(widget));
}

} // namespace

ScreenFit::ScreenFit(QObject* parent)
    : QObject(parent)
{
}

void ScreenFit::install()
{
    if (instance())
        return;
    auto* fit = new ScreenFit(qApp);
    fit->setObjectName(QLatin1String(FitName));
    qApp->installEventFilter(fit);
    qApp->installNativeEventFilter(fit);
    qApp->installEventFilter(new ToolTipFit(fit));
    // A panel that comes, goes or grows changes the free area, with no event to the windows.
    const auto watch = [fit](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, fit, [fit, screen] { fit->screenChanged(screen); });
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, fit, watch);
}

ScreenFit* ScreenFit::instance()
{
    return qApp ? qApp->findChild<ScreenFit*>(QLatin1String(FitName), Qt::FindDirectChildrenOnly) : nullptr;
}

ScreenFit::Placement* ScreenFit::placementOf(const QWidget* window)
{
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &*it;
}

QMargins ScreenFit::knownFrame(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    // Measured while the window manager has not yet sized its frame to the window, a side comes
    // out negative: not known yet.
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return {};
    return frame;
}

// At a fractional scale the free area's size is rounded to whole logical pixels, up as often as
// down: a pixel less at its right and bottom keeps a frame that fills it on the screen.
QRect ScreenFit::freeArea(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return {};
    const qreal ratio = screen->devicePixelRatio();
    const int slack = qFuzzyCompare(ratio, std::round(ratio)) ? 0 : 1;
    return screen->availableGeometry().adjusted(0, 0, -slack, -slack);
}

QSize ScreenFit::room(const QWidget* window)
{
    const QRect free = freeArea(window);
    if (!free.isValid())
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QMargins frame = frameOf(window);
    return {qMax(1, free.width() - frame.left() - frame.right()),
            qMax(1, free.height() - frame.top() - frame.bottom())};
}

QPoint ScreenFit::placed(const QRect& frame, const QRect& free)
{
    QPoint to = frame.topLeft();
    to.setX(qMax(free.left(), qMin(to.x(), free.right() + 1 - frame.width())));
    to.setY(qMax(free.top(), qMin(to.y(), free.bottom() + 1 - frame.height())));
    return to;
}

void ScreenFit::keepInside(QWidget* window, bool resized)
{
    QWindow* handle = window->windowHandle();
    const QRect free = freeArea(window);
    if (!handle || !free.isValid() || !window->isVisible() || window->isMinimized() || window->isMaximized()
        || window->isFullScreen())
        return;
    const QMargins around = frameOf(window);
    // Where the toolkit last asked for it or heard it was: the widget hears of a move only once
    // the window manager has answered, and a place reckoned from the widget's undid a move still
    // under way (the Update dialog went back to the corner icewm had first given it).
    const QRect frame = handle->geometry().marginsAdded(around);
    const QPoint to = placed(frame, free);
    // A resize asks for the window's inside where the toolkit last heard it was; heard before a
    // move of its own came through, that undoes the move (icewm then had the frame 3 px past the
    // left edge): the place is asked for after it, whatever the toolkit believes.
    const bool framed = !knownFrame(window).isNull();
    if (!(resized && framed) && to == frame.topLeft())
        return;
    // Framed, by the inside's position, which the window manager takes as it is (asked by the
    // frame's, openbox at times left the title bar above the screen). Not framed yet, by the
    // frame's: the window manager puts the frame there, title bar and all.
    if (!framed) {
        handle->setFramePosition(to);
        return;
    }
    const QPoint inside = to + QPoint(around.left(), around.top());
    if (ScreenFit* fit = instance()) {
        if (Placement* placement = fit->placementOf(window))
            placement->asked = inside;
    }
    handle->setPosition(inside);
}

void ScreenFit::keepFixedSize(QWidget* window)
{
    Placement* placement = placementOf(window);
    const QSize least = window->minimumSize();
    const QSize most = window->maximumSize();
    QSize fixed = window->size();
    if (least.width() == most.width())
        fixed.setWidth(least.width());
    if (least.height() == most.height())
        fixed.setHeight(least.height());
    if (!placement || fixed == window->size() || !window->isVisible() || window->isMinimized() || window->isMaximized()
        || window->isFullScreen() || placement->askedSize == fixed)
        return;
    placement->askedSize = fixed;
    window->resize(fixed);
    // The resize asks for the inside where the toolkit last heard it was, which may undo a move of
    // the window's own still under way: its place is asked for after it.
    keepInside(window, true);
}

void ScreenFit::keepWithinRoom(QWidget* window)
{
    Placement* placement = placementOf(window);
    if (!placement || !qobject_cast<QDialog*>(window) || !window->isVisible() || window->isMinimized()
        || window->isMaximized() || window->isFullScreen())
        return;
    const QSize room = ScreenFit::room(window);
    const QSize heard = window->size();
    if ((heard.width() <= room.width() && heard.height() <= room.height()) || placement->refitted == heard)
        return;
    placement->refitted = heard;
    fit(window);
}

void ScreenFit::fit(QWidget* window)
{
    bool resized = false;
    std::optional<QSize> size;
    if (!window->isMaximized() && !window->isFullScreen())
        size = ScrollingForm::sizeWithin(window, room(window));
    if (!size && qobject_cast<QDialog*>(window) && window->minimumSize() != window->maximumSize())
        size = window->size().boundedTo(room(window)).expandedTo(window->minimumSize());
    if (size && *size != window->size()) {
        window->resize(*size);
        resized = true;
    }
    const Placement* placement = placementOf(window);
    if (placement && placement->opening)
        placeOpening(window, resized);
    else
        keepInside(window, resized);
}

QMargins ScreenFit::openingFrame(const QWidget* window) const
{
    const auto it = m_windows.constFind(window);
    return it != m_windows.cend() && it->framed ? knownFrame(window) : frameOf(window);
}

QPoint ScreenFit::openingPlace(const QWidget* window) const
{
    const QMargins around = openingFrame(window);
    const QRect free = freeArea(window);
    QRect frame = window->geometry().marginsAdded(around);
    const std::optional<QPoint> given = m_windows.value(window).given;
    const QWidget* over = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (given)
        frame.moveTopLeft(*given);
    else if (over && over->isVisible())
        frame.moveCenter(over->frameGeometry().center());
    else
        frame.moveCenter(free.center());
    return placed(frame, free);
}

void ScreenFit::placeOpening(QWidget* window, bool resized)
{
    QWindow* handle = window->windowHandle();
    const QRect free = freeArea(window);
    Placement* placement = placementOf(window);
    if (!placement || !handle || !free.isValid() || window->isMinimized() || window->isMaximized()
        || window->isFullScreen())
        return;
    const QMargins around = openingFrame(window);
    const QPoint to = openingPlace(window);
    if (!resized && to == window->geometry().topLeft() - QPoint(around.left(), around.top()))
        return;
    // By the inside's position, with the frame of its window where its own is not known yet: a
    // window manager keeps the inside where it was asked for (asked by the frame's, openbox took it
    // for the inside's, the title bar then off the opening place).
    const QPoint inside = to + QPoint(around.left(), around.top());
    placement->asked = inside;
    // A place the program gave is asked of the window alone: the toolkit's show then asks the
    // window manager for the frame there, whatever its frame, where a frame guessed before any
    // window was framed is none (the title bar then went above the place).
    if (placement->given) {
        handle->setPosition(inside);
        return;
    }
    // One centred here goes through the widget: at the dialog's show the toolkit asks for the
    // widget's place, which undid a place asked of the window alone (every manager drew the dialog
    // at the screen's corner first).
    window->setGeometry(QRect(inside, window->size()));
}

void ScreenFit::shown(QWidget* window)
{
    if (!m_windows.contains(window)) {
        connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
    }
    Placement& placement = m_windows[window];
    placement.placedFor = knownFrame(window);
    if (qobject_cast<QDialog*>(window) && !window->isMaximized() && !window->isFullScreen()) {
        // Opened where the program put it, or centred over its window here rather than by the
        // dialog's own show: that placed it by a guessed frame, and a window manager could still
        // put it by its own rules (openbox put dialogs in the screen's corner), which the opening
        // place then undoes.
        placement.given.reset();
        if (window->testAttribute(Qt::WA_Moved)) {
            // Its frame's top left as the program gave it, or where the user left it: moved before
            // its first show, the toolkit still keeps that place as the inside's until the window is
            // made.
            placement.given = window->pos();
        } else {
            window->setAttribute(Qt::WA_Moved);
            placement.centred = true;
        }
        placement.opening = true;
    }
    fit(window);
}

void ScreenFit::moved(QWidget* window)
{
    Placement* placement = placementOf(window);
    if (!placement)
        return;
    if (placement->opening) {
        if (!placeAgain(window))
            placeOpening(window, false);
        return;
    }
    if (placeAgain(window))
        return;
    const std::optional<QPoint> asked = placement->asked;
    placement->asked.reset();
    // Once the window is shown, a move elsewhere than the program last asked for is the user's drag.
    if (qobject_cast<QDialog*>(window) && (!asked || *asked != window->geometry().topLeft()))
        placement->movedByUser = true;
    // Nor can the user drag the title bar above the screen: a window manager that put it there on a
    // resize (icewm at a fractional scale) has it put back.
    if ((asked && *asked != window->geometry().topLeft())
        || window->geometry().top() - knownFrame(window).top() < freeArea(window).top()) {
        keepInside(window);
        placement->asked.reset();
    }
}

void ScreenFit::hidden(QWidget* window)
{
    Placement* placement = placementOf(window);
    if (!placement)
        return;
    placement->opening = false;
    placement->framed = false;
    placement->asked.reset();
    // Centred again at its next show, as the toolkit does, unless the user has put it somewhere:
    // it then opens where the user left it.
    if (placement->centred && !placement->movedByUser)
        window->setAttribute(Qt::WA_Moved, false);
    placement->centred = false;
}

void ScreenFit::exposed(QObject* handle)
{
    // Shown by the window manager, which placed it before: from now on it stands where the user
    // puts it, once at its opening place.
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        auto* window = const_cast<QWidget*>(it.key());
        if (!it->opening || window->windowHandle() != handle || !window->windowHandle()->isExposed())
            continue;
        // Once the toolkit has drawn it: moved while the expose is handled, its drawing at 200 %
        // under fluxbox overran the window's buffer.
        QPointer<QWidget> guarded = window;
        it->opening = false;
        QMetaObject::invokeMethod(
            this,
            [this, guarded] {
                Placement* placement = guarded ? placementOf(guarded) : nullptr;
                if (!placement || !guarded->isVisible() || placement->opening)
                    return;
                placement->opening = true;
                placeOpening(guarded, false);
                placement->opening = false;
            },
            Qt::QueuedConnection);
        break;
    }
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move: {
        if (!watched->isWidgetType() || ToolTipFit::isTip(watched))
            break;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && event->type() == QEvent::Show)
            baseSizeZero(widget);
        if (!isPlaced(widget))
            break;
        // Shown again by the window manager (a restore, a switch of workspace back): still the
        // same opening, or as the user left it.
        if (event->type() == QEvent::Show && !(event->spontaneous() && m_windows.contains(widget)))
            shown(widget);
        else if (event->type() == QEvent::Move)
            moved(widget);
        break;
    }
    case QEvent::LayoutRequest:
        // The content asks for another size (a line shown or hidden): the dialog follows it.
        if (ScrollingForm::isContent(watched)) {
            QPointer<QWidget> window = static_cast<QWidget*>(watched)->window();
            QMetaObject::invokeMethod(
                this,
                [this, window] {
                    if (window && window->isVisible())
                        fit(window);
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::Resize:
        if (watched->isWidgetType() && m_windows.contains(static_cast<QWidget*>(watched))) {
            // Once the toolkit is done with the size it heard (the window's own request gives the
            // fixed size at once; a window manager's answer may give another).
            QPointer<QWidget> window = static_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                this,
                [this, window] {
                    if (window) {
                        keepFixedSize(window);
                        keepWithinRoom(window);
                    }
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::Hide:
        // Hidden by the window manager, it keeps its place and its opening.
        if (watched->isWidgetType() && !event->spontaneous())
            hidden(static_cast<QWidget*>(watched));
        break;
    case QEvent::Expose: exposed(watched); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool ScreenFit::placeAgain(QWidget* window)
{
    Placement* placement = placementOf(window);
    if (!placement || !window->isVisible())
        return false;
    const QMargins frame = knownFrame(window);
    if (placement->placedFor == frame)
        return false;
    placement->placedFor = frame;
    fit(window);
    return true;
}

bool ScreenFit::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t changed = XCB_WINDOW_NONE;
    bool reparented = false;
    switch (event->response_type & ~0x80) {
    case XCB_CONFIGURE_NOTIFY: changed = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window; break;
    case XCB_REPARENT_NOTIFY:
        // Into a window manager's frame (given back to the root only as the manager lets it go,
        // when it is hidden).
        changed = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
        reparented = true;
        break;
    case XCB_PROPERTY_NOTIFY:
        // _NET_FRAME_EXTENTS among them.
        changed = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
        break;
    default: return false;
    }
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        auto* window = const_cast<QWidget*>(it.key());
        if (window->internalWinId() != changed)
            continue;
        if (reparented)
            it->framed = true;
        // The frame as measured once the toolkit has taken the event: a window manager may frame
        // or size its frame to the window without moving the window, and a frame measured before
        // is out of date.
        QPointer<QWidget> guarded = window;
        QMetaObject::invokeMethod(
            this,
            [this, guarded] {
                if (!guarded || placeAgain(guarded))
                    return;
                const Placement* placement = placementOf(guarded);
                if (placement && placement->opening)
                    placeOpening(guarded, false);
            },
            Qt::QueuedConnection);
        break;
    }
    return false;
}

void ScreenFit::screenChanged(QScreen* screen)
{
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        auto* window = const_cast<QWidget*>(it.key());
        // The main window follows its screen itself.
        if (qobject_cast<QDialog*>(window) && window->isVisible() && window->screen() == screen)
            fit(window);
    }
}

} // namespace Orvanta
