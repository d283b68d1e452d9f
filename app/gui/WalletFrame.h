#pragma once

#include "ApplicationLook.h"

#include <QDeadlineTimer>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QTimer>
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
    // The time column as wide as a row's time in the rows' font, whichever family the desktop
    // gives it; no narrower than its usual width.
    void fitTimeColumn();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    // A text its column cuts is shown whole in a tool tip: a cell's, or a part of an invoice's
    // control (its comment, Pay, Decline) that the column's edge cuts.
    bool viewportEvent(QEvent* event) override;
    // The same for the column titles.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // On a narrow panel the amounts take less room, left to the texts.
    void resizeEvent(QResizeEvent* event) override;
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
    // The line of a list of the coin shown that could not be loaded, counting down to the next try.
    void showFailure();

    std::unique_ptr<Ui_TxFrame> ui;
    QString m_coin;
    // Lists that could not be loaded, by coin ("" for the invoices and transfers): why, and when
    // they are asked again (never: no time given).
    struct Failure
    {
        QString why;
        QDeadlineTimer next;
    };
    QHash<QString, Failure> m_failed;
    QLabel* m_failure = nullptr;
    QTimer m_failureTick;
};

// The wallet page: the chosen coin's balance, its transactions or the withdraw form, and the
// partner exchange's banner.
class WalletFrame : public QFrame
{
    Q_OBJECT

public:
    explicit WalletFrame(QWidget* parent = nullptr);
    ~WalletFrame() override;

    // The list's current coin. Another coin is the user's pick, unless the coin shown left the
    // list: its form then closes, saying why. The same coin only brings the client's figures.
    void setCurrency(const QModelIndex& index, const QRect& rect);
    void updateBalance();
    QString coinId() const { return m_coin; }
    // Compact: the panel's parts one above the other, the coin's big icon left out, for a narrow
    // window. Beside: the panel stands right of the coin list, its marker pointing at the coin.
    void setArrangement(bool compact, bool beside);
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
    // The outcome line of the coin shown, beside its list, and what is said about coins that left it.
    void showOutcome();
    // Whether the list the page shows holds the coin.
    bool listed(const QString& coinId) const;

    QPersistentModelIndex m_index;
    QString m_coin;
    QPointer<QAbstractItemModel> m_list;
    // Why the form closed by itself (its coin left the list), until the user's next pick or send.
    QString m_closedLine;
    // "The transaction list shows ...", by coin, until that coin's next send or a sign-out.
    struct Outcome
    {
        QString text;
        ApplicationLook::LineKind kind;
    };
    QHash<QString, Outcome> m_outcomes;
    QRect m_rect;
    bool m_beside = true;
    std::unique_ptr<Ui_WalletFrame> ui;
};

} // namespace Orvanta
