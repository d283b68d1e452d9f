#include "TransactionDelegates.h"

#include "api/ServerApi.h"
#include "core/Logger.h"
#include "gui/models/InvoiceCtl.h"
#include "gui/models/TransactionModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace Orvanta {

namespace {

QLabel* transferLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("text"));
    label->setProperty("transferText", true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Destinations come from the service: shown as text, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QWidget* TransactionDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    if (index.column() != 2)
        return QStyledItemDelegate::createEditor(parent, option, index);
    switch (TransactionModel::kindOf(index).value_or(TransactionType::Payout)) {
    case TransactionType::Invoice: {
        auto* control = new InvoiceCtl(parent);
        const QString token = index.data(TransactionModel::TokenRole).toString();
        auto* api = ServerApi::instance();
        connect(control, &InvoiceCtl::pay, this,
                [token](const QString& code) { ServerApi::instance()->approveInvoice(token, code); });
        connect(control, &InvoiceCtl::decline, this, [token] { ServerApi::instance()->rejectInvoice(token); });
        connect(api, &ServerApi::invoiceOperationFinished, control, &InvoiceCtl::unlock);
        connect(api, &ServerApi::invoiceTotpRequired, control, [control, token](const QString& which) {
            if (which == token)
                control->setState(InvoiceCtl::CodeRequired);
        });
        connect(api, &ServerApi::invoiceNotEnoughMoney, control, [control, token](const QString& which) {
            if (which == token)
                control->setState(InvoiceCtl::NotEnoughMoney);
        });
        return control;
    }
    case TransactionType::TillboxTransfer: {
        auto* widget = new QWidget(parent);
        auto* layout = new QHBoxLayout(widget);
        layout->setSpacing(3);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(transferLabel(widget));
        auto* icon = new QLabel(widget);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setPixmap(QPixmap(QStringLiteral(":/images/hint")));
        layout->addWidget(icon);
        return widget;
    }
    case TransactionType::InternalTransfer: return transferLabel(parent);
    case TransactionType::Payout:
    default: {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setReadOnly(true);
        return editor;
    }
    }
}

void TransactionDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (index.column() != 2 || !hasEditor(index)) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QString address = index.data(TransactionModel::AddressRole).toString();
    const std::optional<TransactionType> kind = TransactionModel::kindOf(index);
    if (kind == TransactionType::Invoice) {
        auto* control = qobject_cast<InvoiceCtl*>(editor);
        if (!control)
            return;
        control->setText(index.data(TransactionModel::CommentRole).toString());
        // An unreadable status takes the default branch.
        switch (TransactionModel::invoiceStatusOf(index).value_or(InvoiceStatus{})) {
        case InvoiceStatus::Created: control->setState(InvoiceCtl::AwaitingUser); break;
        case InvoiceStatus::Pending:
        case InvoiceStatus::Paying: control->setState(InvoiceCtl::Pending); break;
        case InvoiceStatus::Failed: control->setState(InvoiceCtl::Failed); break;
        case InvoiceStatus::Rejected:
        case InvoiceStatus::Expired: control->setState(InvoiceCtl::Closed); break;
        case InvoiceStatus::Completed:
            control->setStatusText(index.data(TransactionModel::PaidAtRole).toString());
            control->setState(InvoiceCtl::Completed);
            break;
        default:
            Logger::error(
                QString(),
                QStringLiteral("Invalid invoice status: %1").arg(index.data(TransactionModel::StatusRole).toInt()));
            break;
        }
        return;
    }
    if (kind == TransactionType::TillboxTransfer) {
        auto* text = editor->findChild<QLabel*>(QStringLiteral("text"));
        if (!text)
            return;
        text->setText(QStringLiteral("Tillbox transaction to %1").arg(address));
        if (auto* icon = editor->findChild<QLabel*>(QStringLiteral("icon"))) {
            const bool failedEmail = TransactionModel::transferStatusOf(index) == TransferStatus::FailedEmail;
            icon->setVisible(failedEmail);
            if (failedEmail) {
                icon->setToolTip(
                    QStringLiteral("<html><head/><body><p><big>You founds couldn't be withdrawn to %1.</big>"
                                   "</p><p>Please withdraw to another address.</p><p>If you're sure about "
                                   "your destination address, please contact Tillbox support</a>.</p>"
                                   "</body></html>")
                        .arg(address.toHtmlEscaped()));
            }
        }
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(editor))
        label->setText(QStringLiteral("Internal transfer to %2").replace(QLatin1String("%2"), address));
}

bool TransactionDelegate::hasEditor(const QModelIndex& index)
{
    const std::optional<TransactionType> kind = TransactionModel::kindOf(index);
    return kind == TransactionType::Invoice || kind == TransactionType::TillboxTransfer
        || kind == TransactionType::InternalTransfer;
}

void NewInvoiceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->eraseRect(option.rect);
    if (TransactionModel::kindOf(index) == TransactionType::Invoice
        && TransactionModel::invoiceStatusOf(index) == InvoiceStatus::Created) {
        const QColor colour(65, 150, 209);
        painter->setBrush(colour);
        painter->setPen(colour);
        const int top = int(option.rect.height() * 0.5 + option.rect.top() - 3);
        painter->drawEllipse(QRect(QPoint(4, top), QPoint(10, top + 6)));
    }
    painter->restore();
}

QString TransactionAmountDelegate::trimZeros(const QString& text)
{
    if (!text.contains(QLatin1Char('.')))
        return text;
    QString trimmed = text;
    while (trimmed.endsWith(QLatin1Char('0')))
        trimmed.chop(1);
    if (trimmed.endsWith(QLatin1Char('.')))
        trimmed += QLatin1Char('0');
    return trimmed;
}

void TransactionAmountDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const QString amount = trimZeros(index.data(TransactionModel::AmountRole).toString());
    const QString fee = index.data(TransactionModel::FeeRole).toString();
    const bool hasFee = !fee.isEmpty();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    const int e = hasFee ? 8 : 14;
    const QRect first(cell.left() + 5, cell.top() + e, cell.width() - 10, (cell.height() - e) / 2);
    QFont font = painter->font();
    font.setWeight(QFont::Normal);
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(QColor(3, 3, 3));
    painter->drawText(first, amount);
    if (hasFee) {
        painter->setPen(QColor(148, 148, 148));
        font.setPixelSize(10);
        painter->setFont(font);
        const QRect second(first.x(), cell.top() + cell.height() / 2 + 4, first.width(), first.height());
        painter->drawText(second, QStringLiteral("+fee ") + trimZeros(fee));
    }
    painter->restore();
}

} // namespace Orvanta
