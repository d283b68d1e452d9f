#include "WalletFrame.h"
#include "WalletFrameForm.h"

#include "PayoutFrame.h"
#include "TransactionDelegates.h"

#include "api/ServerApi.h"
#include "api/Tracker.h"
#include "core/Amount.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/PayoutCCProxyModel.h"
#include "gui/models/SendLedger.h"
#include "gui/models/TransactionModel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace Orvanta {

namespace {

// The partner exchange's own home page, built in: it is not a page of the service's site.
const QUrl PartnerExchangePage(QStringLiteral("https://swapmoor.invalid/"));

QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

PayoutView::PayoutView(QWidget* parent)
    : QTreeView(parent)
{
    setMouseTracking(true);
    header()->viewport()->installEventFilter(this);
}

bool PayoutView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || watched != header()->viewport() || !model())
        return QTreeView::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    QHeaderView* titles = header();
    const int section = titles->logicalIndexAt(help->pos());
    QString whole;
    QRect place;
    if (section >= 0) {
        const QString text = model()->headerData(section, Qt::Horizontal).toString();
        const QVariant font = model()->headerData(section, Qt::Horizontal, Qt::FontRole);
        place = QRect(titles->sectionViewportPosition(section), 0, titles->sectionSize(section), titles->height());
        // The room the header's style leaves its label (its padding too), as it draws it.
        QStyleOptionHeader option;
        option.initFrom(titles);
        option.rect = place;
        option.text = text;
        const int room = titles->style()->subElementRect(QStyle::SE_HeaderLabel, &option, titles).width()
            - 2 * titles->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, titles);
        if (QFontMetrics(font.isValid() ? font.value<QFont>() : titles->font()).horizontalAdvance(text) > room)
            whole = text;
    }
    if (whole.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), whole, titles->viewport(), place);
    return true;
}

void PayoutView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        viewport()->setCursor(index.column() == 2 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PayoutView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    constexpr int AmountColumn = 3;
    if (header()->count() > AmountColumn) {
        const int amount = viewport()->width() >= 700 ? 160 : 110;
        if (header()->sectionSize(AmountColumn) != amount)
            header()->resizeSection(AmountColumn, amount);
    }
}

void PayoutView::fitTimeColumn()
{
    constexpr int TimeColumn = 1;
    constexpr int UsualWidth = 110;
    const QAbstractItemModel* rows = model();
    if (!rows || rows->rowCount() == 0 || header()->count() <= TimeColumn)
        return;
    // Every time has one form, so one row measures them all.
    const QModelIndex time = rows->index(0, TimeColumn);
    const QVariant font = time.data(Qt::FontRole);
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : this->font());
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // The room a cell keeps after its text as the usual width leaves it beside the usual font.
    constexpr int Gap = 8;
    const int width = qMax(UsualWidth, metrics.horizontalAdvance(time.data().toString()) + margins + Gap);
    if (header()->sectionSize(TimeColumn) != width)
        header()->resizeSection(TimeColumn, width);
}

bool PayoutView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QString whole;
    if (index.isValid()) {
        QStyleOptionViewItem option = viewOptions();
        option.rect = visualRect(index);
        if (index.column() == 3) {
            whole = TransactionAmountDelegate::cutText(option, index);
        } else if (index.column() == 2 && TransactionDelegate::hasEditor(index)) {
            if (const auto* rows = qobject_cast<TransactionDelegate*>(itemDelegateForColumn(2)))
                whole = rows->cutText(option, index, help->pos());
        } else {
            // The text as drawn, and all of it (an address shows shortened).
            const QString text = index.data(Qt::DisplayRole).toString();
            const QVariant edit = index.data(Qt::EditRole);
            const QString all = edit.isValid() ? edit.toString() : text;
            const QVariant font = index.data(Qt::FontRole);
            const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : option.font);
            if (all != text || metrics.horizontalAdvance(text) + margins > option.rect.width())
                whole = all;
        }
    }
    if (whole.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), whole, viewport(), visualRect(index));
    return true;
}

