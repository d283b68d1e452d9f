// The forms of the wallet page in the whole window: what the user typed and chose stays through
// the client's own events (the coin list changing, the configuration answered again, the page
// left and come back to, the service back); only the user's pick sets a form up again, and a form
// whose coin leaves the list closes, saying why, and sends nothing.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"
#include "WidgetLookup.h"

#include "ApplicationLook.h"
#include "FocusRing.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "PayoutFrame.h"
#include "WalletFrame.h"
#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "gui/models/CoinModel.h"
#include "gui/models/ItemButton.h"
#include "gui/models/SendLedger.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeView>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QString WithdrawPath = QStringLiteral("/api/2.2/user/withdraw");
const QString TransferPath = QStringLiteral("/api/2.4/user/tillbox/transfer");

int coinRow(const QString& id)
{
    return CoinManager::instance()->rowOf(CoinManager::instance()->coinById(id).data());
}

void setVisible(const QString& id, bool visible)
{
    CoinModel* coins = CoinModel::instance();
    coins->setData(coins->index(coinRow(id), CoinModel::VisibilityColumn), visible, Qt::EditRole);
}

// The fixture's configuration less one coin, or with one more at its end.
QVariantMap configWithout(const QString& id)
{
    QVariantMap config = QJsonDocument::fromJson(CoinBench::poolsConfig()).object().toVariantMap();
    config.remove(id);
    return config;
}

QVariantMap fixtureConfig()
{
    return QJsonDocument::fromJson(CoinBench::poolsConfig()).object().toVariantMap();
}

// What the user typed into a form, field by field.
using Typed = QMap<QString, QString>;

QString fieldText(QWidget* form, const QString& name)
{
    QWidget* field = child(form, qPrintable(name));
    // An amount as a number: a field that lost the focus writes it with the coin's decimals.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        return QString::number(spin->text().toDouble(), 'g', 17);
    if (auto* combo = qobject_cast<QComboBox*>(field))
        return combo->currentText();
    return qobject_cast<QLineEdit*>(field)->text();
}

void type(QWidget* form, const QString& name, const QString& text)
{
    QWidget* field = child(form, qPrintable(name));
    QWidget* target = field;
    if (auto* combo = qobject_cast<QComboBox*>(field))
        target = combo->lineEdit();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        target = spin->findChild<QLineEdit*>();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClicks(target, text);
}

} // namespace

class TestWalletForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formKeepsWhatWasTyped_data();
    void formKeepsWhatWasTyped();
    void invoiceCodeKeptThroughEvents_data();
    void invoiceCodeKeptThroughEvents();
    void sendOfACoinThatLeftIsStillSaid_data();
    void sendOfACoinThatLeftIsStillSaid();
    void decimalsFollowTheService_data();
    void decimalsFollowTheService();

private:
    // The window on its wallet page with the coin picked in its list as a user does.
    void openWallet(const QString& coin, const QString& before = QString());
    void pick(const QString& coin);
    // The client's event of a table row, on the window.
    void happen(const QString& event, const QString& coin);

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
    std::unique_ptr<MainWindow> m_window;
};

void TestWalletForms::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_bench = std::make_unique<CoinBench>();
    SendLedger::instance()->setRecordBoundForTests(OrvantaTest::waitLimit(SendLedger::RecordBoundMs));
}

void TestWalletForms::init()
{
    m_bench->load();
    for (const QString& id : CoinBench::serviceCoinIds())
        setVisible(id, true);
    m_service->setProfitData({"mro"});
    m_bench->setBalance("aeon", 7000000000000ull);
    m_bench->setBalance("xhv", 3000000000000ull);
    m_bench->setBalance("zec", 123456789);
    SendLedger::instance()->clearRunForTests();
    ServerApi::instance()->userSession()->setTotpEnabled(true);
    m_service->rest().clearRequests();
}

void TestWalletForms::cleanup()
{
    m_window.reset();
    QCoreApplication::processEvents();
}

