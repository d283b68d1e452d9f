#include "PayoutFrame.h"
#include "PayoutFrameForm.h"

#include "ApplicationLook.h"
#include "FocusRing.h"

#include "api/PasswordHash.h"
#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "gui/models/AmountSpinBox.h"
#include "gui/models/CoinModel.h"
#include "gui/models/DynamicFeeEdit.h"
#include "gui/models/IFee.h"
#include "gui/models/PaymentIdsProxyModel.h"
#include "gui/models/PayoutAddressesProxyModel.h"
#include "gui/models/SelectorFeeEdit.h"
#include "gui/models/SendLedger.h"
#include "gui/models/SimpleFeeEdit.h"
#include "gui/models/TransactionModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>

#include <algorithm>
#include <utility>

namespace Orvanta {

namespace {

QPointer<QWidget> g_lastFeeEditor;

QString msg(const char* text)
{
    return QCoreApplication::translate("Orvanta::PayoutFrame", text);
}

SendLedger::Kind kindOf(bool transfer)
{
    return transfer ? SendLedger::Kind::Transfer : SendLedger::Kind::Withdrawal;
}

MoneyOutcome::Send sendOf(bool transfer)
{
    return transfer ? MoneyOutcome::Send::Transfer : MoneyOutcome::Send::Withdrawal;
}

MoneyOutcome::Answer caseOf(MoneyOutcome::Case what)
{
    MoneyOutcome::Answer answer;
    answer.what = what;
    return answer;
}

QString underWayText(const SendLedger::Record& record)
{
    const bool transfer = record.kind == SendLedger::Kind::Transfer;
    if (record.state == SendLedger::State::Recording)
        return (transfer ? msg("The transfer of %1 %2 to %3 is being recorded: it is sent once its record is saved.")
                         : msg("The withdrawal of %1 %2 to %3 is being recorded: it is sent once its record is "
                               "saved."))
            .arg(record.amount, CoinManager::instance()->tickerOf(record.coin), record.to);
    return (transfer ? msg("The transfer of %1 %2 to %3 is under way: its answer is awaited.")
                     : msg("The withdrawal of %1 %2 to %3 is under way: its answer is awaited."))
        .arg(record.amount, CoinManager::instance()->tickerOf(record.coin), record.to);
}

// Why the record could not be written, in the words of a user; the system's text and the path
// are in the log.
QString diskWords(const QString& systemError)
{
    const auto says = [&systemError](const char* text) {
        return systemError.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    if (says("No space left") || says("quota"))
        return msg("The disk is full");
    if (says("Permission denied") || says("Operation not permitted") || says("Read-only file system"))
        return msg("The folder of the record of sends cannot be written");
    return msg("The disk could not save the record of sends");
}

QString notRecordedText(SendLedger::Recorded result, const QString& systemError, bool transfer, int boundMs)
{
    const QString reason = result == SendLedger::Recorded::NoAnswer
        ? msg("The disk did not answer within %1 seconds").arg((boundMs + 999) / 1000)
        : diskWords(systemError);
    return (transfer ? msg("%1: the transfer was not sent, as nothing is sent before its record is saved.")
                     : msg("%1: the withdrawal was not sent, as nothing is sent before its record is saved."))
        .arg(reason);
}

// The busy line, counting down to when the coin's send may go again.
QString busyLine(bool transfer, qint64 remainingMs)
{
    MoneyOutcome::Answer busy = caseOf(MoneyOutcome::Case::Busy);
    busy.retryAfterSecs = remainingMs < 0 ? -1 : int(std::max<qint64>((remainingMs + 999) / 1000, 1));
    return MoneyOutcome::here(sendOf(transfer), busy).text;
}

// A fee or minimum of the coin, exactly as the configuration gave it.
Amount roleAmount(const QModelIndex& index, int role)
{
    return Amount::fromVariant(index.data(role)).value_or(Amount());
}

// The request as JSON text with its amount a number of every digit, which a double would round.
QString requestText(QJsonObject request, const QString& amountNumber)
{
    request.remove(QStringLiteral("amount"));
    QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented));
    text.insert(text.indexOf(QLatin1Char('{')) + 1,
                QStringLiteral("\n    \"amount\": %1%2")
                    .arg(amountNumber, request.isEmpty() ? QString() : QStringLiteral(",")));
    return text;
}

} // namespace

