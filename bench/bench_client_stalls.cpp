// How long the GUI thread stays away from its event loop, and how much memory the client holds,
// while a service floods it: long wallet lists, push bursts, a large pool configuration, a
// sign-in proof of work of about a million tries and statistics events that the log records. Each case runs in a child process of its own
// (its peak resident memory is its own), against the test fakes on 127.0.0.1, with the real
// models under views on the offscreen platform (ORVANTA_BENCH_ON_DISPLAY=1: on the X server of
// DISPLAY). Reports figures; asserts nothing.

#include <benchmark/benchmark.h>

#include "ApplicationLook.h"
#include "CommonClient.h"
#include "FakeRestService.h"
#include "FakeSocketIoServer.h"
#include "FakeWebSocketServer.h"
#include "HashRateCalculator.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "PushMessageController.h"
#include "PushMessageWidget.h"
#include "WalletFrame.h"
#include "api/DownloadManager.h"
#include "api/PushNotification.h"
#include "api/ServerApi.h"
#include "api/ServiceLimits.h"
#include "api/SocketIOClient.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/ItemButton.h"
#include "gui/models/TransactionModel.h"
#include "miner/MinerBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace Orvanta;
using namespace OrvantaTest;

constexpr int CaseTimeoutMs = 600000;

struct Figures
{
    double longestStallMs = 0;
    double peakResidentMiB = 0;
    double residentMiB = 0; // at the end, after the case settled
    double elapsedMs = 0;
    int done = 0; // rows, messages or coins seen, or 1 for a sign-in
    double logMiB = 0; // what the log folder holds at the end, where a case logs
    double closeMs = 0; // destroying the window at the end, where a case measures it
    double openStallMs = 0; // opening a page again, where a case measures it
};

