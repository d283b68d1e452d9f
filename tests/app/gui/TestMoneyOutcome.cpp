// The one table of money outcomes: each answer's words where the user acted and beside the coin's
// list, the look of its line, the field it marks and whether the same send may go again.

#include "GuiTest.h"

#include "MoneyOutcome.h"

using namespace Orvanta;

using Case = MoneyOutcome::Case;
using Field = MoneyOutcome::Field;
using Kind = ApplicationLook::LineKind;
using Send = MoneyOutcome::Send;

Q_DECLARE_METATYPE(Orvanta::MoneyOutcome::Case)
Q_DECLARE_METATYPE(Orvanta::MoneyOutcome::Field)
Q_DECLARE_METATYPE(Orvanta::MoneyOutcome::Send)

class TestMoneyOutcome : public QObject
{
    Q_OBJECT

private slots:
    void answersReadAsTheirCase_data();
    void answersReadAsTheirCase();
    void saidWhereTheUserActed_data();
    void saidWhereTheUserActed();
    void saidBesideTheList_data();
    void saidBesideTheList();
    void busyUntilWhen_data();
    void busyUntilWhen();
};

void TestMoneyOutcome::answersReadAsTheirCase_data()
{
    QTest::addColumn<MoneyAnswer>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<Case>("what");
    QTest::newRow("made") << MoneyAnswer::Made << int(Error::Success) << Case::Made;
    QTest::newRow("wrong code") << MoneyAnswer::Refused << int(Error::WrongTotp) << Case::WrongCode;
    QTest::newRow("code needed") << MoneyAnswer::Refused << int(Error::TotpRequired) << Case::CodeRequired;
    QTest::newRow("wrong password") << MoneyAnswer::Refused << int(Error::WrongPassword) << Case::WrongPassword;
    QTest::newRow("password missing") << MoneyAnswer::Refused << int(Error::MissingPassword) << Case::MissingPassword;
    QTest::newRow("address missing") << MoneyAnswer::Refused << int(Error::MissingArgument) << Case::MissingAddress;
    QTest::newRow("address invalid") << MoneyAnswer::Refused << int(Error::InvalidAddress) << Case::InvalidAddress;
    QTest::newRow("payment id invalid") << MoneyAnswer::Refused << int(Error::InvalidPaymentId)
                                        << Case::InvalidPaymentId;
    QTest::newRow("payment id needed") << MoneyAnswer::Refused << int(Error::PaymentIdRequired)
                                       << Case::PaymentIdRequired;
    QTest::newRow("disabled") << MoneyAnswer::Refused << int(Error::WithdrawalsDisabledForUser) << Case::Disabled;
    QTest::newRow("below minimum") << MoneyAnswer::Refused << int(Error::AmountBelowLimit) << Case::BelowMinimum;
    QTest::newRow("not enough money") << MoneyAnswer::Refused << int(Error::NotEnoughMoney) << Case::NotEnoughMoney;
    QTest::newRow("unreadable") << MoneyAnswer::Refused << int(Error::InvalidReply) << Case::Unreadable;
    // A name the client does not know, and a known one with no case of its own: refused.
    QTest::newRow("unknown name") << MoneyAnswer::Refused << int(Error::NetworkError) << Case::Refused;
    QTest::newRow("account locked") << MoneyAnswer::Refused << int(Error::AccountLocked) << Case::Refused;
    // What moneyReply hands with these never comes from the service: the answer decides.
    QTest::newRow("not sent") << MoneyAnswer::NotSent << int(Error::NetworkError) << Case::NotSent;
    QTest::newRow("busy") << MoneyAnswer::NotTaken << int(Error::NetworkError) << Case::Busy;
    QTest::newRow("lost") << MoneyAnswer::Unknown << int(Error::NetworkError) << Case::NotKnown;
    QTest::newRow("408") << MoneyAnswer::NoAnswerInTime << int(Error::Success) << Case::NoAnswerInTime;
}

void TestMoneyOutcome::answersReadAsTheirCase()
{
    QFETCH(MoneyAnswer, answer);
    QFETCH(int, code);
    QFETCH(Case, what);
    const MoneyOutcome::Answer read = MoneyOutcome::answerOf(answer, Error(code), "words", "Name", "why");
    QCOMPARE(read.what, what);
    QCOMPARE(read.serviceText, QString("words"));
    QCOMPARE(read.errorName, QString("Name"));
    QCOMPARE(read.why, QString("why"));
}