PayoutFrame::PayoutFrame(QWidget* parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui_PayoutFrame>())
{
    ui->setupUi(this);
    connect(ui->m_payout_cancel_pb, &QPushButton::clicked, this, &PayoutFrame::cancelClicked);
    connect(ui->m_payout_send_pb, &QPushButton::clicked, this, &PayoutFrame::withdrawClicked);
    connect(&m_send, &PayoutSend::notRecordedSignal, this, &PayoutFrame::notRecorded);
    connect(&m_send, &PayoutSend::answeredSignal, this, &PayoutFrame::answered);
    connect(&m_send, &PayoutSend::heldSignal, this, &PayoutFrame::held);
    connect(&m_send, &PayoutSend::listedSignal, this, &PayoutFrame::holdReleased);
    // Another account's sends are not this one's: its records come with the sign-in.
    connect(SendLedger::instance(), &SendLedger::changed, this, [this] {
        const bool transfer = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
        if (m_askBox
            && !SendLedger::instance()->unknown(m_index.data(CoinModel::CoinIdRole).toString(), kindOf(transfer))) {
            m_askBox->close();
            m_askBox = nullptr;
        }
        offerSending();
        showLine();
    });
    // The next account sees nothing of this one's sends: the form closes empty and free.
    connect(ServerApi::instance(), &ServerApi::loggedOutSignal, this, [this] {
        clearPassword();
        if (m_askBox) {
            m_askBox->close();
            m_askBox = nullptr;
        }
        ui->m_payout_address_combo->setEditText(QString());
        ui->m_tillbox_email_edit->clear();
        ui->m_tillbox_email2_edit->clear();
        m_sendAgain = false;
        m_busy.clear();
        ui->lbServerErrorMessage->clear();
        offerSending();
        emit payoutCancelled();
    });
    // The busy line counts down; it goes when the wait is over.
    m_busyTick.setInterval(1000);
    connect(&m_busyTick, &QTimer::timeout, this, &PayoutFrame::showLine);
    ui->m_payout_address_combo->setModel(new PayoutAddressesProxyModel(this));
    ui->m_payout_totp_code_error_label->hide();
    ui->m_totp_widget->hide();
    ui->m_password_widget->hide();
    ui->m_wrong_password_label->hide();
    connect(ui->m_payout_address_combo, QOverload<int>::of(&QComboBox::activated), this, [this] {
        if (!ui->m_payout_id_w->isEnabled())
            return;
        if (auto* ids = qobject_cast<PaymentIdsProxyModel*>(ui->m_payout_id_combo->model()))
            ids->setAddress(ui->m_payout_address_combo->currentData(TransactionModel::AddressRole).toString());
    });
    connect(ui->m_payout_amount_spin, &AmountSpinBox::refusalSignal, this,
            [this](bool refused) { showRefusal(ui->m_payout_amount_spin, refused); });
    ui->m_tillbox_email_edit->installEventFilter(this);
    ui->m_tillbox_email2_edit->installEventFilter(this);
    // The form itself holds focus only while a request is out: no ring around the whole form.
    setProperty(FocusRing::NoRingProperty, true);
    orderTabStops(nullptr);
}

PayoutFrame::~PayoutFrame() = default;

QString PayoutFrame::underWayLine(const SendLedger::Record& record)
{
    return underWayText(record);
}

QString PayoutFrame::heldLine(const SendLedger::Record& record)
{
    return MoneyOutcome::away(
               sendOf(record.kind == SendLedger::Kind::Transfer),
               caseOf(record.noAnswerInTime ? MoneyOutcome::Case::NoAnswerInTime : MoneyOutcome::Case::NotKnown),
               {record.amount, CoinManager::instance()->tickerOf(record.coin), record.to})
        .text;
}

Amount PayoutFrame::balance() const
{
    return Amount::fromUnits(quint64(m_index.data(CoinModel::BalanceRole).toULongLong()),
                             m_index.data(CoinModel::PrecisionRole).toInt());
}

Amount PayoutFrame::wholeAmount() const
{
    // The fee comes off the balance too: the whole balance less the fee is all that can go.
    const bool partnerOnly = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    const Amount most = partnerOnly ? balance() : balance() - feeToSend();
    return std::max(most, Amount());
}

QWidget* PayoutFrame::createFeeEditor(QWidget* parent, WithdrawType type)
{
    if (g_lastFeeEditor)
        g_lastFeeEditor->deleteLater();
    QWidget* editor = nullptr;
    switch (type) {
    case WithdrawType::Simple: editor = new SimpleFeeEdit(parent); break;
    case WithdrawType::Selector: editor = new SelectorFeeEdit(parent); break;
    case WithdrawType::Dynamic: editor = new DynamicFeeEdit(parent); break;
    default: break;
    }
    g_lastFeeEditor = editor;
    return editor;
}

void PayoutFrame::setCompact(bool compact)
{
    const QBoxLayout::Direction direction = compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (ui->layBottom->direction() == direction)
        return;
    ui->layHTop->setDirection(direction);
    ui->layBottom->setDirection(direction);
    // The gaps between the top row's fields, across: a small step down when they stand in a column.
    int gap = 0;
    for (int i = 0; i < ui->layHTop->count(); ++i) {
        if (QSpacerItem* spacer = ui->layHTop->itemAt(i)->spacerItem()) {
            if (compact)
                spacer->changeSize(0, 5, QSizePolicy::Minimum, QSizePolicy::Fixed);
            else
                spacer->changeSize(20, 20, gap++ == 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                                   QSizePolicy::Minimum);
        }
    }
    // Its own state, not its parents': the form may be off while a send is on its way.
    setPaymentIdEnabled(ui->m_payout_id_opacity->opacity() > 0);
    // The minimum and the form's line (a refused amount among them) under the amount: in a column
    // inside the amount's own, above the fee and payment ID that follow; across under the row,
    // where the titles of the row's fields keep one line.
    auto* amount = ui->layHTop->findChild<QBoxLayout*>(QStringLiteral("layAmount"));
    auto* form = qobject_cast<QBoxLayout*>(layout());
    if (amount && form) {
        int at = form->indexOf(ui->layHTop) + 1;
        for (QLabel* line : {ui->m_payout_least_label, ui->lbServerErrorMessage}) {
            amount->removeWidget(line);
            form->removeWidget(line);
            if (compact)
                amount->addWidget(line);
            else
                form->insertWidget(at++, line);
        }
    }
    ui->layHTop->invalidate();
    updateGeometry();
}

