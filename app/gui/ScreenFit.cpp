#include "ScreenFit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include <xcb/xcb.h>

namespace Orvanta {

namespace {

const char* const AreaName = "screenFitArea";
const char* const ContentName = "screenFitContent";
// The size the dialog's form gave it: what it asks for where the screen has room.
const char* const FormSizeProperty = "screenFitFormSize";
// The least and largest size the form gave its content, kept while its columns are stacked.
const char* const FormMinimumProperty = "screenFitFormMinimum";
const char* const FormMaximumProperty = "screenFitFormMaximum";
// Marks a form's columns that may stand one above the other.
const char* const StacksProperty = "screenFitStacks";
// The inside's top left last asked of the window manager, until a move is heard: a move elsewhere
// may be the manager's own, come after the placing it undoes (icewm moved the sign-in dialog it had
// framed larger than the screen once the dialog had been made to fit), and the window is placed
// again, once.
const char* const AskedProperty = "screenFitAsked";
// The fixed size asked for again after a window manager gave the window another: once for each
// size, as a manager that holds the window to another size would answer the same (the toolkit takes
// a size asked for at once, before the manager's answer).
const char* const AskedSizeProperty = "screenFitAskedSize";
// A dialog's size heard larger than its room and fitted again: once for each such size, as a
// window manager that holds the dialog to it would answer the same.
const char* const RefittedProperty = "screenFitRefitted";

// A tool tip wraps at this width, or at the screen's free width where that is less.
constexpr int TipWidth = 400;

QMargins knownFrame(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    // Measured while the window manager has not yet sized its frame to the window, a side comes
    // out negative: not known yet.
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return {};
    return frame;
}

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
    QMargins frame = knownFrame(window);
    if (!frame.isNull())
        return frame;
    if (const QWidget* parent = window->parentWidget()) {
        frame = knownFrame(parent->window());
        if (!frame.isNull())
            return frame;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other != window && other->isVisible() && !(other->windowFlags() & Qt::FramelessWindowHint)) {
            frame = knownFrame(other);
            if (!frame.isNull())
                return frame;
        }
    }
    return {};
}

// At a fractional scale the free area's size is rounded to whole logical pixels, up as often as
// down: a pixel less at its right and bottom keeps a frame that fills it on the screen.
QRect freeArea(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return {};
    const qreal ratio = screen->devicePixelRatio();
    const int slack = qFuzzyCompare(ratio, std::round(ratio)) ? 0 : 1;
    return screen->availableGeometry().adjusted(0, 0, -slack, -slack);
}

bool isTipLabel(const QObject* object)
{
    return object->inherits("QTipLabel");
}

// What a tool tip shows, laid out at most `width` wide: long words broken anywhere, as no line can
// hold them, so the whole text is there to read.
void layTip(QTextDocument& document, const QLabel* tip, int width)
{
    document.setDefaultFont(tip->font());
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    const QString text = tip->text();
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    document.setTextWidth(width);
    // As narrow as its longest line, so a short tip stays short.
    document.setTextWidth(std::ceil(document.idealWidth()));
}

int tipWidthOn(const QLabel* tip)
{
    const QRect free = freeArea(tip);
    const QMargins around = tip->contentsMargins();
    const QMargins frame = knownFrame(tip);
    const int room = free.isValid() ? free.width() - frame.left() - frame.right() : TipWidth;
    return qMax(1, qMin(TipWidth, room) - around.left() - around.right());
}

// As wide as its longest line, and as high as the label's own wrapping of the text takes there.
QSize tipSize(const QLabel* tip)
{
    QTextDocument document;
    layTip(document, tip, tipWidthOn(tip));
    const QMargins around = tip->contentsMargins();
    const QSize laid = QSize(int(std::ceil(document.size().width())), int(std::ceil(document.size().height())))
        + QSize(around.left() + around.right(), around.top() + around.bottom());
    // The label keeps a margin and an indent inside those: a word it cannot wrap (a cut column
    // title, a button's name) gets the width the label needs to draw it whole, within the room.
    const int width =
        qMax(laid.width(), qMin(tip->minimumSizeHint().width(), tipWidthOn(tip) + around.left() + around.right()));
    return {width, qMax(laid.height(), tip->heightForWidth(width))};
}

