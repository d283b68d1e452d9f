#include "PayoutFrame.h"

#include "ApplicationLook.h"

#include "api/PasswordHash.h"
#include "api/ServerApi.h"
#include "core/Logger.h"
#include "gui/models/CoinModel.h"
#include "gui/models/DynamicFeeEdit.h"
#include "gui/models/IFee.h"
#include "gui/models/PaymentIdsProxyModel.h"
#include "gui/models/PayoutAddressesProxyModel.h"
#include "gui/models/SelectorFeeEdit.h"
#include "gui/models/SimpleFeeEdit.h"
#include "gui/models/TransactionModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

namespace Orvanta {

namespace {

QPointer<QWidget> g_lastFeeEditor;

QString ui(const char* text)
{
    return QCoreApplication::translate("PayoutFrame", text);
}

QString msg(const char* text)
{
    return QCoreApplication::translate("Orvanta::PayoutFrame", text);
}

QLabel* errorLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void mark(QWidget* widget, const char* property)
{
    widget->setProperty(property, QStringLiteral("1"));
}

} // namespace

PayoutFrame::PayoutFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("PayoutFrame"));
    resize(976, 606);
    setMinimumHeight(185);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_3"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    m_top = new QHBoxLayout;
    m_top->setObjectName(QStringLiteral("layHTop"));
    m_top->setSpacing(0);
    auto* amountColumn = new QVBoxLayout;
    amountColumn->setObjectName(QStringLiteral("layAmount"));
    amountColumn->setSpacing(5);
    amountColumn->addWidget(new QLabel(ui("Amount"), this));
    auto* amountRow = new QHBoxLayout;
    amountRow->setSpacing(0);
    m_amount = new QDoubleSpinBox(this);
    m_amount->setObjectName(QStringLiteral("m_payout_amount_spin"));
    m_amount->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_amount->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    m_amount->setMaximum(1000000000);
    mark(m_amount, "payout_ctl");
    amountRow->addWidget(m_amount);
    m_cc = new QLabel(this);
    m_cc->setObjectName(QStringLiteral("m_payout_cc_label"));
    amountRow->addWidget(m_cc);
    amountColumn->addLayout(amountRow);
    m_top->addLayout(amountColumn);
    m_top->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_top->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_idWidget = new QWidget(this);
    m_idWidget->setObjectName(QStringLiteral("m_payout_id_w"));
    m_idOpacity = new QGraphicsOpacityEffect(m_idWidget);
    m_idOpacity->setOpacity(1.0);
    m_idWidget->setGraphicsEffect(m_idOpacity);
    auto* idColumn = new QVBoxLayout(m_idWidget);
    idColumn->setSpacing(5);
    idColumn->setContentsMargins(0, 0, 0, 0);
    auto* idHeader = new QHBoxLayout;
    idHeader->addWidget(new QLabel(ui("Payment ID (optional)"), m_idWidget));
    m_idError = errorLabel(m_idWidget, "m_payout_payment_id_error_label", ui("Invalid payment ID format"));
    m_idError->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    idHeader->addWidget(m_idError);
    idColumn->addLayout(idHeader);
    m_idCombo = new QComboBox(m_idWidget);
    m_idCombo->setObjectName(QStringLiteral("m_payout_id_combo"));
    m_idCombo->setEditable(true);
    m_idCombo->setMaxCount(64);
    m_idCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLength);
    mark(m_idCombo, "payout_cb");
    mark(m_idCombo, "payout_ctl");
    idColumn->addWidget(m_idCombo);
    m_top->addWidget(m_idWidget);
    layout->addLayout(m_top);

    m_serverError = new QLabel(this);
    m_serverError->setObjectName(QStringLiteral("lbServerErrorMessage"));
    m_serverError->setFixedHeight(20);
    mark(m_serverError, "errorLabelText");
    layout->addWidget(m_serverError);

    m_tillbox = new QWidget(this);
    m_tillbox->setObjectName(QStringLiteral("m_tillbox_login_widget"));
    m_tillbox->setMaximumHeight(114);
    auto* grid = new QGridLayout(m_tillbox);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(m_tillbox);
    logo->setObjectName(QStringLiteral("label_3"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/tillbox_logo")));
    grid->addWidget(logo, 0, 1, 4, 1);
    m_email = new QLineEdit(m_tillbox);
    m_email->setObjectName(QStringLiteral("m_tillbox_email_edit"));
    m_email->setPlaceholderText(ui("E-mail"));
    mark(m_email, "payout_ctl");
    grid->addWidget(m_email, 1, 0);
    m_email2 = new QLineEdit(m_tillbox);
    m_email2->setObjectName(QStringLiteral("m_tillbox_email2_edit"));
    m_email2->setPlaceholderText(ui("Confirm e-mail"));
    mark(m_email2, "payout_ctl");
    grid->addWidget(m_email2, 3, 0);
    m_tbError = errorLabel(m_tillbox, "m_tb_error_label", QString());
    grid->addWidget(m_tbError, 4, 0);
    layout->addWidget(m_tillbox);

    m_blockchain = new QWidget(this);
    m_blockchain->setObjectName(QStringLiteral("m_blockchain_address_widget"));
    m_blockchain->setMinimumHeight(30);
    auto* addressColumn = new QVBoxLayout(m_blockchain);
    addressColumn->setSpacing(0);
    addressColumn->setContentsMargins(0, 0, 0, 10);
    auto* addressHeader = new QHBoxLayout;
    addressHeader->addWidget(new QLabel(ui("Address"), m_blockchain));
    m_addressError = errorLabel(m_blockchain, "m_payout_address_error_label", ui("Wrong address"));
    m_addressError->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addressHeader->addWidget(m_addressError);
    addressColumn->addLayout(addressHeader);
    m_addressCombo = new QComboBox(m_blockchain);
    m_addressCombo->setObjectName(QStringLiteral("m_payout_address_combo"));
    m_addressCombo->setEditable(true);
    m_addressCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLength);
    mark(m_addressCombo, "payout_cb");
    mark(m_addressCombo, "payout_ctl");
    addressColumn->addWidget(m_addressCombo);
    layout->addWidget(m_blockchain);

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("horizontalLayout_3"));
    m_totpWidget = new QWidget(this);
    m_totpWidget->setObjectName(QStringLiteral("m_totp_widget"));
    m_totpWidget->setMinimumWidth(50);
    auto* totpRow = new QHBoxLayout(m_totpWidget);
    totpRow->setSpacing(3);
    totpRow->setContentsMargins(0, 0, 0, 0);
    totpRow->addWidget(new QLabel(ui("Verification code"), m_totpWidget));
    m_totp = new QLineEdit(m_totpWidget);
    m_totp->setObjectName(QStringLiteral("m_payout_totp_code_edit"));
    mark(m_totp, "payout_ctl");
    totpRow->addWidget(m_totp);
    m_totpError = errorLabel(m_totpWidget, "m_payout_totp_code_error_label", ui("Incorrect code"));
    m_totpError->setWordWrap(true);
    totpRow->addWidget(m_totpError);
    bottom->addWidget(m_totpWidget);
    m_passwordWidget = new QWidget(this);
    m_passwordWidget->setObjectName(QStringLiteral("m_password_widget"));
    auto* passwordRow = new QHBoxLayout(m_passwordWidget);
    passwordRow->setSpacing(3);
    passwordRow->setContentsMargins(0, 0, 0, 0);
    passwordRow->addWidget(new QLabel(ui("Current password"), m_passwordWidget));
    m_password = new QLineEdit(m_passwordWidget);
    m_password->setObjectName(QStringLiteral("m_current_password_edit"));
    m_password->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(m_password);
    m_passwordRequired = errorLabel(m_passwordWidget, "m_password_req_label", ui("Password required"));
    passwordRow->addWidget(m_passwordRequired);
    m_wrongPassword = errorLabel(m_passwordWidget, "m_wrong_password_label", ui("Wrong password"));
    passwordRow->addWidget(m_wrongPassword);
    bottom->addWidget(m_passwordWidget);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_cancel = new QPushButton(ui("Cancel withdraw"), this);
    m_cancel->setObjectName(QStringLiteral("m_payout_cancel_pb"));
    bottom->addWidget(m_cancel);
    bottom->addSpacing(10);
    m_send = new QPushButton(ui("Withdraw"), this);
    m_send->setObjectName(QStringLiteral("m_payout_send_pb"));
    bottom->addWidget(m_send);
    layout->addLayout(bottom);

    connect(m_cancel, &QPushButton::clicked, this, &PayoutFrame::cancelClicked);
    connect(m_send, &QPushButton::clicked, this, &PayoutFrame::withdrawClicked);
    connect(ServerApi::instance(), &ServerApi::payoutError, this, &PayoutFrame::payoutError);
    connect(ServerApi::instance(), &ServerApi::loggedOutSignal, this, &PayoutFrame::clearPassword);
    m_addressCombo->setModel(new PayoutAddressesProxyModel(this));
    m_totpError->hide();
    m_totpWidget->hide();
    m_passwordWidget->hide();
    m_wrongPassword->hide();
    connect(m_addressCombo, QOverload<int>::of(&QComboBox::activated), this, [this] {
        if (!m_idWidget->isEnabled())
            return;
        if (auto* ids = qobject_cast<PaymentIdsProxyModel*>(m_idCombo->model()))
            ids->setAddress(m_addressCombo->currentData(TransactionModel::AddressRole).toString());
    });
    m_email->installEventFilter(this);
    m_email2->installEventFilter(this);
}

