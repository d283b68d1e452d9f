#include "ToolTip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QTimer>
#include <QVariant>

namespace Orvanta {

class ToolTipPrivate
{
public:
    QColor background;
    QColor foreground;
    QString text;
    ToolTip::PointerPosition position = ToolTip::PointerLeft;
    int duration = 10000;
    bool autoRemove = false;
};

namespace {

// Cleared by every balloon's destructor, so the next showText may open a new one.
bool g_balloonShown = false;

constexpr int PointerHeight = 5;

} // namespace

ToolTip::ToolTip()
    : QWidget(nullptr)
    , d(new ToolTipPrivate)
{
    setWindowFlags(windowFlags() | Qt::ToolTip | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::NoFocus);
    setProperty("tooltip", 1);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &QObject::deleteLater);
}

ToolTip::~ToolTip()
{
    g_balloonShown = false;
}

void ToolTip::showText(const QPoint& pos, const QString& text, PointerPosition position)
{
    if (g_balloonShown)
        return;
    auto* balloon = new ToolTip;
    balloon->setAutoRemove(true);
    balloon->setText(text);
    balloon->setPosition(position);
    balloon->move(pos);
    balloon->show();
    g_balloonShown = true;
}

bool ToolTip::isBalloonShown()
{
    return g_balloonShown;
}

QColor ToolTip::background() const
{
    return d->background;
}
QColor ToolTip::foreground() const
{
    return d->foreground;
}
QString ToolTip::text() const
{
    return d->text;
}
ToolTip::PointerPosition ToolTip::position() const
{
    return d->position;
}
int ToolTip::duration() const
{
    return d->duration;
}
bool ToolTip::autoRemove() const
{
    return d->autoRemove;
}

void ToolTip::setBackground(const QColor& colour)
{
    d->background = colour;
}
void ToolTip::setForeground(const QColor& colour)
{
    d->foreground = colour;
}
void ToolTip::setText(const QString& text)
{
    d->text = text;
}
void ToolTip::setPosition(PointerPosition position)
{
    d->position = position;
}
void ToolTip::setDuration(int milliseconds)
{
    d->duration = milliseconds;
}
void ToolTip::setAutoRemove(bool autoRemove)
{
    d->autoRemove = autoRemove;
}

void ToolTip::closeToolTip()
{
    close();
    if (d->autoRemove)
        deleteLater();
}

QSize ToolTip::sizeHint() const
{
    return QFontMetrics(font()).boundingRect(d->text).size() + QSize(10, PointerHeight);
}

void ToolTip::mousePressEvent(QMouseEvent*)
{
    closeToolTip();
}

void ToolTip::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the box above the pointer band.
    painter.drawText(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1 - PointerHeight)), Qt::AlignCenter, d->text);
}

void ToolTip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();

    QRegion body = QRegion(0, 1, w, h - 7) | QRegion(1, 0, w - 2, h - 5);
    for (const QPoint& corner : {QPoint(0, 0), QPoint(w - 2, 0), QPoint(w - 2, h - 7), QPoint(0, h - 7)})
        body |= QRegion(corner.x(), corner.y(), 2, 2, QRegion::Ellipse);

    int x0 = 0;
    switch (d->position) {
    case PointerLeft: x0 = 10; break;
    case PointerCenter: x0 = int(w * 0.5 - 5); break;
    case PointerRight: x0 = w - 20; break;
    }
    const QPolygon pointer({QPoint(x0, h - PointerHeight), QPoint(x0 + 10, h - PointerHeight), QPoint(x0 + 5, h)});
    setMask(body | QRegion(pointer, Qt::OddEvenFill));
}

void ToolTip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(d->duration, d->duration >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer, this,
                       &ToolTip::closeToolTip);
}

} // namespace Orvanta
