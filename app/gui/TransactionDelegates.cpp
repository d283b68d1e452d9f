#include "TransactionDelegates.h"

#include "MoneyOutcome.h"

#include "api/ServerApi.h"
#include "core/Logger.h"
#include "gui/models/ElidedLabel.h"
#include "gui/models/InvoiceCtl.h"
#include "gui/models/SendLedger.h"
#include "gui/models/TransactionModel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace Orvanta {

namespace {

QLabel* transferLabel(QWidget* parent)
{
    // A long destination is cut with an ellipsis in its column, whole on hover or a click.
    auto* label = new ElidedLabel(parent);
    label->setObjectName(QStringLiteral("text"));
    // Style sheets match a property by its text: "1", as the sheet names it.
    label->setProperty("transferText", QStringLiteral("1"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Destinations come from the service: shown as text, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TransactionDelegate::TransactionDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    auto* api = ServerApi::instance();
    connect(api, &ServerApi::invoiceTotpRequired, this, &TransactionDelegate::onTotpRequired);
    connect(api, &ServerApi::invoiceNotEnoughMoney, this, &TransactionDelegate::onNotEnoughMoney);
    connect(api, &ServerApi::invoiceOperationFinished, this, &TransactionDelegate::onOperationFinished);
    connect(api, &ServerApi::invoiceOutcomeUnknownSignal, this, &TransactionDelegate::onOutcomeUnknown);
    connect(api, &ServerApi::invoiceAnswerSignal, this, &TransactionDelegate::onAnswer);
    connect(api, &ServerApi::invoicesArrivedSignal, this, &TransactionDelegate::onInvoicesArrived);
    connect(SendLedger::instance(), &SendLedger::changed, this, [this] {
        if (!m_view)
            return;
        for (const QPersistentModelIndex& open : qAsConst(m_open))
            refill(open);
        refresh();
    });
}

TransactionDelegate::~TransactionDelegate() = default;

void TransactionDelegate::setView(QAbstractItemView* view)
{
    if (m_view)
        m_view->viewport()->removeEventFilter(this);
    m_view = view;
    m_viewObject = view;
    if (m_view)
        m_view->viewport()->installEventFilter(this);
}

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
        const QPersistentModelIndex payRow(index);
        auto* payer = const_cast<TransactionDelegate*>(this);
        connect(control, &InvoiceCtl::pay, this, [payer, payRow, control](const QString& code) {
            if (payRow.isValid() && !payer->pay(payRow, code, control))
                control->unlock();
        });
        connect(control, &InvoiceCtl::decline, this, [token] { ServerApi::instance()->rejectInvoice(token); });
        // Another invoice's answer leaves a payment that is still out locked.
        connect(api, &ServerApi::invoiceOperationFinished, control, [control, token] {
            if (!SendLedger::instance()->invoiceOut(token))
                control->unlock();
        });
        connect(api, &ServerApi::invoiceTotpRequired, control, [control, token](const QString& which) {
            if (which == token)
                control->setState(InvoiceCtl::CodeRequired);
        });
        connect(api, &ServerApi::invoiceNotEnoughMoney, control, [control, token](const QString& which) {
            if (which == token)
                control->setState(InvoiceCtl::NotEnoughMoney);
        });
        // What the user does in the control is kept for the row, which is drawn without it later.
        auto* self = const_cast<TransactionDelegate*>(this);
        const QPersistentModelIndex row(index);
        auto keepLocked = [self, control, row] {
            // An earlier answer's line goes with the press.
            if (row.isValid())
                self->remember(row, control->state() == InvoiceCtl::Refused ? stateForStatus(row) : control->state(),
                               true);
        };
        connect(control, &InvoiceCtl::pay, self, keepLocked);
        connect(control, &InvoiceCtl::decline, self, keepLocked);
        connect(control, &InvoiceCtl::stateChanged, self, [self, row](int state) {
            if (self->m_filling || !row.isValid())
                return;
            self->remember(row, state, false);
            self->scheduleSync();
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

int TransactionDelegate::stateForStatus(const QModelIndex& index)
{
    switch (TransactionModel::invoiceStatusOf(index).value_or(InvoiceStatus{})) {
    case InvoiceStatus::Created: return InvoiceCtl::AwaitingUser;
    case InvoiceStatus::Pending:
    case InvoiceStatus::Paying: return InvoiceCtl::Pending;
    case InvoiceStatus::Failed: return InvoiceCtl::Failed;
    case InvoiceStatus::Rejected:
    case InvoiceStatus::Expired: return InvoiceCtl::Closed;
    case InvoiceStatus::Completed: return InvoiceCtl::Completed;
    }
    return 0;
}

int TransactionDelegate::stateOf(const QModelIndex& index, bool* locked) const
{
    if (locked)
        *locked = false;
    const QString token = index.data(TransactionModel::TokenRole).toString();
    const SendLedger* ledger = SendLedger::instance();
    // A payment whose outcome is not known says so on whichever page or after a restart; paying
    // again asks first. Only this invoice's own answer unlocks it.
    if (!token.isEmpty() && ledger->invoiceUnknown(token, index.data(TransactionModel::StatusRole).toInt()))
        return InvoiceCtl::OutcomeUnknown;
    const bool out = !token.isEmpty() && ledger->invoiceOut(token);
    if (locked)
        *locked = out;
    const InvoiceUi* kept = keptFor(index);
    if (!kept)
        return stateForStatus(index);
    if (locked)
        *locked = out || kept->locked;
    return kept->state ? kept->state : stateForStatus(index);
}

const TransactionDelegate::InvoiceUi* TransactionDelegate::keptFor(const QModelIndex& index) const
{
    const auto kept = m_invoices.constFind(index.data(TransactionModel::TokenRole).toString());
    if (kept == m_invoices.constEnd() || kept->status != index.data(TransactionModel::StatusRole).toInt())
        return nullptr;
    return &kept.value();
}

void TransactionDelegate::remember(const QModelIndex& index, int state, bool locked)
{
    remember(index, state, locked, InvoiceUi());
}

void TransactionDelegate::remember(const QModelIndex& index, int state, bool locked, const InvoiceUi& answer)
{
    const QString token = index.data(TransactionModel::TokenRole).toString();
    if (state == stateForStatus(index) && !locked && answer.line.isEmpty()) {
        m_invoices.remove(token);
    } else {
        InvoiceUi kept = answer;
        kept.status = index.data(TransactionModel::StatusRole).toInt();
        kept.state = state;
        kept.locked = locked;
        kept.row = QPersistentModelIndex(index);
        m_invoices.insert(token, kept);
    }
    refresh();
}

QModelIndex TransactionDelegate::rowOfToken(const QString& token) const
{
    const auto kept = m_invoices.constFind(token);
    if (kept != m_invoices.constEnd() && kept->row.isValid())
        return kept->row;
    if (!m_view || !m_view->model())
        return QModelIndex();
    // Only in answer to the user's own request, so a walk through the rows is cheap enough.
    const QAbstractItemModel* model = m_view->model();
    for (int row = 0, rows = model->rowCount(); row < rows; ++row) {
        const QModelIndex index = model->index(row, 2);
        if (index.data(TransactionModel::TokenRole).toString() == token)
            return index;
    }
    return QModelIndex();
}

void TransactionDelegate::fillInvoice(InvoiceCtl* control, const QModelIndex& index) const
{
    bool locked = false;
    const int state = stateOf(index, &locked);
    if (!state)
        return;
    m_filling = true;
    control->setText(index.data(TransactionModel::CommentRole).toString());
    control->setStatusText(TransactionModel::invoiceStatusOf(index) == InvoiceStatus::Completed
                               ? index.data(TransactionModel::PaidAtRole).toString()
                               : QString());
    const InvoiceUi* kept = keptFor(index);
    control->setOutcome(kept ? kept->line : QString(), !kept || kept->payOffered);
    // Filled again in code entry (the list answered again, another send recorded), the row keeps
    // the code the user is typing; only the service asking for one again empties it.
    auto* code = control->findChild<QLineEdit*>(QStringLiteral("m_code_edit"));
    const QString typed = code && control->state() == state ? code->text() : QString();
    control->setState(state);
    if (kept && !kept->line.isEmpty())
        ApplicationLook::showLine(control->outcomeLine(), kept->line, kept->kind);
    if (code && !typed.isEmpty() && state == InvoiceCtl::CodeRequired)
        code->setText(typed);
    if (locked)
        control->lock();
    m_filling = false;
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
        if (!stateForStatus(index)) {
            control->setText(index.data(TransactionModel::CommentRole).toString());
            Logger::error(
                QString(),
                QStringLiteral("Invalid invoice status: %1").arg(index.data(TransactionModel::StatusRole).toInt()));
            return;
        }
        fillInvoice(control, index);
        // A row that has moved on from code entry goes back to being drawn.
        scheduleSync();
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

QWidget* TransactionDelegate::stamp(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* widget = nullptr;
    if (TransactionModel::kindOf(index) == TransactionType::Invoice) {
        if (!m_invoiceStamp)
            m_invoiceStamp = std::make_unique<InvoiceCtl>();
        fillInvoice(m_invoiceStamp.get(), index);
        widget = m_invoiceStamp.get();
    } else {
        std::unique_ptr<QWidget>& kept =
            TransactionModel::kindOf(index) == TransactionType::TillboxTransfer ? m_tillboxStamp : m_internalStamp;
        if (!kept)
            kept.reset(createEditor(nullptr, option, index));
        setEditorData(kept.get(), index);
        widget = kept.get();
    }
    // Drawn as a control in the view's viewport would be: its font and palette, the editor's place.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        const QWidget* viewport = view->viewport();
        if (widget->font() != viewport->font())
            widget->setFont(viewport->font());
        if (widget->palette() != viewport->palette())
            widget->setPalette(viewport->palette());
    }
    updateEditorGeometry(widget, option, index);
    // A hidden widget lays its children out only when drawn, from size hints that its last
    // change may have left stale: all of them are worked out afresh.
    for (QLayout* layout : widget->findChildren<QLayout*>())
        layout->invalidate();
    return widget;
}

QWidget* TransactionDelegate::laidOutStamp(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* control = stamp(option, index);
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    control->render(&scratch, QPoint(), QRegion(0, 0, 1, 1), QWidget::DrawChildren);
    return control;
}

QString TransactionDelegate::cutText(const QStyleOptionViewItem& option, const QModelIndex& index,
                                     const QPoint& at) const
{
    if (index.column() != 2 || !hasEditor(index))
        return QString();
    // The live control where the row has one (what the user typed or pressed shows there), else
    // the drawn copy: the same parts in the same places.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    QWidget* control = view ? view->indexWidget(index) : nullptr;
    if (!control)
        control = laidOutStamp(option, index);
    const QPoint origin = control->geometry().topLeft();
    const QRect cell = option.rect;
    const auto cut = [control, origin, cell](const QWidget* part) {
        if (const auto* elided = qobject_cast<const ElidedLabel*>(part); elided && elided->isCut())
            return true;
        if (const auto* label = qobject_cast<const QLabel*>(part); label && label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                return true;
        } else if (part->width() < part->sizeHint().width()) {
            // Squeezed below its text by a cell too narrow for its least size.
            return true;
        }
        // Drawn past the cell's edge: cut there, not drawn over the next column.
        const QRect place(part->mapTo(control, QPoint()) + origin, part->size());
        return place.left() < cell.left() || place.right() > cell.right();
    };
    const auto wholeOf = [](const QWidget* part) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(part))
            return QString(button->text()).remove(QLatin1Char('&'));
        if (const auto* label = qobject_cast<const QLabel*>(part))
            return ElidedLabel::plainTextOf(label);
        // A field says what it waits for; a code typed into it is nobody else's to read.
        if (const auto* field = qobject_cast<const QLineEdit*>(part))
            return field->text().isEmpty() ? field->placeholderText() : QString();
        return QString();
    };
    // The row's own text: the comment of an invoice, the destination of a transfer.
    const auto* own = qobject_cast<const ElidedLabel*>(control);
    if (!own)
        own = control->findChild<const ElidedLabel*>(TransactionModel::kindOf(index) == TransactionType::Invoice
                                                         ? QStringLiteral("m_text")
                                                         : QStringLiteral("text"));
    const QString ownText =
        own && (own == control || own->isVisibleTo(control)) && cut(own) ? own->plainText() : QString();

    const QWidget* part = control->childAt(at - origin);
    const QString partText = part && part != own && cut(part) ? wholeOf(part) : QString();
    if (partText.isEmpty())
        return ownText;
    return ownText.isEmpty() ? partText : partText + QLatin1Char('\n') + ownText;
}

void TransactionDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    if (auto* control = qobject_cast<InvoiceCtl*>(editor))
        control->setNarrow(acrossLeast(index) > option.rect.width());
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

int TransactionDelegate::acrossLeast(const QModelIndex& index) const
{
    if (!m_invoiceStamp)
        m_invoiceStamp = std::make_unique<InvoiceCtl>();
    fillInvoice(m_invoiceStamp.get(), index);
    m_invoiceStamp->setNarrow(false);
    m_invoiceStamp->layout()->invalidate();
    return m_invoiceStamp->layout()->totalMinimumSize().width();
}

void TransactionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() != 2 || !hasEditor(index))
        return;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view && view->indexWidget(index))
        return; // a live control draws itself
    if (TransactionModel::kindOf(index) == TransactionType::Invoice) {
        const int state = stateOf(index);
        if (!state)
            return;
        // A row waiting for its code that comes back into the list (another coin was shown in
        // between) gets its field to type in again.
        if (state == InvoiceCtl::CodeRequired && view == m_view) {
            auto* self = const_cast<TransactionDelegate*>(this);
            const auto kept = self->m_invoices.find(index.data(TransactionModel::TokenRole).toString());
            if (kept != self->m_invoices.end() && kept->row != index) {
                kept->row = index;
                scheduleSync();
            }
        }
    }
    QWidget* widget = stamp(option, index);
    // Through an image, since rendering straight into the painter loses the offset of a grabbed
    // view; the image gets the row's ground first, so that text is smoothed against it as before.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRect place = widget->geometry();
    QPixmap image(place.size() * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter ground(&image);
        QStyleOptionViewItem cell = option;
        cell.rect.translate(-place.topLeft());
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &ground, option.widget);
        QStyledItemDelegate::paint(&ground, cell, index);
    }
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // A control wider than a narrow cell (it keeps its buttons whole) is cut at the cell's edge
    // rather than drawn over the next column.
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    painter->drawPixmap(place.topLeft(), image);
    painter->restore();
}

