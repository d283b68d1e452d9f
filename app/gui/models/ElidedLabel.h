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
    // Any label's text as it reads, markup taken out.
    static QString plainTextOf(const QLabel* label);
    // What hover and a click show where the label is cut: its own text, or the whole of which
    // it is a part (a line laid out of several labels).
    void setWholeText(const QString& text);
    QString wholeText() const;
    bool isCut() const;
    // What the label draws in its width: the whole text, or its start and an ellipsis.
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_whole;
};

} // namespace Orvanta
