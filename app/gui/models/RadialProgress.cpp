#include "gui/models/RadialProgress.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace Orvanta {

RadialProgress::RadialProgress(QWidget* parent)
    : QWidget(parent)
    , m_background(QColor(255, 255, 255, 10))
{
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
    gradient.setColorAt(0, QColor(147, 199, 55));
    gradient.setColorAt(1, QColor(106, 159, 54));
    m_valueBrush = QBrush(gradient);
}

RadialProgress::~RadialProgress() = default;

void RadialProgress::setValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
    update();
}

void RadialProgress::setMaxValue(int maxValue)
{
    if (maxValue == m_maxValue)
        return;
    m_maxValue = maxValue;
    emit maxValueChanged(maxValue);
    update();
}

void RadialProgress::setBackgroundBrush(const QBrush& brush)
{
    if (brush == m_background)
        return;
    m_background = brush;
    update();
}

void RadialProgress::setValueBrush(const QBrush& brush)
{
    m_valueBrush = brush;
    update();
}

void RadialProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), Qt::transparent);
    const int radius = int(std::lround(qMin(width(), height()) / 2.0));
    painter.setBrush(m_background);
    painter.drawEllipse(rect().center() + QPointF(0.5, 0.5), radius, radius);
    if (m_value != 0 && m_maxValue != 0) {
        painter.setBrush(m_valueBrush);
        const int span = int(std::lround(m_value * 360.0 / m_maxValue));
        painter.drawPie(rect(), 90 * 16, -span * 16);
    }
}

} // namespace Orvanta
