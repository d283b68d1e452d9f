#pragma once

#include <QFrame>
#include <QModelIndex>
#include <QRect>
#include <QTreeView>

class QLabel;
class QPushButton;

namespace Orvanta {

class PayoutFrame;

// The wallet's transaction list, per coin, newest first.
class PayoutView : public QTreeView
{
    Q_OBJECT

public:
    explicit PayoutView(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

class TxFrame : public QFrame
{
    Q_OBJECT

public:
    explicit TxFrame(QWidget* parent = nullptr);
    void setCurrency(const QString& coinId);
    void updateEmptyState();
    PayoutView* view() const { return m_view; }

private:
    PayoutView* m_view;
    QFrame* m_empty;
};

// The wallet page: the chosen coin's balance, its transactions or the withdraw form, and the
// partner exchange's banner.
class WalletFrame : public QFrame
{
    Q_OBJECT

public:
    explicit WalletFrame(QWidget* parent = nullptr);
    ~WalletFrame() override;

    void setCurrency(const QModelIndex& index, const QRect& rect);
    void updateBalance();
    static QString formatAmount(quint64 units, int precision);
    static QString formatAmount(qint64 units, int precision);

    TxFrame* txFrame() const { return m_tx; }
    PayoutFrame* payoutFrame() const { return m_payout; }

public slots:
    void withdrawClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void backToList();

    QModelIndex m_index;
    QRect m_rect;
    TxFrame* m_tx;
    PayoutFrame* m_payout;
    QLabel* m_icon;
    QLabel* m_balance;
    QLabel* m_balanceCc;
    QLabel* m_pool;
    QLabel* m_poolCc;
    QPushButton* m_withdraw;
    QWidget* m_banner;
    QLabel* m_bannerLink;
    QLabel* m_bannerClose;
};

} // namespace Orvanta