void TestWalletForms::openWallet(const QString& coin, const QString& before)
{
    m_window = m_service->makeWindow(true);
    QTRY_VERIFY(m_window->isVisible());
    Ui_MainWindow* ui = m_window->form();
    QTRY_VERIFY(ui->m_wallet_pb->isVisible());
    QTest::mouseClick(ui->m_wallet_pb, Qt::LeftButton);
    QVERIFY(ui->m_wallet_pb->isChecked());
    // The coin list as the case needs it, once the window has loaded its configuration.
    for (const QString& step : before.split(", ", Qt::SkipEmptyParts)) {
        if (step.startsWith("hide ")) {
            setVisible(step.mid(5), false);
        } else if (step.startsWith("rank ")) {
            m_service->setProfitData({step.mid(5)});
            m_bench->cpuRunning(step.mid(5));
        }
    }
    QCoreApplication::processEvents();
    pick(coin);
}

void TestWalletForms::pick(const QString& coin)
{
    QTreeView* view = m_window->form()->m_miners_view;
    QAbstractItemModel* model = view->model();
    QModelIndex row;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i, 0).data(CoinModel::CoinIdRole).toString() == coin)
            row = model->index(i, 0);
    }
    QVERIFY2(row.isValid(), qPrintable(coin));
    view->scrollTo(row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
    QTRY_COMPARE(m_window->findChild<WalletFrame*>()->coinId(), coin);
}

void TestWalletForms::happen(const QString& event, const QString& coin)
{
    Ui_MainWindow* ui = m_window->form();
    if (event == "row added before") {
        setVisible("xmr", true);
    } else if (event == "row added after") {
        QVariantMap config = fixtureConfig();
        config.insert("zzz",
                      QVariantMap{{"ticker", "ZZZ"},
                                  {"name", "Added coin"},
                                  {"family", "cryptonight"},
                                  {"showByDefault", true},
                                  {"ip", "127.0.0.1"},
                                  {"stratumPort", 9}});
        CoinManager::instance()->applyPoolConfig(config, true);
    } else if (event == "another row removed") {
        setVisible("zec", false);
    } else if (event == "configuration answered again") {
        // With new minimums for the form's coin: the client's figures, shown under the fields.
        QVariantMap config = fixtureConfig();
        QVariantMap entry = config.value(coin).toMap();
        entry.insert("withdrawalMin", 0.75);
        entry.insert("minBalanceTransfer", 0.75);
        entry.insert("withdrawalFee", 0.002);
        config.insert(coin, entry);
        CoinManager::instance()->applyPoolConfig(config, true);
    } else if (event == "smart mining shows a coin") {
        // The list takes the coin in when its row changes: it starts mining.
        m_service->setProfitData({"etc"});
        m_bench->cpuRunning("etc");
    } else if (event == "smart mining hides a coin") {
        m_service->setProfitData({"mro"});
        m_bench->cpuStopped("etc");
    } else if (event == "page left and come back") {
        QTest::mouseClick(ui->m_miner_pb, Qt::LeftButton);
        m_bench->setBalance(coin, 9000000000000ull);
        QTest::mouseClick(ui->m_wallet_pb, Qt::LeftButton);
    } else if (event == "service back") {
        ServerApi::instance()->poolResp(500, R"({"error":"Internal"})", {});
        emit ServerApi::instance()->connectOk();
        CoinManager::instance()->applyPoolConfig(fixtureConfig(), true);
        m_bench->setBalance(coin, 8000000000000ull);
    } else if (event == "own coin removed") {
        CoinManager::instance()->applyPoolConfig(configWithout(coin), true);
    } else if (event == "every coin removed") {
        QVariantMap config = fixtureConfig();
        for (const QString& id : CoinBench::serviceCoinIds())
            config.remove(id);
        CoinManager::instance()->applyPoolConfig(config, true);
    } else if (event == "own coin hidden by smart mining") {
        m_service->setProfitData({"mro"});
        m_bench->cpuStopped(coin);
    }
    // The events the list posts on the way (its current row moved) are over.
    QCoreApplication::processEvents();
}

