#pragma once

#include "ApplicationLook.h"
#include "MoneyOutcome.h"

#include "core/Amount.h"
#include "core/CoinTypes.h"
#include "core/Error.h"
#include "gui/models/PayoutSend.h"
#include "gui/models/SendLedger.h"

#include <QDeadlineTimer>
#include <QFrame>
#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class Ui_PayoutFrame;

namespace Orvanta {

class AmountSpinBox;
class IFee;

// The withdraw form of the wallet page: to an address with a fee and payment id, or to the
// partner wallet by e-mail for coins that may only go there. Its send's lifecycle is PayoutSend's;
// the form says each outcome with MoneyOutcome's words, on the form or beside the coin's list.
class PayoutFrame : public QFrame
{
    Q_OBJECT

public:
    explicit PayoutFrame(QWidget* parent = nullptr);
    ~PayoutFrame() override;

    // Sets the form up for another coin, the user's pick; for the coin it shows already, only what
    // the client owns follows (minimums, what is under way), never what the user typed or chose.
    void setCurrency(const QModelIndex& index);
    // The user opens the form: the whole balance as the amount, no code or payment ID left over.
    void open();
    // The line of a withdrawal or transfer being recorded or awaiting its answer.
    static QString underWayLine(const SendLedger::Record& record);
    // The line of a withdrawal or transfer whose outcome nobody knows: it may have been made.
    static QString heldLine(const SendLedger::Record& record);
    static QWidget* createFeeEditor(QWidget* parent, WithdrawType type);
    void setPaymentIdEnabled(bool enabled);
    // On a narrow window the form's rows stand one above the other instead of side by side.
    void setCompact(bool compact);
    void clearErrors();
    // Forgets a typed password: after a send, a cancel, on hiding and on sign-out.
    void clearPassword();

    // The request body the last send built (the password hash hidden), for tests.
    QString lastRequestForTests() const { return m_lastRequest; }

signals:
    void payoutSuccess();
    void payoutCancelled();
    // A line about a coin's send said away from its form (an answer, what the list showed): kept
    // for the coin until its next send; an empty one retires what was said before.
    void outcomeShown(const QString& coinId, const QString& text, ApplicationLook::LineKind kind);
    // The coin sends again: what was said about its earlier send is old.
    void sendPressed(const QString& coinId);

public slots:
    void withdrawClicked();
    void cancelClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Amount balance() const;
    // What the form proposes: all the balance that can go, the fee taken off it.
    Amount wholeAmount() const;
    void showError(QLabel* label, const QString& text, QWidget* mark, QWidget* focus);
    // Tab moves through the fields in the order they are read, the fee editor in its place.
    void orderTabStops(QWidget* feeEditor);
    // The amount fields a send reads: the amount, and the fee field while it is shown.
    QList<AmountSpinBox*> amountFields() const;
    // Marks a field whose text is refused and says why; unmarks it once it reads again.
    void showRefusal(AmountSpinBox* field, bool refused);
    QString refusalText(const AmountSpinBox* field) const;
    // The amount fields take the coin's decimals as the service states them now; what they hold
    // stays, refused where the decimals cannot carry it.
    void followDecimals();
    // The fee the request carries: the editor's, raised to the coin's withdrawal fee.
    Amount feeToSend() const;
    // Withdraw is offered unless a send of the account awaits its answer.
    void offerSending();
    // The line of the coin shown: a send under way, one whose outcome is not known yet, or the
    // service busy for it, and only while that holds.
    void showLine();
    // An answer to the form's own send, or the form's own check: what it says, in the form's
    // fields and line.
    void showAnswer(const MoneyOutcome::Answer& answer);
    // The form's send ended its record's write without its request leaving: why.
    void notRecorded(SendLedger::Recorded result, const QString& systemError);
    // The service's answer to the form's send (named), or one that names no send.
    void answered(MoneyAnswer answer, Error code, const QString& serviceText, const QString& errorName,
                  const QString& why, int retryAfterSecs, bool named);
    // Nobody knows whether the form's send was made: said where its coin is shown.
    void held();
    // What the lines about the form's send name.
    MoneyOutcome::Sent sent() const;
    // The form's send is over without an answer: the line about it goes where its coin is shown.
    void endSend(const QString& line);
    // Whether the form is open on the coin (and kind): its answers are shown there, else beside
    // the coin's list.
    bool showsCoin(const QString& coinId, bool transfer) const;
    // A line about the coin's send: on its form when that is open, else beside its list.
    void sayForCoin(const QString& coinId, bool transfer, const QString& line, ApplicationLook::LineKind kind);
    // The least amount and fee a send of the coin shown takes, in sight under the amount.
    void showLeast();
    // Asks before a new send of a coin whose earlier one has no known outcome, unless the user
    // confirmed it; true when asked (nothing is sent).
    bool askBeforeSendingAgain(bool confirmed);
    // The list showed the outcome of a held send of this coin: the form closes as after a success.
    void holdReleased(const QString& coinId, bool transfer, const QString& amount, const QString& to, bool ownSend);

    // Follows its row while rows come and go; invalid once the coin's row is gone.
    QPersistentModelIndex m_index;
    IFee* m_fee = nullptr;
    QPointer<AmountSpinBox> m_feeField;
    QString m_lastRequest;
    // The form's last send, whose answer it shows (the record of sends says whether it is out).
    PayoutSend m_send;
    // Coins the service was too busy for, until when; "later" never ends by itself.
    struct Busy
    {
        QDeadlineTimer until;
        bool transfer = false;
    };
    QHash<QString, Busy> m_busy;
    QTimer m_busyTick;
    // The state line last shown (a send under way, unknown, busy): it goes when its state does.
    QString m_stateLine;
    // The refusal of a field's text last shown: it goes once no field is refused.
    QString m_refusalLine;
    // The user said to send again past an earlier send with no known outcome: for the next press.
    bool m_sendAgain = false;
    QPointer<QWidget> m_askBox;

    std::unique_ptr<Ui_PayoutFrame> ui;
};

} // namespace Orvanta
