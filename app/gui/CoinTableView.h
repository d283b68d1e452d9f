#pragma once

#include <QTreeView>

namespace Orvanta {

// The coin table. It is as tall as all its rows, so with thousands of coins most rows lie beyond
// the screen: the window's paints (a change of data, a new page, a new size) draw only the rows
// the screen shows, and rows left out are drawn when the window or the table moves them into
// sight. A grab of the table draws all it asks for.
class CoinTableView : public QTreeView
{
    Q_OBJECT

public:
    explicit CoinTableView(QWidget* parent = nullptr);
    ~CoinTableView() override;

    // The part of the viewport on the screen, in viewport coordinates; empty while hidden.
    QRect shownRect() const;
    // Folded to one row above the wallet panel: that row is the chosen coin's whatever the rows
    // do (come, go, sort), and the user's own scrolling shows the others.
    void setFolded(bool folded);

protected:
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Repaints what the screen shows now when rows changed out of sight.
    void refreshShown();
    void showChosen();

    bool m_folded = false;

    // Rows changed or exposed while out of sight, not painted since.
    bool m_stale = false;
};

} // namespace Orvanta
