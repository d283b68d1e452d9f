// The record of sends: which list row explains which send, on the service's clock, and the file
// it is kept in across a restart and between accounts.

#include "GuiTest.h"
#include "LogCapture.h"
#include "ServerApiTestAccess.h"
#include "ServiceDriver.h"
#include "TestEnvironment.h"

#include "api/ServerApi.h"
#include "core/FileWriter.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/SendLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

using Kind = SendLedger::Kind;

const QString Account = QStringLiteral("miner@example.org");

QJsonObject withdrawalRow(const QString& coin, const QString& address, const QString& amount, qint64 created,
                          const QString& hash = QString())
{
    return {{"cc", coin},          {"address", address},        {"amount", amount}, {"created", double(created)},
            {"status", "pending"}, {"transactionIdHash", hash}, {"fee", "0.0004"}};
}

QJsonObject transferRow(const QString& coin, const QString& id, const QString& amount, qint64 created,
                        const QString& type = "tillbox")
{
    return {{"type", type},        {"id", id},
            {"cc", coin},          {"amount", amount},
            {"status", "pending"}, {"created", double(created * 1000)}};
}

// A disk whose syncs wait while held (at most 5 s).
std::atomic_bool g_diskHeld{false};
std::atomic_int g_diskWaiting{0}; // syncs waiting now
QSemaphore g_diskGo;
void heldDisk(const QString&)
{
    if (!g_diskHeld)
        return;
    ++g_diskWaiting;
    g_diskGo.tryAcquire(1, 5000);
    --g_diskWaiting;
}

// A disk whose syncs of one file (its own and its folder's) each wait for a go of their own: the
// test moves it on sync by sync, as a slow disk moves between a quit and the process's end.
QString g_stepPath; // set before the hook, never while it is in place
std::atomic_int g_stepEntered{0}; // syncs of the file begun so far
QSemaphore g_stepGo;
void stepDisk(const QString& path)
{
    if (path != g_stepPath)
        return;
    ++g_stepEntered;
    g_stepGo.tryAcquire(1, 60000);
}

// A send as the form makes it: pressed, then on its way once its record is on disk.
qint64 recorded(Kind kind, const QString& coin, const QString& to, const QString& amount)
{
    QSignalSpy written(SendLedger::instance(), &SendLedger::recordedSignal);
    const qint64 id = SendLedger::instance()->sending(kind, coin, to, amount);
    const auto done = [&written, id] {
        for (const QList<QVariant>& call : qAsConst(written)) {
            if (call.at(0).toLongLong() == id)
                return true;
        }
        return false;
    };
    while (id > 0 && !done() && written.wait(waitLimit(5000))) { }
    return id;
}

// The service's answer to a send of the signed-in account.
void answer(qint64 id, MoneyAnswer answer)
{
    emit ServerApi::instance()->sendAnswered(
        Settings::instance().value(SettingsKey::Email).toString().trimmed().toLower(), id, answer);
}

// The service's Date header as a reply would carry it, the given seconds off the computer's clock.
void serviceClock(qint64 offsetSecs)
{
    emit ServerApi::instance()->serverTimeSignal(
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + offsetSecs, Qt::UTC));
}

} // namespace

class TestSendLedger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstStartWaitsForTheServiceClock();
    void rowExplainsSend_data();
    void rowExplainsSend();
    void undatedRowNeedsAListBeforeTheSend();
    void oneRowOneSend();
    void answersEndOrKeepRecords();
    void fileAcrossRestartAndAccounts();
    void unreadableFileIsKeptAside();
    void onlySendsWaitForTheDisk();
    void sendLeavesFromItsWrite_data();
    void sendLeavesFromItsWrite();
    void earlierBoundIsNotALaterSends();
    void oldRecordsAreForgotten_data();
    void oldRecordsAreForgotten();
    void nextStartKnowsWhatLeft_data();
    void nextStartKnowsWhatLeft();

private:
    SendLedger* ledger() const { return SendLedger::instance(); }
    void signInAs(const QString& email);

    std::unique_ptr<ServiceDriver> m_service;
};

void TestSendLedger::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_service->setStoredSession(true);
    m_service->signIn();
}

void TestSendLedger::init()
{
    signInAs(Account);
    // That test sees the record of sends made as at a start: nothing may make it before.
    if (QTest::currentTestFunction() != QLatin1String("firstStartWaitsForTheServiceClock"))
        ledger()->clearRunForTests();
}

void TestSendLedger::signInAs(const QString& email)
{
    if (ServerApi::instance()->isSignedIn())
        m_service->signOut();
    m_service->setStoredSession(true);
    Settings::instance().setValue(SettingsKey::Email, email);
    m_service->signIn();
}

