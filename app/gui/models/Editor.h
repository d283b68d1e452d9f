#pragma once

#include <QWidget>

class QLabel;

namespace Orvanta {

class Slider;

// Switch cell of the GPU list: the slider, or in its place the "Device is busy" label.
class Editor : public QWidget
{
    Q_OBJECT

public:
    explicit Editor(QWidget* parent = nullptr);
    ~Editor() override;

    Slider* slider() const { return m_slider; }
    QLabel* busyLabel() const { return m_busy; }

signals:
    void editorFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Slider* m_slider = nullptr;
    QLabel* m_busy = nullptr;
};

} // namespace Orvanta