void TestMoneyOutcome::saidWhereTheUserActed_data()
{
    QTest::addColumn<Send>("send");
    QTest::addColumn<Case>("what");
    QTest::addColumn<QString>("words"); // the service's
    QTest::addColumn<QString>("name"); // of its error
    QTest::addColumn<QString>("text");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Field>("field");
    QTest::addColumn<bool>("again");

    const Send w = Send::Withdrawal;
    const Send t = Send::Transfer;
    const Send i = Send::InvoicePayment;
    QTest::newRow("withdrawal made") << w << Case::Made << ""
                                     << ""
                                     << "" << Kind::Information << Field::None << true;
    QTest::newRow("payment made") << i << Case::Made << ""
                                  << ""
                                  << "The payment was made." << Kind::Information << Field::None << true;
    QTest::newRow("wrong code") << w << Case::WrongCode << ""
                                << "WrongTotp"
                                << "Wrong verification code" << Kind::Refusal << Field::Code << true;
    QTest::newRow("payment, wrong code") << i << Case::WrongCode << ""
                                         << ""
                                         << "Wrong verification code" << Kind::Refusal << Field::Code << true;
    QTest::newRow("code needed") << w << Case::CodeRequired << ""
                                 << ""
                                 << "Please provide verification code" << Kind::Refusal << Field::Code << true;
    QTest::newRow("wrong password") << w << Case::WrongPassword << ""
                                    << ""
                                    << "Wrong password" << Kind::Refusal << Field::Password << true;
    QTest::newRow("password missing") << t << Case::MissingPassword << ""
                                      << ""
                                      << "Password required" << Kind::Refusal << Field::Password << true;
    QTest::newRow("address missing") << w << Case::MissingAddress << ""
                                     << ""
                                     << "Address required" << Kind::Refusal << Field::Address << true;
    QTest::newRow("address invalid") << w << Case::InvalidAddress << ""
                                     << ""
                                     << "Crypto-currency address is not recognized as valid" << Kind::Refusal
                                     << Field::Address << true;
    QTest::newRow("payment id invalid") << w << Case::InvalidPaymentId << ""
                                        << ""
                                        << "Invalid payment ID format" << Kind::Refusal << Field::PaymentId << true;
    QTest::newRow("payment id needed") << w << Case::PaymentIdRequired << ""
                                       << ""
                                       << "Direct transfer to exchange requires Payment ID" << Kind::Refusal
                                       << Field::PaymentId << true;
    // Nothing more is sent while the account may not withdraw.
    QTest::newRow("disabled") << w << Case::Disabled << ""
                              << ""
                              << "Withdrawals are disabled for your account.\nPlease contact support using our website."
                              << Kind::Refusal << Field::None << false;
    QTest::newRow("payment, disabled")
        << i << Case::Disabled << ""
        << ""
        << "Withdrawals are disabled for your account.\nPlease contact support using our website." << Kind::Refusal
        << Field::None << false;
    QTest::newRow("below minimum") << w << Case::BelowMinimum << ""
                                   << ""
                                   << "Minimum withdraw amount is 0.5 + fee." << Kind::Refusal << Field::Amount << true;
    QTest::newRow("not enough money") << t << Case::NotEnoughMoney << ""
                                      << ""
                                      << "Not enough money on the balance for this amount and the fee." << Kind::Refusal
                                      << Field::None << true;
    QTest::newRow("unreadable") << t << Case::Unreadable << ""
                                << ""
                                << "The transfer was not made: the service's answer could not be read. Please try "
                                   "again later."
                                << Kind::Error << Field::None << true;
    // A refusal is never a network failure: in its words, else by its name, else as it is.
    QTest::newRow("refused in words") << w << Case::Refused << "Daily limit reached"
                                      << "DailyLimit"
                                      << "The withdrawal was not made: the service refused it, saying: Daily limit "
                                         "reached"
                                      << Kind::Refusal << Field::None << true;
    QTest::newRow("payment refused in words")
        << i << Case::Refused << "Invoice expired"
        << "InvoiceExpired"
        << "The payment was not made: the service refused it, saying: Invoice expired" << Kind::Refusal << Field::None
        << true;
    QTest::newRow("refused by name") << w << Case::Refused << ""
                                     << "DailyLimit"
                                     << "The withdrawal was not made: the service refused it with the error "
                                        "\"DailyLimit\" and gave no reason."
                                     << Kind::Refusal << Field::None << true;
    QTest::newRow("payment refused by name")
        << i << Case::Refused << ""
        << "InvoiceExpired"
        << "The payment was not made: the service refused it with the error \"InvoiceExpired\" and gave no reason."
        << Kind::Refusal << Field::None << true;
    QTest::newRow("refused unsaid") << t << Case::Refused << ""
                                    << ""
                                    << "The transfer was not made: the service refused it without giving a reason."
                                    << Kind::Refusal << Field::None << true;
    QTest::newRow("payment not sent") << i << Case::NotSent << ""
                                      << ""
                                      << "The payment was not sent: the service could not be reached (Connection "
                                         "refused). Nothing was paid; it may be sent again."
                                      << Kind::Error << Field::None << true;
    QTest::newRow("payment busy") << i << Case::Busy << ""
                                  << ""
                                  << "The service is busy and did not take the payment: please try again later."
                                  << Kind::Refusal << Field::None << true;
    QTest::newRow("withdrawal not known")
        << w << Case::NotKnown << ""
        << ""
        << "The outcome of the withdrawal is not known yet: the transaction list will show it." << Kind::UnderWay
        << Field::None << false;
    QTest::newRow("payment not known") << i << Case::NotKnown << ""
                                       << ""
                                       << "The outcome of the payment is not known yet: the list will show it."
                                       << Kind::UnderWay << Field::None << false;
    QTest::newRow("transfer, no answer in time")
        << t << Case::NoAnswerInTime << ""
        << ""
        << "No answer came in time: the transfer may have been made; the transaction list will show whether it was."
        << Kind::UnderWay << Field::None << false;
    QTest::newRow("cancelled") << w << Case::Cancelled << ""
                               << ""
                               << "The withdrawal was cancelled: it was not sent." << Kind::Information << Field::None
                               << true;
    QTest::newRow("cancelled too late")
        << w << Case::AlreadySent << ""
        << ""
        << "The withdrawal had already been sent when Cancel was pressed: its answer is awaited." << Kind::UnderWay
        << Field::None << false;
}