// A start reads the records before any reply has told the service's time: a computer clock 15
// days ahead of the service's forgets nothing, not even a send made there an hour ago.
void TestSendLedger::firstStartWaitsForTheServiceClock()
{
    const qint64 computer = QDateTime::currentSecsSinceEpoch();
    const QString path = SendLedger::filePath(Account);
    QVERIFY(makePrivateFolder(QFileInfo(path).absolutePath()));
    QVERIFY(replaceFile(path,
                        QString(R"({"version":1,"taken":{},"records":[{"id":61,"kind":0,"coin":"aeon",)"
                                R"("to":"addr-before-the-clock","amount":"4.75","sentAt":%1,"state":3,)"
                                R"("before":[]}]})")
                            .arg(computer - 15 * 86400 - 3600)
                            .toUtf8()));
    QCOMPARE(ledger()->records().size(), 1);
    serviceClock(-15 * 86400);
    const std::optional<SendLedger::Record> held = ledger()->unknown("aeon", Kind::Withdrawal);
    QVERIFY(held);
    QCOMPARE(held->to, QString("addr-before-the-clock"));
}

void TestSendLedger::rowExplainsSend_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("clock"); // the service's clock against the computer's, seconds
    QTest::addColumn<bool>("listedBefore"); // the row was in the list before the send
    QTest::addColumn<bool>("beforeAnswer"); // the row comes while the answer is awaited
    QTest::addColumn<QJsonObject>("row"); // "created" relative to the service's time of the send
    QTest::addColumn<bool>("explains");

    const int withdrawal = int(Kind::Withdrawal);
    const int transfer = int(Kind::Transfer);
    const QJsonObject same = withdrawalRow("aeon", "addr-to-7", "1.5", 0);
    QTest::newRow("new row") << withdrawal << 0ll << false << false << same << true;
    QTest::newRow("row listed before the send") << withdrawal << 0ll << true << false << same << false;
    QTest::newRow("row seen while the answer is awaited") << withdrawal << 0ll << false << true << same << true;
    QTest::newRow("another address") << withdrawal << 0ll << false << false
                                     << withdrawalRow("aeon", "addr-other", "1.5", 0) << false;
    QTest::newRow("another amount") << withdrawal << 0ll << false << false
                                    << withdrawalRow("aeon", "addr-to-7", "1.25", 0) << false;
    QTest::newRow("another coin") << withdrawal << 0ll << false << false << withdrawalRow("etc", "addr-to-7", "1.5", 0)
                                  << false;
    QTest::newRow("made before the send, list not yet come")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.5", -300) << false;
    // A few seconds of allowance for the service's clocks, no more: an earlier withdrawal of the
    // same money a minute or two before is not this send's.
    QTest::newRow("5 s before the send") << withdrawal << 0ll << false << false
                                         << withdrawalRow("aeon", "addr-to-7", "1.5", -5) << true;
    QTest::newRow("11 s before the send")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.5", -11) << false;
    QTest::newRow("15 s before the send")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.5", -15) << false;
    QTest::newRow("115 s before the send")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.5", -115) << false;
    QTest::newRow("100 s after the send")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.5", 100) << true;
    // A Date an hour behind the rows' clock: a row ten minutes old reads as 50 minutes after the send.
    QTest::newRow("Date an hour behind the rows, row 10 minutes old")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.5", 3000) << false;
    QTest::newRow("service clock 11 minutes ahead") << withdrawal << 660ll << false << false << same << true;
    QTest::newRow("service clock 11 minutes behind") << withdrawal << -660ll << false << false << same << true;
    QTest::newRow("service clock ahead, row made before the send")
        << withdrawal << 660ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.5", -300) << false;
    QTest::newRow("transfer to the partner wallet")
        << transfer << 0ll << false << false << transferRow("xhv", "tr-41", "1.234567", 0) << true;
    QTest::newRow("another user's transfer of the amount")
        << transfer << 0ll << false << false << transferRow("xhv", "tr-42", "1.234567", 0, "internal") << false;
    QTest::newRow("transfer of another amount")
        << transfer << 0ll << false << false << transferRow("xhv", "tr-43", "2.5", 0) << false;
    QTest::newRow("transfer made before the send")
        << transfer << -660ll << false << false << transferRow("xhv", "tr-44", "1.234567", -300) << false;
    // Written by the list with white space around: the same address the form sent.
    QTest::newRow("address with a trailing space")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7 ", "1.5", 0) << true;
    QTest::newRow("address with white space before it")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "\taddr-to-7", "1.5", 0) << true;
    QTest::newRow("amount written as a number") << withdrawal << 0ll << false << false
                                                << QJsonObject{{"cc", "aeon"},
                                                               {"address", "addr-to-7"},
                                                               {"amount", 1.5},
                                                               {"created", 0.0},
                                                               {"status", "pending"}}
                                                << true;
    QTest::newRow("amount with trailing zeros")
        << withdrawal << 0ll << false << false << withdrawalRow("aeon", "addr-to-7", "1.50000", 0) << true;
}

