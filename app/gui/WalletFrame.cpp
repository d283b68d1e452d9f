#include "WalletFrame.h"

#include "PayoutFrame.h"
#include "TransactionDelegates.h"

#include "api/ServerApi.h"
#include "api/Tracker.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/PayoutCCProxyModel.h"
#include "gui/models/TransactionModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace Orvanta {

namespace {

// The partner exchange's page on the service's own site, so it follows the "web-server" setting.
QUrl partnerExchangePage()
{
    QUrl url(Settings::instance().value(SettingsKey::WebServer, SettingsDefault::WebServer).toString());
    url.setPath(QStringLiteral("/exchange/"), QUrl::DecodedMode);
    return url;
}

QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

PayoutView::PayoutView(QWidget* parent)
    : QTreeView(parent)
{
    setMouseTracking(true);
}

void PayoutView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        viewport()->setCursor(index.column() == 2 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

TxFrame::TxFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("m_tx_frame"));
    resize(837, 505);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(translated("TxFrame", "TRANSACTIONS"), this);
    title->setIndent(0);
    layout->addWidget(title);
    m_view = new PayoutView(this);
    m_view->setObjectName(QStringLiteral("m_transactions_view"));
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked
                            | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_view->setAlternatingRowColors(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setExpandsOnDoubleClick(false);
    m_view->header()->setStretchLastSection(true);
    layout->addWidget(m_view);

    m_empty = new QFrame(this);
    m_empty->setObjectName(QStringLiteral("m_noitems_w"));
    m_empty->setMinimumSize(821, 400);
    auto* empty = new QHBoxLayout(m_empty);
    empty->setSpacing(50);
    empty->setContentsMargins(190, 0, 0, 150);
    auto* picture = new QLabel(m_empty);
    picture->setObjectName(QStringLiteral("m_withdraw_px"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap(QStringLiteral(":/images/withdraw")));
    empty->addWidget(picture);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(36);
    texts->setContentsMargins(0, 0, 0, 45);
    auto* none = new QLabel(translated("TxFrame", "No transactions yet."), m_empty);
    none->setObjectName(QStringLiteral("m_no_txs_label"));
    none->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    none->setProperty("verySmallDarkGrayText2", QStringLiteral("1"));
    texts->addWidget(none);
    auto* how = new QLabel(translated("TxFrame",
                                      "You can use your Orvanta wallet<br />to withdraw money. Click Withdraw<br />"
                                      "button in the upper right corner<br />and fill in the required fields."),
                           m_empty);
    how->setObjectName(QStringLiteral("m_no_txs_label_2"));
    how->setTextFormat(Qt::RichText);
    how->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    how->setWordWrap(true);
    how->setProperty("verySmallDarkGrayText2", QStringLiteral("1"));
    texts->addWidget(how);
    empty->addLayout(texts);
    layout->addWidget(m_empty);

    m_view->hide();
    auto* model = new PayoutCCProxyModel(this);
    m_view->setModel(model);
    m_view->setItemDelegateForColumn(0, new NewInvoiceDelegate(this));
    m_view->setItemDelegateForColumn(2, new TransactionDelegate(this));
    m_view->setItemDelegateForColumn(3, new TransactionAmountDelegate(this));
    QHeaderView* header = m_view->header();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMaximumSectionSize(500);
    const int widths[] = {18, 110, 510, 160, 70};
    for (int column = 0; column < 5 && column < model->columnCount(); ++column)
        header->resizeSection(column, widths[column]);
    m_view->sortByColumn(1, header->sortIndicatorOrder());
    m_view->setSortingEnabled(false);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex& parent, int first, int last) {
                m_empty->hide();
                m_view->show();
                for (int row = first; row <= last; ++row) {
                    const QModelIndex index = model->index(row, 2, parent);
                    if (!index.isValid())
                        break;
                    if (TransactionDelegate::hasEditor(index))
                        m_view->openPersistentEditor(index);
                }
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this, model] {
        if (model->rowCount() == 0) {
            m_view->hide();
            updateEmptyState();
        }
    });
}

