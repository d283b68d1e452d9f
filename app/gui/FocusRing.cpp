#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

namespace Orvanta {

namespace {

QPointer<FocusRing> g_ring;

} // namespace

// Follows focus changes and the kind of the user's last input. Focus that the program moves (a
// hidden or disabled control passes it on, an error field takes it) comes with any reason, Tab's
// too, so the reason alone cannot tell; the ring shows only while the user works by keyboard.
class FocusWatcher : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: m_input = Input::Keyboard; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::TouchBegin:
            m_input = Input::Mouse;
            if (g_ring)
                mark(nullptr);
            break;
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget != QApplication::focusWidget())
                break;
            mark(shows(static_cast<QFocusEvent*>(event)->reason()) && wantsRing(widget) ? widget : nullptr);
            break;
        }
        case QEvent::FocusOut:
            if (g_ring && g_ring->target() == watched)
                mark(nullptr);
            break;
        default: break;
        }
        return false;
    }

private:
    enum class Input { None, Keyboard, Mouse };

    bool shows(Qt::FocusReason reason) const
    {
        if (reason == Qt::MouseFocusReason || m_input == Input::Mouse)
            return false;
        if (m_input == Input::Keyboard)
            return true;
        // Before any input: focus the program gives at start (a dialog's first field) shows,
        // a window merely becoming active does not.
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
            && reason != Qt::MenuBarFocusReason;
    }

    // Containers that hold focus only while a request is out show no ring around themselves.
    static bool wantsRing(QWidget* widget) { return !widget->property(FocusRing::NoRingProperty).toBool(); }

    static void mark(QWidget* widget);

    Input m_input = Input::None;
};

const QColor FocusRing::Colour(0xf5, 0xa6, 0x23);
const char* const FocusRing::NoRingProperty = "noFocusRing";
const char* const FocusRing::ErrorProperty = "fieldError";

FocusRing::FocusRing(QWidget* target)
    : QWidget(target)
    , m_target(target)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
    show();
    raise();
}

void FocusWatcher::mark(QWidget* widget)
{
    if (g_ring && g_ring->target() == widget)
        return;
    delete g_ring.data();
    if (widget)
        g_ring = new FocusRing(widget);
}

void FocusRing::install()
{
    static QPointer<QObject> watcher;
    if (watcher)
        return;
    watcher = new FocusWatcher(qApp);
    qApp->installEventFilter(watcher);
}

FocusRing* FocusRing::current()
{
    return g_ring.data();
}

void FocusRing::follow()
{
    if (m_target)
        setGeometry(m_target->rect());
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        follow();
        raise();
    } else if (watched == m_target && event->type() == QEvent::DynamicPropertyChange
               && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == ErrorProperty) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Colour, 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A field marked as wrong keeps its red border whole: the ring then runs just inside it.
    const bool error = m_target && m_target->property(ErrorProperty).toBool();
    const qreal inset = error ? 3 : 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const bool pill = m_target && m_target->property("pill").toBool();
    const qreal radius = pill ? box.height() / 2 : (error ? 2 : 3);
    painter.drawRoundedRect(box, radius, radius);
}

} // namespace Orvanta