void TestSendLedger::rowExplainsSend()
{
    QFETCH(int, kind);
    QFETCH(qint64, clock);
    QFETCH(bool, listedBefore);
    QFETCH(bool, beforeAnswer);
    QFETCH(QJsonObject, row);
    QFETCH(bool, explains);

    const bool transfer = Kind(kind) == Kind::Transfer;
    const QString coin = transfer ? "xhv" : "aeon";
    serviceClock(clock);
    // The row's time on the service's clock, the way the list writes it.
    const qint64 sentAt = QDateTime::currentSecsSinceEpoch() + clock;
    if (transfer)
        row.insert("created", row.value("created").toDouble() + double(sentAt * 1000));
    else
        row.insert("created", row.value("created").toDouble() + double(sentAt));
    const auto deliver = [&] {
        if (transfer)
            m_service->deliverTransfer(row);
        else
            m_service->deliverPayout(row);
    };
    if (listedBefore)
        deliver();
    QSignalSpy released(ledger(), &SendLedger::released);
    const qint64 id = recorded(Kind(kind), coin, transfer ? "partner@example.net" : "addr-to-7",
                               transfer ? "1.234567000000" : "1.500000000000");
    if (beforeAnswer)
        deliver();
    answer(id, MoneyAnswer::Unknown);
    if (!beforeAnswer)
        deliver();
    QCOMPARE(released.count(), explains ? 1 : 0);
    QCOMPARE(ledger()->unknown(coin, Kind(kind)).has_value(), !explains);
    if (explains) {
        QCOMPARE(released.at(0).at(0).toString(), coin);
        // Announced as unknown only when the answer had said so before the row came.
        QCOMPARE(released.at(0).at(2).toBool(), !beforeAnswer);
    }
}

// A row without its time, or one dated well before the send (the service's clocks may differ),
// explains a send only if the coin's list had come before the send: else it may be an old row the
// list shows for the first time.
void TestSendLedger::undatedRowNeedsAListBeforeTheSend()
{
    serviceClock(0);
    const QStringList coins{"aeon", "etc", "mro", "xhv"};
    int next = 0;
    for (const bool dated : {false, true}) {
        for (const bool listCame : {true, false}) {
            const QString coin = coins.at(next++);
            if (listCame)
                m_service->deliverPayout(
                    withdrawalRow(coin, "addr-earlier", "9", QDateTime::currentSecsSinceEpoch() - 86400));
            QSignalSpy released(ledger(), &SendLedger::released);
            answer(recorded(Kind::Withdrawal, coin, "addr-to-3", "2.500000000000"), MoneyAnswer::Unknown);
            QJsonObject row = withdrawalRow(coin, "addr-to-3", "2.5", QDateTime::currentSecsSinceEpoch() - 300);
            if (!dated)
                row.remove("created");
            m_service->deliverPayout(row);
            QCOMPARE(released.count(), listCame ? 1 : 0);
            QCOMPARE(ledger()->unknown(coin, Kind::Withdrawal).has_value(), !listCame);
        }
    }
}

void TestSendLedger::oneRowOneSend()
{
    // Two sends of the same money: the first row is the older send's, a row that later gets its
    // hash is still that row, and only a second row is the newer send's.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    answer(recorded(Kind::Withdrawal, "aeon", "addr-twice", "2.000000000000"), MoneyAnswer::Unknown);
    const qint64 second = recorded(Kind::Withdrawal, "aeon", "addr-twice", "2.000000000000");
    answer(second, MoneyAnswer::Unknown);
    QSignalSpy released(ledger(), &SendLedger::released);

    m_service->deliverPayout(withdrawalRow("aeon", "addr-twice", "2", now));
    QCOMPARE(released.count(), 1);
    QCOMPARE(ledger()->records().size(), 1);
    QCOMPARE(ledger()->records().at(0).id, second);
    m_service->deliverPayout(withdrawalRow("aeon", "addr-twice", "2", now, "hash-of-first"));
    m_service->deliverPayout(withdrawalRow("aeon", "addr-twice", "2", now));
    QCOMPARE(released.count(), 1);
    QVERIFY(ledger()->unknown("aeon", Kind::Withdrawal));

    // Forgotten rows stay taken after a restart: the first row never ends the newer send.
    ledger()->reload();
    m_service->deliverPayout(withdrawalRow("aeon", "addr-twice", "2", now, "hash-of-first"));
    QCOMPARE(released.count(), 1);
    m_service->deliverPayout(withdrawalRow("aeon", "addr-twice", "2", now + 5));
    QCOMPARE(released.count(), 2);
    QVERIFY(!ledger()->unknown("aeon", Kind::Withdrawal));
}

