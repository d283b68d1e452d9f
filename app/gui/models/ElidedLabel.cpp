#include "ElidedLabel.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

namespace Orvanta {

namespace {

// The least width: an ellipsis and a letter or two.
constexpr int LeastCharacters = 3;

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    const int least = fontMetrics().horizontalAdvance(QString(LeastCharacters, QLatin1Char('m')));
    const QMargins margins = contentsMargins();
    return {qMin(whole.width(), least + margins.left() + margins.right() + 2 * margin()), whole.height()};
}

QString ElidedLabel::plainText() const
{
    return plainTextOf(this);
}

QString ElidedLabel::plainTextOf(const QLabel* label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

void ElidedLabel::setWholeText(const QString& text)
{
    m_whole = text;
}

QString ElidedLabel::wholeText() const
{
    return m_whole.isEmpty() ? plainText() : m_whole;
}

bool ElidedLabel::isCut() const
{
    return sizeHint().width() > width();
}

QString ElidedLabel::shownText() const
{
    const QString whole = plainText();
    if (!isCut())
        return whole;
    const int room = contentsRect().width() - 2 * margin() - indent() * (indent() > 0 ? 1 : 0);
    // A trailing space parts the words from the label after them: a cut keeps it.
    int words = whole.size();
    while (words > 0 && whole.at(words - 1).isSpace())
        --words;
    const QString space = whole.mid(words);
    return fontMetrics().elidedText(whole.left(words), Qt::ElideRight,
                                    qMax(0, room - fontMetrics().horizontalAdvance(space)))
        + space;
}

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isCut())
            QToolTip::showText(help->globalPos(), wholeText(), this, rect());
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (!isCut()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (indent() > 0)
        room.setLeft(room.left() + indent());
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    style()->drawItemText(&painter, room, Qt::AlignLeft | (vertical ? vertical : Qt::AlignVCenter), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::mousePressEvent(QMouseEvent* event)
{
    // A click shows what the ellipsis hides, as hovering does.
    if (isCut() && toolTip().isEmpty())
        QToolTip::showText(event->globalPos(), wholeText(), this, rect());
    QLabel::mousePressEvent(event);
}

} // namespace Orvanta
