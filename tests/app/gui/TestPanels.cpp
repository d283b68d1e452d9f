// Smart-mining panel, also-mining strip and the form for a miner of another pool.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"

#include "AddMinerFrame.h"
#include "AlsoMiningFrame.h"
#include "AlsoMiningItem.h"
#include "SmartMiningFrame.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/CustomMinersModel.h"
#include "gui/models/SmartMiningModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <chrono>
#include <future>
#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

void removeCoinsThroughModel()
{
    auto* model = CoinModel::instance();
    for (int row = model->rowCount() - 1; row >= 0; --row)
        model->coinRemoved(row);
}

template <typename T = QWidget> T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

} // namespace

class TestPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void smartPanelStates();
    void smartPanelStartWithoutRanking();
    void rateTexts_data();
    void rateTexts();
    void alsoMiningItems();
    void addMinerPoolTexts_data();
    void addMinerPoolTexts();
    void addMinerAddsARow();

private:
    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestPanels::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    CoinModel::instance();
    SmartMiningModel::instance();
}

void TestPanels::cleanup()
{
    removeCoinsThroughModel();
    m_bench.reset();
    QCoreApplication::processEvents();
    Settings::instance().remove(SettingsKey::SmartMiningEnabled);
}

void TestPanels::smartPanelStates()
{
    // First start: on, 209 high, no button.
    SmartMiningFrame frame;
    auto* button = child<QPushButton>(&frame, "m_start_pb");
    QCOMPARE(frame.height(), 209);
    QVERIFY(button->isHidden());
    QCOMPARE(child<QLabel>(&frame, "m_text_label1")->text(), SmartMiningFrame::onText());
    QVERIFY(child(&frame, "m_info_pb")->isHidden());

    // Switched off while hidden: button and off text, 332 high.
    emit SmartMiningModel::instance().smartMiningIsEnabledSignal(false);
    QVERIFY(!button->isHidden());
    QCOMPARE(frame.height(), 332);
    QCOMPARE(child<QLabel>(&frame, "m_text_label1")->text(), SmartMiningFrame::offText());

    // Switched on while hidden: on text, the height stays; while shown: 209.
    emit SmartMiningModel::instance().smartMiningIsEnabledSignal(true);
    QVERIFY(button->isHidden());
    QCOMPARE(frame.height(), 332);
    frame.show();
    emit SmartMiningModel::instance().smartMiningIsEnabledSignal(true);
    QCOMPARE(frame.height(), 209);

    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, false);
    SmartMiningFrame off;
    off.setStyleSheet("#SmartMiningFrame { background: #31444d; }");
    QCOMPARE(off.height(), 332);
    QVERIFY(!child(&off, "m_start_pb")->isHidden());
    off.resize(655, off.height());
    off.show();
    QVERIFY(QTest::qWaitForWindowExposed(&off));
    saveSnapshot(&off, "smart-panel-off");
}

void TestPanels::smartPanelStartWithoutRanking()
{
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, false);
    SmartMiningFrame frame;
    frame.show();
    QVERIFY(SmartMiningModel::instance().currentCoin().isEmpty());
    QTest::mouseClick(child<QPushButton>(&frame, "m_start_pb"), Qt::LeftButton);
    // No coin chosen yet: the model answers "off" and the button comes back.
    QVERIFY(!child(&frame, "m_start_pb")->isHidden());
    QCOMPARE(frame.height(), 332);
    QCOMPARE(child<QLabel>(&frame, "m_text_label1")->text(), SmartMiningFrame::offText());
}

void TestPanels::rateTexts_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0.00 H/s";
    QTest::newRow("kilo") << 1500.0 << "1.50 kH/s";
    QTest::newRow("mega") << 2000000.0 << "2.00 MH/s";
    QTest::newRow("beyond giga") << 5e15 << "5000000.00 GH/s";
}