void TestSendLedger::answersEndOrKeepRecords()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Refused, or not taken: nothing to wait for.
    answer(recorded(Kind::Withdrawal, "etc", "addr-refused", "3.000000000000"), MoneyAnswer::Refused);
    answer(recorded(Kind::Transfer, "xhv", "busy@example.net", "4.000000000000"), MoneyAnswer::NotTaken);
    QVERIFY(ledger()->records().isEmpty());

    // Done: kept until its row shows, which it takes from any later send.
    answer(recorded(Kind::Withdrawal, "etc", "addr-done", "5.000000000000"), MoneyAnswer::Made);
    QCOMPARE(ledger()->records().size(), 1);
    QVERIFY(!ledger()->unknown("etc", Kind::Withdrawal));
    answer(recorded(Kind::Withdrawal, "etc", "addr-done", "5.000000000000"), MoneyAnswer::Unknown);
    QSignalSpy released(ledger(), &SendLedger::released);
    m_service->deliverPayout(withdrawalRow("etc", "addr-done", "5", now));
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(2).toBool(), false);
    QVERIFY(ledger()->unknown("etc", Kind::Withdrawal));

    // Invoices: each payment its own, another invoice's answer or row ends nothing.
    m_service->deliverInvoice({{"token", "inv-a"}, {"status", 1}, {"cc", "etc"}});
    m_service->deliverInvoice({{"token", "inv-b"}, {"status", 1}, {"cc", "etc"}});
    const qint64 payA = recorded(Kind::InvoicePayment, "etc", "inv-a", "0.7");
    answer(recorded(Kind::InvoicePayment, "etc", "inv-b", "0.9"), MoneyAnswer::Refused);
    QVERIFY(ledger()->invoiceOut("inv-a"));
    QVERIFY(!ledger()->invoiceOut("inv-b"));
    answer(payA, MoneyAnswer::Unknown);
    QVERIFY(ledger()->invoiceUnknown("inv-a", 1));
    QVERIFY(ServerApiTestAccess::d()->watchInvoices);
    m_service->deliverInvoice({{"token", "inv-b"}, {"status", 5}, {"cc", "etc"}});
    m_service->deliverInvoice({{"token", "inv-a"}, {"status", 1}, {"cc", "etc"}});
    QVERIFY(ledger()->invoiceUnknown("inv-a", 1));
    released.clear();
    LogCapture log;
    m_service->deliverInvoice({{"token", "inv-a"}, {"status", 2}, {"cc", "etc"}});
    QVERIFY(!ledger()->invoiceUnknown("inv-a", 1));
    QCOMPARE(released.count(), 1);
    // Support reads in the log why the invoice's Pay came back.
    QCOMPARE(log.count("The list shows the outcome of invoice inv-a"), 1);
    QCOMPARE(released.at(0).at(2).toBool(), true);
    QVERIFY(!ledger()->invoiceOut("inv-a"));
    // Only the withdrawal still unknown keeps its list polled off the wallet page.
    QCOMPARE(ServerApiTestAccess::d()->watchedCoins, QSet<QString>{"etc"});
    QVERIFY(!ServerApiTestAccess::d()->watchTransfers);
    QVERIFY(!ServerApiTestAccess::d()->watchInvoices);
}

void TestSendLedger::fileAcrossRestartAndAccounts()
{
    // A folder of records left open to others is made the owner's alone at the next save.
    const QString path = SendLedger::filePath(Account);
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QFileDevice::Permissions others =
        QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
    LogCapture log;
    answer(recorded(Kind::Withdrawal, "aeon", "addr-kept-9", "6.250000000000"), MoneyAnswer::Unknown);
    SendLedger::waitForWrites();
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(log.count("could not be saved"), 0);
    QVERIFY(!QFileInfo(path).absolutePath().contains("miner"));

    // A new run reads it: the same question, of the same send.
    ledger()->reload();
    std::optional<SendLedger::Record> held = ledger()->unknown("aeon", Kind::Withdrawal);
    QVERIFY(held);
    QCOMPARE(held->to, QString("addr-kept-9"));
    QCOMPARE(held->amount, QString("6.250000000000"));

    // A send whose answer never came (the run ended while it was out) asks after a restart.
    const qint64 unanswered = recorded(Kind::Transfer, "xhv", "unanswered@example.net", "2.500000000000");
    QVERIFY(ledger()->out());
    ledger()->reload();
    QVERIFY(!ledger()->out());
    held = ledger()->unknown("xhv", Kind::Transfer);
    QVERIFY(held);
    QCOMPARE(held->id, unanswered);
    // The new run numbers its sends past those it read, so that each answer finds its own send.
    const qint64 next = recorded(Kind::Withdrawal, "mro", "addr-next-4", "0.750000000000");
    QVERIFY(next > unanswered);
    answer(next, MoneyAnswer::Refused);
    answer(unanswered, MoneyAnswer::Refused);

    // Another account sees nothing of it, and its own sends stay its own.
    signInAs("other@example.net");
    QVERIFY(!ledger()->unknown("aeon", Kind::Withdrawal));
    answer(recorded(Kind::Withdrawal, "aeon", "addr-other-3", "1.000000000000"), MoneyAnswer::Unknown);
    QCOMPARE(ledger()->records().size(), 1);
    signInAs(Account);
    held = ledger()->unknown("aeon", Kind::Withdrawal);
    QVERIFY(held);
    QCOMPARE(held->to, QString("addr-kept-9"));
    QCOMPARE(ledger()->records().size(), 1);
    signInAs("other@example.net");
    ledger()->clearRunForTests();
    signInAs(Account);
}

