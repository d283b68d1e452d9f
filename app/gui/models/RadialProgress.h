#pragma once

#include <QBrush>
#include <QWidget>

namespace Orvanta {

// A circular progress pie.
class RadialProgress : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged)
    Q_PROPERTY(QBrush backgroundBrush READ backgroundBrush WRITE setBackgroundBrush)
    Q_PROPERTY(QBrush valueBrush READ valueBrush WRITE setValueBrush)

public:
    explicit RadialProgress(QWidget* parent = nullptr);
    ~RadialProgress() override;

    int value() const { return m_value; }
    int maxValue() const { return m_maxValue; }
    QBrush backgroundBrush() const { return m_background; }
    QBrush valueBrush() const { return m_valueBrush; }

signals:
    void valueChanged(int value);
    void maxValueChanged(int maxValue);

public slots:
    void setValue(int value);
    void setMaxValue(int maxValue);
    void setBackgroundBrush(const QBrush& brush);
    void setValueBrush(const QBrush& brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 0;
    int m_maxValue = 100;
    QBrush m_background;
    QBrush m_valueBrush;
};

} // namespace Orvanta
