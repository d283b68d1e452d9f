#pragma once

#include <QColor>
#include <QGraphicsEffect>

namespace Orvanta {

// A blurred halo behind a widget.
class ShadowEffect : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(qreal distance READ distance WRITE setDistance)

public:
    explicit ShadowEffect(QObject* parent = nullptr);
    ~ShadowEffect() override;

    qreal distance() const { return m_distance; }
    void setDistance(qreal distance);
    qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_distance = 4.0;
    qreal m_blurRadius = 10.0;
    QColor m_color{0, 0, 0, 40};
};

} // namespace Orvanta