// The longest stretch between two turns of the event loop: a zero timer fires on each turn.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_clock.nsecsElapsed());
            m_clock.restart();
        });
    }
    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return double(fields.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Spins the event loop until done() holds, the stall watch running from the first call of send().
Figures measure(const std::function<void()>& send, const std::function<int()>& done, int target)
{
    StallWatch watch;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    send();
    while (done() < target && clock.elapsed() < CaseTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Whatever the last batch left for the loop.
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(200);
    while (settle.isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return {watch.longestMs(), peakResidentMiB(), residentMiB(), double(clock.elapsed()), done()};
}

// Written as text, not built as a JSON tree: the tree would set the peak memory before the case.
QByteArray invoiceList(int rows)
{
    QByteArray list = "[";
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            list += ',';
        list += QStringLiteral(R"({"token":"inv-%1","cc":"xmr","amount":"1.250000000000","status":1,)"
                               R"("created":%2,"expiredDate":1600000000,"address":"4%3",)"
                               R"("comment":"Invoice for services"})")
                    .arg(i)
                    .arg(1500000000 + i)
                    .arg(i, 94, 10, QLatin1Char('7'))
                    .toUtf8();
    }
    list += ']';
    return list;
}

// A window whose push controller is connected to a fake channel.
struct PushStage
{
    FakeWebSocketServer server;
    QMainWindow window;
    std::unique_ptr<PushMessageController> controller;

    PushStage()
    {
        server.listen();
        window.resize(900, 600);
        window.show();
        controller = std::make_unique<PushMessageController>(&window, server.url());
        controller->start();
        while (server.openConnections() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

Figures pushBurst(int messages)
{
    PushStage stage;
    FakeWebSocketServer& server = stage.server;
    PushMessageController& controller = *stage.controller;
    QString lastShown;
    QObject::connect(controller.notification(), &PushNotification::showMessage,
                     [&](const PushMessage& message) { lastShown = message.uuid; });
    const QString last = QStringLiteral("m-%1").arg(messages - 1);
    // Each frame one message, all sent as one burst; the last one shown ends the case.
    return measure(
        [&] {
            for (int i = 0; i < messages; ++i) {
                const QJsonObject message{{"uuid", QStringLiteral("m-%1").arg(i)},
                                          {"title", "Maintenance"},
                                          {"desc", "The pool restarts tonight"},
                                          {"url", ""}};
                const QJsonArray frame{10, QJsonArray{message}};
                server.sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
            }
        },
        [&] { return lastShown == last ? messages : 0; }, messages);
}

// As text too, in the service's compact form.
QByteArray poolConfig(int coins)
{
    QByteArray config = "{";
    for (int i = 0; i < coins; ++i) {
        if (i > 0)
            config += ',';
        config +=
            QStringLiteral(R"("c%1":{"ticker":"C%2","name":"Coin %2","precision":12,"family":"cryptonightXMR",)"
                           R"("orderNumber":%3,"showByDefault":true,"server":{"ip":"127.0.0.1","stratumPort":9}})")
                .arg(i, 5, 10, QLatin1Char('0'))
                .arg(i)
                .arg(i % 100)
                .toUtf8();
    }
    config += '}';
    return config;
}

// Puts a configuration where the client caches the one it last got, as a start finds it.
void writeCachedPoolConfig(const QByteArray& config)
{
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    data.mkpath(QStringLiteral("."));
    QFile cache(data.filePath(QStringLiteral("pools.config")));
    cache.open(QIODevice::WriteOnly);
    cache.write(config);
}

// The account around a wallet list: its coins from a cached configuration of this many, shown in
// a view of their own. Both sizes of the wallet case stand on the same account.
constexpr int AccountCoins = 100;

void loadAccountCoins(QTableView& coinView, int coins = AccountCoins)
{
    writeCachedPoolConfig(poolConfig(coins));
    coinView.setModel(CoinModel::instance());
    coinView.resize(900, 600);
    coinView.show();
    bool applied = false;
    const QMetaObject::Connection connection =
        QObject::connect(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal, [&] { applied = true; });
    CoinManager::instance()->loadPoolConfig();
    QElapsedTimer clock;
    clock.start();
    while (!applied && clock.elapsed() < CaseTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QObject::disconnect(connection);
}

Figures listRows(int rows)
{
    QTableView coinView;
    loadAccountCoins(coinView);
    QTableView view;
    view.setModel(TransactionModel::instance());
    view.resize(900, 600);
    view.show();
    QByteArray body = invoiceList(rows);
    QCoreApplication::processEvents();
    // The client's request lets go of a body once it has handed it on; so does the bench.
    return measure(
        [&] {
            ServerApi::instance()->invoicesResp(200, body, QVariant());
            body = QByteArray();
        },
        [] { return TransactionModel::instance()->rowCount(); }, rows);
}

// Start-up: the cached configuration, then the service's copy of it over the coins it made. With
// `window` the main window is built as the client builds it, loading the cache itself, so its
// menus and coin table follow every coin as well.
Figures poolCoins(int coins, bool window = false)
{
    QByteArray body = poolConfig(coins);
    writeCachedPoolConfig(body);
    QTableView view;
    view.setModel(CoinModel::instance());
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();
    // A large configuration is applied across turns: the case ends when both have been.
    int applied = 0;
    QObject::connect(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal, [&] { ++applied; });
    std::unique_ptr<MainWindow> mainWindow;
    return measure(
        [&] {
            if (window)
                mainWindow = std::make_unique<MainWindow>();
            else
                CoinManager::instance()->loadPoolConfig();
            // The service's reply comes later, after some turns of the event loop.
            QTimer::singleShot(100, [&] {
                ServerApi::instance()->poolResp(200, body, QVariant());
                body = QByteArray();
            });
        },
        [&] { return applied == 2 ? CoinManager::instance()->coins().size() : 0; }, coins);
}

Figures signIn(quint32 difficulty)
{
    FakeRestService rest;
    rest.listen();
    FakeRestService::Reply task;
    task.body = QStringLiteral(R"({"task":"bench-task","diff":%1})").arg(difficulty).toUtf8();
    rest.setReply(QStringLiteral("/api/2.5/sign/task"), task);
    FakeRestService::Reply login;
    login.status = 400;
    login.body = R"({"error":"WrongEmailOrPassword"})";
    rest.setReply(QStringLiteral("/api/2.5/auth/login"), login);
    Settings::instance().setValue(SettingsKey::RestServer, rest.url().toString());
    int answered = 0;
    QObject::connect(ServerApi::instance(), &ServerApi::errorSignal, [&] { ++answered; });
    return measure(
        [&] {
            ServerApi::instance()->login(
                {{QStringLiteral("email"), QStringLiteral("bench@example.org")}, {QStringLiteral("password"), "pw"}});
        },
        [&] { return answered; }, 1);
}

// A body that never ends or stops coming: what it costs in memory and when the request ends.
Figures hostileBody(bool endless, int interval)
{
    FakeRestService rest;
    rest.listen();
    FakeRestService::Reply reply;
    reply.body = endless ? QByteArray() : QByteArray("{\"never\":\"finished");
    reply.endless = endless;
    reply.stallAfter = endless ? -1 : 5;
    rest.setReply(QStringLiteral("/api/2.11/pool/config"), reply);
    DownloadManager request(QNetworkRequest(rest.url(QStringLiteral("/api/2.11/pool/config"))), QVariant(), interval,
                            QByteArray());
    request.setMaxBodySize(ServiceLimits::MaxPoolConfigBody);
    int finished = 0;
    QObject::connect(&request, &DownloadManager::finishedSignal, [&] {
        ++finished;
        request.pause();
    });
    return measure([&] { request.get(); }, [&] { return finished; }, 1);
}

// The wallet page's own list (its proxy and delegates) under a list of this many invoices, then
// scrolled from top to bottom in jumps, a repaint each.
Figures walletPageRows(int rows)
{
    QTableView coinView;
    loadAccountCoins(coinView);
    TxFrame list;
    list.resize(837, 505);
    list.setCurrency(QStringLiteral("xmr"));
    list.show();
    QByteArray body = invoiceList(rows);
    QCoreApplication::processEvents();
    constexpr int Jumps = 20;
    int jumped = 0;
    return measure(
        [&] {
            ServerApi::instance()->invoicesResp(200, body, QVariant());
            body = QByteArray();
        },
        [&] {
            if (list.view()->model()->rowCount() < rows)
                return 0;
            if (jumped < Jumps) {
                QScrollBar* bar = list.view()->verticalScrollBar();
                bar->setValue(bar->maximum() * jumped / (Jumps - 1));
                ++jumped;
                return 0;
            }
            return rows;
        },
        rows);
}

// One push message whose text fills the channel's cap, shown in the pop-up over a window.
Figures pushTextAtBound(int)
{
    PushStage stage;
    FakeWebSocketServer& server = stage.server;
    PushMessageController& controller = *stage.controller;
    const int words = int(ServiceLimits::MaxPushMessage - 4096) / 5;
    const QJsonObject message{{"uuid", "m-long"},
                              {"title", "Maintenance"},
                              {"desc", QString(QStringLiteral("word ")).repeated(words)},
                              {"url", "https://www.orvanta.test/news"}};
    const QString frame =
        QString::fromUtf8(QJsonDocument(QJsonArray{10, QJsonArray{message}}).toJson(QJsonDocument::Compact));
    return measure([&] { server.sendText(frame); },
                   [&] { return controller.popup() && controller.popup()->isVisible() ? 1 : 0; }, 1);
}

// Socket.IO events just under the message cap, sent as one burst.
Figures largeEvents()
{
    constexpr int Events = 20;
    FakeSocketIoServer server;
    server.listen();
    SocketIOClient client(server.url(), 60000, 600000);
    client.setEventFilter(&ServerApi::reduceEvent);
    int received = 0;
    // What the service client does first with any event: look at its name.
    QString lastName;
    QObject::connect(&client, &SocketIOClient::jsonSignal, [&](const QJsonObject& json) {
        lastName = json.value(QStringLiteral("name")).toString();
        ++received;
    });
    bool joined = false;
    QObject::connect(&client, &SocketIOClient::connectedSignal, [&] { joined = true; });
    client.open();
    while (!joined)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Written as text: {"c00000":{"amount":"..."}, ...} up to about 15 MiB.
    QByteArray coins = "{";
    for (int i = 0; coins.size() < 15 * int(ServiceLimits::MiB); ++i) {
        if (i > 0)
            coins += ',';
        coins += "\"c" + QByteArray::number(i) + "\":{\"amount\":\"" + QByteArray::number(i) + ".25\"}";
    }
    coins += '}';
    const QString packet =
        QStringLiteral("5:::{\"name\":\"unused.event\",\"args\":[%1]}").arg(QString::fromUtf8(coins));
    coins = QByteArray();
    // The fake serves from this thread too: one packet a turn, so its own encoding of a whole
    // burst is not counted as the client's stall.
    int sent = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        server.sendPacket(packet);
        if (++sent == Events)
            sender.stop();
    });
    // A flood is cut by the client, which drops what it cannot parse in time: the case ends once
    // the burst is sent and nothing more arrived for a second.
    QElapsedTimer quiet;
    quiet.start();
    int seen = 0;
    return measure([&] { sender.start(0); },
                   [&] {
                       if (received != seen || sent < Events) {
                           seen = received;
                           quiet.restart();
                       }
                       return quiet.elapsed() > 1000 ? Events : received;
                   },
                   Events);
}

// Statistics events naming every coin of an account of this many, every figure out of range (each
// refused with a warning), sent for half a minute as fast as the client takes them. Reports what
// the log folder holds afterwards besides the longest stall.
Figures statisticsEvents(int coins)
{
    QTableView coinView;
    loadAccountCoins(coinView, coins);
    const QJsonObject stats{{"poolBalance", 1e30}, {"shares", QJsonObject{{"good", -5}, {"bad", 1e40}}}};
    QJsonObject byCoin;
    for (int i = 0; i < coins; ++i)
        byCoin.insert(QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')), stats);
    const QJsonObject event{{"name", "channel:mining.stats.changes"}, {"args", QJsonArray{byCoin}}};
    byCoin = QJsonObject();
    constexpr int DurationMs = 30000;
    int sent = 0;
    QElapsedTimer clock;
    QTimer sender;
    sender.setInterval(0);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (clock.elapsed() >= DurationMs) {
            sender.stop();
            return;
        }
        ServerApi::instance()->wsJson(event);
        ++sent;
    });
    Figures figures = measure(
        [&] {
            clock.start();
            sender.start();
        },
        [&] { return sender.isActive() ? 0 : 1; }, 1);
    Logger::flush();
    qint64 bytes = 0;
    const QDir folder(Logger::logDirectoryPath());
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files))
        bytes += file.size();
    figures.logMiB = double(bytes) / double(ServiceLimits::MiB);
    figures.done = sent;
    return figures;
}

// A window signed in with a stored session over an account of this many coins, its cached
// configuration applied. Its event channel is `events`, or an address where nothing answers.
std::unique_ptr<MainWindow> signedInWindow(FakeRestService& rest, int coins, const QString& events)
{
    Settings& settings = Settings::instance();
    settings.setValue(SettingsKey::RestServer, rest.url().toString());
    settings.setValue(SettingsKey::WsServer, events.isEmpty() ? QStringLiteral("ws://127.0.0.1:9/") : events);
    settings.setValue(SettingsKey::Email, QStringLiteral("bench@example.org"));
    settings.setValue(SettingsKey::ApiToken, QStringLiteral("bench-session-token"));
    writeCachedPoolConfig(poolConfig(coins));
    bool applied = false;
    QObject::connect(CoinManager::instance(), &CoinManager::poolConfigAppliedSignal, [&] { applied = true; });
    auto window = std::make_unique<MainWindow>();
    QElapsedTimer clock;
    clock.start();
    while ((!applied || !window->isVisible()) && clock.elapsed() < CaseTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return window;
}

// Two statistics events naming every coin, their pool balances and shares taking turns, so that
// every coin's row changes each time.
std::array<QJsonObject, 2> statisticsEventPair(int coins)
{
    std::array<QJsonObject, 2> events;
    for (int turn = 0; turn < 2; ++turn) {
        const QJsonObject stats{{"poolBalance", 1000 * (turn + 1)},
                                {"shares", QJsonObject{{"good", 10 + turn}, {"bad", 0}}}};
        QJsonObject byCoin;
        for (int i = 0; i < coins; ++i)
            byCoin.insert(QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')), stats);
        events[turn] = QJsonObject{{"name", "channel:mining.stats.changes"}, {"args", QJsonArray{byCoin}}};
    }
    return events;
}

// The MINER page of a signed-in window over an account of this many coins, with a statistics
// event naming every coin each second for half a minute, handed to the service client directly.
Figures minerPageStatistics(int coins)
{
    FakeRestService rest;
    rest.listen();
    auto window = signedInWindow(rest, coins, QString());
    window->form()->m_miner_pb->click();
    QCoreApplication::processEvents();

    const std::array<QJsonObject, 2> events = statisticsEventPair(coins);
    constexpr int Events = 30;
    int sent = 0;
    QTimer sender;
    sender.setInterval(1000);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        ServerApi::instance()->wsJson(events[sent % 2]);
        if (++sent == Events)
            sender.stop();
    });
    Figures figures = measure([&] { sender.start(); }, [&] { return sent; }, Events);
    // A window with an editor in every coin's cells once took seconds to close.
    QElapsedTimer clock;
    clock.start();
    window.reset();
    figures.closeMs = double(clock.nsecsElapsed()) / 1e6;
    return figures;
}

// A miner whose graphics start readies its device for as long as a RandomX kernel build made
// slow, on the engine's start thread; its workers then report "running" until stopped.
class SlowPreparingMiner : public MinerBase
{
public:
    explicit SlowPreparingMiner(std::shared_ptr<spdlog::logger> logger)
        : MinerBase([](ShareMap&&) {}, std::move(logger))
    {
    }
    ~SlowPreparingMiner() override { stop(); }
    void setJobTemplate(const JobMap&) override { }

    static constexpr int PreparationMs = 20000;
    // Workers that reported "running", over every miner of the process.
    static std::atomic<int>& workersStarted()
    {
        static std::atomic<int> count{0};
        return count;
    }

protected:
    void prepareDevices(const std::vector<unsigned long>& gpuIndices) override
    {
        if (!gpuIndices.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(PreparationMs));
    }
    void startWorkers(unsigned long, const std::vector<unsigned long>& gpuIndices) override
    {
        startOpenCLWorkers(gpuIndices.size(), [this](size_t, std::string& status, HashRateCalculator&) {
            setWorkerStatus(status, "running");
            ++workersStarted();
            while (m_running.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
    void dropJob() override { }
};

// The engine's pool client around that miner; its pool never answers.
class SlowPreparingClient : public CommonClient
{
public:
    explicit SlowPreparingClient(const PoolClientRequest& request)
        : CommonClient(request.host, request.port, "bench", "0", request.logger)
    {
        m_miner = std::make_unique<SlowPreparingMiner>(request.logger);
    }

protected:
    void onConnected() override { }
    void processNotification(const JsonValue&) override { }
    void processResponse(const std::string&, const std::string&, const JsonValue&) override { }
};

// The MINER page of a signed-in window over an account of this many coins while one coin starts
// on a graphics device whose preparation takes 20 s: the window reads that coin's state all the
// while. "done": 1 when the device mines at the end.
Figures slowGraphicsStart(int coins)
{
    ApplicationLook::apply(*qApp);
    Coin::setGpuDeviceListSource([] {
        return std::vector<GpuDeviceInfo>{{"(OpenCL) Slow", {"cryptonight", "randomx"}}};
    });
    Coin::setPoolClientFactory(
        [](const PoolClientRequest& request) { return std::make_unique<SlowPreparingClient>(request); });
    FakeRestService rest;
    rest.listen();
    auto window = signedInWindow(rest, coins, QString());
    window->form()->m_miner_pb->click();
    QSharedPointer<Coin> coin = CoinManager::instance()->coins().value(0);
    if (!coin)
        return {};
    Figures figures =
        measure([&] { coin->startGpu({0}); }, [] { return SlowPreparingMiner::workersStarted().load(); }, 1);
    coin->stopGpu(false);
    window.reset();
    Coin::setPoolClientFactory(PoolClientFactory());
    return figures;
}

// The longest stall from clicking `button` until `settled` holds and three more seconds have
// passed: the page shown, its editors opened or the old page's taken down.
double pageSwitchStall(QAbstractButton* button, const std::function<bool()>& settled)
{
    StallWatch watch;
    watch.start();
    QTimer::singleShot(0, button, [button] { button->click(); });
    QElapsedTimer clock;
    clock.start();
    while (!settled() && clock.elapsed() < CaseTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // As the application's own loop does at each turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return watch.longestMs();
}

// The last row's first editor: the page's editors are all open.
bool allEditorsOpen(const QTreeView* view)
{
    const QAbstractItemModel* model = view->model();
    const int last = model ? model->rowCount() - 1 : -1;
    for (int column = 0; last >= 0 && column < model->columnCount(); ++column) {
        if (view->isPersistentEditorOpen(model->index(last, column)))
            return true;
    }
    return false;
}

// The MINER page of a signed-in window over an account of this many coins, left for the WALLET
// page once its editors are open, then opened again: "stall_ms" is the leaving, "open_stall_ms"
// the opening.
Figures minerPageLeft(int coins)
{
    // The style sheet polishes and unpolishes every editor, as in the application.
    ApplicationLook::apply(*qApp);
    FakeRestService rest;
    rest.listen();
    auto window = signedInWindow(rest, coins, QString());
    Ui_MainWindow* ui = window->form();
    QTreeView* view = ui->m_miners_view;
    const auto lastRowEdited = [view] { return allEditorsOpen(view); };
    pageSwitchStall(ui->m_miner_pb, lastRowEdited);
    QElapsedTimer clock;
    clock.start();
    Figures figures;
    figures.longestStallMs = pageSwitchStall(ui->m_wallet_pb, [] { return true; });
    figures.openStallMs = pageSwitchStall(ui->m_miner_pb, lastRowEdited);
    figures.elapsedMs = double(clock.elapsed());
    figures.peakResidentMiB = peakResidentMiB();
    figures.residentMiB = residentMiB();
    figures.done = lastRowEdited() ? view->model()->rowCount() : 0;
    return figures;
}

// What the window meets: a signed-in window over an account of this many coins, a statistics
// event naming every coin every 1.5 s through its event channel (the Socket.IO fake on
// 127.0.0.1), and the MINER page clicked while they come, after the second event. The stall is
// the longest from the first event on, the page's opening included, over half a minute.
Figures minerPageClicked(int coins)
{
    FakeRestService rest;
    rest.listen();
    FakeSocketIoServer channel;
    channel.listen();
    QUrl events = channel.url();
    events.setPath(QString()); // the client adds the endpoint's path itself
    auto window = signedInWindow(rest, coins, events.toString());
    QElapsedTimer clock;
    clock.start();
    while (channel.ws().openConnections() == 0 && clock.elapsed() < CaseTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // Encoded before the case: the fake serves from this thread, and its encoding is not the
    // client's stall.
    std::array<QString, 2> packets;
    const std::array<QJsonObject, 2> objects = statisticsEventPair(coins);
    for (int turn = 0; turn < 2; ++turn)
        packets[turn] =
            QStringLiteral("5:::") + QString::fromUtf8(QJsonDocument(objects[turn]).toJson(QJsonDocument::Compact));
    constexpr int Events = 20;
    constexpr int ClickAfter = 2;
    int sent = 0;
    QTimer sender;
    sender.setInterval(1500);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        channel.sendPacket(packets[sent % 2]);
        if (++sent == ClickAfter)
            QTimer::singleShot(0, window.get(), [&] { window->form()->m_miner_pb->click(); });
        if (sent == Events)
            sender.stop();
    });
    Figures figures = measure(
        [&] {
            channel.sendPacket(packets[sent++ % 2]);
            sender.start();
        },
        [&] { return sent; }, Events);
    clock.restart();
    window.reset();
    figures.closeMs = double(clock.nsecsElapsed()) / 1e6;
    return figures;
}

// The MINER page open with its editors, over an account of this many coins with no graphics card
// (every farm cell without a chooser), and a statistics event naming every coin every 1.5 s for
// half a minute, handed to the service client directly. The stall counts from the first event on, the
// page's opening left out: what each event's row changes cost the window. Then the close.
Figures minerPageOpenStatistics(int coins)
{
    ApplicationLook::apply(*qApp);
    Coin::setGpuDeviceListSource([] { return std::vector<GpuDeviceInfo>{}; });
    FakeRestService rest;
    rest.listen();
    auto window = signedInWindow(rest, coins, QString());
    QTreeView* view = window->form()->m_miners_view;
    window->form()->m_miner_pb->click();
    QElapsedTimer clock;
    clock.start();
    while (!allEditorsOpen(view) && clock.elapsed() < CaseTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const std::array<QJsonObject, 2> events = statisticsEventPair(coins);
    constexpr int Events = 20;
    int sent = 0;
    QTimer sender;
    sender.setInterval(1500);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        ServerApi::instance()->wsJson(events[sent % 2]);
        if (++sent == Events)
            sender.stop();
    });
    Figures figures = measure(
        [&] {
            ServerApi::instance()->wsJson(events[sent++ % 2]);
            sender.start();
        },
        [&] { return sent; }, Events);
    clock.restart();
    window.reset();
    figures.closeMs = double(clock.nsecsElapsed()) / 1e6;
    Coin::setGpuDeviceListSource(GpuDeviceListSource());
    return figures;
}

// Runs one case in a child process and reads its figures back through a pipe.
Figures inChild(const std::function<Figures()>& run)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        // ORVANTA_BENCH_ON_DISPLAY=1: the real window on the X server of DISPLAY.
        if (qEnvironmentVariableIntValue("ORVANTA_BENCH_ON_DISPLAY") != 1)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = 1;
        char name[] = "bench_client_stalls";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        const Figures figures = run();
        const ssize_t written = write(fds[1], &figures, sizeof figures);
        _exit(written == sizeof figures ? 0 : 1);
    }
    close(fds[1]);
    Figures figures;
    const ssize_t got = read(fds[0], &figures, sizeof figures);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == sizeof figures ? figures : Figures{};
}

void setCounters(benchmark::State& state, const Figures& figures)
{
    state.counters["stall_ms"] = figures.longestStallMs;
    state.counters["peak_MiB"] = figures.peakResidentMiB;
    state.counters["end_MiB"] = figures.residentMiB;
    state.counters["done"] = figures.done;
    if (figures.logMiB > 0)
        state.counters["log_MiB"] = figures.logMiB;
    if (figures.closeMs > 0)
        state.counters["close_ms"] = figures.closeMs;
    if (figures.openStallMs > 0)
        state.counters["open_stall_ms"] = figures.openStallMs;
}

// The memory of a case is compared with the same account at 100 rows (or messages, or coins),
// measured the same way in a child of its own: "peak_x100" and "end_x100".
// Each iteration in a child process of its own; the figures of the last one are reported.
Figures runInChildren(benchmark::State& state, const std::function<Figures()>& run)
{
    Figures figures;
    for (auto _ : state) {
        figures = inChild(run);
        state.SetIterationTime(figures.elapsedMs / 1000.0);
    }
    setCounters(state, figures);
    return figures;
}

void report(benchmark::State& state, const std::function<Figures(int)>& run)
{
    const int size = int(state.range(0));
    const Figures figures = runInChildren(state, [&] { return run(size); });
    if (size <= 100)
        return;
    const Figures base = inChild([&] { return run(100); });
    if (base.peakResidentMiB > 0 && base.residentMiB > 0) {
        state.counters["peak_x100"] = figures.peakResidentMiB / base.peakResidentMiB;
        state.counters["end_x100"] = figures.residentMiB / base.residentMiB;
    }
}

void wallet_list_rows(benchmark::State& state)
{
    report(state, listRows);
}

// No comparison with 100 rows: the page's list is measured at its own sizes.
void wallet_page_rows(benchmark::State& state)
{
    const int rows = int(state.range(0));
    runInChildren(state, [rows] { return walletPageRows(rows); });
}

void push_text_at_bound(benchmark::State& state)
{
    runInChildren(state, [] { return pushTextAtBound(0); });
}

void push_burst(benchmark::State& state)
{
    report(state, pushBurst);
}

void pool_configuration_coins(benchmark::State& state)
{
    report(state, [](int coins) { return poolCoins(coins); });
}

void pool_configuration_window(benchmark::State& state)
{
    report(state, [](int coins) { return poolCoins(coins, true); });
}

void sign_in_proof_of_work(benchmark::State& state)
{
    const quint32 difficulty = quint32(state.range(0));
    runInChildren(state, [difficulty] { return signIn(difficulty); });
}

// 0: endless chunked body; 1: stalled one-shot request; 2: stalled repeating request.
void hostile_body(benchmark::State& state)
{
    const int kind = int(state.range(0));
    runInChildren(state, [kind] { return hostileBody(kind == 0, kind == 2 ? 3600000 : 0); });
}

void large_socket_io_event(benchmark::State& state)
{
    runInChildren(state, [] { return largeEvents(); });
}

// "done": events taken in the half minute.
void statistics_events_logged(benchmark::State& state)
{
    const int coins = int(state.range(0));
    runInChildren(state, [coins] { return statisticsEvents(coins); });
}

// "done": events sent, one a second.
void statistics_events_miner_page(benchmark::State& state)
{
    const int coins = int(state.range(0));
    runInChildren(state, [coins] { return minerPageStatistics(coins); });
}

// "done": events sent, one every 1.5 s; the page is opened during the case.
void statistics_events_miner_page_clicked(benchmark::State& state)
{
    const int coins = int(state.range(0));
    runInChildren(state, [coins] { return minerPageClicked(coins); });
}

// "done": events sent, one every 1.5 s, the page open with its editors before the first.
void statistics_events_miner_page_open(benchmark::State& state)
{
    const int coins = int(state.range(0));
    runInChildren(state, [coins] { return minerPageOpenStatistics(coins); });
}

// "done": 1 when the slowly prepared device mines.
void graphics_start_slow_preparation(benchmark::State& state)
{
    const int coins = int(state.range(0));
    runInChildren(state, [coins] { return slowGraphicsStart(coins); });
}

// "done": the page's rows; leaving the MINER page, then opening it again.
void miner_page_left(benchmark::State& state)
{
    const int coins = int(state.range(0));
    runInChildren(state, [coins] { return minerPageLeft(coins); });
}

} // namespace

BENCHMARK(graphics_start_slow_preparation)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(miner_page_left)->Arg(2500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(statistics_events_logged)
    ->Arg(3000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(statistics_events_miner_page)
    ->Arg(3000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(statistics_events_miner_page_clicked)
    ->Arg(2500)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(statistics_events_miner_page_open)->Arg(2500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(large_socket_io_event)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(hostile_body)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(wallet_list_rows)->Arg(100)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(wallet_page_rows)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(push_text_at_bound)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(push_burst)->Arg(10)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pool_configuration_coins)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(pool_configuration_window)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sign_in_proof_of_work)
    ->Arg(1)
    ->Arg(1 << 20) // about a million tries
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