void TestWalletForms::formKeepsWhatWasTyped_data()
{
    QTest::addColumn<QString>("coin");
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("before"); // set up before the form is filled
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("rows"); // the coin list's rows the event adds (or takes)
    QTest::addColumn<bool>("closes");

    const Typed withdrawal{{"m_payout_amount_spin", "1.25"},
                           {"m_payout_fee_spin", "0.005"},
                           {"m_payout_address_combo", "addr-typed-by-the-user-7"},
                           {"m_payout_id_combo", "pid-typed-3"},
                           {"m_payout_totp_code_edit", "314159"}};
    const Typed transfer{{"m_payout_amount_spin", "2.5"},
                         {"m_tillbox_email_edit", "partner@example.net"},
                         {"m_tillbox_email2_edit", "partner@example.net"},
                         {"m_payout_totp_code_edit", "271828"}};
    struct Event
    {
        const char* name;
        const char* before;
        int rows;
        bool closes;
    };
    const QList<Event> events{
        {"row added before", "hide xmr", 1, false},
        {"row added after", "", 1, false},
        {"another row removed", "", -1, false},
        {"configuration answered again", "", 0, false},
        {"smart mining shows a coin", "hide etc", 1, false},
        {"smart mining hides a coin", "hide etc, rank etc", -1, false},
        {"page left and come back", "", 0, false},
        {"service back", "", 0, false},
        {"own coin removed", "", -1, true},
    };
    for (const Event& event : events) {
        QTest::addRow("withdrawal, %s", event.name)
            << "aeon" << withdrawal << QString(event.before) << QString(event.name) << event.rows << event.closes;
        QTest::addRow("transfer, %s", event.name)
            << "xhv" << transfer << QString(event.before) << QString(event.name) << event.rows << event.closes;
    }
    // The service's configuration with no coin at all: no row left to show.
    QTest::addRow("withdrawal, every coin removed")
        << "aeon" << withdrawal << ""
        << "every coin removed" << -int(CoinBench::serviceCoinIds().size()) << true;
    // A coin shown only while smart mining mines it goes when the ranking moves on. It takes no
    // fee of the user's.
    Typed noFee = withdrawal;
    noFee.remove("m_payout_fee_spin");
    QTest::addRow("withdrawal, own coin hidden by smart mining") << "zec" << noFee << "hide zec, rank zec"
                                                                 << "own coin hidden by smart mining" << -1 << true;
}

void TestWalletForms::formKeepsWhatWasTyped()
{
    QFETCH(QString, coin);
    QFETCH(Typed, typed);
    QFETCH(QString, before);
    QFETCH(QString, event);
    QFETCH(int, rows);
    QFETCH(bool, closes);

    openWallet(coin, before);
    if (QTest::currentTestFailed())
        return;
    auto* page = m_window->findChild<WalletFrame*>();
    PayoutFrame* form = page->payoutFrame();
    QTest::mouseClick(child<QPushButton>(page, "m_wallet_withdraw_pb"), Qt::LeftButton);
    QVERIFY(form->isVisible());
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        type(form, it.key(), it.value());
    const QString ticker = child<QLabel>(form, "m_payout_cc_label")->text();
    QCOMPARE(ticker, coin.toUpper());
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(", ", "-").replace(' ', '-');
    saveSnapshot(page, name + "-before");

    const int rowsBefore = WalletCurrencyModel::instance()->rowCount();
    happen(event, coin);
    saveSnapshot(page, name + "-after");
    QCOMPARE(WalletCurrencyModel::instance()->rowCount(), rowsBefore + rows);

    auto* outcome = child<QLabel>(page, "m_outcome_label");
    if (closes) {
        // Nothing of the coin that left is offered any more; the page says why, and no press can
        // send what was typed.
        QVERIFY(form->isHidden());
        // With no coin at all the window shows no wallet panel: the line waits on it.
        QVERIFY(outcome->isVisibleTo(page));
        QCOMPARE(outcome->text(),
                 QString("%1 is no longer in the coin list: its form was closed, and nothing typed there was sent.")
                     .arg(coin.toUpper()));
        QVERIFY(page->coinId() != coin);
        QCOMPARE(m_window->form()->m_miners_view->currentIndex().data(CoinModel::CoinIdRole).toString(),
                 page->coinId());
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(m_service->requestsTo(WithdrawPath).size() + m_service->requestsTo(TransferPath).size(), 0);
        if (WalletCurrencyModel::instance()->rowCount() == 0)
            return;
        // The user's next pick is read as such: the line has been seen.
        pick(m_window->form()->m_miners_view->model()->index(0, 0).data(CoinModel::CoinIdRole).toString() == "mro"
                 ? "xmr"
                 : "mro");
        QVERIFY(outcome->isHidden());
        return;
    }
    QVERIFY(form->isVisible());
    QCOMPARE(page->coinId(), coin);
    QCOMPARE(m_window->form()->m_miners_view->currentIndex().data(CoinModel::CoinIdRole).toString(), coin);
    QCOMPARE(child<QLabel>(form, "m_payout_cc_label")->text(), ticker);
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        const bool amount = qobject_cast<QAbstractSpinBox*>(child(form, qPrintable(it.key())));
        QCOMPARE(fieldText(form, it.key()), amount ? QString::number(it.value().toDouble(), 'g', 17) : it.value());
    }
    QCOMPARE(m_service->requestsTo(WithdrawPath).size() + m_service->requestsTo(TransferPath).size(), 0);
    if (event == "configuration answered again") {
        QCOMPARE(child<QLabel>(form, "m_payout_least_label")->text(), "Minimum 0.75 " + ticker);
        if (typed.contains("m_payout_fee_spin"))
            QCOMPARE(child(form, "m_payout_fee_spin")->toolTip(), "The least fee is 0.002 " + ticker);
    }

    // Still the user's pick that sets the form up: another coin's form, its own figures.
    pick(coin == "mro" ? "xmr" : "mro");
    QVERIFY(form->isVisible());
    QCOMPARE(child<QLabel>(form, "m_payout_cc_label")->text(), page->coinId().toUpper());
}

