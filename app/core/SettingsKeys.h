#pragma once

#include <QString>

// The keys of "miners.ini" and the defaults their readers pass. Keys with structure
// (per coin, per graphics device, custom miners) have typed operations on Settings.
namespace Orvanta {

// The settings file in the application data folder.
inline const QString SettingsFileName = QStringLiteral("miners.ini");

namespace SettingsKey {
// top level
inline const QString Version = QStringLiteral("version");
// service endpoints; every reader passes the key together with its default (SettingsDefault)
inline const QString RestServer = QStringLiteral("rest-server");
inline const QString WsServer = QStringLiteral("ws-server");
inline const QString WsServerNew = QStringLiteral("ws-server-new");
inline const QString WebServer = QStringLiteral("web-server");
inline const QString Email = QStringLiteral("email");
inline const QString ApiToken = QStringLiteral("apiToken");
inline const QString ClientId = QStringLiteral("clientId");
inline const QString Proxy = QStringLiteral("proxy");
inline const QString ProxyUrl = QStringLiteral("proxy-url");
inline const QString Language = QStringLiteral("language");
inline const QString ShowOtherPools = QStringLiteral("showOtherPools");
inline const QString OnTop = QStringLiteral("onTop");
inline const QString Minimal = QStringLiteral("minimal");
inline const QString MinimizeToTray = QStringLiteral("minimizeToTray");
inline const QString CloseToTray = QStringLiteral("closeToTray");
// a graphics driver that failed its listing: "<prefix><driver word>" holds what its files were
// then, the outcome's word and why, so that it is tried again once its files change
inline const QString DriverFailurePrefix = QStringLiteral("graphics-driver-failed-");
inline const QString ShowGpu = QStringLiteral("showGpu");
inline const QString SwapmoorClosed = QStringLiteral("swapmoorClosed");
inline const QString DagDir = QStringLiteral("dagDir");
inline const QString SmartMiningEnabled = QStringLiteral("smartMining/enabled");
inline const QString SmartMiningCpuSpeed = QStringLiteral("smartMining/cpuSpeed");
inline const QString SmartMiningGpuSpeed = QStringLiteral("smartMining/gpuSpeed");
inline const QString TestData = QStringLiteral("testData");
inline const QString SuppressAchievementNotify = QStringLiteral("suppress_achievement_notify");
inline const QString DagInMemory = QStringLiteral("dagInMemory");
// The tracking identifier is a setting so that no property id is built in.
inline const QString AnalyticsTrackingId = QStringLiteral("analytics-tid");
// older achievement stores, "<key>-<email>"; read once when converting
inline const QString Achievements = QStringLiteral("achievements");
inline const QString AchievementsData = QStringLiteral("achievements_data");

// groups
inline const QString MinersGroup = QStringLiteral("miners");
inline const QString CustomMinersGroup = QStringLiteral("customMiners");
inline const QString GpuStateGroup = QStringLiteral("gpu_state");
inline const QString MergedPoolsGroup = QStringLiteral("mergedPools");
// graphics tuning: "OCL" / device / family / work size, "CUDA-ETH" / device / grid size
inline const QString OpenClGroup = QStringLiteral("OCL");
inline const QString ClGlobalWork = QStringLiteral("clGlobalWork");
inline const QString ClLocalWork = QStringLiteral("clLocalWork");
inline const QString CudaEthashGroup = QStringLiteral("CUDA-ETH");
inline const QString GridSize = QStringLiteral("gridSize");

// per coin, under "miners" / coin id or "customMiners" / ticker
inline const QString Running = QStringLiteral("running");
inline const QString Speed = QStringLiteral("speed");
inline const QString PoolIndex = QStringLiteral("poolIndex");
inline const QString Visible = QStringLiteral("visible");
inline const QString Login = QStringLiteral("login");
// the coin id, in the records Settings::mergedPools() returns and in older custom miners
inline const QString Engine = QStringLiteral("engine");

// custom-miner record, beside the per-coin keys
inline const QString Ticker = QStringLiteral("ticker");
inline const QString Name = QStringLiteral("name");
inline const QString PoolAddress = QStringLiteral("pool_address");
inline const QString PoolPort = QStringLiteral("pool_port");
} // namespace SettingsKey

namespace SettingsDefault {
// Placeholders under the reserved .invalid domain, so an unconfigured client fails at name
// resolution and sends nothing anywhere.
inline const QString RestServer = QStringLiteral("https://api.orvanta.invalid");
inline const QString WsServer = QStringLiteral("https://sio.orvanta.invalid");
inline const QString WsServerNew = QStringLiteral("wss://push.orvanta.invalid/");
inline const QString WebServer = QStringLiteral("https://www.orvanta.invalid");
inline const QString Proxy = QStringLiteral("no");
constexpr bool ShowOtherPools = false;
constexpr bool OnTop = false;
constexpr bool Minimal = false;
constexpr bool MinimizeToTray = true;
constexpr bool CloseToTray = true;
constexpr bool ShowGpu = true;
constexpr bool SwapmoorClosed = false;
constexpr bool SmartMiningEnabled = true;
constexpr int SmartMiningGpuSpeed = 2;
constexpr bool Running = false;
constexpr int Speed = 1;
constexpr int PoolIndex = 0;
inline const QString DagDirName = QStringLiteral(".ethash-orvanta");

// One thread fewer than the processor's ideal count, so the desktop stays usable.
quint16 smartMiningCpuSpeed(int idealThreadCount);
quint16 smartMiningCpuSpeed();
// A fresh random UUID in Qt's text form; the analytics sender stores it when it was missing.
QString newClientId();
} // namespace SettingsDefault

} // namespace Orvanta
