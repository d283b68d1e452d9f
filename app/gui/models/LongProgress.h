#pragma once

#include <QList>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

namespace Orvanta {

// A row of page icons with a highlight travelling along it.
class LongProgress : public QWidget
{
    Q_OBJECT

public:
    explicit LongProgress(QWidget* parent = nullptr);
    ~LongProgress() override;

    int highlighted() const { return m_index; }
    float opacity() const { return m_opacity; }

public slots:
    void setPixmapOpacity(const QVariant& opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    quint8 m_index = 0;
    int m_timer = 0;
    QList<QPixmap> m_highlight;
    QList<QPixmap> m_base;
    float m_opacity = 0;
};

} // namespace Orvanta