void TestSendLedger::unreadableFileIsKeptAside()
{
    answer(recorded(Kind::Withdrawal, "aeon", "addr-broken", "7.000000000000"), MoneyAnswer::Unknown);
    SendLedger::waitForWrites();
    const QString path = SendLedger::filePath(Account);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"version\":1,\"records\":[{\"id\":");
    file.close();
    LogCapture log;
    ledger()->reload();
    QVERIFY(ledger()->records().isEmpty());
    QCOMPARE(log.count("could not be read"), 1);
    const QStringList aside =
        QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + ".unreadable*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    for (const QString& name : aside)
        QFile::remove(QFileInfo(path).dir().filePath(name));
}

void TestSendLedger::onlySendsWaitForTheDisk()
{
    // A send is on disk before it leaves; an answer is saved behind the window, which a slow
    // disk never holds.
    const qint64 id = recorded(Kind::Withdrawal, "aeon", "addr-slow-disk", "3.300000000000");
    QVERIFY(id > 0);
    const QString path = SendLedger::filePath(Account);
    // The record's answer reaches the ledger from inside the write, a moment before the writer
    // marks itself idle.
    QVERIFY(FileWriter::urgent().waitFor(path, waitLimit(5000)));
    setSyncHook(heldDisk);
    g_diskHeld = true;
    answer(id, MoneyAnswer::Unknown);
    // Still on its way when the answer has been taken.
    const bool behind = !FileWriter::urgent().waitFor(path, 0);
    g_diskHeld = false;
    g_diskGo.release();
    SendLedger::waitForWrites();
    setSyncHook(nullptr);
    g_diskGo.tryAcquire(g_diskGo.available());
    QVERIFY(behind);
}

void TestSendLedger::sendLeavesFromItsWrite_data()
{
    QTest::addColumn<QString>("during"); // what happens while the record's write is held
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("kept"); // the record is in memory and on disk afterwards
    QTest::newRow("written") << "" << int(SendLedger::Recorded::Written) << true;
    QTest::newRow("failed write") << "fail" << int(SendLedger::Recorded::Failed) << false;
    QTest::newRow("write past the bound") << "bound" << int(SendLedger::Recorded::NoAnswer) << false;
    QTest::newRow("sign-out") << "sign-out" << int(SendLedger::Recorded::Dropped) << false;
    QTest::newRow("another account") << "account" << int(SendLedger::Recorded::Dropped) << false;
    // A sign-in of the same account again (a session check) reads the file: the press stays.
    QTest::newRow("the same account again") << "same account" << int(SendLedger::Recorded::Written) << true;
    // Cancelled or quit before its request left: never sent, and the file says nothing went.
    QTest::newRow("cancel") << "cancel" << int(SendLedger::Recorded::Dropped) << false;
    QTest::newRow("cancel once written, before the window heard")
        << "cancel written" << int(SendLedger::Recorded::Dropped) << false;
    QTest::newRow("quit") << "quit" << int(SendLedger::Recorded::Dropped) << false;
    // The record's write still queued behind another file's when a newer save of the same file
    // replaces it: that save's write carries the record, and its end lets the send leave.
    QTest::newRow("replaced by a newer save") << "newer save" << int(SendLedger::Recorded::Written) << true;
    // A row of the same money the list shows before the request has left is an earlier send's:
    // shown again once the send is out, it ends nothing.
    QTest::newRow("its money listed meanwhile") << "listed" << int(SendLedger::Recorded::Written) << true;
}

