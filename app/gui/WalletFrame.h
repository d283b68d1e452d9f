#pragma once

#include <QFrame>
#include <QModelIndex>
#include <QRect>
#include <QTreeView>

#include <memory>

class Ui_TxFrame;
class Ui_WalletFrame;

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
    ~TxFrame() override;
    void setCurrency(const QString& coinId);
    void updateEmptyState();
    PayoutView* view() const;

private:
    std::unique_ptr<Ui_TxFrame> ui;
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

    TxFrame* txFrame() const;
    PayoutFrame* payoutFrame() const;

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
    std::unique_ptr<Ui_WalletFrame> ui;
};

} // namespace Orvanta