TxFrame::TxFrame(QWidget* parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui_TxFrame>())
{
    ui->setupUi(this);

    ui->m_transactions_view->hide();
    // Every row is 45 pixels high: the view need not ask each row of a long list for its height
    // whenever rows arrive or it scrolls.
    ui->m_transactions_view->setUniformRowHeights(true);
    auto* model = new PayoutCCProxyModel(this);
    ui->m_transactions_view->setModel(model);
    ui->m_transactions_view->setItemDelegateForColumn(0, new NewInvoiceDelegate(this));
    // Invoices and transfers are drawn by the delegate: no widget per row, however long the list.
    auto* rows = new TransactionDelegate(this);
    rows->setView(ui->m_transactions_view);
    ui->m_transactions_view->setItemDelegateForColumn(2, rows);
    ui->m_transactions_view->setItemDelegateForColumn(3, new TransactionAmountDelegate(this));
    QHeaderView* header = ui->m_transactions_view->header();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMaximumSectionSize(500);
    const int widths[] = {18, 110, 510, 160, 70};
    for (int column = 0; column < 5 && column < model->columnCount(); ++column)
        header->resizeSection(column, widths[column]);
    // The text column takes what the panel's width leaves: on a narrow window its texts are cut
    // with an ellipsis and shown whole on hover, and the list never scrolls sideways.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(18);
    header->setMaximumSectionSize(QWIDGETSIZE_MAX);
    if (model->columnCount() > 2)
        header->setSectionResizeMode(2, QHeaderView::Stretch);
    ui->m_transactions_view->sortByColumn(1, header->sortIndicatorOrder());
    ui->m_transactions_view->setSortingEnabled(false);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        ui->m_noitems_w->hide();
        ui->m_transactions_view->show();
        ui->m_transactions_view->fitTimeColumn();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this, model] {
        if (model->rowCount() == 0) {
            ui->m_transactions_view->hide();
            updateEmptyState();
        }
    });
    // A list that could not be loaded says so instead of "No transactions yet", above the rows
    // already shown.
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("m_list_failed_label"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->hide();
    if (auto* column = qobject_cast<QBoxLayout*>(layout()))
        column->insertWidget(1, m_failure);
    ServerApi* api = ServerApi::instance();
    connect(api, &ServerApi::listFailedSignal, this, [this](const QString& coinId, const QString& why, int retrySecs) {
        m_failed.insert(
            coinId,
            {why, retrySecs >= 0 ? QDeadlineTimer(qint64(retrySecs) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever)});
        showFailure();
    });
    const auto loaded = [this](const QString& coinId) {
        if (m_failed.remove(coinId) > 0)
            showFailure();
    };
    connect(api, &ServerApi::payoutsArrivedSignal, this, loaded);
    connect(api, &ServerApi::invoicesArrivedSignal, this, [loaded] { loaded(QString()); });
    connect(api, &ServerApi::transfersArrivedSignal, this, [loaded] { loaded(QString()); });
    connect(api, &ServerApi::loggedOutSignal, this, [this] {
        m_failed.clear();
        showFailure();
    });
    m_failureTick.setInterval(1000);
    connect(&m_failureTick, &QTimer::timeout, this, &TxFrame::showFailure);
}

void TxFrame::showFailure()
{
    auto failure = m_failed.constFind(m_coin);
    if (failure == m_failed.constEnd())
        failure = m_failed.constFind(QString());
    if (failure == m_failed.constEnd()) {
        m_failureTick.stop();
        m_failure->clear();
        m_failure->hide();
    } else {
        m_failure->setText(
            failure->next.isForever()
                ? translated("TxFrame", "The list could not be loaded: %1; it is asked again later.").arg(failure->why)
                : translated("TxFrame", "The list could not be loaded: %1; it is asked again in %2 s.")
                      .arg(failure->why)
                      .arg(std::max<qint64>((failure->next.remainingTime() + 999) / 1000, 0)));
        m_failure->show();
        if (!failure->next.isForever())
            m_failureTick.start();
    }
    updateEmptyState();
}

TxFrame::~TxFrame() = default;

PayoutView* TxFrame::view() const
{
    return ui->m_transactions_view;
}

