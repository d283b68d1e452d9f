#include "gui/models/CoinMark.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

namespace Orvanta {

QPixmap coinMark(const QString& coinId, const QString& ticker, bool big)
{
    const QString name = big ? coinId + QStringLiteral("_big") : coinId;
    const QString key = name + QLatin1Char('/') + ticker;
    static QHash<QString, QPixmap> cache;
    const auto known = cache.constFind(key);
    if (known != cache.constEnd())
        return *known;

    QPixmap disc(QStringLiteral(":/images/") + name);
    if (disc.isNull() || ticker.isEmpty())
        return cache.insert(key, disc).value();
    const QString text = ticker.toUpper();
    const qreal side = disc.width() / disc.devicePixelRatio();
    QFont font(QStringLiteral("Roboto"));
    font.setWeight(QFont::Bold);
    // Three letters at 3/8 of the disc; longer tickers shrink to stay inside the inner ring.
    font.setPixelSize(qMax(1, qRound(side * 0.375)));
    const qreal room = side * 0.7;
    const qreal width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > room)
        font.setPixelSize(qMax(1, int(font.pixelSize() * room / width)));

    QPainter painter(&disc);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, text);
    painter.end();
    return cache.insert(key, disc).value();
}

} // namespace Orvanta