void PayoutFrame::setPaymentIdEnabled(bool enabled)
{
    // Both leave an unchanged widget alone.
    ui->m_payout_id_w->setEnabled(enabled);
    ui->m_payout_id_opacity->setOpacity(enabled ? 1.0 : 0.0);
    // Faded, the field keeps its room in the row across so that the fields beside it keep their
    // places; in a column that room would only part the amount from its minimum.
    ui->m_payout_id_w->setVisible(enabled || ui->layBottom->direction() == QBoxLayout::LeftToRight);
}

void PayoutFrame::setCurrency(const QModelIndex& index)
{
    const QString coinId = index.data(CoinModel::CoinIdRole).toString();
    const bool partnerOnly = index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    const bool sameCoin = m_index.isValid() && !coinId.isEmpty()
        && coinId == m_index.data(CoinModel::CoinIdRole).toString()
        && partnerOnly == m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    m_index = index;
    // Below it the form refuses the amount and says so; it never raises the figure typed.
    const Amount least = partnerOnly ? roleAmount(index, CoinModel::MinBalanceTransferRole)
                                     : roleAmount(index, CoinModel::WithdrawalMinRole);
    if (sameCoin) {
        ui->m_payout_amount_spin->setLeast(least);
        // A row came or went, the configuration was answered again: the figures typed, the address,
        // the code and the fee chosen stay; the coin's decimals now refuse what they cannot carry.
        followDecimals();
        if (m_feeField) {
            m_feeField->setLeast(roleAmount(index, CoinModel::WithdrawalFeeRole));
            // A fee nobody types in is the one the request carries.
            if (!m_feeField->isEnabled())
                m_feeField->setAmount(feeToSend());
        }
        showLeast();
        showLine();
        return;
    }
    // A question about another coin's earlier send is not this coin's: nothing follows from it.
    if (m_askBox) {
        m_askBox->close();
        m_askBox = nullptr;
    }
    m_sendAgain = false;
    const QString ticker = index.data(CoinModel::TickerRole).toString().toUpper();
    const int precision = index.data(CoinModel::PrecisionRole).toInt();
    ui->m_payout_amount_spin->setCoinDecimals(precision);
    ui->m_payout_amount_spin->setTicker(ticker);
    ui->m_payout_cc_label->setText(ticker);
    ui->m_payout_amount_spin->setLeast(least);
    const int withdrawType = index.data(CoinModel::WithdrawTypeRole).toInt();
    if (QAbstractItemModel* old = ui->m_payout_address_combo->model(); old && old->parent() == this)
        old->deleteLater();
    const HashFamily family = CoinModel::hashFamilyOf(index);
    m_fee = nullptr;
    m_feeField = nullptr;

    if (partnerOnly) {
        ui->m_blockchain_address_widget->hide();
        ui->m_tillbox_login_widget->show();
        createFeeEditor(this, WithdrawType::None);
        setPaymentIdEnabled(false);
        ui->m_payout_amount_spin->setAmount(wholeAmount());
        clearErrors();
        // Another coin's answer is not this one's.
        ui->lbServerErrorMessage->clear();
        showLeast();
        showLine();
        return;
    }
    ui->m_tillbox_login_widget->hide();
    ui->m_blockchain_address_widget->show();
    QWidget* editor = createFeeEditor(this, WithdrawType(withdrawType));
    orderTabStops(editor);
    if (editor) {
        // The title keeps the gap to its box that "Amount" and "Payment ID" have, so that all three
        // stand on one line above their boxes.
        if (QLayout* column = editor->layout())
            column->setSpacing(ui->layHTop->itemAt(0)->layout()->spacing());
        ui->layHTop->insertWidget(2, editor);
        m_fee = dynamic_cast<IFee*>(editor);
        m_feeField = editor->findChild<AmountSpinBox*>();
        if (m_feeField) {
            AmountSpinBox* field = m_feeField;
            connect(field, &AmountSpinBox::refusalSignal, this,
                    [this, field](bool refused) { showRefusal(field, refused); });
        }
        if (m_fee) {
            m_fee->setDecimals(precision);
            m_fee->setMinimum(roleAmount(index, CoinModel::WithdrawalFeeRole));
            m_fee->setCurrency(ticker);
        }
        // A fee field nobody types in shows the fee the request carries, as the request writes it.
        if (m_feeField && !m_feeField->isEnabled()) {
            m_feeField->setCoinDecimals(precision);
            m_feeField->setAmount(feeToSend());
        }
    }
    auto* addresses = new PayoutAddressesProxyModel(this);
    addresses->setCurrency(coinId);
    ui->m_payout_address_combo->setModel(addresses);
    if (QAbstractItemModel* old = ui->m_payout_id_combo->model(); old && old->parent() == this)
        old->deleteLater();
    if (family == HashFamily::Ethereum) {
        setPaymentIdEnabled(false);
    } else {
        setPaymentIdEnabled(true);
        auto* ids = new PaymentIdsProxyModel(this);
        ids->setCurrency(coinId);
        ids->setAddress(ui->m_payout_address_combo->currentData(TransactionModel::AddressRole).toString());
        ui->m_payout_id_combo->setModel(ids);
        ui->m_payout_id_combo->update();
        ui->m_payout_id_combo->setCurrentIndex(0);
    }
    // Once the fee editor stands: its fee comes off the balance.
    ui->m_payout_amount_spin->setAmount(wholeAmount());
    clearErrors();
    ui->lbServerErrorMessage->clear();
    showLeast();
    showLine();
}

