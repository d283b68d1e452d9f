#include "gui/models/AnimatedLabel.h"

#include <QPainter>
#include <QTimerEvent>

namespace Orvanta {

AnimatedLabel::AnimatedLabel(QWidget* parent)
    : QWidget(parent)
{
}

AnimatedLabel::~AnimatedLabel() = default;

void AnimatedLabel::addFrame(const QPixmap& frame)
{
    m_frames.append(frame);
    if (m_frames.size() == 1)
        adjustToFrame();
}

void AnimatedLabel::start()
{
    m_current = 0;
    m_timer = startTimer(m_interval, Qt::CoarseTimer);
    m_state = Running;
    emit started();
    update();
}

void AnimatedLabel::stop()
{
    m_state = Stopped;
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    emit stopped();
    update();
}

void AnimatedLabel::setPaused(bool pause)
{
    if (pause) {
        if (!m_timer)
            return;
        killTimer(m_timer);
        m_state = Paused;
        emit paused(true);
        return;
    }
    m_timer = startTimer(m_interval, Qt::CoarseTimer);
    m_state = Running;
    emit paused(false);
}

void AnimatedLabel::setAutosize(bool autosize)
{
    m_autosize = autosize;
}

void AnimatedLabel::setAligment(Qt::Alignment alignment)
{
    m_alignment = alignment;
}

void AnimatedLabel::setRepeat(bool repeat)
{
    m_repeat = repeat;
}

void AnimatedLabel::adjustToFrame()
{
    if (!m_autosize || m_current >= m_frames.size())
        return;
    const QSize size = m_frames.at(m_current).size();
    if (size.width() >= 0 && size.height() >= 0)
        setMinimumSize(size);
}

void AnimatedLabel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer || m_frames.isEmpty())
        return;
    if (m_current + 1 < m_frames.size())
        ++m_current;
    else if (m_repeat)
        m_current = 0;
    adjustToFrame();
    update();
    emit frameChanged(m_current);
    if (m_current == m_frames.size() - 1) {
        if (!m_repeat) {
            killTimer(m_timer);
            m_timer = 0;
            m_state = Stopped;
            emit finished();
        } else {
            m_current = 0;
        }
    }
}

void AnimatedLabel::paintEvent(QPaintEvent*)
{
    if (m_frames.isEmpty())
        return;
    const QPixmap& frame = m_frames.at(m_current);
    int x = 0;
    if (m_alignment & Qt::AlignHCenter)
        x = (width() - frame.width()) / 2;
    else if ((m_alignment & Qt::AlignRight) && !(m_alignment & Qt::AlignLeft))
        x = width() - frame.width();
    int y = 0;
    if (m_alignment & Qt::AlignVCenter)
        y = (height() - frame.height()) / 2;
    else if ((m_alignment & Qt::AlignBottom) && !(m_alignment & Qt::AlignTop))
        y = height() - frame.height();
    QPainter(this).drawPixmap(x, y, frame);
}

} // namespace Orvanta
