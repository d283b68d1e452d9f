#pragma once

#include "ApplicationLook.h"

#include "api/ServerApi.h"

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

class QAbstractItemView;

namespace Orvanta {

class InvoiceCtl;

// Column 2 of invoices and transfers: an invoice control, or the transfer's text.
//
// The rows are drawn, not given a widget each: one hidden control of each kind is filled with the
// row and rendered in its place, and clicks on its Pay button or Decline link are answered here.
// A real control is opened only for the row under the mouse (hover, press and text selection as
// before) and for rows waiting for a verification code, which need a field to type in. What an
// invoice's control shows beyond its status (code entry, no money, locked while a request runs)
// is kept here by token, so it survives its control.
class TransactionDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TransactionDelegate(QObject* parent = nullptr);
    ~TransactionDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // An invoice's Pay above its Decline where its cell has no room for them side by side.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The view that shows this delegate's rows: the live controls are opened there.
    void setView(QAbstractItemView* view);

    // Invoices and transfers: rows whose column 2 this delegate draws as a control.
    static bool hasEditor(const QModelIndex& index);
    // What the control's cell cuts, whole, at a point of the cell (view coordinates): the part
    // there (a button, a link, a text) where its width or the cell's edge cuts it, and the row's
    // own text where that is cut, which in a narrow cell may leave no letter in sight. Empty
    // where nothing is cut.
    QString cutText(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& at) const;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What an invoice's control shows besides its status, valid while the status stays as seen.
    struct InvoiceUi
    {
        int status = 0;
        int state = 0;
        bool locked = false;
        QPersistentModelIndex row;
        // The payment's last answer, said on its row (MoneyOutcome's words) while it stands.
        QString line;
        ApplicationLook::LineKind kind = ApplicationLook::LineKind::Refusal;
        bool payOffered = true;
    };

    static int stateForStatus(const QModelIndex& index);
    // The control's state and lock for a row: the status's, or what was kept for it.
    int stateOf(const QModelIndex& index, bool* locked = nullptr) const;
    // Keeps what the row shows besides its status; an answer's line goes unless given again.
    void remember(const QModelIndex& index, int state, bool locked);
    void remember(const QModelIndex& index, int state, bool locked, const InvoiceUi& answer);
    // What is kept for the row while its status stays as it was when kept, else nothing.
    const InvoiceUi* keptFor(const QModelIndex& index) const;
    QModelIndex rowOfToken(const QString& token) const;
    void fillInvoice(InvoiceCtl* control, const QModelIndex& index) const;
    // The least width of an invoice's control with Pay beside Decline, measured on the drawn copy:
    // measuring a live control before its texts are set keeps its first sizes.
    int acrossLeast(const QModelIndex& index) const;
    // The hidden control of the row's kind, filled with the row and laid out over the cell.
    QWidget* stamp(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The stamp laid out as drawing it would, so that its parts are where they are seen.
    QWidget* laidOutStamp(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void onTotpRequired(const QString& token);
    // A payment's answer that the row says: a wrong code, a refusal, not sent, not taken.
    void onAnswer(const QString& token, MoneyAnswer answer, Error code, const QString& serviceText,
                  const QString& errorName, const QString& why);
    void onNotEnoughMoney(const QString& token);
    void onOperationFinished();
    // A payment whose outcome nobody knows stays locked, saying so, until the invoice list is back.
    void onOutcomeUnknown(const QString& token);
    // Pays the row's invoice; one whose earlier payment has no known outcome asks first. False
    // when nothing went out (yet).
    bool pay(const QModelIndex& index, const QString& code, QWidget* parent);
    void sendPayment(const QModelIndex& index, const QString& code);
    void onInvoicesArrived();
    // The live control of a row, if one is open, shows what is kept for the row.
    void refill(const QModelIndex& row);
    void hover(const QModelIndex& index);
    // Opens the live controls that are wanted and closes the others.
    void syncEditors();
    void scheduleSync() const;
    void refresh() const;

    QPointer<QAbstractItemView> m_view;
    // The same view, compared without a cast while it may be half destroyed.
    QPointer<QObject> m_viewObject;
    QHash<QString, InvoiceUi> m_invoices;
    QPersistentModelIndex m_hovered;
    QList<QPersistentModelIndex> m_open;
    QPersistentModelIndex m_pressed; // the row whose painted Pay button is held down
    QPointer<QWidget> m_askBox;
    mutable bool m_filling = false;
    mutable bool m_syncQueued = false;
    mutable std::unique_ptr<InvoiceCtl> m_invoiceStamp;
    mutable std::unique_ptr<QWidget> m_tillboxStamp;
    mutable std::unique_ptr<QWidget> m_internalStamp;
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

    // The amount and fee whole where the cell cuts them, else empty.
    static QString cutText(const QStyleOptionViewItem& option, const QModelIndex& index);
    // "1.25000000" → "1.25", "2.00000000" → "2.0", "100" stays.
    static QString trimZeros(const QString& text);
};

} // namespace Orvanta