void TestSendLedger::sendLeavesFromItsWrite()
{
    // The press hands the record to the writer and returns at once; the request may leave only
    // when the write says Written for the account that pressed. A write that ends late, after the
    // bound, sends nothing.
    QFETCH(QString, during);
    QFETCH(int, result);
    QFETCH(bool, kept);
    SendLedger::waitForWrites();
    const QString path = SendLedger::filePath(Account);
    if (during == "fail")
        QVERIFY((QFile::remove(path) || !QFile::exists(path))
                && QDir().mkpath(path)); // a folder where the file goes: the rename fails
    if (during == "bound")
        ledger()->setRecordBoundForTests(50);
    // An earlier send whose answer comes while the new one is being written.
    const qint64 earlier =
        during == "newer save" ? recorded(Kind::Withdrawal, "aeon", "addr-earlier-8", "0.750000000000") : 0;
    QSignalSpy recordedSpy(ledger(), &SendLedger::recordedSignal);
    setSyncHook(heldDisk);
    g_diskHeld = true;
    // The writer held on that answer's save: the record's write waits in the queue behind it.
    if (earlier > 0) {
        answer(earlier, MoneyAnswer::Unknown);
        QTRY_VERIFY_WITH_TIMEOUT(g_diskWaiting > 0, waitLimit(5000));
    }
    QList<qint64> requests;
    const qint64 id = ledger()->sending(Kind::Withdrawal, "mro", "addr-held-5", "0.420000000000",
                                        [&requests](qint64 sent) { requests << sent; });
    QVERIFY(id > 0);
    const QJsonObject sameMoney =
        withdrawalRow("mro", "addr-held-5", "0.42", QDateTime::currentSecsSinceEpoch(), "hash-of-an-earlier-send");
    // Being recorded: Withdraw is out of reach, nothing said yet.
    QVERIFY(ledger()->out());
    QCOMPARE(ledger()->out()->state, SendLedger::State::Recording);
    QCOMPARE(recordedSpy.count(), 0);
    if (during == "sign-out")
        m_service->signOut();
    else if (during == "account")
        signInAs("second@example.net");
    else if (during == "same account")
        emit ServerApi::instance()->loggedInSignal();
    else if (during == "bound")
        QVERIFY(recordedSpy.wait(waitLimit(5000)));
    else if (during == "cancel")
        QVERIFY(ledger()->cancel(id));
    else if (during == "quit")
        ledger()->endOfRun();
    else if (during == "newer save")
        answer(earlier, MoneyAnswer::Refused);
    else if (during == "listed")
        m_service->deliverPayout(sameMoney);
    if (during == "cancel written") {
        g_diskHeld = false;
        g_diskGo.release(8);
        SendLedger::waitForWrites();
        QVERIFY(ledger()->cancel(id));
    }
    g_diskHeld = false;
    g_diskGo.release(8);
    SendLedger::waitForWrites();
    // The late completion, if any, is delivered now.
    QCoreApplication::sendPostedEvents();
    if (recordedSpy.isEmpty())
        QVERIFY(recordedSpy.wait(waitLimit(5000)));
    setSyncHook(nullptr);
    g_diskGo.tryAcquire(g_diskGo.available());
    ledger()->setRecordBoundForTests(SendLedger::RecordBoundMs);
    if (during == "fail")
        QVERIFY(QDir(path).removeRecursively());
    QCOMPARE(recordedSpy.count(), 1);
    QCOMPARE(recordedSpy.at(0).at(0).toLongLong(), id);
    QCOMPARE(int(recordedSpy.at(0).at(1).value<SendLedger::Recorded>()), result);
    if (during == "fail")
        QVERIFY(!recordedSpy.at(0).at(2).toString().isEmpty());
    if (during == "account")
        signInAs(Account);
    if (during == "listed")
        m_service->deliverPayout(sameMoney);
    QCOMPARE(ledger()->isOut(id), kept);
    // The file holds only a send that left: a restart asks about nothing that never went.
    QByteArray content;
    QVERIFY(readPrivateFile(path, 1 << 20, &content) != ReadResult::Refused);
    QCOMPARE(content.contains("addr-held-5"), kept);
    // Its request left from the write, once, or never.
    QCOMPARE(requests, kept ? QList<qint64>{id} : QList<qint64>{});
    // Once it left, Cancel and the quit no longer reach it.
    QCOMPARE(ledger()->cancel(id), false);
    ledger()->endOfRun();
    // The next start asks about a send that left, and about nothing else.
    ledger()->reload();
    QCOMPARE(ledger()->hasUnknown(Kind::Withdrawal, "mro"), kept);
    answer(kept ? ledger()->unknown("mro", Kind::Withdrawal)->id : id, MoneyAnswer::Refused);
}