void TxFrame::setCurrency(const QString& coinId)
{
    auto* model = static_cast<PayoutCCProxyModel*>(ui->m_transactions_view->model());
    model->setCurrency(coinId);
    ui->m_transactions_view->setVisible(model->rowCount() > 0);
    m_coin = coinId;
    showFailure();
}

void TxFrame::updateEmptyState()
{
    // Not "No transactions yet" while a list did not come: there may be some. The list keeps its
    // place, empty or with the rows it had.
    const bool rows = ui->m_transactions_view->model()->rowCount() > 0;
    const bool failed = !m_failure->isHidden();
    ui->m_transactions_view->setVisible(rows || failed);
    ui->m_noitems_w->setVisible(!rows && !failed);
}

WalletFrame::WalletFrame(QWidget* parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui_WalletFrame>())
{
    ui->setupUi(this);

    connect(ui->m_wallet_withdraw_pb, &QPushButton::clicked, this, &WalletFrame::withdrawClicked);
    connect(ui->m_payout_frame, &PayoutFrame::payoutSuccess, this, &WalletFrame::backToList);
    connect(ui->m_payout_frame, &PayoutFrame::payoutCancelled, this, &WalletFrame::backToList);
    connect(ui->m_payout_frame, &PayoutFrame::outcomeShown, this,
            [this](const QString& coinId, const QString& text, ApplicationLook::LineKind kind) {
                m_outcomes.insert(coinId, {text, kind});
                showOutcome();
            });
    connect(ui->m_payout_frame, &PayoutFrame::sendPressed, this, [this](const QString& coinId) {
        m_outcomes.remove(coinId);
        showOutcome();
    });
    connect(ServerApi::instance(), &ServerApi::loggedOutSignal, this, [this] {
        m_outcomes.clear();
        m_closedLine.clear();
        showOutcome();
    });
    // A send of a coin that left the list is said here while under way, then its outcome.
    connect(SendLedger::instance(), &SendLedger::changed, this, &WalletFrame::showOutcome);
    connect(SendLedger::instance(), &SendLedger::heldSignal, this,
            [this](const QString& coinId, SendLedger::Kind kind) {
                if (listed(coinId))
                    return;
                m_outcomes.insert(coinId,
                                  {kind == SendLedger::Kind::Transfer
                                       ? translated("WalletFrame",
                                                    "The outcome of the %1 transfer is not known yet: the "
                                                    "transaction list will show it.")
                                             .arg(CoinManager::instance()->tickerOf(coinId))
                                       : translated("WalletFrame",
                                                    "The outcome of the %1 withdrawal is not known yet: the "
                                                    "transaction list will show it.")
                                             .arg(CoinManager::instance()->tickerOf(coinId)),
                                   ApplicationLook::LineKind::UnderWay});
                showOutcome();
            });
    // A paid or declined invoice changes its status (and loses its new-invoice dot) at once, not at
    // the invoice list's next poll a minute later.
    connect(ServerApi::instance(), &ServerApi::invoiceOperationFinished, this,
            [] { ServerApi::instance()->refreshInvoices(); });
    ui->m_swapmoor_lb->installEventFilter(this);
    ui->m_close_swapmoor_lb->installEventFilter(this);
    if (Settings::instance().value(SettingsKey::SwapmoorClosed, SettingsDefault::SwapmoorClosed).toBool())
        ui->m_swapmoor_w->hide();
}

WalletFrame::~WalletFrame() = default;

TxFrame* WalletFrame::txFrame() const
{
    return ui->m_tx_frame;
}

PayoutFrame* WalletFrame::payoutFrame() const
{
    return ui->m_payout_frame;
}

QString WalletFrame::formatAmount(quint64 units, int precision)
{
    return Amount::fromUnits(units, precision).groupedText(precision);
}

QString WalletFrame::formatAmount(qint64 units, int precision)
{
    return Amount::fromUnits(units, precision).groupedText(precision);
}