PayoutFrame::~PayoutFrame() = default;

double PayoutFrame::balance() const
{
    return m_index.data(CoinModel::BalanceRole).toULongLong()
        / std::pow(10.0, m_index.data(CoinModel::PrecisionRole).toInt());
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

void PayoutFrame::setPaymentIdEnabled(bool enabled)
{
    if (m_idWidget->isEnabled() == enabled && m_idOpacity->opacity() == (enabled ? 1.0 : 0.0))
        return;
    m_idWidget->setEnabled(enabled);
    m_idOpacity->setOpacity(enabled ? 1.0 : 0.0);
}

void PayoutFrame::setCurrency(const QModelIndex& index)
{
    m_index = index;
    const QString ticker = index.data(CoinModel::TickerRole).toString().toUpper();
    const int precision = index.data(CoinModel::PrecisionRole).toInt();
    const bool partnerOnly = index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    m_amount->setDecimals(precision);
    m_cc->setText(ticker);
    m_amount->setMinimum(partnerOnly ? index.data(CoinModel::MinBalanceTransferRole).toDouble()
                                     : index.data(CoinModel::WithdrawalMinRole).toDouble());
    m_amount->setValue(balance());
    const int withdrawType = index.data(CoinModel::WithdrawTypeRole).toInt();
    if (QAbstractItemModel* old = m_addressCombo->model(); old && old->parent() == this)
        old->deleteLater();
    const HashFamily family = CoinModel::hashFamilyOf(index);
    m_fee = nullptr;

    if (partnerOnly) {
        m_blockchain->hide();
        m_tillbox->show();
        createFeeEditor(this, WithdrawType::None);
        setPaymentIdEnabled(false);
        clearErrors();
        return;
    }
    m_tillbox->hide();
    m_blockchain->show();
    if (QWidget* editor = createFeeEditor(this, WithdrawType(withdrawType))) {
        m_top->insertWidget(2, editor);
        m_fee = dynamic_cast<IFee*>(editor);
        if (m_fee) {
            m_fee->setDecimals(precision);
            m_fee->setMinimum(index.data(CoinModel::WithdrawalFeeRole).toDouble());
            m_fee->setCurrency(ticker);
        }
    }
    const QString coinId = index.data(CoinModel::CoinIdRole).toString();
    auto* addresses = new PayoutAddressesProxyModel(this);
    addresses->setCurrency(coinId);
    m_addressCombo->setModel(addresses);
    if (QAbstractItemModel* old = m_idCombo->model(); old && old->parent() == this)
        old->deleteLater();
    if (family == HashFamily::Ethereum) {
        setPaymentIdEnabled(false);
    } else {
        setPaymentIdEnabled(true);
        auto* ids = new PaymentIdsProxyModel(this);
        ids->setCurrency(coinId);
        ids->setAddress(m_addressCombo->currentData(TransactionModel::AddressRole).toString());
        m_idCombo->setModel(ids);
        m_idCombo->update();
        m_idCombo->setCurrentIndex(0);
    }
    clearErrors();
}

void PayoutFrame::clearErrors()
{
    m_send->setEnabled(true);
    m_totpError->hide();
    m_idError->hide();
    m_addressError->hide();
    for (QWidget* field :
         {static_cast<QWidget*>(m_totp), static_cast<QWidget*>(m_idCombo), static_cast<QWidget*>(m_addressCombo)})
        ApplicationLook::markField(field, false);
    m_tbError->clear();
    m_tbError->hide();
}

void PayoutFrame::clearPassword()
{
    m_password->clear();
}

void PayoutFrame::showEvent(QShowEvent* event)
{
    m_amount->setValue(balance());
    m_totp->clear();
    m_idCombo->setEditText(QString());
    m_idCombo->setCurrentIndex(0);
    m_send->setEnabled(true);
    m_totpError->hide();
    m_wrongPassword->hide();
    m_passwordRequired->hide();
    const UserSession* session = ServerApi::instance()->userSession();
    m_totpWidget->setVisible(session->totpEnabled());
    m_passwordWidget->setVisible(!session->totpEnabled() && !session->verifyEmailSent());
    clearErrors();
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
        m_cancel->click();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        m_send->click();
    QFrame::keyPressEvent(event);
}

bool PayoutFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_email || watched == m_email2) {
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
    m_passwordRequired->hide();
    m_tbError->hide();
    m_totpError->hide();
    const bool partnerOnly = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
    const QString address = m_addressCombo->currentText().trimmed();
    const double amount = m_amount->value();
    const QString coinId = m_index.data(CoinModel::CoinIdRole).toString();
    const int precision = m_index.data(CoinModel::PrecisionRole).toInt();
    const QString password = m_password->text();
    const QString email = m_email->text();
    const QString email2 = m_email2->text();
    QJsonObject request;

    if (partnerOnly) {
        static const QRegularExpression pattern(
            QStringLiteral("^[0-9a-zA-Z]+([0-9a-zA-Z]*[-._+])*[0-9a-zA-Z]+@[0-9a-zA-Z]+([-.][0-9a-zA-Z]+)*([0-9a-zA-Z]*"
                           "[.])[a-zA-Z]{2,6}$"));
        auto fail = [this](QLineEdit* field, const QString& text) {
            field->setFocus(Qt::OtherFocusReason);
            m_tbError->setText(text);
            m_tbError->show();
        };
        if (email.isEmpty() || !pattern.match(email).hasMatch()) {
            fail(m_email, QStringLiteral("Invalid e-mail"));
            return;
        }
        if (email2.isEmpty()) {
            fail(m_email2, QStringLiteral("Invalid e-mail"));
            return;
        }
        if (email != email2) {
            fail(m_email, QStringLiteral("E-mail does not match"));
            return;
        }
        request.insert(QStringLiteral("email"), email);
        // Fixed-point with the coin's decimals: six significant digits rounded up past the balance.
        request.insert(QStringLiteral("amount"), QString::number(amount, 'f', precision));
        request.insert(QStringLiteral("cc"), coinId);
    } else {
        double fee = m_fee ? m_fee->fee() : 0.0;
        const double minimumFee = m_index.data(CoinModel::WithdrawalFeeRole).toDouble();
        if (minimumFee > fee) {
            fee = minimumFee;
            Logger::warning(QString(), QStringLiteral("fee was corrected to mininal value"));
        }
        request.insert(QStringLiteral("fee"), QString::number(fee, 'f', precision));
        if (m_idWidget->isEnabled())
            request.insert(QStringLiteral("paymentId"), m_idCombo->currentText().trimmed());
        if (address.isEmpty()) {
            payoutError(Error::MissingArgument);
            return;
        }
        request.insert(QStringLiteral("address"), address);
        request.insert(QStringLiteral("amount"), amount);
        request.insert(QStringLiteral("currency"), coinId);
    }

    if (m_passwordWidget->isVisible() && password.isEmpty()) {
        payoutError(Error::MissingPassword);
        return;
    }
    request.insert(QStringLiteral("totp"), m_totp->text());
    QJsonObject logged = request;
    if (!password.isEmpty()) {
        const QByteArray hash = ServerApi::hashPassword(password.toUtf8(), PasswordSetting);
        request.insert(QStringLiteral("password"), QString::fromLatin1(hash.constData()));
        logged.insert(QStringLiteral("password"), QStringLiteral("<hidden>"));
    }
    m_lastRequest = QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Indented));
    const QString body = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented));
    if (partnerOnly)
        ServerApi::instance()->payoutToTillbox(body, coinId);
    else
        ServerApi::instance()->withdraw(body, coinId);
    // Sent once: the password is not kept for a later request.
    clearPassword();
    clearErrors();
    m_send->setEnabled(false);
}

