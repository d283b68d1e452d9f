#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

namespace Orvanta {

// A frame-by-frame pixmap animation.
class AnimatedLabel : public QWidget
{
    Q_OBJECT

public:
    enum State { Stopped = 0, Paused = 1, Running = 2 };

    explicit AnimatedLabel(QWidget* parent = nullptr);
    ~AnimatedLabel() override;

    void addFrame(const QPixmap& frame);
    bool autosize() const { return m_autosize; }
    Qt::Alignment aligment() const { return m_alignment; }
    bool repeat() const { return m_repeat; }
    int currentFrame() const { return m_current; }
    int state() const { return m_state; }

signals:
    void started();
    void frameChanged(int frame);
    void finished();
    void paused(bool paused);
    void stopped();

public slots:
    void start();
    void stop();
    void setPaused(bool paused);
    void setAutosize(bool autosize);
    void setAligment(Qt::Alignment alignment);
    void setRepeat(bool repeat);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void adjustToFrame();

    int m_interval = 200;
    QList<QPixmap> m_frames;
    int m_current = 0;
    int m_timer = 0;
    int m_state = Stopped;
    bool m_autosize = false;
    Qt::Alignment m_alignment = Qt::Alignment(0x85);
    bool m_repeat = false;
};

} // namespace Orvanta