void WalletFrame::setCurrency(const QModelIndex& index, const QRect& rect)
{
    const QString coin = index.data(CoinModel::CoinIdRole).toString();
    // The marker follows the row: repaint when its place changes, never from paintEvent itself.
    if (rect != m_rect) {
        m_rect = rect;
        update();
    }
    // No coin at all (the list empty) is no pick either.
    if (coin == m_coin && (m_index.isValid() || !index.isValid())) {
        // The same coin in another row, a row more or less: the client's figures, nothing the
        // user typed or chose.
        m_index = index;
        updateBalance();
        ui->m_payout_frame->setCurrency(index);
        showOutcome();
        return;
    }
    // The row of the coin shown is gone: its form closes and says why; it sends nothing.
    const bool left = !m_coin.isEmpty() && !m_index.isValid();
    if (left && !ui->m_payout_frame->isHidden()) {
        // A send pressed before goes on and is said below; what the form still held is not sent.
        const std::optional<SendLedger::Record> out = SendLedger::instance()->out();
        m_closedLine = (out && out->coin == m_coin
                            ? translated("WalletFrame", "%1 is no longer in the coin list: its form was closed.")
                            : translated("WalletFrame",
                                         "%1 is no longer in the coin list: its form was closed, and nothing typed "
                                         "there was sent."))
                           .arg(CoinManager::instance()->tickerOf(m_coin));
        backToList();
    } else if (!left) {
        // The user's own pick: what was said about coins that left the list has been read.
        m_closedLine.clear();
        for (auto it = m_outcomes.begin(); it != m_outcomes.end();) {
            if (it.key() != coin && !listed(it.key()))
                it = m_outcomes.erase(it);
            else
                ++it;
        }
    }
    m_index = index;
    m_coin = coin;
    m_list = const_cast<QAbstractItemModel*>(index.model());
    ui->m_bigicon_label->setPixmap(index.data(CoinModel::BigIconRole).value<QPixmap>());
    const QString ticker = index.data(CoinModel::TickerRole).toString().toUpper();
    updateBalance();
    ui->m_wallet_balance_cc_label->setText(ticker);
    ui->m_wallet_pool_balance_cc_label->setText(translated("WalletFrame", "%1 unconfirmed").arg(ticker));
    ui->m_tx_frame->setCurrency(coin);
    ui->m_payout_frame->setCurrency(index);
    ui->m_tx_frame->updateEmptyState();
    showOutcome();
}

bool WalletFrame::listed(const QString& coinId) const
{
    if (!m_list)
        return false;
    for (int row = 0, rows = m_list->rowCount(); row < rows; ++row) {
        if (m_list->index(row, 0).data(CoinModel::CoinIdRole).toString() == coinId)
            return true;
    }
    return false;
}

void WalletFrame::setArrangement(bool compact, bool beside)
{
    if (beside != m_beside) {
        m_beside = beside;
        update();
    }
    const QBoxLayout::Direction direction = compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (ui->m_top_layout->direction() == direction)
        return;
    ui->m_bigicon_label->setVisible(!compact);
    ui->m_top_layout->setDirection(direction);
    ui->m_top_layout->setSpacing(compact ? 8 : 0);
    ui->m_top_layout->setContentsMargins(compact ? 0 : 20, 0, 0, 0);
    layout()->setContentsMargins(compact ? QMargins(10, 10, 10, 20) : QMargins(25, 25, 45, 20));
    // One above the other, the balance and Withdraw keep together: the list or the form below
    // takes the height to spare.
    if (auto* column = qobject_cast<QBoxLayout*>(layout()))
        column->setStretchFactor(findChild<QBoxLayout*>(QStringLiteral("m_wallet_layout")), compact ? 1 : 0);
    ui->m_payout_frame->setCompact(compact);
    updateGeometry();
}