void TestWalletForms::invoiceCodeKeptThroughEvents_data()
{
    QTest::addColumn<QString>("event");
    for (const char* event : {"row added before", "another row removed", "configuration answered again",
                              "page left and come back", "service back", "list answered again", "another send"})
        QTest::newRow(event) << QString(event);
}

// An invoice's verification code, typed while the service waits for it, stays through the
// client's events; the service asking for a code again empties it.
void TestWalletForms::invoiceCodeKeptThroughEvents()
{
    QFETCH(QString, event);
    openWallet("aeon", event == "row added before" ? "hide xmr" : "");
    if (QTest::currentTestFailed())
        return;
    const QJsonObject invoice{{"cc", "aeon"},       {"token", "inv-code"},  {"status", 1},
                              {"created", 1.6e12},  {"address", "shop"},    {"amount", "2.00"},
                              {"comment", "order"}, {"expiredDate", 1.7e12}};
    m_service->deliverInvoice(invoice);
    auto* page = m_window->findChild<WalletFrame*>();
    QAbstractItemView* view = page->txFrame()->view();
    QTRY_COMPARE(view->model()->rowCount(), 1);
    emit ServerApi::instance()->invoiceTotpRequired("inv-code");
    const QModelIndex cell = view->model()->index(0, 2);
    QTRY_VERIFY(view->indexWidget(cell));
    auto* code = view->indexWidget(cell)->findChild<QLineEdit*>("m_code_edit");
    QVERIFY(code && code->isVisible());
    QTest::keyClicks(code, "4242");

    if (event == "list answered again") {
        m_service->deliverInvoice(invoice);
    } else if (event == "another send") {
        // Another coin's withdrawal recorded: the record of sends changes.
        SendLedger::instance()->sending(SendLedger::Kind::Withdrawal, "zec", "t1-other-address", "0.1");
        SendLedger::waitForWrites();
    } else {
        happen(event, "aeon");
    }
    QTest::qWait(50);
    QTRY_VERIFY(view->indexWidget(cell));
    auto* after = view->indexWidget(cell)->findChild<QLineEdit*>("m_code_edit");
    QVERIFY(after && after->isVisible());
    QCOMPARE(after->text(), QString("4242"));
    QCOMPARE(page->coinId(), QString("aeon"));
}

void TestWalletForms::sendOfACoinThatLeftIsStillSaid_data()
{
    QTest::addColumn<QString>("answer"); // the body, or "" for a connection lost
    QTest::addColumn<QString>("said");
    // The look of the lines together: the weightiest kind among them.
    QTest::addColumn<QString>("kind");
    QTest::newRow("made") << R"({"id":9,"amount":"1.25"})"
                          << "The withdrawal of 1.250000000000 AEON to addr-left-coin-1 was made."
                          << "information";
    QTest::newRow("refused") << R"({"error":"NotEnoughMoney"})"
                             << "The withdrawal of 1.250000000000 AEON to addr-left-coin-1 was not made: not "
                                "enough money on the balance for this amount and the fee."
                             << "refusal";
    QTest::newRow("lost") << ""
                          << "The outcome of the AEON withdrawal is not known yet: the transaction list will show it."
                          << "underWay";
}

