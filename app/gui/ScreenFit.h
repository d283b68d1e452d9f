#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>

#include <optional>

class QBoxLayout;
class QDialog;
class QScreen;
class QWidget;

namespace Orvanta {

// Keeps the client's windows inside the free area of their screen (the screen less its panels),
// whatever the scale, the desktop's font and the window manager: a dialog's frame, title bar
// included, lies inside it, and a dialog larger than that room is made as large as the room and
// scrolls its content. Placing goes by the frame's position, so a window manager that has not
// framed a window yet puts the title bar inside too; once it has, the window is placed again.
class ScreenFit : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Watches the application's windows from now on (once per application).
    static void install();

    // Puts the dialog's content, built by its form, in a scroll area: the size the form gave it
    // stays the size it asks for, and a smaller room scrolls it. Forms call it last in setupUi.
    static void scrollContent(QDialog* dialog);
    // Columns of a form laid side by side that stand one above the other where the room is
    // narrower than the form: the dialog then scrolls downwards only, and its second column is
    // reached as the first is read. Forms call it before scrollContent.
    static void stackWhenNarrow(QBoxLayout* columns);

    // The room a window has on its screen, its frame left out (the frame as far as known).
    static QSize room(const QWidget* window);
    // The top left that puts a frame of that size inside the free area: as near to where it is
    // as the area allows, its top left inside where it cannot be whole.
    static QPoint placed(const QRect& frame, const QRect& free);
    // Moves the window by its frame so that the frame lies inside its screen's free area; just
    // resized and framed, also where the toolkit believes it lies inside already.
    static void keepInside(QWidget* window, bool resized = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window manager's word on a window it frames: its frame may be known or changed now.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    explicit ScreenFit(QObject* parent);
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
    static void keepFixedSize(QWidget* window);
    // A dialog heard larger than its room (a window manager's answer to a request from before its
    // frame was known, come after it was fitted to the frame) is fitted again.
    void keepWithinRoom(QWidget* window);

    // The frame each window was last placed for: a window manager that frames it after that, or
    // whose frame was measured before it fitted the frame to the window, changes the frame, and
    // the window is placed again.
    QHash<const QWidget*, QMargins> m_placedFor;
    // The dialogs opening, from their show until the window manager has shown them: each
    // with the top left the program gave it, or none where it is centred over its window. A move
    // after that is the user's.
    QHash<const QWidget*, std::optional<QPoint>> m_opening;
    // The windows a window manager has taken into a frame of its own: their frame is as measured,
    // none where the manager draws none.
    QSet<const QWidget*> m_framed;
    // The dialogs centred here: the toolkit takes them as placed by the program until hidden.
    QSet<const QWidget*> m_centred;
    // The pointer that asked for the tip now shown, while it is shown.
    std::optional<QPoint> m_tipPointer;
};

} // namespace Orvanta