void TestMoneyOutcome::saidWhereTheUserActed()
{
    QFETCH(Send, send);
    QFETCH(Case, what);
    QFETCH(QString, words);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(Kind, kind);
    QFETCH(Field, field);
    QFETCH(bool, again);
    MoneyOutcome::Answer answer;
    answer.what = what;
    answer.serviceText = words;
    answer.errorName = name;
    answer.why = "Connection refused";
    const MoneyOutcome::Said said = MoneyOutcome::here(send, answer, "0.5");
    QCOMPARE(said.text, text);
    QCOMPARE(said.kind, kind);
    QCOMPARE(said.field, field);
    QCOMPARE(said.again, again);
    // The same case beside the list: the same look, the same field.
    const MoneyOutcome::Said away = MoneyOutcome::away(send, answer, {"1.5", "XMR", "4Address"});
    QCOMPARE(away.kind, kind);
    QCOMPARE(away.field, field);
    QCOMPARE(away.again, again);
}

void TestMoneyOutcome::saidBesideTheList_data()
{
    QTest::addColumn<Send>("send");
    QTest::addColumn<Case>("what");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("retryAfterSecs");
    QTest::addColumn<QString>("text");

    const Send w = Send::Withdrawal;
    const Send t = Send::Transfer;
    QTest::newRow("made") << w << Case::Made << ""
                          << "" << -1 << "The withdrawal of 1.5 XMR to 4Address was made.";
    QTest::newRow("transfer made") << t << Case::Made << ""
                                   << "" << -1 << "The transfer of 1.5 XMR was made.";
    QTest::newRow("payment made") << Send::InvoicePayment << Case::Made << ""
                                  << "" << -1 << "The payment of 1.5 XMR was made.";
    QTest::newRow("wrong code") << w << Case::WrongCode << ""
                                << "" << -1
                                << "The withdrawal of 1.5 XMR to 4Address was not made: the verification code was "
                                   "wrong.";
    QTest::newRow("disabled") << t << Case::Disabled << ""
                              << "" << -1
                              << "The transfer of 1.5 XMR was not made: withdrawals are disabled for your account.";
    QTest::newRow("below minimum") << w << Case::BelowMinimum << ""
                                   << "" << -1
                                   << "The withdrawal of 1.5 XMR to 4Address was not made: the amount is below the "
                                      "coin's minimum.";
    QTest::newRow("refused in words") << w << Case::Refused << "Daily limit reached"
                                      << "DailyLimit" << -1
                                      << "The withdrawal of 1.5 XMR to 4Address was not made: the service refused "
                                         "it, saying: Daily limit reached";
    QTest::newRow("refused by name") << w << Case::Refused << ""
                                     << "DailyLimit" << -1
                                     << "The withdrawal of 1.5 XMR to 4Address was not made: the service refused it "
                                        "with the error \"DailyLimit\" and gave no reason.";
    QTest::newRow("refused unsaid") << t << Case::Refused << ""
                                    << "" << -1
                                    << "The transfer of 1.5 XMR was not made: the service refused it without giving "
                                       "a reason.";
    QTest::newRow("not sent") << w << Case::NotSent << ""
                              << "" << -1
                              << "The withdrawal of 1.5 XMR to 4Address was not sent: the service could not be "
                                 "reached (Connection refused). Nothing was withdrawn; it may be sent again.";
    QTest::newRow("transfer not sent") << t << Case::NotSent << ""
                                       << "" << -1
                                       << "The transfer of 1.5 XMR was not sent: the service could not be reached "
                                          "(Connection refused). Nothing was transferred; it may be sent again.";
    QTest::newRow("busy") << w << Case::Busy << ""
                          << "" << 20
                          << "The withdrawal of 1.5 XMR to 4Address was not taken: the service is busy. Nothing was "
                             "withdrawn; please try again later.";
    QTest::newRow("lost") << w << Case::NotKnown << ""
                          << "" << -1
                          << "The withdrawal of 1.5 XMR to 4Address may have been made: its answer was lost. The "
                             "transaction list will show whether it was.";
    QTest::newRow("408") << t << Case::NoAnswerInTime << ""
                         << "" << -1
                         << "The transfer of 1.5 XMR may have been made: no answer came in time. The transaction list "
                            "will show whether it was.";
    QTest::newRow("cancelled") << w << Case::Cancelled << ""
                               << "" << -1 << "The withdrawal of 1.5 XMR to 4Address was cancelled: it was not sent.";
    QTest::newRow("cancelled too late") << w << Case::AlreadySent << ""
                                        << "" << -1
                                        << "The withdrawal of 1.5 XMR to 4Address had already been sent when Cancel "
                                           "was pressed: its answer is awaited.";
}

