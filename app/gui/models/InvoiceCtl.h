#pragma once

#include <QMargins>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class Ui_InvoiceCtl;

namespace Orvanta {

// The line of an invoice in the wallet's list: its text and, by state, pay, decline, a
// verification code or the lack of money.
class InvoiceCtl : public QWidget
{
    Q_OBJECT

public:
    // What the line offers. Any other number is stored and changes nothing.
    enum State : int {
        AwaitingUser = 1, // pay or decline
        CodeRequired = 2, // pay with a verification code, or cancel
        Pending = 3,
        Completed = 4, // the text with the status text beside it
        Failed = 5, // try again or decline
        Closed = 6, // rejected or expired
        Disabled = 7, // everything disabled, the rest as it was
        NotEnoughMoney = 8, // for a while, then back to AwaitingUser
        OutcomeUnknown = 9, // paid without an answer: the note, with pay (asked again) or decline
        Refused = 10, // the payment's answer (refused, not sent, not taken) with pay, unless barred, or decline
    };

    explicit InvoiceCtl(QWidget* parent = nullptr);
    ~InvoiceCtl() override;

    void setText(const QString& text) { m_text = text; }
    void setStatusText(const QString& text) { m_status = text; }
    // The line of the payment's last answer, shown in Refused and, a wrong code, in code entry;
    // `payOffered`: Pay is offered beside it (not while payments are barred for the account).
    void setOutcome(const QString& text, bool payOffered = true);
    // The answer's line, for its look.
    QLabel* outcomeLine() const;
    void setState(int state);
    // Pay above Decline, with narrower margins: for a cell with no room for them side by side.
    void setNarrow(bool narrow);
    int state() const { return m_state; }

    // Tests shorten the return from "not enough money".
    static void setNoMoneyDelayForTests(int ms);
    static int noMoneyDelay();

signals:
    void pay(const QString& code);
    void decline();
    // After every setState, also the control's own (cancelled code entry, the end of "no money").
    void stateChanged(int state);

public slots:
    void unlock();
    void lock();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange(int state);
    void payClicked();

    int m_state = 0;
    QString m_text;
    QString m_status;
    QString m_outcome;
    bool m_payOffered = true;
    // The margins side by side, kept while Pay stands above Decline.
    std::optional<QMargins> m_across;
    std::unique_ptr<Ui_InvoiceCtl> ui;
};

} // namespace Orvanta
