#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

namespace Orvanta {

namespace {

QPointer<FocusRing> g_ring;

} // namespace

// Follows focus changes and whether the user moves through the controls by keyboard.
class FocusWatcher : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: m_keyboard = false; break;
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget != QApplication::focusWidget())
                break;
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
                m_keyboard = true;
            // Focus moved by the program (an error field) is shown as well; a click is not.
            const bool show = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                || reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason
                || ((reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) && m_keyboard);
            mark(show ? widget : nullptr);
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
    static void mark(QWidget* widget);

    bool m_keyboard = false;
};

const QColor FocusRing::Colour(0xf5, 0xa6, 0x23);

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
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool pill = m_target && m_target->property("pill").toBool();
    const qreal radius = pill ? box.height() / 2 : 3;
    painter.drawRoundedRect(box, radius, radius);
}

} // namespace Orvanta
