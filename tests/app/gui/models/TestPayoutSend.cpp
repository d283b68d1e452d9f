// The withdraw form's send: its stages and what it tells, through every order of the events that
// reach it (its record written, Cancel, the answer, its row listed, a sign-out).

#include "GuiTest.h"
#include "HeldDisk.h"
#include "ServiceDriver.h"

#include "api/ServerApi.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/PayoutSend.h"
#include "gui/models/SendLedger.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QString Account = QStringLiteral("miner@example.org");

void releaseDisk()
{
    removeHeldDisk();
    // The write's end reaches the window's thread.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// What the send told, in order, as short words.
struct Told : QObject
{
    QStringList said;
    explicit Told(PayoutSend& send)
    {
        connect(&send, &PayoutSend::notRecordedSignal, this, [this](SendLedger::Recorded result) {
            said << (result == SendLedger::Recorded::Dropped ? "dropped" : "not recorded");
        });
        connect(&send, &PayoutSend::answeredSignal, this, [this](MoneyAnswer answer, Error code) {
            said << (answer == MoneyAnswer::Made           ? QString("made")
                         : answer == MoneyAnswer::NotTaken ? QString("busy")
                         : answer == MoneyAnswer::NotSent  ? QString("not sent")
                                                           : "refused " + QString::number(int(code)));
        });
        connect(&send, &PayoutSend::heldSignal, this, [this] { said << "held"; });
        connect(&send, &PayoutSend::cancelledSignal, this,
                [this](bool left) { said << (left ? "cancelled late" : "cancelled"); });
        connect(&send, &PayoutSend::listedSignal, this,
                [this](const QString&, bool, const QString&, const QString&, bool own) {
                    said << (own ? "listed own" : "listed held");
                });
    }
};

const char* stageName(PayoutSend::Stage stage)
{
    switch (stage) {
    case PayoutSend::Stage::None: return "none";
    case PayoutSend::Stage::Recording: return "recording";
    case PayoutSend::Stage::Out: return "out";
    case PayoutSend::Stage::Held: return "held";
    }
    return "?";
}

} // namespace

class TestPayoutSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void eventsInEveryOrder_data();
    void eventsInEveryOrder();
    void answersOfOtherSendsAreNotItsOwn();

private:
    void signIn();
    std::unique_ptr<ServiceDriver> m_service;
};

void TestPayoutSend::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    SendLedger::instance()->setRecordBoundForTests(waitLimit(SendLedger::RecordBoundMs));
    signIn();
}

void TestPayoutSend::signIn()
{
    m_service->setStoredSession(true);
    Settings::instance().setValue(SettingsKey::Email, Account);
    m_service->signIn();
}

void TestPayoutSend::init()
{
    if (!ServerApi::instance()->isSignedIn())
        signIn();
    SendLedger::instance()->clearRunForTests();
    // The service's clock is known, as after any reply.
    emit ServerApi::instance()->serverTimeSignal(QDateTime::currentDateTimeUtc());
}

void TestPayoutSend::eventsInEveryOrder_data()
{
    QTest::addColumn<QString>("order"); // W written, C cancel, A answer, R row listed, O sign-out
    QTest::addColumn<QString>("answer"); // made, refused, lost
    QString events = "ACORW";
    do {
        // No answer and no row before the request left: the service saw nothing yet.
        if (events.indexOf('W') > events.indexOf('A') || events.indexOf('W') > events.indexOf('R'))
            continue;
        for (const char* answer : {"made", "refused", "lost"})
            QTest::addRow("%s %s", qPrintable(events), answer) << events << QString(answer);
    } while (std::next_permutation(events.begin(), events.end()));
}