void TestPanels::rateTexts()
{
    QFETCH(double, rate);
    QFETCH(QString, text);
    QCOMPARE(AlsoMiningItem::formatRate(rate), text);
}

void TestPanels::alsoMiningItems()
{
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
    AlsoMiningFrame frame;
    frame.setStyleSheet("#AlsoMiningFrame { background: #31444d; }"); // the window's dark ground
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    m_service->signIn();
    const int coins = CoinModel::instance()->rowCount();
    QCOMPARE(frame.items().size(), coins);
    for (AlsoMiningItem* item : frame.items())
        QVERIFY(!item->isVisible());
    QVERIFY(!frame.strip()->isVisible());

    // A repeated sign-in replaces the items instead of adding a second set.
    m_service->signIn();
    QCOMPARE(frame.items().size(), coins);

    auto itemOf = [&frame](const QString& id) -> AlsoMiningItem* {
        for (AlsoMiningItem* item : frame.items()) {
            if (item->coinId() == id)
                return item;
        }
        return nullptr;
    };
    m_bench->cpuRunning("zec", 1500.f);
    QVERIFY(itemOf("zec")->isVisible());
    QVERIFY(frame.strip()->isVisible());
    m_bench->tick("zec", 10); // the average runs over ten samples
    itemOf("zec")->updateHashrate();
    auto* rate = child<QLabel>(itemOf("zec"), "m_hr_label");
    QCOMPARE(rate->text(), QString("1.50 kH/s"));
    // Drawn whole from the start, not cut until a later layout pass.
    QVERIFY2(rate->width() >= rate->fontMetrics().horizontalAdvance(rate->text()),
             qPrintable(QString::number(rate->width())));
    QVERIFY(itemOf("zec")->rect().contains(rate->geometry()));
    int shown = 0;
    for (auto* item : frame.findChildren<AlsoMiningItem*>())
        shown += item->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1); // the items of the first sign-in stay hidden until they are deleted
    saveSnapshot(&frame, "also-mining");

    // The graphics start still readies its device when the user stops: the stop waits behind it
    // on the engine's side, and the item and the strip go at once all the same.
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    auto letGo = qScopeGuard([&release] { release.set_value(); });
    m_bench->gpu("zec")->setStartHook([entered, released = release.get_future().share()] {
        entered->set_value();
        released.wait();
    });
    m_bench->coin("zec")->startGpu({0});
    QVERIFY(entered->get_future().wait_for(std::chrono::milliseconds(OrvantaTest::waitLimit(30000)))
            == std::future_status::ready);
    m_bench->gpu("zec")->setWorkers({0}, {"running"});
    m_bench->tick("zec");
    m_bench->coin("zec")->stopCpu();
    QVERIFY(itemOf("zec")->isVisible()); // the graphics side still runs
    m_bench->coin("zec")->stopGpu(false);
    QVERIFY(!itemOf("zec")->isVisible());
    QVERIFY(!frame.strip()->isVisible());
    letGo.dismiss();
    release.set_value();
    QTRY_COMPARE(m_bench->gpu("zec")->callCount("stop"), 1);

    // The smart-mined coin is never listed.
    m_bench->cpuRunning("etc");
    QVERIFY(itemOf("etc")->isVisible());
    m_service->setProfitData({"etc"});
    QCOMPARE(smartMinedCoin(), QString("etc"));
    QVERIFY(!itemOf("etc")->isVisible());

    m_service->signOut();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(frame.items().isEmpty());
}

