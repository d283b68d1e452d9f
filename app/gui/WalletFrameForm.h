#pragma once

// The wallet page's widgets and those of its transaction list, built in code with the object names
// the style sheet selects.

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace Orvanta {
class PayoutFrame;
class PayoutView;
class TxFrame;
} // namespace Orvanta

class Ui_TxFrame
{
public:
    Orvanta::PayoutView* m_transactions_view;
    QFrame* m_noitems_w;

    void setupUi(QFrame* frame);
};

class Ui_WalletFrame
{
public:
    QBoxLayout* m_top_layout;
    QLabel* m_bigicon_label;
    QLabel* m_wallet_balance_label;
    QLabel* m_wallet_balance_cc_label;
    QLabel* m_wallet_pool_balance_label;
    QLabel* m_wallet_pool_balance_cc_label;
    QPushButton* m_wallet_withdraw_pb;
    QLabel* m_outcome_label;
    Orvanta::TxFrame* m_tx_frame;
    Orvanta::PayoutFrame* m_payout_frame;
    QWidget* m_swapmoor_w;
    QLabel* m_swapmoor_lb;
    QLabel* m_close_swapmoor_lb;

    void setupUi(QFrame* frame);
};
