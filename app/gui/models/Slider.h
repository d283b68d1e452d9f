#pragma once

#include <QSlider>

namespace Orvanta {

// A slider that also toggles on a click anywhere off its handle, so a 0..1 slider is a switch.
class Slider : public QSlider
{
    Q_OBJECT

public:
    explicit Slider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~Slider() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_pressX = 0;
    int m_pressY = 0;
    int m_pressValue = 0;
};

} // namespace Orvanta
