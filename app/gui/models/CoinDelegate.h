#pragma once

#include <QCoreApplication>
#include <QPair>
#include <QScopedPointer>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace Orvanta {

class CoinDelegatePrivate;

// Draws every cell of the shared coin table by its column identifier, whichever page model the
// view shows, and provides the cells' editors, mining clicks and tool tips.
class CoinDelegate : public QStyledItemDelegate
{
    Q_DECLARE_TR_FUNCTIONS(Orvanta::CoinDelegate)

public:
    explicit CoinDelegate(QAbstractItemView* view);
    ~CoinDelegate() override;

    // The page the table is on; takes effect at the next paint.
    enum Mode : int { MinerMode = 0, WalletMode = 1 };
    void setMode(int mode);
    int mode() const;

    static QPair<double, QString> scaleHashrate(double rate, const QString& unit);

    // How long one turn of the event loop deletes editors handed back; tests shrink it.
    static void setEditorDeletionSlice(qint64 nanoseconds);
    // Whether a farm cell gets the graphics-card chooser: its coin has two cards or more to mine on.
    static bool hasCardChooser(const QModelIndex& index);

    // Places of the painted elements that carry tool tips, in viewport coordinates.
    enum RowRect { WorkersRect, BalanceRect, CpuRateRect, CpuAverageRect, GpuRateRect, GpuAverageRect, RowRectCount };
    QRect rowRect(int row, RowRect which) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // Hides the editor and deletes it a slice of editors per turn of the event loop.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintCurrency(QPainter& painter, const QModelIndex& index, const QRect& cell, bool oneLine, bool smart) const;
    void paintMining(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index, bool hovered,
                     const QColor& pen) const;
    void paintChooser(QPainter& painter, const QModelIndex& index, const QRect& cell) const;
    void paintText(QPainter& painter, const QModelIndex& index, const QRect& cell, bool oneLine, bool hovered,
                   const QColor& pen) const;
    void paintProgress(QPainter& painter, const QModelIndex& index, const QRect& cell, int percent, bool left) const;
    // The index of a cell editor of the view, or an invalid one.
    QModelIndex indexOfEditor(const QWidget* editor) const;
    // Keeps an editor's enable state in step with its row: disabled while the coin mines on the
    // processor.
    void followRow(QWidget* editor, const QModelIndex& index) const;
    // Puts the editors in the focus chain in the order the rows and columns are shown.
    void orderEditors() const;
    // Deletes the next slice of the editors handed back.
    void deleteRetiredEditors() const;

    QScopedPointer<CoinDelegatePrivate> d;
};

} // namespace Orvanta
