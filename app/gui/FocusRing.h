#pragma once

#include <QPointer>
#include <QWidget>

namespace Orvanta {

// A ring drawn over the control that has keyboard focus, while the user works by keyboard. Most
// controls are styled by the style sheet, which hides the platform's own focus marks, so one ring
// drawn the same way everywhere shows where Tab has moved. It sits on the focused control as a
// child that lets every mouse event through; pill-shaped controls (property "pill") get a ring
// that follows their shape.
class FocusRing : public QWidget
{
    Q_OBJECT

public:
    static const QColor Colour;
    // A widget with this property set to true never carries the ring (a form that holds focus only
    // while its request is out).
    static const char* const NoRingProperty;
    // Set by the error mark of a field (ApplicationLook::markField); the ring then leaves the red
    // border visible.
    static const char* const ErrorProperty;

    // Watches the application's focus changes from now on (once per application).
    static void install();
    // The ring on screen, if any, and the control it marks.
    static FocusRing* current();
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class FocusWatcher;
    explicit FocusRing(QWidget* target);
    void follow();

    QPointer<QWidget> m_target;
};

} // namespace Orvanta
