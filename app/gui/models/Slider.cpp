#include "Slider.h"

#include <QMouseEvent>

#include <cmath>

namespace Orvanta {

namespace {

// Nearest integer, halves upward.
int roundHalfUp(qreal value)
{
    return int(std::floor(value + 0.5));
}

} // namespace

Slider::Slider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
}

Slider::~Slider() = default;

void Slider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressX = roundHalfUp(event->localPos().x());
        m_pressY = roundHalfUp(event->localPos().y());
        m_pressValue = value();
    }
    QSlider::mousePressEvent(event);
}

void Slider::mouseReleaseEvent(QMouseEvent* event)
{
    const int x = roundHalfUp(event->localPos().x());
    const int y = roundHalfUp(event->localPos().y());
    // A press and release at one point that the base class left alone is a click.
    if (event->button() == Qt::LeftButton && value() == m_pressValue && x == m_pressX && y == m_pressY) {
        if (orientation() == Qt::Vertical) {
            const int h = height();
            if (h > 0)
                setValue(int(float(h - y) * float(maximum() - minimum()) / float(h) + float(minimum())));
        } else {
            const int range = maximum() - minimum();
            const int handle = range > 0 ? (value() - minimum()) * (width() / range) : 0;
            if (handle < x && value() < maximum())
                setValue(value() + singleStep());
            else if (x < handle && value() > minimum())
                setValue(value() - singleStep());
        }
        event->accept();
    }
    QSlider::mouseReleaseEvent(event);
}

} // namespace Orvanta
