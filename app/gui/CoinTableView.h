#pragma once

#include <QTreeView>

namespace Orvanta {

// The coin table. It is as tall as all its rows, so with thousands of coins most rows lie beyond
// the screen: a change of data repaints only the changed rows the screen shows, and rows changed
// out of sight are repainted when the window or the table moves them into sight.
class CoinTableView : public QTreeView
{
    Q_OBJECT

public:
    explicit CoinTableView(QWidget* parent = nullptr);
    ~CoinTableView() override;

    // The part of the viewport on the screen, in viewport coordinates; empty while hidden.
    QRect shownRect() const;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Repaints what the screen shows now when rows changed out of sight.
    void refreshShown();

    // Rows changed while out of sight, not repainted since.
    bool m_stale = false;
};

} // namespace Orvanta
