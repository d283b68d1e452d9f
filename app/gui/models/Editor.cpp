#include "Editor.h"

#include "Slider.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVariant>

namespace Orvanta {

Editor::Editor(QWidget* parent)
    : QWidget(parent)
{
    m_slider = new Slider(Qt::Horizontal, this);
    m_slider->setMinimum(0);
    m_slider->setMaximum(1);
    m_slider->setPageStep(1);
    m_slider->setProperty("gpu_slider", 1);
    m_slider->move(0, 0);
    m_slider->show();
    connect(m_slider, &QSlider::valueChanged, this, &Editor::editorFinished);

    m_busy = new QLabel(QStringLiteral("Device is busy"), this);
    m_busy->move(0, 0);
    m_busy->setProperty("gpu_busy_label", 1);
    m_busy->setAlignment(Qt::AlignCenter);
    m_busy->hide();
}

Editor::~Editor() = default;

void Editor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_slider->setFixedSize(event->size());
    m_busy->setFixedSize(event->size());
}

} // namespace Orvanta