void TestMoneyOutcome::saidBesideTheList()
{
    QFETCH(Send, send);
    QFETCH(Case, what);
    QFETCH(QString, words);
    QFETCH(QString, name);
    QFETCH(int, retryAfterSecs);
    QFETCH(QString, text);
    MoneyOutcome::Answer answer;
    answer.what = what;
    answer.serviceText = words;
    answer.errorName = name;
    answer.why = "Connection refused";
    answer.retryAfterSecs = retryAfterSecs;
    QCOMPARE(MoneyOutcome::away(send, answer, {"1.5", "XMR", "4Address"}).text, text);
}

void TestMoneyOutcome::busyUntilWhen_data()
{
    QTest::addColumn<int>("secs");
    QTest::addColumn<QString>("when");
    QTest::newRow("no delay given") << -1 << "later";
    QTest::newRow("none left") << 0 << "in 1 second";
    QTest::newRow("a second") << 1 << "in 1 second";
    QTest::newRow("a minute in seconds") << 60 << "in 60 seconds";
    QTest::newRow("past a minute") << 61 << "in 2 minutes";
    QTest::newRow("an hour in minutes") << 3600 << "in 60 minutes";
    QTest::newRow("past an hour") << 3601 << "in 2 hours";
    QTest::newRow("two hours") << 7200 << "in 2 hours";
    QTest::newRow("a day") << 86400 << "in 24 hours";
}

void TestMoneyOutcome::busyUntilWhen()
{
    QFETCH(int, secs);
    QFETCH(QString, when);
    MoneyOutcome::Answer busy;
    busy.what = Case::Busy;
    busy.retryAfterSecs = secs;
    QCOMPARE(MoneyOutcome::here(Send::Transfer, busy).text,
             QString("The service is busy and did not take the transfer: please try again %1.").arg(when));
}

ORVANTA_GUI_TEST_MAIN(TestMoneyOutcome)
#include "TestMoneyOutcome.moc"
