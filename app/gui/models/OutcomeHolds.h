#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

namespace Orvanta {

// Requests that moved money, or may have, without an answer that says so: kept for the whole run
// (past the forms and pages, and a sign-out), until the list shows the outcome. A hold ends on a
// row that was not in the list before the send; a list without it, or a list that fails, keeps it.
class OutcomeHolds : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Withdrawal, Transfer };

    // What a withdrawal or transfer sent: its coin and where to, as the form had them.
    struct Send
    {
        Kind kind = Kind::Withdrawal;
        QString coin;
        QString address; // or the partner wallet's e-mail
        QString amount;
    };

    static OutcomeHolds* instance();

    // A withdrawal or transfer is about to go: the rows its list has now are not its outcome.
    // The answer (ServerApi::payoutError or payoutOutcomeUnknownSignal) decides about it.
    void sending(const Send& send);
    // The earlier send of that coin and kind whose outcome is not known yet, if any.
    std::optional<Send> held(const QString& coin, Kind kind) const;
    // Whether a payment of the invoice has no known outcome, for a row showing the status given:
    // one the list has answered still counts until its row shows the answer.
    bool invoiceHeld(const QString& token, int shownStatus) const;

    // Everything forgotten, for tests that start from a new run.
    void clearForTests();

signals:
    // The list showed the outcome of a held send.
    void released(const QString& coin, Orvanta::OutcomeHolds::Kind kind);
    // A send has become held.
    void heldSignal(const QString& coin, Orvanta::OutcomeHolds::Kind kind);

private:
    struct Hold
    {
        Send send;
        QSet<QString> before; // the rows of the list at the send
        QDateTime sentAt;
    };

    OutcomeHolds();
    static QString key(const QString& coin, Kind kind);
    void unknown();
    void payoutRow(const QJsonObject& row);
    void transferRow(const QJsonObject& row);
    void invoiceRow(const QJsonObject& row);
    // A row of a list: ends the hold of its coin and kind when it is the send's outcome.
    void release(Kind kind, const QString& coin, const QString& row, const QString& address, const QString& amount,
                 const QDateTime& created);

    std::optional<Hold> m_out; // the send whose answer is awaited
    QHash<QString, Hold> m_holds; // by coin and kind
    QHash<QString, QSet<QString>> m_rows; // the rows seen, by coin and kind
    QHash<QString, int> m_invoiceStatus; // the last status seen, by token
    // Held invoices: the status they had at the send, and whether the list has shown the outcome.
    QHash<QString, QPair<int, bool>> m_invoices;
};

} // namespace Orvanta