// A coin that leaves the configuration while its withdrawal's answer is out: the page says the
// send is under way, then what came of it.
void TestWalletForms::sendOfACoinThatLeftIsStillSaid()
{
    QFETCH(QString, answer);
    QFETCH(QString, said);
    QFETCH(QString, kind);
    FakeRestService& rest = m_service->rest();
    FakeRestService::Reply reply;
    reply.status = answer.contains("error") ? 400 : 200;
    reply.body = answer.toUtf8();
    // The answer waits until the coin has left.
    reply.neverAnswer = answer.isEmpty();
    reply.delayMs = answer.isEmpty() ? 0 : 2000;
    rest.setReply(WithdrawPath, reply);
    const auto restore = qScopeGuard([&] { rest.setReply(WithdrawPath, {}); });

    openWallet("aeon");
    if (QTest::currentTestFailed())
        return;
    auto* page = m_window->findChild<WalletFrame*>();
    PayoutFrame* form = page->payoutFrame();
    QTest::mouseClick(child<QPushButton>(page, "m_wallet_withdraw_pb"), Qt::LeftButton);
    type(form, "m_payout_amount_spin", "1.25");
    type(form, "m_payout_address_combo", "addr-left-coin-1");
    QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
    QTRY_COMPARE(rest.requestsTo(WithdrawPath).size(), 1);

    happen("own coin removed", "aeon");
    auto* outcome = child<QLabel>(page, "m_outcome_label");
    QVERIFY(form->isHidden());
    QVERIFY(outcome->isVisible());
    const QString underWay = "The withdrawal of 1.250000000000 AEON to addr-left-coin-1 is under way: its answer is "
                             "awaited.";
    QVERIFY2(outcome->text().contains(underWay), qPrintable(outcome->text()));
    QVERIFY2(outcome->text().startsWith("AEON is no longer in the coin list: its form was closed.\n"),
             qPrintable(outcome->text()));
    QCOMPARE(outcome->property(ApplicationLook::LineKindProperty).toString(), QString("underWay"));
    saveSnapshot(page, QStringLiteral("left-coin-under-way-%1").arg(QTest::currentDataTag()));

    if (answer.isEmpty())
        rest.dropPendingConnections();
    QTRY_VERIFY(!SendLedger::instance()->out());
    QTRY_VERIFY2(outcome->text().contains(said), qPrintable(outcome->text()));
    QVERIFY(!outcome->text().contains(underWay));
    QVERIFY(outcome->isVisible());
    QCOMPARE(outcome->property(ApplicationLook::LineKindProperty).toString(), kind);
    saveSnapshot(page, QStringLiteral("left-coin-outcome-%1").arg(QTest::currentDataTag()));
}

void TestWalletForms::decimalsFollowTheService_data()
{
    QTest::addColumn<int>("from"); // AEON's decimals when the form is filled
    QTest::addColumn<int>("to"); // as the configuration answered again states them
    QTest::addColumn<QString>("typed"); // empty: the amount the form offers
    QTest::addColumn<QString>("balances"); // confirmed and unconfirmed as the page shows them after
    QTest::addColumn<QString>("held"); // the amount field's text after
    QTest::addColumn<QString>("line"); // what the form says after; empty: nothing
    QTest::addColumn<QString>("sent"); // the request's amount; empty: nothing goes

    const QString fewer = "The amount has more decimals than AEON carries: write it with 8 decimals or fewer.";
    QTest::newRow("12 to 8, offered") << 12 << 8 << ""
                                      << "11.20000000|0.50000000"
                                      << "11.20000000"
                                      << ""
                                      << "11.20000000";
    QTest::newRow("12 to 8, typed 12 decimals") << 12 << 8 << "1.123456789012"
                                                << "11.20000000|0.50000000"
                                                << "1.123456789012" << fewer << "";
    QTest::newRow("12 to 8, typed 8 decimals") << 12 << 8 << "1.12345678"
                                               << "11.20000000|0.50000000"
                                               << "1.12345678"
                                               << ""
                                               << "1.12345678";
    QTest::newRow("12 to 8, zeros past 8") << 12 << 8 << "1.500000000000"
                                           << "11.20000000|0.50000000"
                                           << "1.500000000000"
                                           << ""
                                           << "1.50000000";
    QTest::newRow("8 to 12, offered") << 8 << 12 << ""
                                      << "11.200000000000|0.500000000000"
                                      << "11.200000000000"
                                      << ""
                                      << "11.200000000000";
    QTest::newRow("8 to 12, typed") << 8 << 12 << "1.12345678"
                                    << "11.200000000000|0.500000000000"
                                    << "1.12345678"
                                    << ""
                                    << "1.123456780000";
}