void WalletFrame::showOutcome()
{
    using Kind = ApplicationLook::LineKind;
    QStringList lines;
    // The lines in one look: that of the weightiest among them, so an error is never drawn as
    // information beside it.
    Kind kind = Kind::Information;
    const auto add = [&lines, &kind](const QString& line, Kind lineKind) {
        lines << line;
        kind = std::max(kind, lineKind);
    };
    if (!m_closedLine.isEmpty())
        add(m_closedLine, Kind::Information);
    // The form says what is under way while it is open; the list's side says it for a coin that
    // left the list, whose form cannot be opened any more.
    const std::optional<SendLedger::Record> out = SendLedger::instance()->out();
    if (out && out->kind != SendLedger::Kind::InvoicePayment && ui->m_payout_frame->isHidden() && !listed(out->coin))
        add(PayoutFrame::underWayLine(*out), Kind::UnderWay);
    // On the coin's page whether its list or its form is shown: a user back on the coin with the
    // form still open meets the answer there. A coin that left the list has no page of its own.
    const auto own = m_outcomes.constFind(m_coin);
    if (own != m_outcomes.cend() && !own->text.isEmpty())
        add(own->text, own->kind);
    // A send of the coin whose outcome nobody knows is said beside its list while its form is
    // closed (the form says it while open), until the list shows it: after a Cancel, a restart.
    if (ui->m_payout_frame->isHidden() && listed(m_coin)) {
        for (const SendLedger::Kind send : {SendLedger::Kind::Withdrawal, SendLedger::Kind::Transfer}) {
            if (const std::optional<SendLedger::Record> held = SendLedger::instance()->unknown(m_coin, send))
                add(PayoutFrame::heldLine(*held), Kind::UnderWay);
        }
    }
    for (auto it = m_outcomes.cbegin(); it != m_outcomes.cend(); ++it) {
        if (it.key() != m_coin && !listed(it.key()))
            add(it->text, it->kind);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    ApplicationLook::showLine(ui->m_outcome_label, text, kind);
    ui->m_outcome_label->setVisible(!text.isEmpty());
}

void WalletFrame::updateBalance()
{
    const int precision = m_index.data(CoinModel::PrecisionRole).toInt();
    ui->m_wallet_balance_label->setText(formatAmount(m_index.data(CoinModel::BalanceRole).toULongLong(), precision));
    ui->m_wallet_pool_balance_label->setText(
        formatAmount(m_index.data(CoinModel::UnconfirmedBalanceRole).toLongLong(), precision));
}

void WalletFrame::withdrawClicked()
{
    // Said until the coin's next send.
    m_outcomes.remove(m_coin);
    m_closedLine.clear();
    ui->m_payout_frame->open();
    ui->m_outcome_label->hide();
    ui->m_tx_frame->hide();
    ui->m_payout_frame->show();
    // The hidden button would pass its focus on to whatever follows it; the form's first field
    // takes it instead.
    if (ui->m_wallet_withdraw_pb->hasFocus())
        ui->m_payout_frame->setFocus(Qt::TabFocusReason);
    ui->m_wallet_withdraw_pb->hide();
    Tracker::instance().sendAppView(QStringLiteral("Withdraw"));
}

void WalletFrame::backToList()
{
    ui->m_tx_frame->show();
    ui->m_wallet_withdraw_pb->show();
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == ui->m_payout_frame || ui->m_payout_frame->isAncestorOf(focus)))
        ui->m_wallet_withdraw_pb->setFocus(Qt::OtherFocusReason);
    ui->m_payout_frame->hide();
    showOutcome();
    Tracker::instance().sendAppView(QStringLiteral("Wallet"));
}

bool WalletFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui->m_swapmoor_lb) {
            QDesktopServices::openUrl(PartnerExchangePage);
            Tracker::instance().sendEvent(QStringLiteral("link"), QStringLiteral("open"),
                                          QStringLiteral("Swapmoor link clicked"), 0);
        } else if (watched == ui->m_close_swapmoor_lb) {
            ui->m_swapmoor_w->hide();
            Settings::instance().setValue(SettingsKey::SwapmoorClosed, true);
            ui->m_tx_frame->updateEmptyState();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void WalletFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    ui->m_tx_frame->updateEmptyState();
}

void WalletFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour(QStringLiteral("#1a2938"));
    painter.setPen(colour);
    painter.setBrush(colour);
    // Above the list or below it, the selected row shows which coin this is.
    if (!m_beside)
        return;
    const quint32 y1 = quint32(m_rect.top() + 50);
    const quint32 y2 = quint32(m_rect.bottom() + 50);
    if (y1 <= y2) {
        const QPolygon marker({QPoint(0, int(y1)), QPoint(0, int(y2)), QPoint(10, int((y1 + y2) / 2))});
        painter.drawPolygon(marker, Qt::OddEvenFill);
    }
}

} // namespace Orvanta