// A send's bound to be written is its own: after a restart ids count from the start again, and the
// bound of an earlier send with the same id ends nothing while the new send is still being written.
void TestSendLedger::earlierBoundIsNotALaterSends()
{
    SendLedger::waitForWrites();
    const auto restore = qScopeGuard([this] {
        g_diskHeld = false;
        g_diskGo.release(8);
        SendLedger::waitForWrites();
        setSyncHook(nullptr);
        g_diskGo.tryAcquire(g_diskGo.available());
        ledger()->setRecordBoundForTests(SendLedger::RecordBoundMs);
    });
    ledger()->reload();
    ledger()->setRecordBoundForTests(100);
    const qint64 first = recorded(Kind::Withdrawal, "xhv", "addr-bound-1", "0.310000000000");
    QVERIFY(first > 0 && ledger()->isOut(first));
    answer(first, MoneyAnswer::Refused);
    ledger()->reload();
    ledger()->setRecordBoundForTests(SendLedger::RecordBoundMs);
    QSignalSpy recordedSpy(ledger(), &SendLedger::recordedSignal);
    setSyncHook(heldDisk);
    g_diskHeld = true;
    const qint64 second = ledger()->sending(Kind::Withdrawal, "xhv", "addr-bound-2", "0.320000000000");
    QCOMPARE(second, first);
    // Past the first send's bound: a timer set later fires after it.
    QEventLoop past;
    QTimer::singleShot(300, &past, &QEventLoop::quit);
    past.exec();
    QVERIFY2(recordedSpy.isEmpty(), "the earlier send's bound ended the new one");
    QVERIFY(ledger()->out() && ledger()->out()->state == SendLedger::State::Recording);
    g_diskHeld = false;
    g_diskGo.release(8);
    QVERIFY(recordedSpy.wait(waitLimit(5000)));
    QCOMPARE(recordedSpy.last().at(1).toInt(), int(SendLedger::Recorded::Written));
}

void TestSendLedger::oldRecordsAreForgotten_data()
{
    QTest::addColumn<qint64>("clock"); // the service's clock against the computer's, seconds
    QTest::addColumn<bool>("forgets");
    QTest::newRow("clocks agree") << 0ll << true;
    QTest::newRow("service 23 hours ahead") << 23ll * 3600 << true;
    QTest::newRow("service 23 hours behind") << -23ll * 3600 << true;
    // A Date that disagrees with the computer by more than a day (a proxy's page, a stale cache,
    // a computer whose clock is wrong) forgets nothing: the records stay and are asked about.
    QTest::newRow("service 25 hours ahead") << 25ll * 3600 << false;
    QTest::newRow("service 13 days ahead") << 13ll * 86400 << false;
    QTest::newRow("computer 15 days ahead") << -15ll * 86400 << false;
}

void TestSendLedger::oldRecordsAreForgotten()
{
    // A send whose row never shows is waited for 14 days on the service's clock, then forgotten.
    QFETCH(qint64, clock);
    QFETCH(bool, forgets);
    SendLedger::waitForWrites();
    const qint64 service = QDateTime::currentSecsSinceEpoch() + clock;
    const auto record = [](int id, const QString& to, qint64 sentAt) {
        return QString(R"({"id":%1,"kind":0,"coin":"aeon","to":"%2","amount":"8.5","sentAt":%3,"state":3,"before":[]})")
            .arg(id)
            .arg(to)
            .arg(sentAt);
    };
    // The file's codes: kind 2 is an invoice payment, state 3 unknown.
    const QString invoice =
        R"({"id":45,"kind":2,"coin":"etc","to":"inv-filed","amount":"0.3","sentAt":%1,"state":3,"before":["1"]})";
    const QString content =
        QString(R"({"version":1,"taken":{},"records":[%1,%2,%3,%4,%5,%6,%7]})")
            .arg(record(41, "addr-15-days", service - 15 * 86400), record(42, "addr-13-days", service - 13 * 86400),
                 record(43, "addr-15-hours", service - 15 * 3600), record(44, "addr-1-hour", service - 3600),
                 invoice.arg(service), record(46, "addr-14-days-1-hour", service - 14 * 86400 - 3600),
                 record(47, "addr-14-days-less-1-hour", service - 14 * 86400 + 3600));
    QFile file(SendLedger::filePath(Account));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content.toUtf8());
    file.close();
    ledger()->reload();
    QCOMPARE(ledger()->records().size(), 7);
    serviceClock(clock);
    QStringList kept;
    for (const SendLedger::Record& held : ledger()->records())
        kept << held.to;
    const QStringList recent{"addr-13-days", "addr-15-hours", "addr-1-hour", "inv-filed", "addr-14-days-less-1-hour"};
    const QStringList all{"addr-15-days", "addr-13-days",        "addr-15-hours",           "addr-1-hour",
                          "inv-filed",    "addr-14-days-1-hour", "addr-14-days-less-1-hour"};
    QCOMPARE(kept, forgets ? recent : all);
    QVERIFY(ledger()->invoiceUnknown("inv-filed", 1));
    if (!forgets)
        return;
    // Forgotten on disk as soon as the clock is known, not only at each load.
    SendLedger::waitForWrites();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    QVERIFY(!saved.contains("addr-15-days"));
    QVERIFY(saved.contains("addr-13-days"));
    ledger()->reload();
    QCOMPARE(ledger()->records().size(), 5);
}

