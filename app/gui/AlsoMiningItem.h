#pragma once

#include <QFrame>
#include <QPersistentModelIndex>

#include <memory>

class Ui_AlsoMiningItem;

namespace Orvanta {

// One coin that mines beside the smart-mined coin: its ticker and its hash rate.
class AlsoMiningItem : public QFrame
{
    Q_OBJECT

public:
    AlsoMiningItem(const QModelIndex& coinIndex, QWidget* parent = nullptr);
    ~AlsoMiningItem() override;

    QString coinId() const;
    QModelIndex coinIndex() const { return m_index; }
    QString hashrateText() const;

    // "1.50 kH/s": the average processor and graphics rates together.
    static QString formatRate(double hashesPerSecond);

    // The timer all items share; the first item starts it and nothing stops it.
    static QTimer& sharedTimer();

    static constexpr int UpdateInterval = 5000;

    // Taken out of the strip: its coin's start signals may still arrive before it is deleted.
    void retire();
    void setVisible(bool visible) override;

signals:
    void visibleSignal();
    void hiddenSignal();

public slots:
    void checkSmartCoin();
    void updateHashrate();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Lays the strip out at once when the rate text grew past its label.
    void fitRate();

    QPersistentModelIndex m_index;
    std::unique_ptr<Ui_AlsoMiningItem> ui;
    bool m_retired = false;
};

// The coin the smart-mining model shows, or empty.
QString smartMinedCoin();

} // namespace Orvanta
