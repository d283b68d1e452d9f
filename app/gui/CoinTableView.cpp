#include "CoinTableView.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace Orvanta {

CoinTableView::CoinTableView(QWidget* parent)
    : QTreeView(parent)
{
}

CoinTableView::~CoinTableView() = default;

QRect CoinTableView::shownRect() const
{
    const QWidget* port = viewport();
    if (!port->isVisible())
        return {};
    QRect shown = port->rect();
    // The viewport's top left in the coordinates of the widget reached, up to the window.
    QPoint origin;
    const QWidget* widget = port;
    while (!widget->isWindow() && widget->parentWidget()) {
        origin += widget->pos();
        widget = widget->parentWidget();
        shown &= QRect(-origin, widget->size());
    }
    const QWindow* handle = widget->windowHandle();
    const QScreen* screen = handle ? handle->screen() : QGuiApplication::primaryScreen();
    if (screen)
        shown &= screen->virtualGeometry().translated(-port->mapToGlobal(QPoint(0, 0)));
    return shown;
}

void CoinTableView::setFolded(bool folded)
{
    if (folded == m_folded)
        return;
    m_folded = folded;
    showChosen();
}

void CoinTableView::showChosen()
{
    if (!m_folded || !selectionModel())
        return;
    // The coin the panel shows: the selected row, else the current one.
    QModelIndex chosen = selectionModel()->selectedIndexes().value(0);
    if (!chosen.isValid())
        chosen = currentIndex();
    if (chosen.isValid())
        scrollTo(chosen.sibling(chosen.row(), 0), PositionAtTop);
}

// Every laying out of the rows ends here: rows that came, went or moved, a new model, a new size.
void CoinTableView::updateGeometries()
{
    QTreeView::updateGeometries();
    showChosen();
}

void CoinTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    showChosen();
}

void CoinTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    showChosen();
}

void CoinTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    // Rows of one height, at row * height: a first row of another height moves every row, which
    // the base lays out again.
    const QModelIndex first = topLeft.sibling(0, 0);
    const int height = first.isValid() ? rowHeight(first) : 0;
    if (!uniformRowHeights() || !bottomRight.isValid() || topLeft.parent().isValid() || topLeft.model() != model()
        || height <= 0 || (topLeft.row() == 0 && indexRowSizeHint(first) != height)) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // The base repaints the whole viewport for a range of cells and walks every editor; a cell
    // alone repaints that cell. Only the changed cells on the screen are passed on, one by one.
    const QRect shown = shownRect();
    int from = bottomRight.row() + 1;
    int to = bottomRight.row();
    if (!shown.isEmpty()) {
        const int offset = verticalOffset();
        from = qMax(topLeft.row(), (shown.top() + offset) / height);
        to = qMin(bottomRight.row(), (shown.bottom() + offset) / height);
    }
    if (from > topLeft.row() || to < bottomRight.row())
        m_stale = true;
    for (int row = from; row <= to; ++row) {
        for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
            const QModelIndex cell = topLeft.sibling(row, column);
            QTreeView::dataChanged(cell, cell, roles);
        }
    }
    // An editor opened by a click (not a persistent one) takes the new data wherever it is.
    const QModelIndex current = currentIndex();
    if (state() == EditingState && current.parent() == topLeft.parent() && current.row() >= topLeft.row()
        && current.row() <= bottomRight.row() && (current.row() < from || current.row() > to)
        && current.column() >= topLeft.column() && current.column() <= bottomRight.column())
        QTreeView::dataChanged(current, current, roles);
}

void CoinTableView::paintEvent(QPaintEvent* event)
{
    // A new page or a new window height marks the whole viewport, every row of it. Paints into
    // the window's backing store are cut to the screen; a grab paints into a device of its own.
    QBackingStore* store = window()->backingStore();
    bool intoWindow = false;
    {
        const QPainter probe(viewport());
        intoWindow = store && probe.paintEngine() && probe.paintEngine()->paintDevice() == store->paintDevice();
    }
    if (!intoWindow) {
        QTreeView::paintEvent(event);
        return;
    }
    const QRegion shown = event->region() & shownRect();
    if (shown != event->region())
        m_stale = true;
    if (shown.isEmpty())
        return;
    QPaintEvent cut(shown);
    QTreeView::paintEvent(&cut);
}

void CoinTableView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    refreshShown();
}

bool CoinTableView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        // Moving the window brings other rows on the screen.
        if (window() != this)
            window()->installEventFilter(this);
        refreshShown();
        break;
    case QEvent::Move:
    case QEvent::Resize: refreshShown(); break;
    default: break;
    }
    return QTreeView::event(event);
}

bool CoinTableView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::Move)
        refreshShown();
    return QTreeView::eventFilter(watched, event);
}

void CoinTableView::refreshShown()
{
    if (!m_stale)
        return;
    const QRect shown = shownRect();
    if (shown.isEmpty())
        return;
    viewport()->update(shown);
    // Rows out of sight may still wait for their turn, unless the screen shows all of them.
    m_stale = shown != viewport()->rect();
}

} // namespace Orvanta
