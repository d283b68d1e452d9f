#include "GpuListButton.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVariant>

namespace Orvanta {

GpuListButton::GpuListButton(QWidget* parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GpuListButton"));
    resize(50, 35);
    setMinimumSize(50, 35);
    setMaximumSize(100, 51);

    m_layout = new QGridLayout(this);
    m_layout->setObjectName(QStringLiteral("gridLayout"));
    m_layout->setHorizontalSpacing(6);
    m_layout->setVerticalSpacing(2);
    m_layout->setContentsMargins(0, 2, 0, 2);

    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("lbCounts"));
    m_counts->setTextFormat(Qt::PlainText);
    m_counts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_layout->addWidget(m_counts, 0, 0);

    m_gpu = new QLabel(tr("GPU"), this);
    m_gpu->setObjectName(QStringLiteral("lbGPU"));
    m_gpu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_gpu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_gpu->setProperty("gpu_ctl_btn_text", QChar('1'));
    m_layout->addWidget(m_gpu, 1, 0);

    m_gear = new QLabel(this);
    m_gear->setObjectName(QStringLiteral("lbBtn"));
    m_gear->setProperty("gpu_ctl_btn", QChar('1'));
    m_layout->addWidget(m_gear, 0, 1, 2, 1);

    setProperty("gpu_btn", tr("1"));
    setMouseTracking(true);
    setHighlighted(false);
}

GpuListButton::~GpuListButton() = default;

void GpuListButton::setCounts(quint8 running, quint8 total)
{
    m_counts->setText(QStringLiteral("%1 of %2").arg(running).arg(total));
}

void GpuListButton::setActive(bool active)
{
    m_active = active;
    setHighlighted(active);
}

void GpuListButton::setHighlighted(bool highlighted)
{
    const QString sheet = highlighted ? QStringLiteral("color: white") : QString();
    m_counts->setStyleSheet(sheet);
    m_gpu->setStyleSheet(sheet);
    m_gear->setPixmap(QPixmap(highlighted ? QStringLiteral(":/images/gear_hover") : QStringLiteral(":/images/gear")));
}

bool GpuListButton::event(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        emit clicked();
        return true;
    }
    return QWidget::event(event);
}

void GpuListButton::enterEvent(QEvent* event)
{
    if (m_active)
        return;
    setHighlighted(true);
    QWidget::enterEvent(event);
}

void GpuListButton::leaveEvent(QEvent* event)
{
    if (m_active)
        return;
    setHighlighted(false);
    QWidget::leaveEvent(event);
}

} // namespace Orvanta
