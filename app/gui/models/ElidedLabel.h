#pragma once

#include <QLabel>

namespace Orvanta {

// A one-line label that its layout may make narrower than its text: the text is cut with an
// ellipsis at its end, never drawn past the label, and shown whole on hover or on a click.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The whole text as it reads (markup taken out), and whether the label's width cuts it.
    QString plainText() const;
    bool isCut() const;
    // What the label draws in its width: the whole text, or its start and an ellipsis.
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace Orvanta
