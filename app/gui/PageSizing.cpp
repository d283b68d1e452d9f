#include "PageSizing.h"

#include "AddMinerFrame.h"
#include "AlsoMiningFrame.h"
#include "CoinTableView.h"
#include "MainWindowForm.h"
#include "ScreenFit.h"
#include "SmartMiningFrame.h"
#include "WalletFrameFactory.h"

#include "gui/models/CoinModel.h"
#include "gui/models/ItemButton.h"

#include <QHeaderView>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <QWindow>

namespace Orvanta {

PageSizing::PageSizing(QMainWindow* window, Ui_MainWindow& ui)
    : m_window(window)
    , m_ui(ui)
{
}

PageSizing::~PageSizing() = default;

// The page's width, or more where the page needs more: the coin list beside the wallet panel
// keeps its columns whole.
int PageSizing::actualWidth() const
{
    return qMax(1177, m_ui.centralwidget->minimumSizeHint().width());
}

int PageSizing::actualHeight() const
{
    const Ui_MainWindow& ui = m_ui;
    QTreeView* view = ui.m_miners_view;
    QAbstractItemModel* model = view->model();
    int table = 0;
    if (!view->isHidden() && model) {
        // The view's rows are of one height (uniform row heights): asking every row made each
        // coin's status tick cost a walk over all coins.
        table = view->header()->height();
        if (const int rows = model->rowCount())
            table += rows * model->index(0, 0).data(Qt::SizeHintRole).toSize().height();
        if (ui.m_wallet_pb->isChecked() && m_arrangement >= Stacked)
            table = foldedListHeight();
    }
    // The message's strip below the page (the window's margin) is the window's, never the page's.
    const QMargins strip = m_window->contentsMargins();
    const int frame = ui.menuBar->sizeHint().height() + ui.m_header_frame->height() + ui.m_line_frame->height()
        + (ui.m_partsProblem_lb->isHidden() ? 0 : ui.m_partsProblem_lb->maximumHeight()) + strip.top() + strip.bottom();
    int h = table + frame + (ui.statusBar->isHidden() ? 0 : ui.statusBar->sizeHint().height());
    if (ui.m_wallet_pb->isChecked()) {
        if (!model || model->rowCount() == 0) {
            ui.m_wallet_frame->hide();
            return h;
        }
        ui.m_wallet_frame->show();
        // What the panel's contents need (the transaction list's rows whole, the withdraw form),
        // where that is more than its least height; below the folded list when it stands above.
        const int least = frame + (m_arrangement >= Stacked ? foldedListHeight() : 0)
            + qMax(ui.m_wallet_frame->minimumHeight(),
                   qMax(ui.m_wallet_frame->minimumSizeHint().height(), ui.m_wallet_frame->sizeHint().height()));
        while (h < least)
            h += 73;
        return h;
    }
    if (ui.m_other_pools_pb->isChecked())
        return h + ui.m_add_miner_frame->height();
    if (ui.m_smart_pb->isChecked())
        return h + ui.m_smart_frame->height() + ui.m_also_mining_frame->minimumHeight();
    return h;
}

// The page's size where the screen has room for it; else the screen's room, and the coin table
// scrolls. Thousands of coins would make a window no screen shows, its last rows out of reach.
void PageSizing::apply()
{
    QTreeView* view = m_ui.m_miners_view;
    view->setVisible(view->model() && view->model()->rowCount() > 0);
    const QSize room = roomOnScreen();
    // A bar of the table or of the page takes room from the rows and columns in the other
    // direction too.
    const auto setBars = [view](bool shortOfRoom) {
        const Qt::ScrollBarPolicy bars = shortOfRoom ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        view->setHorizontalScrollBarPolicy(bars);
        view->setVerticalScrollBarPolicy(bars);
    };
    // The page is arranged with the bars the window gives the table, which count in the table's
    // width: measured with other bars, an arrangement chosen once would not be chosen again.
    setBars(room.width() < actualWidth() || room.height() < actualHeight());
    arrange(room.width());
    keepTableColumns();
    const int pageWidth = actualWidth();
    const int pageHeight = actualHeight();
    const int w = qMin(pageWidth, room.width());
    const int h = qMin(pageHeight, room.height());
    setBars(w < pageWidth || h < pageHeight);
    keepTableColumns();
    const bool resized = w != m_window->width() || h != m_window->height();
    if (w != m_window->width())
        m_window->setFixedWidth(w);
    if (h != m_window->height())
        m_window->setFixedHeight(h);
    if (resized)
        keepOnScreen(true);
}

// Beside the wallet panel the coin list keeps the width of its columns, names and balances whole,
// and no more: a window narrower than the page scrolls the page instead. Alone on its page the table scrolls
// its own columns.
void PageSizing::keepTableColumns()
{
    QTreeView* view = m_ui.m_miners_view;
    const bool wallet = m_ui.m_wallet_pb->isChecked();
    const bool above = wallet && m_arrangement >= Stacked;
    int least = 0;
    if (wallet && !above) {
        least = view->header()->length() + 2 * view->frameWidth();
        if (view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            least += view->verticalScrollBar()->sizeHint().width();
    }
    if (view->minimumWidth() != least)
        view->setMinimumWidth(least);
    // No wider either: the rest of the window is the panel's.
    const int most = least > 0 ? least : QWIDGETSIZE_MAX;
    if (view->maximumWidth() != most)
        view->setMaximumWidth(most);
    // Above the panel the list folds to one row without its heading, and scrolls to the others.
    if (view->isHeaderHidden() != above) {
        view->setHeaderHidden(above);
        emit headerHiddenChangedSignal();
    }
    static_cast<CoinTableView*>(view)->setFolded(above);
    const int high = above ? foldedListHeight() : -1;
    if (view->minimumHeight() != qMax(high, 0))
        view->setMinimumHeight(qMax(high, 0));
    if (view->maximumHeight() != (high < 0 ? QWIDGETSIZE_MAX : high))
        view->setMaximumHeight(high < 0 ? QWIDGETSIZE_MAX : high);
}

int PageSizing::foldedListHeight() const
{
    const QTreeView* view = m_ui.m_miners_view;
    const QAbstractItemModel* model = view->model();
    const int row = model && model->rowCount() > 0 ? model->index(0, 0).data(Qt::SizeHintRole).toSize().height() : 0;
    return row + 2 * view->frameWidth();
}

namespace {

// A widget's layout and the layouts inside it measure again now, not at the next turn of the
// event loop: running the layout measures every part of it afresh, and a layout that keeps its
// widget's least size sets that size only when it runs.
void remeasure(QWidget* widget)
{
    if (!widget)
        return;
    if (QLayout* layout = widget->layout()) {
        layout->invalidate();
        layout->activate();
    }
    widget->updateGeometry();
}

} // namespace

// The page's widest arrangement that the window's width holds without sideways scrolling: each
// step narrows one more part (the wallet panel's rows, the header, the coin list above the panel)
// until the page's least width fits. Chosen again from the widest when the width, the page or the
// withdraw form's showing changes, else only narrowed further where the page grew: measuring
// an arrangement lays the page out again, and a layout's request brings the window here.
void PageSizing::arrange(int width)
{
    if (m_arranging)
        return;
    Ui_MainWindow& ui = m_ui;
    // The page's own scroll bar may take its share when the page is taller than the window.
    const int room = width - m_window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui.m_page_area);
    const QWidget* form = ui.m_wallet_frame->findChild<QWidget*>(QStringLiteral("PayoutFrame"));
    const std::tuple<int, int, bool> reason{room, ui.buttonGroup->checkedId(), form && form->isVisible()};
    const bool again = reason != m_arrangedFor;
    if (!again && (m_arrangement == Stacked || ui.centralwidget->minimumSizeHint().width() <= room))
        return;
    m_arranging = true;
    m_arrangedFor = reason;
    for (int level = again ? int(Wide) : m_arrangement + 1;; ++level) {
        setArrangement(level);
        if (level == Stacked || ui.centralwidget->minimumSizeHint().width() <= room)
            break;
    }
    m_arranging = false;
}

void PageSizing::setArrangement(int level)
{
    Ui_MainWindow& ui = m_ui;
    m_arrangement = level;
    setWalletArrangement(ui.m_wallet_frame, level >= CompactPanel, level < Stacked);
    const bool compactHeader = level >= CompactHeader;
    ui.m_logo_label->parentWidget()->setVisible(!compactHeader);
    auto* header = ui.m_header_frame->layout();
    header->setSpacing(compactHeader ? 4 : 15);
    header->setContentsMargins(compactHeader ? 6 : 20, 0, 0, 0);
    emit arrangementChangedSignal();
    auto* panels = ui.centralwidget->findChild<QBoxLayout*>(QStringLiteral("m_miner_wallet_layout"));
    if (panels)
        panels->setDirection(level >= Stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    keepTableColumns();
    remeasure(ui.m_wallet_frame->findChild<QWidget*>(QStringLiteral("PayoutFrame")));
    remeasure(ui.m_wallet_frame);
    remeasure(ui.m_header_frame);
    remeasure(ui.centralwidget);
}

QSize PageSizing::roomOnScreen() const
{
    return ScreenFit::room(m_window);
}

// A window that grew past the screen's edge moves back inside it, the top left first.
void PageSizing::keepOnScreen(bool resized)
{
    ScreenFit::keepInside(m_window, resized);
}

void PageSizing::watchScreen()
{
    QWindow* handle = m_window->windowHandle();
    if (!handle)
        return;
    if (!m_watchedScreen) {
        // Moved to another screen: that screen's room counts.
        connect(
            handle, &QWindow::screenChanged, this, [this] { watchScreen(); }, Qt::UniqueConnection);
    }
    if (m_watchedScreen == handle->screen())
        return;
    disconnect(m_screenRoom);
    m_watchedScreen = handle->screen();
    if (m_watchedScreen)
        m_screenRoom = connect(m_watchedScreen, &QScreen::availableGeometryChanged, this, &PageSizing::apply);
    apply();
}

} // namespace Orvanta
