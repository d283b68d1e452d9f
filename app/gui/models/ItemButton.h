#pragma once

#include <QPushButton>
#include <QString>

namespace Orvanta {

// Page button of the main window: icon, label to its right and, while checked, a triangle at
// the bottom pointing at the page below. Compact ("minimal") buttons show the icon alone.
class ItemButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ItemButton(QWidget* parent = nullptr);
    ~ItemButton() override;

    void setText(const QString& text);
    QString text() const { return m_label; }
    void setMinimal(bool minimal);
    bool isMinimal() const { return m_minimal; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_minimal = false;
};

} // namespace Orvanta
