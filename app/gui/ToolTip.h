#pragma once

#include <QColor>
#include <QScopedPointer>
#include <QString>
#include <QWidget>

namespace Orvanta {

class ToolTipPrivate;

// Dark rounded balloon with one line of centred text and a pointer on its bottom edge; closes
// after `duration` or on a click. showText keeps at most one such balloon on screen.
class ToolTip : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor background READ background WRITE setBackground)
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int duration READ duration WRITE setDuration)
    Q_PROPERTY(bool autoRemove READ autoRemove WRITE setAutoRemove)

public:
    enum PointerPosition { PointerLeft = 0, PointerCenter = 1, PointerRight = 2 };
    Q_ENUM(PointerPosition)

    ToolTip();
    ~ToolTip() override;

    static void showText(const QPoint& pos, const QString& text, PointerPosition position);
    // The balloon of the last showText while it exists (tests and the main window's bench).
    static bool isBalloonShown();

    QColor background() const;
    QColor foreground() const;
    QString text() const;
    PointerPosition position() const;
    int duration() const;
    bool autoRemove() const;

    QSize sizeHint() const override;

public slots:
    void setBackground(const QColor& colour);
    void setForeground(const QColor& colour);
    void setText(const QString& text);
    void setPosition(PointerPosition position);
    void setDuration(int milliseconds);
    void setAutoRemove(bool autoRemove);
    void closeToolTip();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QScopedPointer<ToolTipPrivate> d;
};

} // namespace Orvanta