void TxFrame::setCurrency(const QString& coinId)
{
    auto* model = static_cast<PayoutCCProxyModel*>(m_view->model());
    model->setCurrency(coinId);
    // Rows already there (after a coin switch) get their editors too.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 2);
        if (TransactionDelegate::hasEditor(index) && !m_view->isPersistentEditorOpen(index))
            m_view->openPersistentEditor(index);
    }
    m_view->setVisible(model->rowCount() > 0);
}

void TxFrame::updateEmptyState()
{
    m_empty->setVisible(m_view->model()->rowCount() == 0);
}

WalletFrame::WalletFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("WalletFrame"));
    resize(976, 556);
    setMinimumSize(976, 420);
    setFixedWidth(976);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(25, 25, 45, 20);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->setContentsMargins(20, 0, 0, 0);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("m_bigicon_label"));
    m_icon->setFixedSize(85, 85);
    top->addWidget(m_icon);
    top->addSpacing(5);
    auto* balances = new QVBoxLayout;
    balances->setSpacing(0);
    auto row = [this, balances](QLabel*& value, QLabel*& cc, const char* valueName, const char* ccName) {
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        value = new QLabel(this);
        value->setObjectName(QLatin1String(valueName));
        cc = new QLabel(this);
        cc->setObjectName(QLatin1String(ccName));
        cc->setTextFormat(Qt::PlainText);
        line->addWidget(value);
        line->addSpacing(5);
        line->addWidget(cc);
        line->addStretch();
        balances->addLayout(line);
    };
    balances->addStretch();
    row(m_balance, m_balanceCc, "m_wallet_balance_label", "m_wallet_balance_cc_label");
    row(m_pool, m_poolCc, "m_wallet_pool_balance_label", "m_wallet_pool_balance_cc_label");
    balances->addStretch();
    top->addLayout(balances);
    top->addStretch();
    m_withdraw = new QPushButton(translated("WalletFrame", "Withdraw"), this);
    m_withdraw->setObjectName(QStringLiteral("m_wallet_withdraw_pb"));
    m_withdraw->setFixedSize(145, 35);
    m_withdraw->setProperty("blueButton", 1);
    top->addWidget(m_withdraw);
    layout->addLayout(top);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* content = new QHBoxLayout;
    content->setObjectName(QStringLiteral("m_wallet_layout"));
    m_tx = new TxFrame(this);
    m_payout = new PayoutFrame(this);
    content->addWidget(m_tx);
    content->addWidget(m_payout);
    m_payout->hide();
    layout->addLayout(content);
    layout->addSpacing(5);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("m_swapmoor_w"));
    m_banner->setFixedHeight(76);
    m_banner->setProperty("lightFrame", QStringLiteral("1"));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setSpacing(0);
    banner->setContentsMargins(20, 0, 0, 0);
    auto* logo = new QLabel(m_banner);
    logo->setObjectName(QStringLiteral("label_7"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/swapmoor")));
    banner->addWidget(logo);
    banner->addStretch();
    auto* learn = new QLabel(translated("WalletFrame", "Learn how much you've made in Bitcoins on "), m_banner);
    learn->setProperty("bannerText", QStringLiteral("1"));
    banner->addWidget(learn);
    m_bannerLink = new QLabel(translated("WalletFrame", "Swapmoor"), m_banner);
    m_bannerLink->setObjectName(QStringLiteral("m_swapmoor_lb"));
    m_bannerLink->setCursor(Qt::PointingHandCursor);
    banner->addWidget(m_bannerLink);
    auto* rest =
        new QLabel(translated("WalletFrame", "<span>&#8212; the best cryptocurrency exchange.</span>"), m_banner);
    rest->setProperty("bannerText", QStringLiteral("1"));
    banner->addWidget(rest);
    banner->addStretch();
    m_bannerClose = new QLabel(m_banner);
    m_bannerClose->setObjectName(QStringLiteral("m_close_swapmoor_lb"));
    m_bannerClose->setCursor(Qt::PointingHandCursor);
    m_bannerClose->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_bannerClose->setPixmap(QPixmap(QStringLiteral(":/images/close")));
    banner->addWidget(m_bannerClose, 0, Qt::AlignTop);
    layout->addWidget(m_banner);

    connect(m_withdraw, &QPushButton::clicked, this, &WalletFrame::withdrawClicked);
    connect(m_payout, &PayoutFrame::payoutSuccess, this, &WalletFrame::backToList);
    connect(m_payout, &PayoutFrame::payoutCancelled, this, &WalletFrame::backToList);
    // A paid or declined invoice changes its status (and loses its new-invoice dot) at once, not at
    // the invoice list's next poll a minute later.
    connect(ServerApi::instance(), &ServerApi::invoiceOperationFinished, this,
            [] { ServerApi::instance()->refreshInvoices(); });
    m_bannerLink->installEventFilter(this);
    m_bannerClose->installEventFilter(this);
    if (Settings::instance().value(SettingsKey::SwapmoorClosed, SettingsDefault::SwapmoorClosed).toBool())
        m_banner->hide();
}

WalletFrame::~WalletFrame() = default;

QString WalletFrame::formatAmount(quint64 units, int precision)
{
    return QLocale(QLocale::English).toString(units / std::pow(10.0, precision), 'f', precision);
}

QString WalletFrame::formatAmount(qint64 units, int precision)
{
    return QLocale(QLocale::English).toString(units / std::pow(10.0, precision), 'f', precision);
}

void WalletFrame::setCurrency(const QModelIndex& index, const QRect& rect)
{
    m_icon->setPixmap(index.data(CoinModel::BigIconRole).value<QPixmap>());
    const int precision = index.data(CoinModel::PrecisionRole).toInt();
    const QString ticker = index.data(CoinModel::TickerRole).toString().toUpper();
    m_balance->setText(formatAmount(index.data(CoinModel::BalanceRole).toULongLong(), precision));
    m_balanceCc->setText(ticker);
    m_pool->setText(formatAmount(index.data(CoinModel::UnconfirmedBalanceRole).toLongLong(), precision));
    m_poolCc->setText(translated("WalletFrame", "%1 unconfirmed").arg(ticker));
    m_tx->setCurrency(index.data(CoinModel::CoinIdRole).toString());
    m_index = index;
    // The marker follows the row: repaint when its place changes, never from paintEvent itself.
    if (rect != m_rect) {
        m_rect = rect;
        update();
    }
    m_payout->setCurrency(index);
    m_tx->updateEmptyState();
}

void WalletFrame::updateBalance()
{
    m_balance->setText(formatAmount(m_index.data(CoinModel::BalanceRole).toULongLong(),
                                    m_index.data(CoinModel::PrecisionRole).toInt()));
}

void WalletFrame::withdrawClicked()
{
    m_tx->hide();
    m_payout->show();
    m_withdraw->hide();
    Tracker::instance().sendAppView(QStringLiteral("Withdraw"));
}

void WalletFrame::backToList()
{
    m_tx->show();
    m_payout->hide();
    m_withdraw->show();
    Tracker::instance().sendAppView(QStringLiteral("Wallet"));
}

bool WalletFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_bannerLink) {
            QDesktopServices::openUrl(partnerExchangePage());
            Tracker::instance().sendEvent(QStringLiteral("link"), QStringLiteral("open"),
                                          QStringLiteral("Swapmoor link clicked"), 0);
        } else if (watched == m_bannerClose) {
            m_banner->hide();
            Settings::instance().setValue(SettingsKey::SwapmoorClosed, true);
            m_tx->updateEmptyState();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void WalletFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    m_tx->updateEmptyState();
}

void WalletFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour(QStringLiteral("#1a2938"));
    painter.setPen(colour);
    painter.setBrush(colour);
    const quint32 y1 = quint32(m_rect.top() + 50);
    const quint32 y2 = quint32(m_rect.bottom() + 50);
    if (y1 <= y2) {
        const QPolygon marker({QPoint(0, int(y1)), QPoint(0, int(y2)), QPoint(10, int((y1 + y2) / 2))});
        painter.drawPolygon(marker, Qt::OddEvenFill);
    }
}

} // namespace Orvanta
