#pragma once

#include <QWidget>

#include <memory>

class Ui_GpuListButton;

namespace Orvanta {

// The GPU cell's button of a coin with several graphics devices: "2 of 3", "GPU" and a gear.
// Any mouse release on it is a click.
class GpuListButton : public QWidget
{
    Q_OBJECT

public:
    explicit GpuListButton(QWidget* parent = nullptr);
    ~GpuListButton() override;

    void setCounts(quint8 running, quint8 total);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setHighlighted(bool highlighted);

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui_GpuListButton> ui;
    bool m_active = false;
};

} // namespace Orvanta