void PayoutFrame::cancelClicked()
{
    clearPassword();
    emit payoutCancelled();
}

void PayoutFrame::payoutError(Orvanta::Error code)
{
    // Only the newest answer is shown: what an earlier reply marked goes first.
    m_serverError->clear();
    m_wrongPassword->hide();
    m_passwordRequired->hide();
    m_totpError->hide();
    m_idError->hide();
    m_addressError->hide();
    ApplicationLook::markField(m_totp, false);
    ApplicationLook::markField(m_idCombo, false);
    ApplicationLook::markField(m_addressCombo, false);
    m_tbError->clear();
    m_tbError->hide();
    switch (code) {
    case Error::Success: emit payoutSuccess(); break;
    case Error::TotpRequired:
        if (m_totp->isVisible())
            showError(m_totpError, msg("Please provide verification code"), nullptr, nullptr);
        m_totpWidget->show();
        m_totp->setFocus(Qt::OtherFocusReason);
        break;
    case Error::WrongTotp:
        m_totpWidget->show();
        showError(m_totpError, msg("Wrong verification code"), m_totp, m_totp);
        break;
    case Error::MissingPassword:
        m_password->setFocus(Qt::OtherFocusReason);
        m_passwordRequired->show();
        break;
    case Error::MissingArgument:
        showError(m_addressError, msg("Address required"), m_addressCombo, m_addressCombo);
        break;
    case Error::InvalidPaymentId: showError(m_idError, msg("Invalid payment ID format"), m_idCombo, m_idCombo); break;
    case Error::PaymentIdRequired:
        showError(m_idError, msg("Direct transfer to exchange requires Payment ID"), m_idCombo, m_idCombo);
        break;
    case Error::WithdrawalsDisabledForUser: {
        // Without two-factor authentication the code's row is hidden: the one-line message row
        // shows the answer instead.
        const QString text =
            msg("Withdrawals are disabled for your account.\nPlease contact support using our website.");
        if (m_totpWidget->isHidden())
            showError(m_serverError, text.simplified(), nullptr, nullptr);
        else
            showError(m_totpError, text, nullptr, nullptr);
        return;
    }
    case Error::InvalidAddress:
        showError(m_addressError, msg("Crypto-currency address is not recognized as valid"), m_addressCombo,
                  m_addressCombo);
        break;
    case Error::AmountBelowLimit: {
        const bool partnerOnly = m_index.data(CoinModel::PartnerWalletOnlyRole).toBool();
        const double minimum = partnerOnly ? m_index.data(CoinModel::MinBalanceTransferRole).toDouble()
                                           : m_index.data(CoinModel::WithdrawalMinRole).toDouble();
        m_serverError->setText(msg("Minimum withdraw amount is %1 + fee.").arg(minimum));
        m_amount->setFocus(Qt::OtherFocusReason);
        break;
    }
    case Error::WrongPassword:
        m_password->setFocus(Qt::OtherFocusReason);
        m_wrongPassword->show();
        break;
    case Error::NotEnoughMoney:
        m_serverError->setText(msg("Not enough money on the balance for this amount and the fee."));
        break;
    default:
        // An answer without its own text still replaces the earlier one.
        m_serverError->setText(msg("The withdraw was not accepted (error %1). Please try again later.").arg(int(code)));
        break;
    }
    m_send->setEnabled(true);
}

} // namespace Orvanta