void TestSendLedger::nextStartKnowsWhatLeft_data()
{
    QTest::addColumn<QString>("end"); // "window": the window's quit; "application": the loop ended by the
        // application; "cancel": Cancel, the process going on
    QTest::addColumn<int>("stage"); // how far the send had got: see below
    QTest::addColumn<bool>("sent"); // its request left
    QTest::addColumn<bool>("asked"); // the next start asks about it
    QTest::addColumn<bool>("earlier"); // an earlier send is refused while this one is being written
    // 0: its record's own sync waits on a slow disk, the file does not hold it yet;
    // 1: the file holds it, its folder's sync waits: the request has not left yet;
    // 2: the request has left, its answer is awaited.
    for (const QString end : {"window", "application"}) {
        const QByteArray how = end.toLatin1() + " quit";
        QTest::newRow(how + ", record being written") << end << 0 << false << false << true;
        QTest::newRow(how + ", file replaced, folder syncing") << end << 1 << true << true << true;
        QTest::newRow(how + ", request left") << end << 2 << true << true << true;
    }
    QTest::newRow("window quit, the only record being written") << "window" << 0 << false << false << false;
    QTest::newRow("cancel, record being written") << "cancel" << 0 << false << false << true;
}

void TestSendLedger::nextStartKnowsWhatLeft()
{
    // Whatever the disk's speed, the file the process leaves holds a send only when its request
    // may have left: the quit's own writes may never land.
    QFETCH(QString, end);
    QFETCH(int, stage);
    QFETCH(bool, sent);
    QFETCH(bool, asked);
    QFETCH(bool, earlier);
    SendLedger::waitForWrites();
    const QString path = SendLedger::filePath(Account);
    const QByteArray address = QStringLiteral("addr-%1-%2").arg(end).arg(stage).toLatin1();
    // An earlier send, refused while this one is being written: writes taken back carry that too.
    const qint64 earlierId = earlier ? recorded(Kind::Withdrawal, "aeon", "addr-earlier-refused", "0.130000000000") : 0;
    QVERIFY(!earlier || earlierId > 0);
    SendLedger::waitForWrites();
    if (g_stepPath != path)
        g_stepPath = path;
    g_stepEntered = 0;
    setSyncHook(stepDisk);
    const auto restore = qScopeGuard([] {
        g_stepGo.release(64);
        SendLedger::waitForWrites();
        setSyncHook(nullptr);
        g_stepGo.tryAcquire(g_stepGo.available());
    });
    QSignalSpy recordedSpy(ledger(), &SendLedger::recordedSignal);
    QList<qint64> requests;
    const qint64 id = ledger()->sending(Kind::Withdrawal, "xhv", QString::fromLatin1(address), "0.610000000000",
                                        [&requests](qint64 sent) { requests << sent; });
    QVERIFY(id > 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_stepEntered.load(), 1, waitLimit(5000));
    if (stage >= 1) {
        g_stepGo.release();
        QTRY_COMPARE_WITH_TIMEOUT(g_stepEntered.load(), 2, waitLimit(5000));
        QVERIFY(requests.isEmpty());
    }
    if (stage == 2) {
        g_stepGo.release();
        QVERIFY(recordedSpy.wait(waitLimit(5000)));
        QCOMPARE(requests, QList<qint64>{id});
    }
    if (earlier)
        answer(earlierId, MoneyAnswer::Refused);
    if (end == "window")
        ledger()->endOfRun();
    else if (end == "application")
        runQuitTurn();
    else
        QVERIFY(ledger()->cancel(id));
    // A send the file holds leaves with the quit itself: no later turn of the loop is sure to come.
    QCOMPARE(requests, sent ? QList<qint64>{id} : QList<qint64>{});
    // The disk moves on by one sync, and the process ends while the writer waits on the next one
    // (or has nothing left to write): what the next start reads is the file as it is now.
    const int before = g_stepEntered;
    g_stepGo.release();
    QTRY_VERIFY_WITH_TIMEOUT(g_stepEntered > before || FileWriter::urgent().waitFor(path, 0), waitLimit(5000));
    QByteArray content;
    QCOMPARE(readPrivateFile(path, 1 << 20, &content), ReadResult::Read);
    QCOMPARE(content.contains(address), asked);
    QVERIFY(!recordedSpy.isEmpty());
    QCOMPARE(recordedSpy.last().at(0).toLongLong(), id);
    QCOMPARE(recordedSpy.last().at(1).value<SendLedger::Recorded>(),
             sent ? SendLedger::Recorded::Written : SendLedger::Recorded::Dropped);

    // The writes that were cut land after all: the file says the same, and knows of the refusal.
    g_stepGo.release(64);
    SendLedger::waitForWrites();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(requests.size(), sent ? 1 : 0);
    ledger()->reload();
    QCOMPARE(ledger()->hasUnknown(Kind::Withdrawal, "xhv"), asked);
    QVERIFY(!ledger()->hasUnknown(Kind::Withdrawal, "aeon"));
}

ORVANTA_GUI_TEST_MAIN(TestSendLedger)
#include "TestSendLedger.moc"