void TestPanels::addMinerPoolTexts_data()
{
    QTest::addColumn<QString>("pool");
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("poolRed");
    QTest::addColumn<bool>("loginRed");
    QTest::addColumn<bool>("keypad"); // the keypad's Enter instead of Return

    QTest::newRow("host:port") << "pool.example.org:3333"
                               << "wallet" << true << "pool.example.org" << 3333 << false << false << false;
    QTest::newRow("scheme, keypad Enter") << " stratum+tcp://pool.example.org:4444 "
                                          << " wallet " << true << "pool.example.org" << 4444 << false << false << true;
    QTest::newRow("no port") << "pool.example.org"
                             << "wallet" << false << "" << 0 << true << false << false;
    QTest::newRow("spaces only") << "   "
                                 << "wallet" << false << "" << 0 << true << false << false;
    QTest::newRow("no login, keypad Enter") << "pool.example.org:3333"
                                            << "" << false << "" << 0 << false << true << true;
    QTest::newRow("both empty") << ""
                                << "" << false << "" << 0 << true << true << false;
}

void TestPanels::addMinerPoolTexts()
{
    QFETCH(QString, pool);
    QFETCH(QString, login);
    QFETCH(bool, added);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, poolRed);
    QFETCH(bool, loginRed);
    QFETCH(bool, keypad);

    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
    AddMinerFrame frame;
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const int before = CoinManager::instance()->coins().size();
    child<QLineEdit>(&frame, "m_miner_pool_edit")->setText(pool);
    child<QLineEdit>(&frame, "m_miner_login_edit")->setText(login);
    if (keypad)
        QTest::keyClick(child<QLineEdit>(&frame, "m_miner_login_edit"), Qt::Key_Enter, Qt::KeypadModifier);
    else
        QTest::keyClick(child<QLineEdit>(&frame, "m_miner_login_edit"), Qt::Key_Return);

    QCOMPARE(CoinManager::instance()->coins().size(), before + (added ? 1 : 0));
    const bool redPool = child(&frame, "m_miner_pool_edit")->styleSheet().contains("#de5758");
    const bool redLogin = child(&frame, "m_miner_login_edit")->styleSheet().contains("#de5758");
    QCOMPARE(redPool, poolRed);
    QCOMPARE(redLogin, loginRed);
    if (poolRed)
        QCOMPARE(frame.focusWidget(), child(&frame, "m_miner_pool_edit"));
    if (added) {
        const QSharedPointer<Coin> coin = CoinManager::instance()->coins().last();
        QVERIFY(coin->info().isCustom);
        QCOMPARE(coin->currentPoolUrl().host(), host);
        QCOMPARE(coin->currentPoolUrl().port(), port);
        QVERIFY(child<QLineEdit>(&frame, "m_miner_pool_edit")->text().isEmpty());
    } else {
        saveSnapshot(&frame, "add-miner-refused");
        // Escape clears the fields and the marks.
        QTest::keyClick(&frame, Qt::Key_Escape);
        QVERIFY(child<QLineEdit>(&frame, "m_miner_login_edit")->text().isEmpty());
        QVERIFY(!child(&frame, "m_miner_pool_edit")->styleSheet().contains("#de5758"));
    }
}

void TestPanels::addMinerAddsARow()
{
    m_bench = std::make_unique<CoinBench>();
    m_bench->load();
    AddMinerFrame frame;
    auto* custom = CustomMinersModel::instance();
    const int rows = custom->rowCount();
    for (int i = 0; i < 2; ++i) {
        child<QLineEdit>(&frame, "m_miner_name_edit")->setText("Same name");
        child<QLineEdit>(&frame, "m_miner_pool_edit")->setText("pool.example.org:3333");
        child<QLineEdit>(&frame, "m_miner_login_edit")->setText("wallet");
        QTest::mouseClick(child<QPushButton>(&frame, "m_miner_add_pb"), Qt::LeftButton);
    }
    QCOMPARE(custom->rowCount(), rows + 2);
    const QString first = custom->index(rows, 0).data(CoinModel::CoinIdRole).toString();
    const QString second = custom->index(rows + 1, 0).data(CoinModel::CoinIdRole).toString();
    QVERIFY(first != second);
    QVERIFY(first.startsWith('{'));
}

ORVANTA_GUI_TEST_MAIN(TestPanels)
#include "TestPanels.moc"