void TestPayoutSend::eventsInEveryOrder()
{
    QFETCH(QString, order);
    QFETCH(QString, answer);
    static int number = 0;
    const QString address = QString("addr-order-%1").arg(++number);
    PayoutSend send;
    Told told(send);
    int requests = 0;
    qint64 sentId = 0;
    holdDisk();
    const auto release = qScopeGuard([] { releaseDisk(); });
    QVERIFY(send.start(false, "aeon", address, "1.5", [&](qint64 id) {
        ++requests;
        sentId = id;
    }));
    const qint64 id = send.id();
    QVERIFY(id > 0);
    QCOMPARE(stageName(send.stage()), "recording");

    // What a user would meet: the model of the events, step by step.
    QStringList expected;
    bool left = false; // the request went out
    bool dropped = false; // it never will
    bool signedOut = false;
    bool ended = false; // its answer or row came: nothing more is awaited
    bool listed = false;
    bool held = false;
    for (const QChar event : order) {
        if (event == 'W') {
            releaseDisk();
            left = !dropped;
        } else if (event == 'C') {
            send.cancel();
            if (!left && !dropped) {
                // The record of sends drops it at once, then the cancel is told.
                expected << "dropped"
                         << "cancelled";
                dropped = true;
            } else if (left && !ended && !signedOut) {
                expected << "cancelled late";
            }
        } else if (event == 'O') {
            m_service->signOut();
            if (!left && !dropped)
                expected << "dropped";
            dropped = dropped || !left;
            signedOut = true;
        } else if (event == 'A' && left) {
            const MoneyAnswer said = answer == "made" ? MoneyAnswer::Made
                : answer == "refused"                 ? MoneyAnswer::Refused
                                                      : MoneyAnswer::Unknown;
            // As the service's client tells it: the record of the account first, then, within
            // the sign-in that sent it, the form.
            emit ServerApi::instance()->sendAnswered(Account, id, said);
            if (!signedOut) {
                if (said == MoneyAnswer::Unknown)
                    emit ServerApi::instance()->payoutOutcomeUnknownSignal();
                else
                    emit ServerApi::instance()->payoutError(
                        said == MoneyAnswer::Made ? Error::Success : Error::NotEnoughMoney, "aeon", id);
                if (!listed)
                    expected << (said == MoneyAnswer::Made          ? "made"
                                     : said == MoneyAnswer::Unknown ? "held"
                                                                    : "refused 19");
                held = !listed && said == MoneyAnswer::Unknown;
            }
            ended = true;
        } else if (event == 'R' && left && !signedOut) {
            emit ServerApi::instance()->newPayoutSignal({{"cc", "aeon"},
                                                         {"address", address},
                                                         {"amount", "1.5"},
                                                         {"status", "pending"},
                                                         {"created", double(QDateTime::currentSecsSinceEpoch())}});
            if (!ended)
                expected << "listed own";
            else if (held)
                expected << "listed held";
            held = false;
            listed = true;
            ended = true;
        }
        QCOMPARE(told.said, expected);
    }
    // One press, at most one request, and only when it left before Cancel and the sign-out.
    QCOMPARE(requests, left ? 1 : 0);
    QCOMPARE(sentId, left ? id : 0);
    QCOMPARE(stageName(send.stage()), held && !signedOut ? "held" : "none");
    QCOMPARE(send.id(), qint64(0));
    QCOMPARE(send.cancel(), false);
}

void TestPayoutSend::answersOfOtherSendsAreNotItsOwn()
{
    // Another coin's answer, an answer to an earlier send and one with no send leave the send out;
    // its own answer ends it, once.
    PayoutSend send;
    Told told(send);
    QVERIFY(send.start(true, "xhv", "friend@example.org", "2", [](qint64) {}));
    const qint64 id = send.id();
    releaseDisk();
    QCOMPARE(stageName(send.stage()), "out");
    emit ServerApi::instance()->payoutError(Error::Success, "aeon", id + 1);
    emit ServerApi::instance()->payoutNotSent("xhv", id + 1, "Connection refused");
    emit ServerApi::instance()->payoutBusySignal(5, "xhv", id - 1);
    QCOMPARE(told.said, QStringList());
    QCOMPARE(stageName(send.stage()), "out");
    emit ServerApi::instance()->sendAnswered(Account, id, MoneyAnswer::NotTaken);
    emit ServerApi::instance()->payoutBusySignal(5, "xhv", id);
    emit ServerApi::instance()->payoutError(Error::Success, "xhv", id);
    QCOMPARE(told.said, QStringList{"busy"});
    QCOMPARE(stageName(send.stage()), "none");
    QVERIFY(send.transfer());
    QCOMPARE(send.coin(), QString("xhv"));
    QCOMPARE(send.to(), QString("friend@example.org"));
    QCOMPARE(send.amount(), QString("2"));

    // Not sent: said once; nothing that comes after for the same send is its answer.
    QVERIFY(send.start(false, "aeon", "addr-not-sent", "0.5", [](qint64) {}));
    const qint64 next = send.id();
    releaseDisk();
    emit ServerApi::instance()->sendAnswered(Account, next, MoneyAnswer::NotSent);
    emit ServerApi::instance()->payoutNotSent("aeon", next, "Connection refused");
    emit ServerApi::instance()->payoutNotSent("aeon", next, "Connection refused");
    emit ServerApi::instance()->payoutError(Error::Success, "aeon", next);
    QCOMPARE(told.said, (QStringList{"busy", "not sent"}));
    QCOMPARE(send.id(), qint64(0));
    QCOMPARE(stageName(send.stage()), "none");
}

ORVANTA_GUI_TEST_MAIN(TestPayoutSend)
#include "TestPayoutSend.moc"
