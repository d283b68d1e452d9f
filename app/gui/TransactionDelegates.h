#pragma once

#include <QStyledItemDelegate>

namespace Orvanta {

// Column 2 of invoices and transfers: an invoice control, or the transfer's text.
class TransactionDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

    // Invoices and transfers: rows whose column 2 the view keeps open in this delegate's editor.
    static bool hasEditor(const QModelIndex& index);
};

// Column 0: a dot beside invoices that still wait for the user.
class NewInvoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Column 3: the amount and, below it, the fee.
class TransactionAmountDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // "1.25000000" → "1.25", "2.00000000" → "2.0", "100" stays.
    static QString trimZeros(const QString& text);
};

} // namespace Orvanta