void PayoutFrame::followDecimals()
{
    if (!m_index.isValid())
        return;
    const int precision = m_index.data(CoinModel::PrecisionRole).toInt();
    if (ui->m_payout_amount_spin->decimals() != precision)
        ui->m_payout_amount_spin->setCoinDecimals(precision);
    if (m_fee && m_feeField && m_feeField->decimals() != precision) {
        m_fee->setDecimals(precision);
        // The editor of a fee nobody types in leaves its field to the form.
        if (m_feeField->decimals() != precision)
            m_feeField->setCoinDecimals(precision);
    }
}

void PayoutFrame::showLeast()
{
    const QString ticker = m_index.data(CoinModel::TickerRole).toString().toUpper();
    const Amount least = ui->m_payout_amount_spin->least();
    ui->m_payout_least_label->setText(least > Amount() ? msg("Minimum %1 %2").arg(least.shortText(), ticker)
                                                       : QString());
    // The fee's least beside its field, where the pointer rests.
    if (m_feeField && m_feeField->least() > Amount())
        m_feeField->setToolTip(msg("The least fee is %1 %2").arg(m_feeField->least().shortText(), ticker));
}

void PayoutFrame::orderTabStops(QWidget* feeEditor)
{
    QList<QWidget*> order{ui->m_payout_amount_spin};
    if (feeEditor) {
        for (QWidget* part : feeEditor->findChildren<QWidget*>()) {
            if (part->focusPolicy() & Qt::TabFocus)
                order << part;
        }
    }
    order << ui->m_payout_id_combo << ui->m_tillbox_email_edit << ui->m_tillbox_email2_edit
          << ui->m_payout_address_combo << ui->m_payout_totp_code_edit << ui->m_current_password_edit
          << ui->m_payout_cancel_pb << ui->m_payout_send_pb;
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

QList<AmountSpinBox*> PayoutFrame::amountFields() const
{
    QList<AmountSpinBox*> fields{ui->m_payout_amount_spin};
    if (m_fee && m_feeField && m_feeField->isEnabled() && m_feeField->isVisibleTo(this))
        fields << m_feeField;
    return fields;
}

void PayoutFrame::showRefusal(AmountSpinBox* field, bool refused)
{
    // The amount's border is the style sheet's, joined to its ticker; the fee field is the platform's.
    if (field->property(FocusRing::ErrorProperty).toBool() != refused)
        ApplicationLook::markField(field, refused,
                                   field == ui->m_payout_amount_spin ? ApplicationLook::FieldBorder::Styled
                                                                     : ApplicationLook::FieldBorder::Platform);
    // The message names the field just refused or, once that one reads, another still refused.
    AmountSpinBox* named = refused ? field : nullptr;
    const QList<AmountSpinBox*> fields = amountFields();
    for (auto it = fields.cbegin(); !named && it != fields.cend(); ++it) {
        if ((*it)->isRefused())
            named = *it;
    }
    if (named) {
        m_refusalLine = refusalText(named);
        ApplicationLook::showLine(ui->lbServerErrorMessage, m_refusalLine, ApplicationLook::LineKind::Refusal);
        return;
    }
    // The refusal said last, whatever its reason was then: "0" on the way to "0.05" was below
    // the minimum.
    if (!m_refusalLine.isEmpty() && ui->lbServerErrorMessage->text() == m_refusalLine)
        ui->lbServerErrorMessage->clear();
    m_refusalLine.clear();
}

QString PayoutFrame::refusalText(const AmountSpinBox* field) const
{
    const QString ticker = m_index.data(CoinModel::TickerRole).toString().toUpper();
    const bool amount = field == ui->m_payout_amount_spin;
    switch (field->refusal()) {
    case AmountSpinBox::Refusal::BelowLeast: {
        const QString least = field->least().shortText();
        if (!amount)
            return msg("The fee is below the least fee of %1 %2: write %1 or more.").arg(least, ticker);
        return (m_index.data(CoinModel::PartnerWalletOnlyRole).toBool()
                    ? msg("The amount is below the minimum transfer of %1 %2: write %1 or more.")
                    : msg("The amount is below the minimum withdrawal of %1 %2: write %1 or more."))
            .arg(least, ticker);
    }
    case AmountSpinBox::Refusal::Empty: return amount ? msg("Write the amount to send.") : msg("Write the fee.");
    case AmountSpinBox::Refusal::Unreadable:
        return (amount ? msg("The amount cannot be read: write it in digits with \".\" as the decimal point, as "
                             "1.25, or as 1.25 %1.")
                       : msg("The fee cannot be read: write it in digits with \".\" as the decimal point, as 0.01, "
                             "or as 0.01 %1."))
            .arg(ticker);
    case AmountSpinBox::Refusal::TooManyDecimals:
        // Never cut: a digit dropped unsaid would send another amount than the one in sight.
        return (amount ? msg("The amount has more decimals than %1 carries: write it with %2 decimals or fewer.")
                       : msg("The fee has more decimals than %1 carries: write it with %2 decimals or fewer."))
            .arg(ticker)
            .arg(field->decimals());
    case AmountSpinBox::Refusal::TooLarge:
        return (amount ? msg("The amount is more than a balance of %1 can hold: write %2 or less.")
                       : msg("The fee is more than a balance of %1 can hold: write %2 or less."))
            .arg(ticker, field->most().shortText());
    case AmountSpinBox::Refusal::Ambiguous:
    case AmountSpinBox::Refusal::None: break;
    }
    if (amount)
        return AmountSpinBox::refusalText();
    return msg("Write the fee with \".\" as the decimal point and no thousands separators.");
}

Amount PayoutFrame::feeToSend() const
{
    return std::max(m_fee ? m_fee->fee() : Amount(), roleAmount(m_index, CoinModel::WithdrawalFeeRole));
}

void PayoutFrame::offerSending()
{
    ui->m_payout_send_pb->setEnabled(!SendLedger::instance()->out());
}

void PayoutFrame::showLine()
{
    const bool transfer = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    const QString coinId = m_index.data(CoinModel::CoinIdRole).toString();
    const SendLedger* ledger = SendLedger::instance();
    QString line;
    ApplicationLook::LineKind kind = ApplicationLook::LineKind::UnderWay;
    if (const std::optional<SendLedger::Record> out = ledger->out()) {
        line = underWayText(*out);
        // Recorded before it leaves, as every send is: nothing has gone wrong.
        if (out->state == SendLedger::State::Recording)
            kind = ApplicationLook::LineKind::Information;
    } else if (const std::optional<SendLedger::Record> held = ledger->unknown(coinId, kindOf(transfer))) {
        line = MoneyOutcome::here(
                   sendOf(transfer),
                   caseOf(held->noAnswerInTime ? MoneyOutcome::Case::NoAnswerInTime : MoneyOutcome::Case::NotKnown))
                   .text;
    } else if (auto busy = m_busy.find(coinId); busy != m_busy.end()) {
        if (busy->until.hasExpired())
            m_busy.erase(busy);
        else
            line = busyLine(busy->transfer, busy->until.isForever() ? -1 : busy->until.remainingTime());
        // Not taken: the user sends again once the wait is over.
        kind = ApplicationLook::LineKind::Refusal;
    }
    m_busyTick.stop();
    for (const Busy& busy : qAsConst(m_busy)) {
        if (!busy.until.isForever())
            m_busyTick.start();
    }
    const QString shown = ui->lbServerErrorMessage->text();
    if (!line.isEmpty())
        ApplicationLook::showLine(ui->lbServerErrorMessage, line, kind);
    else if (!m_stateLine.isEmpty() && shown == m_stateLine)
        ui->lbServerErrorMessage->clear();
    m_stateLine = line;
}

void PayoutFrame::holdReleased(const QString& coinId, bool transfer, const QString& amount, const QString& to,
                               bool ownSend)
{
    // Said beside the coin's list, wherever the user is.
    emit outcomeShown(coinId,
                      transfer ? msg("The transaction list shows the transfer of %1 %2.")
                                     .arg(amount, CoinManager::instance()->tickerOf(coinId))
                               : msg("The transaction list shows the withdrawal of %1 %2 to %3.")
                                     .arg(amount, CoinManager::instance()->tickerOf(coinId), to),
                      ApplicationLook::LineKind::Information);
    // Away from the page the form closes, whichever coin it shows: nothing filled waits there.
    if (!isVisible()) {
        if (!isHidden())
            emit payoutSuccess();
        return;
    }
    if (coinId != m_index.data(CoinModel::CoinIdRole).toString()
        || transfer != m_index.data(CoinModel::PartnerWalletOnlyRole).toBool())
        return;
    if (m_askBox && !askBeforeSendingAgain(false)) {
        m_askBox->close();
        m_askBox = nullptr;
    }
    const QString shown = ui->lbServerErrorMessage->text();
    const bool saidUnknown = shown == MoneyOutcome::here(sendOf(transfer), caseOf(MoneyOutcome::Case::NotKnown)).text
        || shown == MoneyOutcome::here(sendOf(transfer), caseOf(MoneyOutcome::Case::NoAnswerInTime)).text;
    showLine();
    // The money went: as after an answer that said so, unless the user is on another send.
    if ((saidUnknown || ownSend) && !SendLedger::instance()->out() && !m_askBox)
        emit payoutSuccess();
}

bool PayoutFrame::askBeforeSendingAgain(bool confirmed)
{
    const bool transfer = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    const std::optional<SendLedger::Record> earlier =
        SendLedger::instance()->unknown(m_index.data(CoinModel::CoinIdRole).toString(), kindOf(transfer));
    if (!earlier || confirmed)
        return false;
    if (m_askBox)
        return true;
    const QString ticker = m_index.data(CoinModel::TickerRole).toString().toUpper();
    const QString text =
        (transfer ? msg("An earlier transfer of %1 %2 to %3 has no known outcome yet: the transaction list will "
                        "show whether it was made. Send a new transfer?")
                  : msg("An earlier withdrawal of %1 %2 to %3 has no known outcome yet: the transaction list will "
                        "show whether it was made. Send a new withdrawal?"))
            .arg(earlier->amount, ticker, earlier->to);
    auto* box = new QMessageBox(QMessageBox::Warning, msg("Send again?"), text, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("m_send_again_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    QPushButton* again =
        box->addButton(transfer ? msg("Send a new transfer") : msg("Send a new withdrawal"), QMessageBox::AcceptRole);
    QPushButton* keep = box->addButton(msg("Do not send"), QMessageBox::RejectRole);
    again->setObjectName(QStringLiteral("m_send_again_pb"));
    keep->setObjectName(QStringLiteral("m_do_not_send_pb"));
    // Return and Escape both keep the money where it is.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::buttonClicked, this, [this, again](QAbstractButton* button) {
        if (button != again)
            return;
        m_sendAgain = true;
        // The box closes first: the press then goes to the form.
        QMetaObject::invokeMethod(this, &PayoutFrame::withdrawClicked, Qt::QueuedConnection);
    });
    m_askBox = box;
    box->open();
    return true;
}

void PayoutFrame::clearErrors()
{
    offerSending();
    ui->m_payout_totp_code_error_label->hide();
    ui->m_payout_payment_id_error_label->hide();
    ui->m_payout_address_error_label->hide();
    for (QWidget* field :
         {static_cast<QWidget*>(ui->m_payout_totp_code_edit), static_cast<QWidget*>(ui->m_payout_id_combo),
          static_cast<QWidget*>(ui->m_payout_address_combo)})
        ApplicationLook::markField(field, false);
    ui->m_tb_error_label->clear();
    ui->m_tb_error_label->hide();
    // The fee editor of a coin just chosen too, shown or not yet: setting its least before its
    // figure refused it for a moment, and a mark outlives no refusal.
    QList<AmountSpinBox*> fields{ui->m_payout_amount_spin};
    if (m_feeField)
        fields << m_feeField;
    for (AmountSpinBox* field : fields) {
        if (!field->isRefused())
            showRefusal(field, false);
    }
}

void PayoutFrame::clearPassword()
{
    ui->m_current_password_edit->clear();
}

void PayoutFrame::open()
{
    ui->m_payout_amount_spin->setAmount(wholeAmount());
    ui->m_payout_totp_code_edit->clear();
    ui->m_payout_id_combo->setEditText(QString());
    ui->m_payout_id_combo->setCurrentIndex(0);
}

void PayoutFrame::showEvent(QShowEvent* event)
{
    // Shown again with its page or window (another page, the window restored), the form keeps what
    // the user typed; only opening it fills it afresh.
    offerSending();
    ui->m_payout_totp_code_error_label->hide();
    ui->m_wrong_password_label->hide();
    ui->m_password_req_label->hide();
    const UserSession* session = ServerApi::instance()->userSession();
    ui->m_totp_widget->setVisible(session->totpEnabled());
    ui->m_password_widget->setVisible(!session->totpEnabled() && !session->verifyEmailSent());
    clearErrors();
    showLine();
    QFrame::showEvent(event);
}

void PayoutFrame::hideEvent(QHideEvent* event)
{
    clearPassword();
    QFrame::hideEvent(event);
}

void PayoutFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        ui->m_payout_cancel_pb->click();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        ui->m_payout_send_pb->click();
    QFrame::keyPressEvent(event);
}

