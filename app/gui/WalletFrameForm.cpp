#include "WalletFrameForm.h"

#include "PayoutFrame.h"
#include "WalletFrame.h"
#include "gui/models/ElidedLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QStringList>
#include <QVBoxLayout>

namespace {

QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

void Ui_TxFrame::setupUi(QFrame* frame)
{
    using namespace Orvanta;
    frame->setObjectName(QStringLiteral("m_tx_frame"));
    frame->resize(837, 505);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(translated("TxFrame", "TRANSACTIONS"), frame);
    title->setIndent(0);
    layout->addWidget(title);
    m_transactions_view = new PayoutView(frame);
    m_transactions_view->setObjectName(QStringLiteral("m_transactions_view"));
    m_transactions_view->setFocusPolicy(Qt::NoFocus);
    m_transactions_view->setFrameShape(QFrame::NoFrame);
    m_transactions_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_transactions_view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_transactions_view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked
                                         | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_transactions_view->setAlternatingRowColors(true);
    m_transactions_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_transactions_view->setTextElideMode(Qt::ElideRight);
    m_transactions_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_transactions_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_transactions_view->setRootIsDecorated(false);
    m_transactions_view->setItemsExpandable(false);
    m_transactions_view->setExpandsOnDoubleClick(false);
    m_transactions_view->header()->setStretchLastSection(false);
    layout->addWidget(m_transactions_view);

    m_noitems_w = new QFrame(frame);
    m_noitems_w->setObjectName(QStringLiteral("m_noitems_w"));
    // As tall as before, as wide as the panel leaves it: the picture and its words stay centred.
    m_noitems_w->setMinimumHeight(400);
    auto* empty = new QHBoxLayout(m_noitems_w);
    empty->setSpacing(50);
    empty->setContentsMargins(0, 0, 0, 150);
    empty->addStretch();
    auto* picture = new QLabel(m_noitems_w);
    picture->setObjectName(QStringLiteral("m_withdraw_px"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap(QStringLiteral(":/images/withdraw")));
    empty->addWidget(picture);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(36);
    texts->setContentsMargins(0, 0, 0, 45);
    auto* none = new QLabel(translated("TxFrame", "No transactions yet."), m_noitems_w);
    none->setObjectName(QStringLiteral("m_no_txs_label"));
    none->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    none->setProperty("verySmallDarkGrayText2", QStringLiteral("1"));
    texts->addWidget(none);
    auto* how = new QLabel(translated("TxFrame",
                                      "You can use your Orvanta wallet<br />to withdraw money. Click Withdraw<br />"
                                      "button in the upper right corner<br />and fill in the required fields."),
                           m_noitems_w);
    how->setObjectName(QStringLiteral("m_no_txs_label_2"));
    how->setTextFormat(Qt::RichText);
    how->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    how->setWordWrap(true);
    how->setProperty("verySmallDarkGrayText2", QStringLiteral("1"));
    texts->addWidget(how);
    empty->addLayout(texts);
    empty->addStretch();
    layout->addWidget(m_noitems_w);
}

void Ui_WalletFrame::setupUi(QFrame* frame)
{
    using namespace Orvanta;
    frame->setObjectName(QStringLiteral("WalletFrame"));
    frame->resize(976, 556);
    // The page's width on a wide screen; on a narrow one the panel's parts shrink, wrap and elide
    // so that the balance, Withdraw and the form stay in sight.
    frame->setMinimumHeight(420);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(25, 25, 45, 20);

    auto* top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("m_top_layout"));
    m_top_layout = top;
    top->setSpacing(0);
    top->setContentsMargins(20, 0, 0, 0);
    m_bigicon_label = new QLabel(frame);
    m_bigicon_label->setObjectName(QStringLiteral("m_bigicon_label"));
    m_bigicon_label->setFixedSize(85, 85);
    top->addWidget(m_bigicon_label);
    top->addSpacing(5);
    auto* balances = new QVBoxLayout;
    balances->setSpacing(0);
    auto row = [frame, balances](QLabel*& value, QLabel*& cc, const char* valueName, const char* ccName) {
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        value = new QLabel(frame);
        value->setObjectName(QLatin1String(valueName));
        cc = new QLabel(frame);
        cc->setObjectName(QLatin1String(ccName));
        cc->setTextFormat(Qt::PlainText);
        line->addWidget(value);
        line->addSpacing(5);
        line->addWidget(cc);
        line->addStretch();
        balances->addLayout(line);
    };
    balances->addStretch();
    row(m_wallet_balance_label, m_wallet_balance_cc_label, "m_wallet_balance_label", "m_wallet_balance_cc_label");
    row(m_wallet_pool_balance_label, m_wallet_pool_balance_cc_label, "m_wallet_pool_balance_label",
        "m_wallet_pool_balance_cc_label");
    balances->addStretch();
    top->addLayout(balances);
    top->addStretch();
    m_wallet_withdraw_pb = new QPushButton(translated("WalletFrame", "Withdraw"), frame);
    m_wallet_withdraw_pb->setObjectName(QStringLiteral("m_wallet_withdraw_pb"));
    m_wallet_withdraw_pb->setFixedSize(145, 35);
    m_wallet_withdraw_pb->setProperty("blueButton", 1);
    top->addWidget(m_wallet_withdraw_pb);
    layout->addLayout(top);
    auto* line = new QFrame(frame);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    // What became of a send whose outcome was not known, said once the list shows it.
    m_outcome_label = new QLabel(frame);
    m_outcome_label->setObjectName(QStringLiteral("m_outcome_label"));
    m_outcome_label->setTextFormat(Qt::PlainText);
    m_outcome_label->setWordWrap(true);
    m_outcome_label->hide();
    layout->addWidget(m_outcome_label);

    auto* content = new QHBoxLayout;
    content->setObjectName(QStringLiteral("m_wallet_layout"));
    m_tx_frame = new TxFrame(frame);
    m_payout_frame = new PayoutFrame(frame);
    content->addWidget(m_tx_frame);
    content->addWidget(m_payout_frame);
    m_payout_frame->hide();
    layout->addLayout(content);
    layout->addSpacing(5);

    m_swapmoor_w = new QWidget(frame);
    m_swapmoor_w->setObjectName(QStringLiteral("m_swapmoor_w"));
    m_swapmoor_w->setFixedHeight(76);
    m_swapmoor_w->setProperty("lightFrame", QStringLiteral("1"));
    auto* banner = new QHBoxLayout(m_swapmoor_w);
    banner->setSpacing(0);
    banner->setContentsMargins(20, 0, 0, 0);
    auto* logo = new QLabel(m_swapmoor_w);
    logo->setObjectName(QStringLiteral("label_7"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/swapmoor")));
    banner->addWidget(logo);
    banner->addStretch();
    // On a narrow panel the banner's words are cut with an ellipsis, whole on hover.
    auto* learn = new ElidedLabel(m_swapmoor_w);
    learn->setText(translated("WalletFrame", "Learn how much you've made in Bitcoins on "));
    learn->setProperty("bannerText", QStringLiteral("1"));
    banner->addWidget(learn);
    m_swapmoor_lb = new QLabel(translated("WalletFrame", "Swapmoor"), m_swapmoor_w);
    m_swapmoor_lb->setObjectName(QStringLiteral("m_swapmoor_lb"));
    m_swapmoor_lb->setCursor(Qt::PointingHandCursor);
    banner->addWidget(m_swapmoor_lb);
    auto* rest = new ElidedLabel(m_swapmoor_w);
    rest->setText(translated("WalletFrame", "<span>&#8212; the best cryptocurrency exchange.</span>"));
    rest->setProperty("bannerText", QStringLiteral("1"));
    banner->addWidget(rest);
    // Either part cut, its tip reads the whole banner, not the part alone.
    const QString whole =
        QStringList{learn->plainText().trimmed(), m_swapmoor_lb->text(), rest->plainText().trimmed()}.join(
            QLatin1Char(' '));
    learn->setWholeText(whole);
    rest->setWholeText(whole);
    banner->addStretch();
    m_close_swapmoor_lb = new QLabel(m_swapmoor_w);
    m_close_swapmoor_lb->setObjectName(QStringLiteral("m_close_swapmoor_lb"));
    m_close_swapmoor_lb->setCursor(Qt::PointingHandCursor);
    m_close_swapmoor_lb->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_close_swapmoor_lb->setPixmap(QPixmap(QStringLiteral(":/images/close")));
    banner->addWidget(m_close_swapmoor_lb, 0, Qt::AlignTop);
    layout->addWidget(m_swapmoor_w);
}
