#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QScreen;
class QWidget;

namespace Orvanta {

// Keeps the client's windows inside the free area of their screen (the screen less its panels),
// whatever the scale, the desktop's font and the window manager: a dialog's frame, title bar
// included, lies inside it, and a dialog larger than that room is made as large as the room and
// scrolls its content (`ScrollingForm`). Placing goes by the frame's position, so a window manager
// that has not framed a window yet puts the title bar inside too; once it has, the window is placed
// again. A dialog opens centred over its window; one the user moved stays where the user put it.
class ScreenFit : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Watches the application's windows from now on (once per application), tool tips included.
    static void install();

    // The room a window has on its screen, its frame left out (the frame as far as known).
    static QSize room(const QWidget* window);
    // The top left that puts a frame of that size inside the free area: as near to where it is
    // as the area allows, its top left inside where it cannot be whole.
    static QPoint placed(const QRect& frame, const QRect& free);
    // Moves the window by its frame so that the frame lies inside its screen's free area; just
    // resized and framed, also where the toolkit believes it lies inside already.
    static void keepInside(QWidget* window, bool resized = false);
    // The window's screen less its panels; at a fractional scale a pixel less at its right and
    // bottom. Invalid without a screen.
    static QRect freeArea(const QWidget* window);
    // The window manager's frame around the window as measured; null where not known yet.
    static QMargins knownFrame(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window manager's word on a window it frames: its frame may be known or changed now.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    // What is known of the placing of one window, from its first show until it is destroyed.
    struct Placement
    {
        // The frame it was last placed for: a window manager that frames it after that, or whose
        // frame was measured before it fitted the frame to the window, changes the frame, and the
        // window is placed again.
        QMargins placedFor;
        // A dialog opening, from its show until the window manager has shown it; a move after that
        // is the user's.
        bool opening = false;
        // While opening: the top left the program gave it, none where it is centred over its window.
        std::optional<QPoint> given;
        // Taken by a window manager into a frame of its own (until the program hides it).
        bool framed = false;
        // Centred here: the toolkit takes it as placed by the program until hidden.
        bool centred = false;
        // Moved by the user since it opened: it stays there for as long as it lives.
        bool movedByUser = false;
        // The inside's top left last asked of the window manager, until a move is heard: a move
        // elsewhere may be the manager's own, come after the placing it undoes (icewm moved the
        // sign-in dialog it had framed larger than the screen once the dialog had been made to
        // fit), and the window is placed again, once.
        std::optional<QPoint> asked;
        // The fixed size asked for again after a window manager gave the window another: once for
        // each size, as a manager that holds the window to another size would answer the same (the
        // toolkit takes a size asked for at once, before the manager's answer).
        std::optional<QSize> askedSize;
        // A dialog's size heard larger than its room and fitted again: once for each such size, as
        // a window manager that holds the dialog to it would answer the same.
        std::optional<QSize> refitted;
    };

    explicit ScreenFit(QObject* parent);
    // The one installed, if any.
    static ScreenFit* instance();
    // The window's record, where it is watched.
    Placement* placementOf(const QWidget* window);

    void shown(QWidget* window);
    void moved(QWidget* window);
    // The program hid it (closed, or hidden to be shown again), rather than the window manager
    // (a minimise of it or of its window, a switch of workspace): the next show opens it anew.
    void hidden(QWidget* window);
    void exposed(QObject* handle);
    // A dialog sized to what its content asks for, within the room, and placed inside: while it
    // opens, at its opening place.
    void fit(QWidget* window);
    // Where a dialog opening opens, by its frame: centred over its window's frame (over the free
    // area without one), inside the free area. One the program placed opens where it was put.
    QPoint openingPlace(const QWidget* window) const;
    // Asks for the opening place where the dialog stands elsewhere (a window manager placed it by
    // its own rules); resized, also where the toolkit believes it stands there already.
    void placeOpening(QWidget* window, bool resized);
    // The frame of an opening dialog: as measured once a window manager took it, otherwise
    // guessed from the frames of the other windows.
    QMargins openingFrame(const QWidget* window) const;
    // Fitted again where its frame is not the one it was placed for; false where it is.
    bool placeAgain(QWidget* window);
    // The screen's free area changed: its dialogs fitted to the new one.
    void screenChanged(QScreen* screen);
    // A window of a fixed size that the window manager gave another size (its answer to an earlier
    // request, come late) asks for its size again.
    void keepFixedSize(QWidget* window);
    // A dialog heard larger than its room (a window manager's answer to a request from before its
    // frame was known, come after it was fitted to the frame) is fitted again.
    void keepWithinRoom(QWidget* window);

    QHash<const QWidget*, Placement> m_windows;
};

} // namespace Orvanta