// The tip's panel, and its text laid out as `tipSize` measured it.
void drawTip(QLabel* tip)
{
    QStylePainter painter(tip);
    QStyleOptionFrame panel;
    panel.initFrom(tip);
    painter.drawPrimitive(QStyle::PE_PanelTipLabel, panel);
    QTextDocument document;
    layTip(document, tip, tip->contentsRect().width());
    document.setTextWidth(tip->contentsRect().width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = tip->palette();
    context.palette.setColor(QPalette::Text, tip->palette().color(tip->foregroundRole()));
    painter.translate(tip->contentsRect().topLeft());
    document.documentLayout()->draw(&painter, context);
}

// Where the toolkit puts a tip of that size for a pointer at `point`: right of and below it, or
// left of or above it where the screen ends.
QPoint besidePointer(const QPoint& point, const QSize& outside, const QRect& free)
{
    QPoint to = point + QPoint(2, 16);
    if (to.x() + outside.width() > free.right() + 1)
        to.rx() = point.x() - 4 - outside.width();
    if (to.y() + outside.height() > free.bottom() + 1)
        to.ry() = point.y() - 24 - outside.height();
    return to;
}

// The tip as large as its text laid out, and on the free area; beside the pointer that asked for
// it, where that is known: the toolkit placed it by its size before the text was wrapped, at the
// screen's edge for a line wider than the screen.
void fitTip(QLabel* tip, const std::optional<QPoint>& pointer)
{
    // Its height for the width it is given, as the label reckons it.
    if (!tip->wordWrap())
        tip->setWordWrap(true);
    const QSize size = tipSize(tip);
    if (size != tip->size())
        tip->resize(size);
    const QRect free = freeArea(tip);
    if (!free.isValid())
        return;
    // A window's position is its frame's.
    const QMargins frame = knownFrame(tip);
    const QSize outside = size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QPoint from = pointer ? besidePointer(*pointer, outside, free) : tip->pos();
    const QPoint to = ScreenFit::placed(QRect(from, outside), free);
    if (to != tip->pos())
        tip->move(to);
}

// The content's marked columns side by side, or one above the other where the room is narrower than
// the form: then the content's width is its own, no longer the form's. True where they are stacked.
bool stack(QScrollArea* area, bool narrow)
{
    QWidget* content = area->widget();
    bool marked = false;
    bool changed = false;
    const QList<QBoxLayout*> layouts = content->findChildren<QBoxLayout*>();
    for (QBoxLayout* columns : layouts) {
        if (!columns->property(StacksProperty).toBool())
            continue;
        marked = true;
        const QBoxLayout::Direction direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (columns->direction() != direction) {
            columns->setDirection(direction);
            // Each layout between the columns and the content keeps its last measure until its
            // own layout request: measured anew, the dialog is sized by the new direction at once,
            // not first by the old one (the About dialog opened 499 px wide, then sprang to 237).
            for (QObject* at = columns->parent(); at && at != content; at = at->parent()) {
                if (auto* layout = qobject_cast<QLayout*>(at))
                    layout->invalidate();
            }
            changed = true;
        }
    }
    if (!marked)
        return false;
    if (changed) {
        content->setMinimumSize(narrow ? QSize(0, 0) : area->property(FormMinimumProperty).toSize());
        content->setMaximumSize(narrow ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)
                                       : area->property(FormMaximumProperty).toSize());
        // Measured in the new direction before the dialog is sized by it.
        if (QLayout* layout = content->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
    return narrow;
}

} // namespace

ScreenFit::ScreenFit(QObject* parent)
    : QObject(parent)
{
}

void ScreenFit::install()
{
    const QString name = QStringLiteral("orvanta-screen-fit");
    if (qApp->findChild<ScreenFit*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* fit = new ScreenFit(qApp);
    fit->setObjectName(name);
    qApp->installEventFilter(fit);
    qApp->installNativeEventFilter(fit);
    // A panel that comes, goes or grows changes the free area, with no event to the windows.
    const auto watch = [fit](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, fit, [fit, screen] { fit->screenChanged(screen); });
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, fit, watch);
}

void ScreenFit::scrollContent(QDialog* dialog)
{
    QLayout* form = dialog->layout();
    if (!form)
        return;
    auto* area = new QScrollArea(dialog);
    area->setObjectName(QLatin1String(AreaName));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setProperty(FormSizeProperty, dialog->size());
    auto* content = new QWidget;
    content->setObjectName(QLatin1String(ContentName));
    // Takes the form's layout off the dialog, with the widgets in it.
    content->setLayout(form);
    // The form's fixed sizes are the content's: the dialog itself may be smaller and scroll.
    content->setMinimumSize(dialog->minimumSize());
    content->setMaximumSize(dialog->maximumSize());
    area->setProperty(FormMinimumProperty, dialog->minimumSize());
    area->setProperty(FormMaximumProperty, dialog->maximumSize());
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    area->setWidget(content);
    // The dialog's own ground shows through, as the style sheet paints it.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(dialog);
    outer->setObjectName(QStringLiteral("screenFitLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
}

void ScreenFit::stackWhenNarrow(QBoxLayout* columns)
{
    columns->setProperty(StacksProperty, true);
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
    window->setProperty(AskedProperty, inside);
    handle->setPosition(inside);
}

void ScreenFit::keepFixedSize(QWidget* window)
{
    const QSize least = window->minimumSize();
    const QSize most = window->maximumSize();
    QSize fixed = window->size();
    if (least.width() == most.width())
        fixed.setWidth(least.width());
    if (least.height() == most.height())
        fixed.setHeight(least.height());
    if (fixed == window->size() || !window->isVisible() || window->isMinimized() || window->isMaximized()
        || window->isFullScreen() || window->property(AskedSizeProperty).toSize() == fixed)
        return;
    window->setProperty(AskedSizeProperty, fixed);
    window->resize(fixed);
    // The resize asks for the inside where the toolkit last heard it was, which may undo a move of
    // the window's own still under way: its place is asked for after it.
    keepInside(window, true);
}

void ScreenFit::keepWithinRoom(QWidget* window)
{
    if (!qobject_cast<QDialog*>(window) || !window->isVisible() || window->isMinimized() || window->isMaximized()
        || window->isFullScreen())
        return;
    const QSize room = ScreenFit::room(window);
    const QSize heard = window->size();
    if ((heard.width() <= room.width() && heard.height() <= room.height())
        || window->property(RefittedProperty).toSize() == heard)
        return;
    window->setProperty(RefittedProperty, heard);
    fit(window);
}

void ScreenFit::fit(QWidget* window)
{
    bool resized = false;
    auto* area = window->findChild<QScrollArea*>(QLatin1String(AreaName), Qt::FindDirectChildrenOnly);
    if (area && area->widget() && !window->isMaximized() && !window->isFullScreen()) {
        const QWidget* content = area->widget();
        const QSize room = ScreenFit::room(window);
        // A bar in one direction takes its breadth from the other.
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        const QSize form = area->property(FormSizeProperty).toSize();
        const bool stacked = stack(area, form.width() + (form.height() > room.height() ? bar : 0) > room.width());
        QSize wanted = content->sizeHint()
                           .expandedTo(stacked ? QSize(0, form.height()) : form)
                           .expandedTo(content->minimumSize())
                           .boundedTo(content->maximumSize());
        // At a fractional scale the window's size on the screen is rounded and may come out a
        // pixel short of the one asked for (an About dialog 214 px wide came out 213): a pixel to
        // spare keeps a content that just fits from scrolling.
        const qreal ratio = window->devicePixelRatioF();
        const int spare = qFuzzyCompare(ratio, std::round(ratio)) ? 0 : 1;
        wanted += QSize(spare, spare);
        if (wanted.height() > room.height())
            wanted.rwidth() += bar;
        if (wanted.width() > room.width())
            wanted.rheight() += bar;
        const QSize size = wanted.boundedTo(room).expandedTo(window->minimumSize());
        if (size != window->size()) {
            window->resize(size);
            resized = true;
        }
    } else if (qobject_cast<QDialog*>(window) && window->minimumSize() != window->maximumSize()) {
        const QSize size = window->size().boundedTo(room(window)).expandedTo(window->minimumSize());
        if (size != window->size()) {
            window->resize(size);
            resized = true;
        }
    }
    if (m_opening.contains(window))
        placeOpening(window, resized);
    else
        keepInside(window, resized);
}

QMargins ScreenFit::openingFrame(const QWidget* window) const
{
    return m_framed.contains(window) ? knownFrame(window) : frameOf(window);
}

QPoint ScreenFit::openingPlace(const QWidget* window) const
{
    const QMargins around = openingFrame(window);
    const QRect free = freeArea(window);
    QRect frame = window->geometry().marginsAdded(around);
    const std::optional<QPoint> given = m_opening.value(window);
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
    if (!handle || !free.isValid() || window->isMinimized() || window->isMaximized() || window->isFullScreen())
        return;
    const QMargins around = openingFrame(window);
    const QPoint to = openingPlace(window);
    if (!resized && to == window->geometry().topLeft() - QPoint(around.left(), around.top()))
        return;
    // By the inside's position, with the frame of its window where its own is not known yet: a
    // window manager keeps the inside where it was asked for (asked by the frame's, openbox took it
    // for the inside's, the title bar then off the opening place).
    const QPoint inside = to + QPoint(around.left(), around.top());
    window->setProperty(AskedProperty, inside);
    // A place the program gave is asked of the window alone: the toolkit's show then asks the
    // window manager for the frame there, whatever its frame, where a frame guessed before any
    // window was framed is none (the title bar then went above the place).
    if (m_opening.value(window)) {
        handle->setPosition(inside);
        return;
    }
    // One centred here goes through the widget: at the dialog's show the toolkit asks for the
    // widget's place, which undid a place asked of the window alone (every manager drew the dialog
    // at the screen's corner first).
    window->setGeometry(QRect(inside, window->size()));
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move: {
        if (!watched->isWidgetType())
            break;
        auto* widget = static_cast<QWidget*>(watched);
        if (isTipLabel(widget)) {
            fitTip(static_cast<QLabel*>(widget), m_tipPointer);
            break;
        }
        if (widget->isWindow() && event->type() == QEvent::Show)
            baseSizeZero(widget);
        if (!widget->isWindow() || !(qobject_cast<QDialog*>(widget) || qobject_cast<QMainWindow*>(widget)))
            break;
        if (event->type() == QEvent::Show) {
            if (!m_placedFor.contains(widget)) {
                connect(widget, &QObject::destroyed, this, [this, widget] {
                    m_placedFor.remove(widget);
                    m_opening.remove(widget);
                    m_centred.remove(widget);
                    m_framed.remove(widget);
                });
            }
            m_placedFor.insert(widget, knownFrame(widget));
            if (qobject_cast<QDialog*>(widget) && !widget->isMaximized() && !widget->isFullScreen()) {
                // Opened where the program put it, or centred over its window here rather than by
                // the dialog's own show: that placed it by a guessed frame, and a window manager
                // could still put it by its own rules (openbox put dialogs in the screen's
                // corner), which the opening place then undoes.
                std::optional<QPoint> given;
                if (widget->testAttribute(Qt::WA_Moved)) {
                    // Its frame's top left as the program gave it: moved before its first show,
                    // the toolkit still keeps that place as the inside's until the window is made.
                    given = widget->pos();
                } else {
                    widget->setAttribute(Qt::WA_Moved);
                    m_centred.insert(widget);
                }
                m_opening.insert(widget, given);
            }
            fit(widget);
        } else if (m_opening.contains(widget)) {
            if (!placeAgain(widget))
                placeOpening(widget, false);
        } else if (!placeAgain(widget)) {
            const QVariant asked = widget->property(AskedProperty);
            widget->setProperty(AskedProperty, QVariant());
            // Nor can the user drag the title bar above the screen: a window manager that put it
            // there on a resize (icewm at a fractional scale) has it put back.
            if ((asked.isValid() && asked.toPoint() != widget->geometry().topLeft())
                || widget->geometry().top() - knownFrame(widget).top() < freeArea(widget).top()) {
                keepInside(widget);
                widget->setProperty(AskedProperty, QVariant());
            }
        }
        break;
    }
    case QEvent::LayoutRequest:
        // The content asks for another size (a line shown or hidden): the dialog follows it.
        if (watched->objectName() == QLatin1String(ContentName)) {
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
    case QEvent::Paint:
        // The label wraps at word boundaries only: a run longer than its line (an address) would
        // run past its edge and be cut. The tip is drawn as it was sized, long words broken.
        if (isTipLabel(watched)) {
            drawTip(static_cast<QLabel*>(watched));
            return true;
        }
        break;
    case QEvent::Resize:
        // A hidden tip gets its size and place when shown, in that order.
        if (isTipLabel(watched)) {
            fitTip(static_cast<QLabel*>(watched), m_tipPointer);
        } else if (watched->isWidgetType() && m_placedFor.contains(static_cast<QWidget*>(watched))) {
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
    case QEvent::ToolTip:
        // The tip this asks for is shown while it is handled, after this filter.
        m_tipPointer = static_cast<QHelpEvent*>(event)->globalPos();
        break;
    case QEvent::Hide:
        if (isTipLabel(watched)) {
            m_tipPointer.reset();
        } else if (watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            m_opening.remove(widget);
            m_framed.remove(widget);
            widget->setProperty(AskedProperty, QVariant());
            // Centred again at its next show, wherever the user left it, as the toolkit does.
            if (m_centred.remove(widget))
                widget->setAttribute(Qt::WA_Moved, false);
        }
        break;
    case QEvent::Expose:
        // Shown by the window manager, which placed it before: from now on it stands where the
        // user puts it, once at its opening place.
        for (auto it = m_opening.begin(); it != m_opening.end(); ++it) {
            auto* window = const_cast<QWidget*>(it.key());
            if (window->windowHandle() != watched || !window->windowHandle()->isExposed())
                continue;
            // Once the toolkit has drawn it: moved while the expose is handled, its drawing at 200 %
            // under fluxbox overran the window's buffer.
            QPointer<QWidget> guarded = window;
            const std::optional<QPoint> given = *it;
            m_opening.erase(it);
            QMetaObject::invokeMethod(
                this,
                [this, guarded, given] {
                    if (!guarded || !guarded->isVisible() || m_opening.contains(guarded))
                        return;
                    m_opening.insert(guarded, given);
                    placeOpening(guarded, false);
                    m_opening.remove(guarded);
                },
                Qt::QueuedConnection);
            break;
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool ScreenFit::placeAgain(QWidget* window)
{
    const auto known = m_placedFor.find(window);
    if (known == m_placedFor.end() || !window->isVisible())
        return false;
    const QMargins frame = knownFrame(window);
    if (*known == frame)
        return false;
    *known = frame;
    fit(window);
    return true;
}

bool ScreenFit::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t changed = XCB_WINDOW_NONE;
    switch (event->response_type & ~0x80) {
    case XCB_CONFIGURE_NOTIFY: changed = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window; break;
    case XCB_REPARENT_NOTIFY: {
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        changed = reparent->window;
        for (auto it = m_placedFor.cbegin(); it != m_placedFor.cend(); ++it) {
            if (it.key()->internalWinId() != changed)
                continue;
            // Into a window manager's frame (given back to the root only as the manager lets it go,
            // when it is hidden).
            m_framed.insert(it.key());
            break;
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY:
        // _NET_FRAME_EXTENTS among them.
        changed = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
        break;
    default: return false;
    }
    for (auto it = m_placedFor.cbegin(); it != m_placedFor.cend(); ++it) {
        auto* window = const_cast<QWidget*>(it.key());
        if (window->internalWinId() != changed)
            continue;
        // The frame as measured once the toolkit has taken the event: a window manager may frame
        // or size its frame to the window without moving the window, and a frame measured before
        // is out of date.
        QPointer<QWidget> guarded = window;
        QMetaObject::invokeMethod(
            this,
            [this, guarded] {
                if (guarded && !placeAgain(guarded) && m_opening.contains(guarded))
                    placeOpening(guarded, false);
            },
            Qt::QueuedConnection);
        break;
    }
    return false;
}

void ScreenFit::screenChanged(QScreen* screen)
{
    for (auto it = m_placedFor.cbegin(); it != m_placedFor.cend(); ++it) {
        auto* window = const_cast<QWidget*>(it.key());
        // The main window follows its screen itself.
        if (qobject_cast<QDialog*>(window) && window->isVisible() && window->screen() == screen)
            fit(window);
    }
}

} // namespace Orvanta