bool TransactionDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (index.column() != 2 || (!press && type != QEvent::MouseButtonRelease)
        || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton
        || TransactionModel::kindOf(index) != TransactionType::Invoice)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool locked = false;
    const int state = stateOf(index, &locked);
    QWidget* control = laidOutStamp(option, index);
    const QWidget* hit = control->childAt(static_cast<QMouseEvent*>(event)->pos() - control->geometry().topLeft());
    const QString name = hit ? hit->objectName() : QString();
    const bool enabled = hit && hit->isEnabled() && !locked;
    const QString token = index.data(TransactionModel::TokenRole).toString();

    if (name == QLatin1String("m_cancel_lb")) {
        if (press && enabled) {
            if (state == InvoiceCtl::AwaitingUser || state == InvoiceCtl::Failed || state == InvoiceCtl::OutcomeUnknown
                || state == InvoiceCtl::Refused) {
                remember(index, state, true);
                ServerApi::instance()->rejectInvoice(token);
            } else if (state == InvoiceCtl::CodeRequired) {
                remember(index, InvoiceCtl::AwaitingUser, false);
            }
        }
        return true;
    }
    if (name == QLatin1String("m_pay_btn")) {
        if (press) {
            m_pressed = enabled ? QPersistentModelIndex(index) : QPersistentModelIndex();
            return true;
        }
        const bool clicked = enabled && m_pressed == index;
        m_pressed = QPersistentModelIndex();
        if (clicked && state != InvoiceCtl::CodeRequired)
            pay(index, QString(), m_view ? m_view->viewport() : nullptr);
        return true;
    }
    if (!press)
        m_pressed = QPersistentModelIndex();
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool TransactionDelegate::eventFilter(QObject* watched, QEvent* event)
{
    const bool mouse = event->type() == QEvent::MouseMove || event->type() == QEvent::Leave;
    // The viewport also reports while the view is being destroyed: only a whole view is asked,
    // found through the viewport's parent rather than the pointer kept to it.
    auto* view = mouse && watched->parent() ? qobject_cast<QAbstractItemView*>(watched->parent()) : nullptr;
    if (view && static_cast<QObject*>(view) == m_viewObject && watched == view->viewport()) {
        if (event->type() == QEvent::MouseMove)
            hover(view->indexAt(static_cast<QMouseEvent*>(event)->pos()));
        else
            hover(QModelIndex());
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void TransactionDelegate::hover(const QModelIndex& index)
{
    QModelIndex cell = index.isValid() ? index.sibling(index.row(), 2) : QModelIndex();
    if (!hasEditor(cell))
        cell = QModelIndex();
    if (cell == m_hovered)
        return;
    m_hovered = cell;
    syncEditors();
}

void TransactionDelegate::onTotpRequired(const QString& token)
{
    const QModelIndex row = rowOfToken(token);
    if (!row.isValid())
        return;
    remember(row, InvoiceCtl::CodeRequired, false);
    scheduleSync();
}

void TransactionDelegate::onAnswer(const QString& token, MoneyAnswer answer, Error code, const QString& serviceText,
                                   const QString& errorName, const QString& why)
{
    const MoneyOutcome::Answer read = MoneyOutcome::answerOf(answer, code, serviceText, errorName, why);
    using Case = MoneyOutcome::Case;
    // Made, a code asked for, too little money and no known outcome have states of their own.
    if (read.what == Case::Made || read.what == Case::CodeRequired || read.what == Case::NotEnoughMoney
        || read.what == Case::NotKnown || read.what == Case::NoAnswerInTime)
        return;
    const MoneyOutcome::Said said = MoneyOutcome::here(MoneyOutcome::Send::InvoicePayment, read);
    InvoiceUi line;
    line.line = said.text;
    line.kind = said.kind;
    line.payOffered = said.again;
    // A wrong code keeps the row in code entry, the code marked; any other answer stands in its
    // place with Pay (unless barred) and Decline.
    const int state = read.what == Case::WrongCode ? InvoiceCtl::CodeRequired : InvoiceCtl::Refused;
    const QModelIndex row = rowOfToken(token);
    if (row.isValid()) {
        remember(row, state, false, line);
        refill(row);
        scheduleSync();
        return;
    }
    // Its row is not in sight (another coin is shown): kept for it, under the status it was paid in.
    const auto kept = m_invoices.find(token);
    if (kept == m_invoices.end())
        return;
    line.status = kept->status;
    line.state = state;
    line.row = kept->row;
    *kept = line;
}

void TransactionDelegate::onNotEnoughMoney(const QString& token)
{
    const QModelIndex row = rowOfToken(token);
    if (!row.isValid())
        return;
    remember(row, InvoiceCtl::NotEnoughMoney, false);
    QTimer::singleShot(InvoiceCtl::noMoneyDelay(), this, [this, token] {
        const auto kept = m_invoices.constFind(token);
        if (kept == m_invoices.constEnd() || kept->state != InvoiceCtl::NotEnoughMoney)
            return;
        if (kept->row.isValid())
            remember(kept->row, InvoiceCtl::AwaitingUser, false);
        else
            m_invoices.remove(token);
    });
}

void TransactionDelegate::onOperationFinished()
{
    // Any finished request unlocks every invoice, as it does every live control.
    for (auto it = m_invoices.begin(); it != m_invoices.end();) {
        it->locked = false;
        // An answer's line stays with its invoice, in sight or not.
        if (it->line.isEmpty() && (!it->row.isValid() || it->state == stateForStatus(it->row)))
            it = m_invoices.erase(it);
        else
            ++it;
    }
    refresh();
}

void TransactionDelegate::onOutcomeUnknown(const QString& token)
{
    const QModelIndex row = rowOfToken(token);
    if (!row.isValid())
        return;
    // The record of sends holds it now: what was kept for the press goes.
    m_invoices.remove(token);
    refill(row);
    refresh();
}

bool TransactionDelegate::pay(const QModelIndex& index, const QString& code, QWidget* parent)
{
    const QString token = index.data(TransactionModel::TokenRole).toString();
    if (token.isEmpty() || SendLedger::instance()->invoiceOut(token))
        return false;
    const int status = index.data(TransactionModel::StatusRole).toInt();
    if (SendLedger::instance()->invoiceUnknown(token, status)) {
        if (m_askBox)
            return false;
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Pay again?"),
                                    tr("A payment of this invoice has no known outcome yet: the list will show whether "
                                       "it was made. Pay again?"),
                                    QMessageBox::NoButton, m_view ? m_view->viewport() : parent);
        box->setObjectName(QStringLiteral("m_pay_again_box"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        QPushButton* again = box->addButton(tr("Pay again"), QMessageBox::AcceptRole);
        QPushButton* keep = box->addButton(tr("Do not pay"), QMessageBox::RejectRole);
        again->setObjectName(QStringLiteral("m_pay_again_pb"));
        keep->setObjectName(QStringLiteral("m_do_not_pay_pb"));
        // Return and Escape both keep the money where it is.
        box->setDefaultButton(keep);
        box->setEscapeButton(keep);
        const QPersistentModelIndex row(index);
        connect(box, &QMessageBox::buttonClicked, this, [this, again, row, code](QAbstractButton* button) {
            if (button == again && row.isValid())
                sendPayment(row, code);
        });
        m_askBox = box;
        box->open();
        return false;
    }
    sendPayment(index, code);
    return true;
}

void TransactionDelegate::sendPayment(const QModelIndex& index, const QString& code)
{
    const QString token = index.data(TransactionModel::TokenRole).toString();
    // Each payment its own record, on disk before it leaves and kept until the list shows the
    // invoice's new status. The payment leaves when the write is done; meanwhile the row shows it
    // out and takes no second press.
    const qint64 id = SendLedger::instance()->sending(
        SendLedger::Kind::InvoicePayment, index.data(TransactionModel::CcRole).toString(), token,
        index.data(TransactionModel::AmountRole).toString(),
        [token, code](qint64 sendId) { ServerApi::instance()->approveInvoice(token, code, sendId); });
    if (id == 0) {
        Logger::error(QString(), QStringLiteral("Invoice %1 not paid: no account is signed in").arg(token));
        return;
    }
    // Paid again: the earlier answer's line goes, the row waits for this payment's.
    const int state = stateOf(index);
    remember(index, state == InvoiceCtl::Refused ? stateForStatus(index) : state, true);
    const QPersistentModelIndex row(index);
    auto* once = new QObject(this);
    connect(
        SendLedger::instance(), &SendLedger::recordedSignal, once,
        [this, once, id, token, row](qint64 recordedId, SendLedger::Recorded result, const QString& why) {
            if (recordedId != id)
                return;
            once->deleteLater();
            // Written: the payment has left from the record of sends.
            if (result == SendLedger::Recorded::Written)
                return;
            Logger::error(
                QString(),
                QStringLiteral("Invoice %1 not paid: its record of sends was not saved (%2)")
                    .arg(token, result == SendLedger::Recorded::NoAnswer ? QStringLiteral("no answer in time") : why));
            // Offered again: nothing went.
            if (row.isValid()) {
                remember(row, stateForStatus(row), false);
                refill(row);
            }
        });
}

void TransactionDelegate::onInvoicesArrived()
{
    QList<QPersistentModelIndex> rows;
    for (auto it = m_invoices.begin(); it != m_invoices.end();) {
        if (it->state == InvoiceCtl::OutcomeUnknown) {
            rows << it->row;
            it = m_invoices.erase(it);
        } else {
            ++it;
        }
    }
    for (const QPersistentModelIndex& row : qAsConst(rows))
        refill(row);
    refresh();
}

void TransactionDelegate::refill(const QModelIndex& row)
{
    if (!m_view || !row.isValid())
        return;
    if (auto* control = qobject_cast<InvoiceCtl*>(m_view->indexWidget(row)))
        fillInvoice(control, row);
}

void TransactionDelegate::scheduleSync() const
{
    if (!m_view || m_syncQueued)
        return;
    m_syncQueued = true;
    auto* self = const_cast<TransactionDelegate*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->m_syncQueued = false;
            self->syncEditors();
        },
        Qt::QueuedConnection);
}

void TransactionDelegate::syncEditors()
{
    if (!m_view)
        return;
    QList<QPersistentModelIndex> wanted;
    if (m_hovered.isValid())
        wanted << m_hovered;
    for (const InvoiceUi& kept : qAsConst(m_invoices)) {
        if (kept.state == InvoiceCtl::CodeRequired && kept.row.isValid() && stateOf(kept.row) == kept.state
            && !wanted.contains(kept.row))
            wanted << kept.row;
    }
    for (int i = m_open.size() - 1; i >= 0; --i) {
        const QPersistentModelIndex open = m_open.at(i);
        if (open.isValid() && wanted.contains(open))
            continue;
        m_open.removeAt(i);
        if (open.isValid())
            m_view->closePersistentEditor(open);
    }
    for (const QPersistentModelIndex& index : qAsConst(wanted)) {
        if (m_open.contains(index))
            continue;
        m_open << index;
        m_view->openPersistentEditor(index);
    }
}

void TransactionDelegate::refresh() const
{
    if (m_view)
        m_view->viewport()->update();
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

QString TransactionAmountDelegate::cutText(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QString amount = trimZeros(index.data(TransactionModel::AmountRole).toString());
    const QString fee = index.data(TransactionModel::FeeRole).toString();
    QFont font = option.font;
    font.setWeight(QFont::Normal);
    font.setPixelSize(12);
    const int room = option.rect.width() - 10;
    bool cut = QFontMetrics(font).horizontalAdvance(amount) > room;
    QString whole = amount;
    if (!fee.isEmpty()) {
        font.setPixelSize(10);
        whole += QStringLiteral("\n+fee ") + trimZeros(fee);
        cut = cut || QFontMetrics(font).horizontalAdvance(QStringLiteral("+fee ") + trimZeros(fee)) > room;
    }
    return cut ? whole : QString();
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
    // Cut at the column's edge with an ellipsis, shown whole on hover (PayoutView).
    painter->drawText(first, QFontMetrics(font).elidedText(amount, Qt::ElideRight, first.width()));
    if (hasFee) {
        painter->setPen(QColor(148, 148, 148));
        font.setPixelSize(10);
        painter->setFont(font);
        const QRect second(first.x(), cell.top() + cell.height() / 2 + 4, first.width(), first.height());
        painter->drawText(
            second,
            QFontMetrics(font).elidedText(QStringLiteral("+fee ") + trimZeros(fee), Qt::ElideRight, second.width()));
    }
    painter->restore();
}

} // namespace Orvanta
