#include "ToolTipFit.h"

#include "ScreenFit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace Orvanta {

namespace {

// A tool tip wraps at this width, or at the screen's free width where that is less.
constexpr int TipWidth = 400;

bool isTipLabel(const QObject* object)
{
    return object->inherits("QTipLabel");
}

// What a tool tip shows, laid out at most `width` wide: long words broken anywhere, as no line can
// hold them, so the whole text is there to read.
void layTip(QTextDocument& document, const QLabel* tip, int width)
{
    document.setDefaultFont(tip->font());
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    const QString text = tip->text();
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    document.setTextWidth(width);
    // As narrow as its longest line, so a short tip stays short.
    document.setTextWidth(std::ceil(document.idealWidth()));
}

int tipWidthOn(const QLabel* tip)
{
    const QRect free = ScreenFit::freeArea(tip);
    const QMargins around = tip->contentsMargins();
    const QMargins frame = ScreenFit::knownFrame(tip);
    const int room = free.isValid() ? free.width() - frame.left() - frame.right() : TipWidth;
    return qMax(1, qMin(TipWidth, room) - around.left() - around.right());
}

// As wide as its longest line, and as high as the label's own wrapping of the text takes there.
QSize tipSize(const QLabel* tip)
{
    QTextDocument document;
    layTip(document, tip, tipWidthOn(tip));
    const QMargins around = tip->contentsMargins();
    const QSize laid = QSize(int(std::ceil(document.size().width())), int(std::ceil(document.size().height())))
        + QSize(around.left() + around.right(), around.top() + around.bottom());
    // The label keeps a margin and an indent inside those: a word it cannot wrap (a cut column
    // title, a button's name) gets the width the label needs to draw it whole, within the room.
    const int width =
        qMax(laid.width(), qMin(tip->minimumSizeHint().width(), tipWidthOn(tip) + around.left() + around.right()));
    return {width, qMax(laid.height(), tip->heightForWidth(width))};
}

// The tip's panel, and its text laid out as `tipSize` measured it.
void drawTip(QLabel* tip)
{
    QStylePainter painter(tip);
    QStyleOptionFrame panel;
    panel.initFrom(tip);
    painter.drawPrimitive(QStyle::PE_PanelTipLabel, panel);
    QTextDocument document;
    layTip(document, tip, tip->contentsRect().width());
    document.setTextWidth(tip->contentsRect().width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = tip->palette();
    context.palette.setColor(QPalette::Text, tip->palette().color(tip->foregroundRole()));
    painter.translate(tip->contentsRect().topLeft());
    document.documentLayout()->draw(&painter, context);
}

// Where the toolkit puts a tip of that size for a pointer at `point`: right of and below it, or
// left of or above it where the screen ends.
QPoint besidePointer(const QPoint& point, const QSize& outside, const QRect& free)
{
    QPoint to = point + QPoint(2, 16);
    if (to.x() + outside.width() > free.right() + 1)
        to.rx() = point.x() - 4 - outside.width();
    if (to.y() + outside.height() > free.bottom() + 1)
        to.ry() = point.y() - 24 - outside.height();
    return to;
}

// The tip as large as its text laid out, and on the free area; beside the pointer that asked for
// it, where that is known: the toolkit placed it by its size before the text was wrapped, at the
// screen's edge for a line wider than the screen.
void fitTip(QLabel* tip, const std::optional<QPoint>& pointer)
{
    // Its height for the width it is given, as the label reckons it.
    if (!tip->wordWrap())
        tip->setWordWrap(true);
    const QSize size = tipSize(tip);
    if (size != tip->size())
        tip->resize(size);
    const QRect free = ScreenFit::freeArea(tip);
    if (!free.isValid())
        return;
    // A window's position is its frame's.
    const QMargins frame = ScreenFit::knownFrame(tip);
    const QSize outside = size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QPoint from = pointer ? besidePointer(*pointer, outside, free) : tip->pos();
    const QPoint to = ScreenFit::placed(QRect(from, outside), free);
    if (to != tip->pos())
        tip->move(to);
}

} // namespace

ToolTipFit::ToolTipFit(QObject* parent)
    : QObject(parent)
{
}

bool ToolTipFit::isTip(const QObject* object)
{
    return isTipLabel(object);
}

bool ToolTipFit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // The tip this asks for is shown while it is handled, after this filter.
        m_pointer = static_cast<QHelpEvent*>(event)->globalPos();
        break;
    case QEvent::Show:
    case QEvent::Move:
    // A hidden tip gets its size and place when shown, in that order.
    case QEvent::Resize:
        if (isTipLabel(watched))
            fitTip(static_cast<QLabel*>(watched), m_pointer);
        break;
    case QEvent::Paint:
        // The label wraps at word boundaries only: a run longer than its line (an address) would
        // run past its edge and be cut. The tip is drawn as it was sized, long words broken.
        if (isTipLabel(watched)) {
            drawTip(static_cast<QLabel*>(watched));
            return true;
        }
        break;
    case QEvent::Hide:
        if (isTipLabel(watched))
            m_pointer.reset();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Orvanta