// The service changes a coin's decimals while the client runs: balances show the amounts they are,
// and an amount typed before is sent as typed, or refused when the new decimals cannot carry it.
void TestWalletForms::decimalsFollowTheService()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    QFETCH(QString, balances);
    QFETCH(QString, held);
    QFETCH(QString, line);
    QFETCH(QString, sent);
    const auto withDecimals = [](int decimals) {
        QVariantMap config = fixtureConfig();
        QVariantMap entry = config.value("aeon").toMap();
        entry.insert("precision", decimals);
        config.insert("aeon", entry);
        return config;
    };
    openWallet("aeon");
    if (QTest::currentTestFailed())
        return;
    if (from != 12)
        CoinManager::instance()->applyPoolConfig(withDecimals(from), true);
    QTRY_COMPARE(CoinManager::instance()->coinById("aeon")->info().precision, quint16(from));
    // As the events state them: decimal texts, and the pool balance in the units of the moment.
    CoinManager::instance()->coinById("aeon")->setBalanceAmounts(*Amount::fromText("11.2"), *Amount::fromText("0.5"));
    auto* page = m_window->findChild<WalletFrame*>();
    PayoutFrame* form = page->payoutFrame();
    QTest::mouseClick(child<QPushButton>(page, "m_wallet_withdraw_pb"), Qt::LeftButton);
    if (!typed.isEmpty())
        type(form, "m_payout_amount_spin", typed);
    type(form, "m_payout_address_combo", "addr-decimals-1");
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(", ", "-").replace(' ', '-');
    saveSnapshot(page, "decimals-" + name + "-before");

    // The coin list draws the balance anew too.
    QAbstractItemModel* list = m_window->form()->m_miners_view->model();
    QSignalSpy listChanged(list, &QAbstractItemModel::dataChanged);
    const auto listRedrawn = [&] {
        for (const QList<QVariant>& change : qAsConst(listChanged)) {
            const QModelIndex first = change.at(0).toModelIndex();
            const QModelIndex last = change.at(1).toModelIndex();
            for (int row = first.row(); row <= last.row(); ++row) {
                if (list->index(row, 0).data(CoinModel::CoinIdRole).toString() == "aeon")
                    return true;
            }
        }
        return false;
    };
    CoinManager::instance()->applyPoolConfig(withDecimals(to), true);
    QTRY_VERIFY(listRedrawn());
    auto* confirmed = child<QLabel>(page, "m_wallet_balance_label");
    auto* unconfirmed = child<QLabel>(page, "m_wallet_pool_balance_label");
    QTRY_COMPARE(confirmed->text() + "|" + unconfirmed->text(), balances);
    auto* spin = child<QAbstractSpinBox>(form, "m_payout_amount_spin");
    // The form's figure and refused text exactly; a typed amount that reads may have been written
    // out with the decimals it was typed under when the field lost the focus.
    if (!typed.isEmpty() && line.isEmpty())
        QCOMPARE(Amount::fromText(spin->text()), Amount::fromText(held));
    else
        QCOMPARE(spin->text(), held);
    auto* said = child<QLabel>(form, "lbServerErrorMessage");
    QCOMPARE(said->text(), line);
    QCOMPARE(spin->property(FocusRing::ErrorProperty).toBool(), !line.isEmpty());
    saveSnapshot(page, "decimals-" + name + "-after");

    QTest::mouseClick(child<QPushButton>(form, "m_payout_send_pb"), Qt::LeftButton);
    if (sent.isEmpty()) {
        QCoreApplication::processEvents();
        QCOMPARE(m_service->requestsTo(WithdrawPath).size(), 0);
        QCOMPARE(spin->text(), held);
        QCOMPARE(said->text(), line);
        return;
    }
    QVERIFY(m_service->waitForRequestsTo(WithdrawPath, 1, int(waitLimit(5000))));
    const QString body = QString::fromUtf8(m_service->requestsTo(WithdrawPath).constFirst().body);
    QCOMPARE(QRegularExpression(R"("amount": ([0-9.]+))").match(body).captured(1), sent);
    // The same amount the field showed when Withdraw was pressed.
    QCOMPARE(Amount::fromText(spin->text()), Amount::fromText(sent));
}

ORVANTA_GUI_TEST_MAIN(TestWalletForms)
#include "TestWalletForms.moc"
