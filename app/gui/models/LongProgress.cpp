#include "gui/models/LongProgress.h"

#include <QPainter>
#include <QPauseAnimation>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

namespace Orvanta {

LongProgress::LongProgress(QWidget* parent)
    : QWidget(parent)
{
    for (const char* name : {"wallet", "miner", "smart", "other_pools", "benchmark"}) {
        m_highlight << QPixmap(QStringLiteral(":/images/%1").arg(QLatin1String(name)));
        m_base << QPixmap(QStringLiteral(":/images/%1_off").arg(QLatin1String(name)));
    }
}

LongProgress::~LongProgress() = default;

void LongProgress::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer = startTimer(1000, Qt::CoarseTimer);
}

void LongProgress::timerEvent(QTimerEvent*)
{
    auto* group = new QSequentialAnimationGroup(this);
    auto* in = new QVariantAnimation(group);
    in->setStartValue(0.0);
    in->setEndValue(1.0);
    auto* out = new QVariantAnimation(group);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    group->addAnimation(in);
    group->addPause(200);
    group->addAnimation(out);
    connect(in, &QVariantAnimation::valueChanged, this, &LongProgress::setPixmapOpacity);
    connect(out, &QVariantAnimation::valueChanged, this, &LongProgress::setPixmapOpacity);
    connect(group, &QAbstractAnimation::finished, this,
            [this] { m_index = quint8((m_index + 1) % qMax(1, m_highlight.size())); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void LongProgress::setPixmapOpacity(const QVariant& opacity)
{
    m_opacity = opacity.toFloat();
    update();
}

void LongProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int n = m_base.size();
    if (n == 0)
        return;
    const int cell = (width() - 10) / n;
    static int top = -1; // taken at the first icon drawn in the process
    auto left = [cell](int i, const QPixmap& icon) { return int(i * cell + 5 + (cell / 2.0 - icon.width() / 2.0)); };
    for (int i = 0; i < n; ++i) {
        if (top < 0)
            top = int(height() / 2.0 - m_base.at(i).height() / 2.0);
        painter.drawPixmap(left(i, m_base.at(i)), top, m_base.at(i));
    }
    if (m_opacity > 0 && m_index < m_highlight.size()) {
        painter.setOpacity(m_opacity);
        painter.drawPixmap(left(m_index, m_highlight.at(m_index)), top, m_highlight.at(m_index));
    }
}

} // namespace Orvanta
