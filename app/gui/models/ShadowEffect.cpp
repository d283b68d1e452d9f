#include "gui/models/ShadowEffect.h"

#include <QImage>
#include <QPainter>

// Exported by Qt's widgets library without a public header.
QT_BEGIN_NAMESPACE
Q_DECL_IMPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);
QT_END_NAMESPACE

namespace Orvanta {

ShadowEffect::ShadowEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

ShadowEffect::~ShadowEffect() = default;

void ShadowEffect::setDistance(qreal distance)
{
    m_distance = distance;
    updateBoundingRect();
}

void ShadowEffect::setBlurRadius(qreal radius)
{
    m_blurRadius = radius;
    updateBoundingRect();
}

void ShadowEffect::setColor(const QColor& color)
{
    m_color = color;
}

QRectF ShadowEffect::boundingRectFor(const QRectF& rect) const
{
    const qreal grow = m_distance + m_blurRadius;
    return rect.united(rect.adjusted(-grow, -grow, grow, grow));
}

void ShadowEffect::draw(QPainter* painter)
{
    if (m_distance + m_blurRadius <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    painter->fillRect(pixmap.rect(), Qt::transparent);
    if (pixmap.isNull())
        return;
    const QTransform saved = painter->worldTransform();
    painter->setWorldTransform(QTransform());

    const int grow = int(m_distance * 2);
    QImage source(pixmap.size() + QSize(grow, grow), QImage::Format_ARGB32_Premultiplied);
    source.fill(0);
    {
        QPainter p(&source);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(QPointF(-m_distance, -m_distance),
                     pixmap.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    QImage blurred(source.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.fill(0);
    {
        QPainter p(&blurred);
        qt_blurImage(&p, source, m_blurRadius, true, false);
    }
    {
        QPainter p(&blurred);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(blurred.rect(), m_color);
    }
    painter->drawImage(offset, blurred);
    painter->drawPixmap(offset, pixmap);
    painter->setWorldTransform(saved);
}

} // namespace Orvanta
