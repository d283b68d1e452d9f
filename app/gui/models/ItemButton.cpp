#include "ItemButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QVariant>

namespace Orvanta {

ItemButton::ItemButton(QWidget* parent)
    : QPushButton(parent)
{
    setProperty("itemButton", 1);
}

ItemButton::~ItemButton() = default;

void ItemButton::setText(const QString& text)
{
    m_label = text;
    QAbstractButton::setText(text);
}

void ItemButton::setMinimal(bool minimal)
{
    m_minimal = minimal;
    updateGeometry();
}

QSize ItemButton::sizeHint() const
{
    const int height = QPushButton::sizeHint().height();
    if (m_minimal)
        return QSize(40, height);
    // Measured in upper case so a label drawn as stored never overflows the hint.
    return QSize(QFontMetrics(font()).horizontalAdvance(m_label.toUpper()) + 47, height);
}

void ItemButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool checked = isChecked();
    painter.drawPixmap(7, 17, icon().pixmap(26, 26, QIcon::Normal, checked ? QIcon::On : QIcon::Off));

    const QColor colour(checked ? "#3dacf1" : "#939598");
    painter.setPen(colour);
    if (!m_minimal) {
        QFont spaced = font();
        spaced.setLetterSpacing(QFont::PercentageSpacing, 110);
        painter.setFont(spaced);
        painter.drawText(QPointF(40, 33), m_label);
    }
    if (checked) {
        const int w = width();
        const int h = height();
        painter.setBrush(colour);
        const QPolygon triangle({QPoint(w / 2 - 20, h), QPoint(w / 2 + 20, h), QPoint(w / 2, h - 10)});
        painter.drawPolygon(triangle, Qt::OddEvenFill);
    }
}

} // namespace Orvanta