void PayoutFrame::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    // Tab passes through the form to its fields; only a send parks focus on the form itself.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        focusNextPrevChild(event->reason() == Qt::TabFocusReason);
}

bool PayoutFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->m_tillbox_email_edit || watched == ui->m_tillbox_email2_edit) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
                || key->matches(QKeySequence::Paste)) {
                event->ignore();
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu) {
            event->ignore();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void PayoutFrame::showError(QLabel* label, const QString& text, QWidget* markWidget, QWidget* focus)
{
    if (label) {
        label->setText(text);
        label->show();
    }
    if (markWidget)
        ApplicationLook::markField(markWidget, true);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void PayoutFrame::withdrawClicked()
{
    // Said for this press only.
    const bool sendAgain = std::exchange(m_sendAgain, false);
    // One press sends at most one request, and none while a request's outcome is still unknown.
    if (!ui->m_payout_send_pb->isEnabled())
        return;
    ui->m_password_req_label->hide();
    ui->m_tb_error_label->hide();
    ui->m_payout_totp_code_error_label->hide();
    // The request writes the amounts with the coin's decimals as they are now.
    followDecimals();
    // Text that does not read as the coin's amount is never sent as some amount: the user writes
    // it again.
    for (AmountSpinBox* field : amountFields()) {
        if (field->isRefused()) {
            showRefusal(field, true);
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The coin's row is gone and the form not yet closed: what was typed goes to no coin.
    if (!m_index.isValid())
        return;
    const bool partnerOnly = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    const QString address = ui->m_payout_address_combo->currentText().trimmed();
    const Amount amount = ui->m_payout_amount_spin->amount();
    const QString coinId = m_index.data(CoinModel::CoinIdRole).toString();
    const int precision = m_index.data(CoinModel::PrecisionRole).toInt();
    const QString password = ui->m_current_password_edit->text();
    const QString email = ui->m_tillbox_email_edit->text();
    const QString email2 = ui->m_tillbox_email2_edit->text();
    QJsonObject request;

    if (partnerOnly) {
        static const QRegularExpression pattern(
            QStringLiteral("^[0-9a-zA-Z]+([0-9a-zA-Z]*[-._+])*[0-9a-zA-Z]+@[0-9a-zA-Z]+([-.][0-9a-zA-Z]+)*([0-9a-zA-Z]*"
                           "[.])[a-zA-Z]{2,6}$"));
        auto fail = [this](QLineEdit* field, const QString& text) {
            field->setFocus(Qt::OtherFocusReason);
            ui->m_tb_error_label->setText(text);
            ui->m_tb_error_label->show();
        };
        if (email.isEmpty() || !pattern.match(email).hasMatch()) {
            fail(ui->m_tillbox_email_edit, QStringLiteral("Invalid e-mail"));
            return;
        }
        if (email2.isEmpty()) {
            fail(ui->m_tillbox_email2_edit, QStringLiteral("Invalid e-mail"));
            return;
        }
        if (email != email2) {
            fail(ui->m_tillbox_email_edit, QStringLiteral("E-mail does not match"));
            return;
        }
        request.insert(QStringLiteral("email"), email);
        request.insert(QStringLiteral("amount"), amount.text(precision));
        request.insert(QStringLiteral("cc"), coinId);
    } else {
        const Amount fee = feeToSend();
        if (fee > (m_fee ? m_fee->fee() : Amount()))
            Logger::warning(QString(), QStringLiteral("fee was corrected to mininal value"));
        request.insert(QStringLiteral("fee"), fee.text(precision));
        if (ui->m_payout_id_w->isEnabled())
            request.insert(QStringLiteral("paymentId"), ui->m_payout_id_combo->currentText().trimmed());
        if (address.isEmpty()) {
            showAnswer(caseOf(MoneyOutcome::Case::MissingAddress));
            return;
        }
        request.insert(QStringLiteral("address"), address);
        request.insert(QStringLiteral("currency"), coinId);
    }

    if (ui->m_password_widget->isVisible() && password.isEmpty()) {
        showAnswer(caseOf(MoneyOutcome::Case::MissingPassword));
        return;
    }
    if (askBeforeSendingAgain(sendAgain))
        return;
    request.insert(QStringLiteral("totp"), ui->m_payout_totp_code_edit->text());
    QJsonObject logged = request;
    if (!password.isEmpty()) {
        const QByteArray hash = ServerApi::hashPassword(password.toUtf8(), PasswordSetting);
        request.insert(QStringLiteral("password"), QString::fromLatin1(hash.constData()));
        logged.insert(QStringLiteral("password"), QStringLiteral("<hidden>"));
    }
    // A withdrawal's amount is a JSON number, a transfer's a text.
    const auto text = [&](const QJsonObject& object) {
        return partnerOnly ? QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented))
                           : requestText(object, amount.text(precision));
    };
    m_lastRequest = text(logged);
    const QString body = text(request);
    // Sent once: the password is not kept for a later request.
    clearPassword();
    clearErrors();
    // A disabled button hands its focus to the next field, which would take the next keystroke;
    // the form keeps it until the answer comes.
    if (ui->m_payout_send_pb->hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Each press its own record, on disk before the request leaves: a later send never takes an
    // earlier one's row, and a restart still knows this one. The request leaves when the write is
    // done (recorded); meanwhile Withdraw takes no press and the line says what happens.
    const QString to = partnerOnly ? email : address;
    const QString sentAmount = amount.text(precision);
    // What was pressed, for the coin and account it was pressed for, whatever is shown by then.
    const bool started = m_send.start(partnerOnly, coinId, to, sentAmount, [partnerOnly, body, coinId](qint64 sendId) {
        if (partnerOnly)
            ServerApi::instance()->payoutToTillbox(body, coinId, sendId);
        else
            ServerApi::instance()->withdraw(body, coinId, sendId);
    });
    if (!started) {
        ApplicationLook::showLine(ui->lbServerErrorMessage,
                                  partnerOnly ? msg("The transfer was not sent: no account is signed in.")
                                              : msg("The withdrawal was not sent: no account is signed in."),
                                  ApplicationLook::LineKind::Error);
        return;
    }
    emit sendPressed(coinId);
    m_busy.remove(coinId);
    offerSending();
    showLine();
}

void PayoutFrame::notRecorded(SendLedger::Recorded result, const QString& systemError)
{
    // Dropped: cancelled, signed out of or quit, which say so themselves.
    endSend(result == SendLedger::Recorded::Dropped
                ? QString()
                : notRecordedText(result, systemError, m_send.transfer(), SendLedger::RecordBoundMs));
}

void PayoutFrame::endSend(const QString& line)
{
    offerSending();
    showLine();
    if (!line.isEmpty())
        sayForCoin(m_send.coin(), m_send.transfer(), line, ApplicationLook::LineKind::Error);
    if (hasFocus() && ui->m_payout_send_pb->isEnabled())
        ui->m_payout_send_pb->setFocus(Qt::OtherFocusReason);
}

MoneyOutcome::Sent PayoutFrame::sent() const
{
    return {m_send.amount(), CoinManager::instance()->tickerOf(m_send.coin()), m_send.to()};
}

bool PayoutFrame::showsCoin(const QString& coinId, bool transfer) const
{
    return !isHidden() && coinId == m_index.data(CoinModel::CoinIdRole).toString()
        && transfer == m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
}

void PayoutFrame::sayForCoin(const QString& coinId, bool transfer, const QString& line, ApplicationLook::LineKind kind)
{
    if (showsCoin(coinId, transfer))
        ApplicationLook::showLine(ui->lbServerErrorMessage, line, kind);
    else
        emit outcomeShown(coinId, line, kind);
}

void PayoutFrame::cancelClicked()
{
    clearPassword();
    // Until its request leaves, Cancel cancels the send as well: nothing of it goes. After, the
    // send goes on: the page says so until its answer, which it then says.
    if (m_send.cancel()) {
        const MoneyOutcome::Case what =
            m_send.cancelledLate() ? MoneyOutcome::Case::AlreadySent : MoneyOutcome::Case::Cancelled;
        const MoneyOutcome::Said said = MoneyOutcome::away(sendOf(m_send.transfer()), caseOf(what), sent());
        emit outcomeShown(m_send.coin(), said.text, said.kind);
    }
    emit payoutCancelled();
}

void PayoutFrame::answered(MoneyAnswer answer, Error code, const QString& serviceText, const QString& errorName,
                           const QString& why, int retryAfterSecs, bool named)
{
    const MoneyOutcome::Answer read = MoneyOutcome::answerOf(answer, code, serviceText, errorName, why);
    const QString coin = m_send.coin();
    const bool transfer = m_send.transfer();
    if (answer == MoneyAnswer::NotSent) {
        endSend(MoneyOutcome::away(sendOf(transfer), read, sent()).text);
        return;
    }
    if (answer == MoneyAnswer::NotTaken) {
        Busy busy;
        busy.transfer = transfer;
        busy.until = retryAfterSecs >= 0 ? QDeadlineTimer(qint64(std::max(retryAfterSecs, 1)) * 1000)
                                         : QDeadlineTimer(QDeadlineTimer::Forever);
        // Kept for the coin that sent, shown whenever that coin's form is.
        m_busy.insert(coin, busy);
        offerSending();
        showLine();
        if (hasFocus() && ui->m_payout_send_pb->isEnabled())
            ui->m_payout_send_pb->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The form's own check, an answer that names no send, or one to the coin the form shows.
    if (!named || showsCoin(coin, transfer)) {
        showAnswer(read);
        return;
    }
    // Another coin's form is open, or none: the answer goes beside its own coin's list, and a
    // success closes nothing the user is filling in.
    const MoneyOutcome::Said said = MoneyOutcome::away(sendOf(transfer), read, sent());
    emit outcomeShown(coin, said.text, said.kind);
    offerSending();
    showLine();
}

void PayoutFrame::held()
{
    // Not sent again unasked before the list shows whether the money moved.
    offerSending();
    showLine();
    // The form on its coin says it (showLine); elsewhere the page beside the coin's list does, from
    // the record of sends, while nobody knows: what was said of the send before (its answer
    // awaited) goes.
    if (!showsCoin(m_send.coin(), m_send.transfer()))
        emit outcomeShown(m_send.coin(), QString(), ApplicationLook::LineKind::UnderWay);
}

void PayoutFrame::showAnswer(const MoneyOutcome::Answer& answer)
{
    // Only the newest answer is shown: what an earlier reply marked goes first.
    ui->lbServerErrorMessage->clear();
    ui->m_wrong_password_label->hide();
    ui->m_password_req_label->hide();
    ui->m_payout_totp_code_error_label->hide();
    ui->m_payout_payment_id_error_label->hide();
    ui->m_payout_address_error_label->hide();
    ApplicationLook::markField(ui->m_payout_totp_code_edit, false);
    ApplicationLook::markField(ui->m_payout_id_combo, false);
    ApplicationLook::markField(ui->m_payout_address_combo, false);
    ui->m_tb_error_label->clear();
    ui->m_tb_error_label->hide();
    if (answer.what == MoneyOutcome::Case::Made) {
        emit payoutSuccess();
        offerSending();
        return;
    }
    const bool partnerOnly = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    const Amount minimum = partnerOnly ? roleAmount(m_index, CoinModel::MinBalanceTransferRole)
                                       : roleAmount(m_index, CoinModel::WithdrawalMinRole);
    const MoneyOutcome::Said said =
        MoneyOutcome::here(sendOf(partnerOnly), answer, minimum > Amount() ? minimum.shortText() : QString());
    switch (said.field) {
    case MoneyOutcome::Field::Code:
        if (answer.what == MoneyOutcome::Case::WrongCode) {
            ui->m_totp_widget->show();
            showError(ui->m_payout_totp_code_error_label, said.text, ui->m_payout_totp_code_edit,
                      ui->m_payout_totp_code_edit);
            break;
        }
        if (ui->m_payout_totp_code_edit->isVisible())
            showError(ui->m_payout_totp_code_error_label, said.text, nullptr, nullptr);
        ui->m_totp_widget->show();
        ui->m_payout_totp_code_edit->setFocus(Qt::OtherFocusReason);
        break;
    case MoneyOutcome::Field::Password: {
        QLabel* label =
            answer.what == MoneyOutcome::Case::WrongPassword ? ui->m_wrong_password_label : ui->m_password_req_label;
        ui->m_current_password_edit->setFocus(Qt::OtherFocusReason);
        label->setText(said.text);
        label->show();
        break;
    }
    case MoneyOutcome::Field::Address:
        showError(ui->m_payout_address_error_label, said.text, ui->m_payout_address_combo, ui->m_payout_address_combo);
        break;
    case MoneyOutcome::Field::PaymentId:
        showError(ui->m_payout_payment_id_error_label, said.text, ui->m_payout_id_combo, ui->m_payout_id_combo);
        break;
    case MoneyOutcome::Field::Amount:
        ApplicationLook::showLine(ui->lbServerErrorMessage, said.text, said.kind);
        ui->m_payout_amount_spin->setFocus(Qt::OtherFocusReason);
        break;
    case MoneyOutcome::Field::None:
        // Without two-factor authentication the code's row is hidden: the one-line message row
        // shows a disabled account's answer instead.
        if (answer.what == MoneyOutcome::Case::Disabled && !ui->m_totp_widget->isHidden())
            showError(ui->m_payout_totp_code_error_label, said.text, nullptr, nullptr);
        else
            ApplicationLook::showLine(ui->lbServerErrorMessage, said.text.simplified(), said.kind);
        break;
    }
    if (!said.again) {
        ui->m_payout_send_pb->setEnabled(false);
        return;
    }
    offerSending();
    // An answer that marks no field gives focus back to the button the user sent with.
    if (hasFocus() && ui->m_payout_send_pb->isEnabled())
        ui->m_payout_send_pb->setFocus(Qt::OtherFocusReason);
}

} // namespace Orvanta
