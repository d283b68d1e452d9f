#include "GpuListButton.h"
#include "GpuListButtonForm.h"

#include <QEvent>
#include <QPixmap>
#include <QVariant>

namespace Orvanta {

GpuListButton::GpuListButton(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui_GpuListButton>())
{
    ui->setupUi(this);

    setProperty("gpu_btn", tr("1"));
    setMouseTracking(true);
    setHighlighted(false);
}

GpuListButton::~GpuListButton() = default;

void GpuListButton::setCounts(quint8 running, quint8 total)
{
    ui->lbCounts->setText(QStringLiteral("%1 of %2").arg(running).arg(total));
}

void GpuListButton::setActive(bool active)
{
    m_active = active;
    setHighlighted(active);
}

void GpuListButton::setHighlighted(bool highlighted)
{
    const QString sheet = highlighted ? QStringLiteral("color: white") : QString();
    ui->lbCounts->setStyleSheet(sheet);
    ui->lbGPU->setStyleSheet(sheet);
    ui->lbBtn->setPixmap(
        QPixmap(highlighted ? QStringLiteral(":/images/gear_hover") : QStringLiteral(":/images/gear")));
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
