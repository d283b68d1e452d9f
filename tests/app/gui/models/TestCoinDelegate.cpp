// Painting of the coin table: each cell drawn into an image and probed for colours and the
// places of its texts, icons, badges and bars; a gallery of real rows saved for looking at.

#include "CoinBench.h"
#include "GuiTest.h"
#include "ModelBench.h"
#include "Snapshot.h"
#include "TransactionFixtures.h"

#include "MinerHeaderView.h"
#include "api/ServerApi.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinDelegate.h"
#include "gui/models/CoinModel.h"
#include "gui/models/NativeMinersModel.h"
#include "gui/models/SmartMiningModel.h"
#include "gui/models/TransactionModel.h"
#include "gui/models/WalletCurrencyModel.h"

#include <QComboBox>
#include <QIdentityProxyModel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

using Roles = QMap<int, QVariant>;

constexpr int CellW = 150;
constexpr int CellH = 60;

const QColor Pen("#ff0000");
const QColor SelectedPen("#0000ff");
const QColor HoverPen("#00ff00");
const QColor SelectedHoverPen("#ff00ff");
const QColor Ground("#101010");
const QColor SelectedGround("#202020");
const QColor HoverGround("#303030");
const QColor SelectedHoverGround("#404040");

// One row of twelve cells carrying the given roles over a neutral idle coin.
std::unique_ptr<QStandardItemModel> rowModel(const Roles& overrides, int barColumnWidth = CellW)
{
    Roles roles{{CoinModel::TextColorRole, Pen},
                {CoinModel::SelectedTextColorRole, SelectedPen},
                {CoinModel::HoverTextColorRole, HoverPen},
                {CoinModel::SelectedHoverTextColorRole, SelectedHoverPen},
                {CoinModel::CellBrushRole, QBrush(Ground)},
                {CoinModel::SelectedCellBrushRole, QBrush(SelectedGround)},
                {CoinModel::HoverCellBrushRole, QBrush(HoverGround)},
                {CoinModel::SelectedHoverCellBrushRole, QBrush(SelectedHoverGround)},
                {CoinModel::CpuAvailableRole, true},
                {CoinModel::GpuAvailableRole, true},
                {CoinModel::CpuStateRole, 1},
                {CoinModel::GpuRunningRole, false},
                {CoinModel::CpuProgressRole, -1},
                {CoinModel::GpuProgressRole, -1},
                {CoinModel::PrecisionRole, 8},
                {CoinModel::TickerRole, "mro"},
                {CoinModel::CoinIdRole, "mro"},
                {CoinModel::LastShareAgeRole, QVariant::fromValue<quint64>(7)}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        roles[it.key()] = it.value();
    auto model = std::make_unique<QStandardItemModel>(1, CoinModel::ColumnCount);
    for (int column = 0; column < CoinModel::ColumnCount; ++column) {
        auto* item = new QStandardItem;
        for (auto it = roles.begin(); it != roles.end(); ++it)
            item->setData(it.value(), it.key());
        item->setData(column, CoinModel::ColumnIdRole);
        model->setItem(0, column, item);
        model->setHeaderData(column, Qt::Horizontal, QSize(barColumnWidth, CellH), Qt::SizeHintRole);
    }
    return model;
}

QImage paintCell(CoinDelegate& delegate, const QAbstractItemModel& model, int column,
                 QStyle::State state = QStyle::State_None, int row = 0)
{
    QImage image(CellW, CellH, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, CellW, CellH);
    option.state = state;
    delegate.paint(&painter, option, model.index(row, column));
    return image;
}

bool near(QRgb pixel, const QColor& colour, int tolerance = 40)
{
    return qAbs(qRed(pixel) - colour.red()) + qAbs(qGreen(pixel) - colour.green()) + qAbs(qBlue(pixel) - colour.blue())
        <= tolerance;
}

// Bounding box of the pixels of one colour inside an area, antialiased edges included: a pixel
// counts when it lies well along the way from the cell's ground (top-right corner) to the colour.
QRect ink(const QImage& image, const QColor& colour, const QRect& area = QRect(0, 0, CellW, CellH - 1))
{
    const QColor ground(image.pixel(image.width() - 2, 2));
    const double gr = ground.red(), gg = ground.green(), gb = ground.blue();
    const double dr = colour.red() - gr, dg = colour.green() - gg, db = colour.blue() - gb;
    const double length = dr * dr + dg * dg + db * db;
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p(image.pixel(x, y));
            const double pr = p.red() - gr, pg = p.green() - gg, pb = p.blue() - gb;
            const double t = length > 0 ? (pr * dr + pg * dg + pb * db) / length : 0;
            const double er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;
            if (t > 0.5 && er * er + eg * eg + eb * eb < 40 * 40)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Ink of a text against its font-metrics width; thin antialiased edges may fall short a little.
bool closeTo(int inkWidth, int expected)
{
    return qAbs(inkWidth - expected) <= qMax(4, expected / 12);
}

int textWidth(int pixels, const QString& text)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return QFontMetrics(font).boundingRect(text).width();
}

// What a mining cell's ground says at a glance.
QString groundClass(const QColor& c)
{
    if (c.red() > 180 && c.green() < 120 && c.blue() < 120)
        return QStringLiteral("red");
    if (c.green() > 140 && c.green() > c.red() && c.blue() < 100)
        return QStringLiteral("green");
    if (qMax(c.red(), qMax(c.green(), c.blue())) < 110)
        return QStringLiteral("dark");
    return c.name();
}

// Share of a cell's width that its progress bar fills: the green run along its bottom band.
double barFill(const QImage& image, const QRect& cell)
{
    int best = 0;
    for (int y = cell.bottom() - cell.height() / 8; y <= cell.bottom(); ++y) {
        int green = 0;
        for (int x = cell.left(); x <= cell.right(); ++x)
            green += groundClass(image.pixelColor(x, y)) == QLatin1String("green") ? 1 : 0;
        best = qMax(best, green);
    }
    return double(best) / cell.width();
}

// A row whose processor state is the fixture's, counting the reads of it.
class CpuStateRow : public QIdentityProxyModel
{
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != CoinModel::CpuStateRole)
            return QIdentityProxyModel::data(index, role);
        ++reads;
        return int(state);
    }
    void announce(int first, int last) { emit dataChanged(index(0, first), index(0, last)); }
    MinerState state = MinerState::Idle;
    mutable int reads = 0;
};

} // namespace

class TestCoinDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void scaleHashrate_data();
    void scaleHashrate();
    void colours_data();
    void colours();
    void miningCells_data();
    void miningCells();
    void rateRectangles();
    void progressBar();
    void currencyCell();
    void textCells();
    void smartBadge();
    void gallery();
    void invoiceBadgeFollowsTheCount();
    void editorsFollowTheProcessor_data();
    void editorsFollowTheProcessor();

private:
    std::unique_ptr<ServiceDriver> m_service;
};

void TestCoinDelegate::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    // The models follow the coin manager's announcements: they exist before any coin loads.
    NativeMinersModel::instance();
    SmartMiningModel::instance();
}

void TestCoinDelegate::init()
{
    m_service->setStoredSession(true);
    Settings::instance().setValue(SettingsKey::Minimal, false);
}

void TestCoinDelegate::scaleHashrate_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("scaled");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "H" << 0.0 << "H/s";
    QTest::newRow("exactly 1000") << 1000.0 << "H" << 1000.0 << "H/s";
    QTest::newRow("just above") << 1000.5 << "H" << 1.0005 << "kH/s";
    QTest::newRow("mega") << 2.5e6 << "H" << 2.5 << "MH/s";
    QTest::newRow("giga") << 7e9 << "H" << 7.0 << "GH/s";
    QTest::newRow("past the table") << 3e12 << "H" << 3000.0 << "GH/s";
    QTest::newRow("solutions") << 1500.0 << "Sol" << 1.5 << "kSol/s";
    QTest::newRow("solutions past the table") << 2e15 << "Sol" << 2e6 << "GSol/s";
}

void TestCoinDelegate::scaleHashrate()
{
    QFETCH(double, rate);
    QFETCH(QString, unit);
    QFETCH(double, scaled);
    QFETCH(QString, text);
    const auto result = CoinDelegate::scaleHashrate(rate, unit);
    QCOMPARE(result.first, scaled);
    QCOMPARE(result.second, text);
}

void TestCoinDelegate::colours_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("allBusy");
    QTest::addColumn<QColor>("pen");
    QTest::addColumn<QColor>("ground");
    const int over = QStyle::State_MouseOver;
    const int selected = QStyle::State_Selected;
    const int difficulty = CoinModel::DifficultyColumn;
    QTest::newRow("plain") << difficulty << 0 << false << false << Pen << Ground;
    QTest::newRow("selected") << difficulty << selected << false << false << SelectedPen << SelectedGround;
    QTest::newRow("hover") << difficulty << over << false << false << HoverPen << HoverGround;
    QTest::newRow("selected hover") << difficulty << (over | selected) << false << false << SelectedHoverPen
                                    << SelectedHoverGround;
    QTest::newRow("custom never selected") << difficulty << selected << true << false << Pen << Ground;
    QTest::newRow("busy devices: no hover") << difficulty << over << false << true << Pen << Ground;
    QTest::newRow("busy devices: cpu cell hovers")
        << int(CoinModel::CpuMiningColumn) << over << false << true << HoverPen << HoverGround;
}

void TestCoinDelegate::colours()
{
    QFETCH(int, column);
    QFETCH(int, state);
    QFETCH(bool, custom);
    QFETCH(bool, allBusy);
    QFETCH(QColor, pen);
    QFETCH(QColor, ground);
    auto model = rowModel({{CoinModel::CustomMinerRole, custom}, {CoinModel::AllGpusBusyRole, allBusy}});
    CoinDelegate delegate(nullptr);
    const QImage image = paintCell(delegate, *model, column, QStyle::State(state));
    QCOMPARE(QColor(image.pixel(CellW - 2, 2)), ground);
    QVERIFY2(!ink(image, pen, QRect(10, 25, 130, 20)).isEmpty(), "text in the state's pen");
}

void TestCoinDelegate::miningCells_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Roles>("roles");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("icon"); // invalid: no icon
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("firstBaseline");
    QTest::addColumn<QString>("second"); // empty: nothing at baseline 50

    const int cpu = CoinModel::CpuMiningColumn;
    const int gpu = CoinModel::GpuMiningColumn;
    const int over = QStyle::State_MouseOver;
    const QColor play("#83bf2d");
    const QColor grey("#bcbec0");
    const QColor pause("#3dacf1");
    const QColor black("#000000");
    const QString retry = "Retrying...";

    QTest::newRow("cpu not available") << cpu << Roles{{CoinModel::CpuAvailableRole, false}} << 0 << QColor()
                                       << "GPU mining only" << 40 << "";
    QTest::newRow("gpu not available") << gpu << Roles{{CoinModel::GpuAvailableRole, false}} << 0 << QColor()
                                       << "Not available" << 40 << "";
    QTest::newRow("reconnecting") << cpu
                                  << Roles{{CoinModel::CpuStartingRole, true},
                                           {CoinModel::CpuStateRole, 2},
                                           {CoinModel::ClickStopsRole, true}}
                                  << 0 << pause << "Network error" << 30 << retry;
    // A failed side the user has on shows the stop a click performs; retrying, its reason above
    // "Retrying...", else the reason alone.
    const QString refused = "The pool refused the login, trying again; check the login of this coin.";
    QTest::newRow("login refused, retrying") << cpu
                                             << Roles{{CoinModel::CpuStateRole, 3},
                                                      {CoinModel::ClickStopsRole, true},
                                                      {CoinModel::RetryingRole, true},
                                                      {CoinModel::LastErrorCodeRole, 21},
                                                      {CoinModel::LastErrorTextRole, refused}}
                                             << 0 << pause << "The pool refused\u2026" << 30 << retry;
    QTest::newRow("graphics failed, on") << gpu
                                         << Roles{{CoinModel::GpuErrorRole, true},
                                                  {CoinModel::ClickStopsRole, true},
                                                  {CoinModel::LastErrorCodeRole, 21},
                                                  {CoinModel::LastErrorTextRole, "No OpenCL device"}}
                                         << over << pause << "No OpenCL device" << 40 << "";
    // Error texts keep whole words: wrapped to a second line, or elided above "Retrying...". A
    // failed side that is off offers the start again.
    QTest::newRow("error code 24 alone") << gpu
                                         << Roles{{CoinModel::GpuErrorRole, true},
                                                  {CoinModel::LastErrorCodeRole, 24},
                                                  {CoinModel::LastErrorTextRole, "Graphics device error"}}
                                         << 0 << grey << "Graphics device" << 30 << "error";
    QTest::newRow("gpu error hovered") << gpu
                                       << Roles{{CoinModel::GpuErrorRole, true},
                                                {CoinModel::LastErrorCodeRole, 24},
                                                {CoinModel::LastErrorTextRole, "Low memory"}}
                                       << over << play << "Low memory" << 40 << "";
    QTest::newRow("short error alone") << gpu
                                       << Roles{{CoinModel::GpuErrorRole, true},
                                                {CoinModel::LastErrorCodeRole, 24},
                                                {CoinModel::LastErrorTextRole, "Low memory"}}
                                       << 0 << grey << "Low memory" << 40 << "";
    QTest::newRow("long error retries") << cpu
                                        << Roles{{CoinModel::CpuStateRole, 3},
                                                 {CoinModel::LastErrorCodeRole, 0},
                                                 {CoinModel::LastErrorTextRole, "Pool unreachable for a while"}}
                                        << 0 << grey << "Pool unreachable\u2026" << 30 << retry;
    QTest::newRow("error code 0 retries") << cpu
                                          << Roles{{CoinModel::CpuStateRole, 3},
                                                   {CoinModel::LastErrorCodeRole, 0},
                                                   {CoinModel::LastErrorTextRole, "Pool unreachable"}}
                                          << over << play << "Pool unreachable" << 30 << retry;
    QTest::newRow("idle") << cpu << Roles{} << 0 << grey << "Start mining" << 40 << "";
    QTest::newRow("idle hovered") << cpu << Roles{} << over << play << "Start mining" << 40 << "";
    QTest::newRow("idle hovered custom") << cpu << Roles{{CoinModel::CustomMinerRole, true}} << over << black
                                         << "Start mining" << 40 << "";
    QTest::newRow("gpu busy hovered") << gpu << Roles{{CoinModel::AllGpusBusyRole, true}} << over << grey
                                      << "Device is busy" << 40 << "";
    QTest::newRow("cpu of busy coin hovered")
        << cpu << Roles{{CoinModel::AllGpusBusyRole, true}} << over << play << "Start mining" << 40 << "";
    QTest::newRow("gpu starting") << gpu
                                  << Roles{{CoinModel::GpuRunningRole, true},
                                           {CoinModel::ClickStopsRole, true},
                                           {CoinModel::GpuPreparingStateRole, 2}}
                                  << 0 << pause << "Starting..." << 40 << "";
    QTest::newRow("gpu loading dag") << gpu
                                     << Roles{{CoinModel::GpuRunningRole, true},
                                              {CoinModel::ClickStopsRole, true},
                                              {CoinModel::GpuPreparingStateRole, 1}}
                                     << 0 << pause << "Loading DAG..." << 40 << "";
    QTest::newRow("gpu dag percent") << gpu
                                     << Roles{{CoinModel::GpuRunningRole, true},
                                              {CoinModel::ClickStopsRole, true},
                                              {CoinModel::GpuPreparingStateRole, 2},
                                              {CoinModel::GpuProgressRole, 42}}
                                     << 0 << pause << "42% DAG" << 37 << "prepared";
    QTest::newRow("running") << cpu
                             << Roles{{CoinModel::CpuStateRole, 2},
                                      {CoinModel::ClickStopsRole, true},
                                      {CoinModel::CpuHashrateRole, 1000.0},
                                      {CoinModel::CpuAverageHashrateRole, 1000.5}}
                             << 0 << pause << "1,000.00 H/s" << 37 << "1.00 kH/s";
    QTest::newRow("equihash running") << gpu
                                      << Roles{{CoinModel::GpuRunningRole, true},
                                               {CoinModel::ClickStopsRole, true},
                                               {CoinModel::HashFamilyRole, 5},
                                               {CoinModel::GpuHashrateRole, 0.0},
                                               {CoinModel::GpuAverageHashrateRole, 2500.0}}
                                      << 0 << pause << "0.00 Sol/s" << 37 << "2.50 kSol/s";
}

void TestCoinDelegate::miningCells()
{
    QFETCH(int, column);
    QFETCH(Roles, roles);
    QFETCH(int, state);
    QFETCH(QColor, icon);
    QFETCH(QString, first);
    QFETCH(int, firstBaseline);
    QFETCH(QString, second);
    auto model = rowModel(roles);
    CoinDelegate delegate(nullptr);
    const QImage image = paintCell(delegate, *model, column, QStyle::State(state));
    image.save(snapshotFolder() + "/" + QString(QTest::currentDataTag()).replace(' ', '-') + ".png");

    if (icon.isValid())
        QVERIFY2(near(image.pixel(23, 37), icon), qPrintable(QColor(image.pixel(23, 37)).name()));
    else
        QVERIFY(ink(image, QColor("#3dacf1"), QRect(10, 24, 26, 26)).isEmpty());

    const bool hoverApplies = column == CoinModel::CpuMiningColumn || !roles.value(CoinModel::AllGpusBusyRole).toBool();
    // An error or a reconnect writes in the strong (hover) pen, readable on its red ground.
    const bool alarm = roles.contains(CoinModel::LastErrorTextRole) || roles.contains(CoinModel::CpuStartingRole);
    const QColor pen = (state && hoverApplies) || alarm ? HoverPen : Pen;
    const QRect text = ink(image, pen);
    QVERIFY(!text.isEmpty());
    // Texts beside the icon (26 px from x 10) keep a gap from it, and stay inside the cell.
    if (icon.isValid())
        QVERIFY2(text.left() >= 36 + 8, qPrintable(QString::number(text.left())));
    QVERIFY2(text.right() < CellW - 2, qPrintable(QString::number(text.right())));
    // The first text ends at its baseline (letters without descenders here, or a few px below).
    const QRect firstInk = ink(image, pen, QRect(0, 0, CellW, firstBaseline + 4));
    QVERIFY2(qAbs(firstInk.bottom() - firstBaseline) <= 4,
             qPrintable(QString("bottom %1, baseline %2").arg(firstInk.bottom()).arg(firstBaseline)));
    // Instant rates in 14 px, every other first line in 12 px.
    const int pixels = first.endsWith("/s") ? 14 : 12;
    QVERIFY2(closeTo(firstInk.width(), textWidth(pixels, first)),
             qPrintable(QString("width %1 for %2").arg(firstInk.width()).arg(first)));
    const QRect secondInk = ink(image, pen, QRect(0, 44, CellW, 12));
    QCOMPARE(secondInk.isEmpty(), second.isEmpty());
    if (!second.isEmpty())
        QVERIFY2(closeTo(secondInk.width(), textWidth(12, second)),
                 qPrintable(QString("width %1 for %2").arg(secondInk.width()).arg(second)));
}

void TestCoinDelegate::rateRectangles()
{
    auto model = rowModel({{CoinModel::CpuStateRole, 2},
                           {CoinModel::CpuHashrateRole, 1234.0},
                           {CoinModel::CpuAverageHashrateRole, 1200.0}});
    CoinDelegate delegate(nullptr);
    QCOMPARE(delegate.rowRect(0, CoinDelegate::CpuRateRect), QRect());

    // Painted at a cell placed in the view: rectangles are in view coordinates.
    QImage image(400, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(100, 60, CellW, CellH);
    delegate.paint(&painter, option, model->index(0, CoinModel::CpuMiningColumn));
    const QRect instant = delegate.rowRect(0, CoinDelegate::CpuRateRect);
    const QRect average = delegate.rowRect(0, CoinDelegate::CpuAverageRect);
    QCOMPARE(instant.bottom(), 60 + 37);
    QCOMPARE(average.bottom(), 60 + 53);
    QCOMPARE(instant.left(), 100 + 26 + 20);
    QCOMPARE(average.left(), 100 + 26 + 20);
    QVERIFY(delegate.rowRect(0, CoinDelegate::GpuRateRect).isNull());

    // "minimal": the average alone, bigger, lower; no instant rectangle.
    Settings::instance().setValue(SettingsKey::Minimal, true);
    delegate.paint(&painter, option, model->index(0, CoinModel::CpuMiningColumn));
    QVERIFY(delegate.rowRect(0, CoinDelegate::CpuRateRect).isEmpty());
    QCOMPARE(delegate.rowRect(0, CoinDelegate::CpuAverageRect).bottom(), 60 + 44);
    QVERIFY(delegate.rowRect(0, CoinDelegate::CpuAverageRect).height() > average.height());

    // Stopped: both emptied by the next paint.
    auto idle = rowModel({});
    delegate.paint(&painter, option, idle->index(0, CoinModel::CpuMiningColumn));
    QVERIFY(delegate.rowRect(0, CoinDelegate::CpuAverageRect).isEmpty());
}

void TestCoinDelegate::progressBar()
{
    const QColor track(73, 90, 99);
    const QColor green("#9dd733");
    auto warming = [](int percent, int hint) {
        return rowModel({{CoinModel::CpuStateRole, 2},
                         {CoinModel::CpuPreparingStateRole, 2},
                         {CoinModel::CpuProgressRole, percent}},
                        hint);
    };
    CoinDelegate delegate(nullptr);
    const int bottom = CellH - 3;

    // 40 % of mining and cores columns together (300 px): 120 px, all within the mining cell.
    auto model = warming(40, CellW);
    QImage mining = paintCell(delegate, *model, CoinModel::CpuMiningColumn);
    QVERIFY(near(mining.pixel(2, bottom), green, 60));
    QVERIFY(near(mining.pixel(118, bottom), QColor("#7dbb2c"), 60) || near(mining.pixel(118, bottom), green, 60));
    QVERIFY(near(mining.pixel(122, bottom), track, 10));
    QImage cores = paintCell(delegate, *model, CoinModel::CpuCoresColumn);
    QVERIFY(near(cores.pixel(10, bottom), track, 10));

    // 80 %: 240 px, continued 90 px into the cores cell.
    model = warming(80, CellW);
    cores = paintCell(delegate, *model, CoinModel::CpuCoresColumn);
    QVERIFY(!near(cores.pixel(85, bottom), track, 10));
    QVERIFY(near(cores.pixel(95, bottom), track, 10));

    // Waiting for a job: rates, no bar.
    model = warming(-1, CellW);
    mining = paintCell(delegate, *model, CoinModel::CpuMiningColumn);
    QVERIFY(!near(mining.pixel(2, bottom), track, 10) && !near(mining.pixel(2, bottom), green, 60));

    // 100 % after a bar of 100 % keeps the cached bar although the columns shrank.
    model = warming(100, CellW);
    paintCell(delegate, *model, CoinModel::CpuMiningColumn);
    model = warming(100, 50);
    cores = paintCell(delegate, *model, CoinModel::CpuCoresColumn);
    QVERIFY(near(cores.pixel(10, bottom), QColor("#7dbb2c"), 60) || near(cores.pixel(10, bottom), green, 60));

    // A fresh delegate builds it at 100 px: the cores cell lies past its end and shows nothing of it.
    CoinDelegate fresh(nullptr);
    paintCell(fresh, *warming(30, 50), CoinModel::CpuMiningColumn);
    cores = paintCell(fresh, *warming(100, 50), CoinModel::CpuCoresColumn);
    QCOMPARE(QColor(cores.pixel(10, bottom)), Ground);

    // Idle processor: the cores cell draws nothing at all.
    auto idle = rowModel({{CoinModel::CpuPreparingStateRole, 2}, {CoinModel::CpuProgressRole, 50}});
    cores = paintCell(delegate, *idle, CoinModel::CpuCoresColumn);
    QCOMPARE(QColor(cores.pixel(10, bottom)), Ground);
}

void TestCoinDelegate::currencyCell()
{
    CoinDelegate delegate(nullptr);
    const QRect tickerArea(0, 0, CellW, 44);

    // Without a session: one line, ticker baseline 40, no balance, no workers.
    m_service->setStoredSession(false);
    auto model =
        rowModel({{CoinModel::WorkersCountRole, 3}, {CoinModel::BalanceRole, QVariant::fromValue<quint64>(150000000)}});
    QImage image = paintCell(delegate, *model, CoinModel::CurrencyColumn);
    QRect ticker = ink(image, Pen, tickerArea);
    QVERIFY(qAbs(ticker.bottom() - 40) <= 1);
    QVERIFY(qAbs(ticker.left() - (26 + 30)) <= 2);
    QVERIFY(ink(image, Pen, QRect(0, 45, CellW, 14)).isEmpty());
    QVERIFY(delegate.rowRect(0, CoinDelegate::BalanceRect).isEmpty());

    // With one: ticker at 35, the balance below, the workers mark in green.
    m_service->setStoredSession(true);
    image = paintCell(delegate, *model, CoinModel::CurrencyColumn);
    ticker = ink(image, Pen, QRect(0, 0, CellW, 40));
    QVERIFY(qAbs(ticker.bottom() - 35) <= 1);
    const QRect balance = delegate.rowRect(0, CoinDelegate::BalanceRect);
    QCOMPARE(balance.topLeft(), QPoint(26 + 30, 60));
    {
        QFont font = QApplication::font();
        font.setPixelSize(14);
        QCOMPARE(balance.width(), QFontMetrics(font).horizontalAdvance("1.50000000"));
    }
    const QRect workers = delegate.rowRect(0, CoinDelegate::WorkersRect);
    QCOMPARE(workers.top(), 23);
    QCOMPARE(workers.height(), 13);
    QVERIFY(near(image.pixel(workers.left() + 1, workers.center().y()), QColor("#6eaf29")));

    // Wallet page: a dot instead of the count, the new invoices beside it.
    delegate.setMode(1);
    model = rowModel({{CoinModel::WorkersCountRole, 3}, {CoinModel::NewInvoiceCountRole, 2}});
    image = paintCell(delegate, *model, CoinModel::CurrencyColumn);
    QCOMPARE(delegate.rowRect(0, CoinDelegate::WorkersRect).size(), QSize(7, 7));
    QVERIFY(!ink(image, QColor("#4196d1"), QRect(0, 20, CellW, 20)).isEmpty());
    delegate.setMode(0);

    // A rejected session reads "Session expired"; no workers leaves the rectangle empty.
    m_service->setSessionState(2);
    model = rowModel({});
    paintCell(delegate, *model, CoinModel::CurrencyColumn);
    {
        QFont font = QApplication::font();
        font.setPixelSize(14);
        QCOMPARE(delegate.rowRect(0, CoinDelegate::BalanceRect).width(),
                 QFontMetrics(font).horizontalAdvance("Session expired"));
    }
    QVERIFY(delegate.rowRect(0, CoinDelegate::WorkersRect).isEmpty());
    m_service->setSessionState(1);

    // No image of the coin id: the ticker starts at 30.
    model = rowModel({{CoinModel::CoinIdRole, "nocoin"}});
    image = paintCell(delegate, *model, CoinModel::CurrencyColumn);
    QVERIFY(qAbs(ink(image, Pen, tickerArea).left() - 30) <= 1);

    // A custom miner's name at (20, 40), nothing else; its separator is solid.
    model = rowModel(
        {{CoinModel::CustomMinerRole, true}, {CoinModel::NameRole, "My pool"}, {CoinModel::CoinIdRole, "CUST"}});
    image = paintCell(delegate, *model, CoinModel::CurrencyColumn);
    QVERIFY(qAbs(ink(image, Pen).left() - 20) <= 1);
    QVERIFY(delegate.rowRect(0, CoinDelegate::BalanceRect).isEmpty());
    QCOMPARE(QColor(image.pixel(75, CellH - 1)), QColor("#d1d3d4"));
}

void TestCoinDelegate::textCells()
{
    CoinDelegate delegate(nullptr);
    const QColor grey("#808284");
    // No session: dashes in grey in shares, unconfirmed balance and reward method.
    m_service->setStoredSession(false);
    auto model = rowModel({{CoinModel::GoodSharesRole, 12345}, {CoinModel::RewardMethodRole, "pplns"}});
    for (int column : {CoinModel::SharesColumn, CoinModel::UnconfirmedBalanceColumn, CoinModel::RewardMethodColumn}) {
        const QImage image = paintCell(delegate, *model, column);
        QVERIFY(ink(image, Pen).isEmpty());
        QVERIFY(!ink(image, grey).isEmpty());
    }
    m_service->setStoredSession(true);

    // Shares on two lines; "never" for an age with all bits set.
    model = rowModel({{CoinModel::GoodSharesRole, 12345},
                      {CoinModel::BadSharesRole, 2},
                      {CoinModel::LastShareAgeRole, QVariant::fromValue(std::numeric_limits<quint64>::max())}});
    QImage image = paintCell(delegate, *model, CoinModel::SharesColumn);
    QVERIFY(closeTo(ink(image, Pen, QRect(0, 0, CellW, 33)).width(), textWidth(14, "12,345")));
    QVERIFY(closeTo(ink(image, Pen, QRect(0, 38, CellW, 16)).width(), textWidth(12, "2 / never")));

    // A custom miner's shares on one line at 40 with grey slashes.
    model =
        rowModel({{CoinModel::CustomMinerRole, true}, {CoinModel::GoodSharesRole, 5}, {CoinModel::BadSharesRole, 1}});
    image = paintCell(delegate, *model, CoinModel::SharesColumn);
    QVERIFY(qAbs(ink(image, Pen, QRect(15, 0, 12, CellH - 1)).bottom() - 40) <= 1);
    QCOMPARE(ink(image, grey).isEmpty(), false);

    // Difficulty "none" while idle, the value while mining.
    model = rowModel({{CoinModel::DifficultyRole, "123456"}});
    image = paintCell(delegate, *model, CoinModel::DifficultyColumn);
    QVERIFY(closeTo(ink(image, Pen).width(), textWidth(14, "none")));
    model = rowModel({{CoinModel::DifficultyRole, "123456"}, {CoinModel::GpuRunningRole, true}});
    image = paintCell(delegate, *model, CoinModel::DifficultyColumn);
    QVERIFY(closeTo(ink(image, Pen).width(), textWidth(14, "123456")));

    // Unconfirmed balance with the ticker in grey right of it.
    model = rowModel({{CoinModel::UnconfirmedBalanceRole, QVariant::fromValue<qint64>(250000000)}});
    image = paintCell(delegate, *model, CoinModel::UnconfirmedBalanceColumn);
    const QRect amount = ink(image, Pen);
    QVERIFY(closeTo(amount.width(), textWidth(14, "2.50000000")));
    QVERIFY(ink(image, grey).left() > amount.right());
    // The unconfirmed balance is signed: a send under way takes it below zero.
    model = rowModel({{CoinModel::UnconfirmedBalanceRole, QVariant::fromValue<qint64>(-250000000)}});
    image = paintCell(delegate, *model, CoinModel::UnconfirmedBalanceColumn);
    QVERIFY(closeTo(ink(image, Pen).width(), textWidth(14, "-2.50000000")));

    // Visibility: the hover image only for a coin that may be hidden.
    model = rowModel({{CoinModel::ActiveRole, true}});
    image = paintCell(delegate, *model, CoinModel::VisibilityColumn, QStyle::State_MouseOver);
    QVERIFY(ink(image, QColor("#3dacf1")).isEmpty());
    model = rowModel({});
    image = paintCell(delegate, *model, CoinModel::VisibilityColumn, QStyle::State_MouseOver);
    QVERIFY(!ink(image, QColor("#3dacf1")).isEmpty());

    // The delete and visibility cells draw their icons at (20, 23) and (10, 23).
    struct IconCell
    {
        int column;
        QPoint at;
        const char* icon;
    };
    for (const IconCell& cell : {IconCell{CoinModel::DeleteColumn, {20, 23}, ":/images/delete"},
                                 IconCell{CoinModel::VisibilityColumn, {10, 23}, ":/images/visible"}}) {
        const QPixmap icon(QLatin1String(cell.icon));
        QVERIFY(!icon.isNull());
        image = paintCell(delegate, *model, cell.column);
        const QColor ground(image.pixel(image.width() - 2, 2));
        int marked = 0;
        for (int y = 0; y < icon.height() / int(icon.devicePixelRatio()); ++y) {
            for (int x = 0; x < icon.width() / int(icon.devicePixelRatio()); ++x)
                marked += QColor(image.pixel(cell.at + QPoint(x, y))) != ground ? 1 : 0;
        }
        QVERIFY2(marked > 10, cell.icon);
    }
}

void TestCoinDelegate::smartBadge()
{
    const QColor badge("#9dd733");
    m_service->signIn();
    CoinBench bench;
    bench.load();
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, true);
    m_service->setProfitData({"xmr"});
    QCOMPARE(SmartMiningModel::instance().rowCount(), 1);

    CoinDelegate delegate(nullptr);
    auto smart =
        rowModel({{CoinModel::CoinIdRole, "xmr"}, {CoinModel::TickerRole, "xmr"}, {CoinModel::WorkersCountRole, 1}});
    auto plain =
        rowModel({{CoinModel::CoinIdRole, "mro"}, {CoinModel::TickerRole, "xmr"}, {CoinModel::WorkersCountRole, 1}});
    // Probed left of the workers mark, which is green too.
    QImage image = paintCell(delegate, *smart, CoinModel::CurrencyColumn);
    const int withBadge = delegate.rowRect(0, CoinDelegate::WorkersRect).left();
    QVERIFY(!ink(image, badge, QRect(0, 20, withBadge - 1, 18)).isEmpty());
    image = paintCell(delegate, *plain, CoinModel::CurrencyColumn);
    const int without = delegate.rowRect(0, CoinDelegate::WorkersRect).left();
    QVERIFY(ink(image, badge, QRect(0, 20, without - 1, 18)).isEmpty());
    {
        QFont font = QApplication::font();
        font.setPixelSize(10);
        QCOMPARE(withBadge - without, QFontMetrics(font).horizontalAdvance("SMART") + 6);
    }
    delegate.setMode(1);
    // Wallet page: where the badge would start, just left of the workers dot, nothing green.
    image = paintCell(delegate, *smart, CoinModel::CurrencyColumn);
    QVERIFY(ink(image, badge, QRect(without - 10, 24, 4, 10)).isEmpty());

    SmartMiningModel::instance().setSmartMiningIsEnabled(false);
    removeCoinsThroughModel();
}

void TestCoinDelegate::gallery()
{
    // Real rows through the real chain in their states, for looking at.
    m_service->signIn();
    CoinBench bench;
    bench.load();
    bench.setBalance("mro", 1234567890123ull, 5000000000);
    bench.cpuRunning("mro", 123456.f, 40, 1);
    bench.cpuWarmingUp("xmr", 45);
    bench.gpuCalibrating("etc", 0, 70);
    bench.gpuBuildingDag("zec", 0);
    bench.setError("aeon", 0, "Pool unreachable");
    bench.cpuReconnecting("xhv");
    bench.gpuError("xmr", 1);
    bench.setError("xmr", 24, "Graphics device error");
    bench.setShares("mro", 40, 1, 12);

    QTreeView view;
    view.setRootIsDecorated(false);
    view.setHeader(new MinerHeaderView(&view));
    view.setModel(NativeMinersModel::instance());
    // Owned here, gone before the view: the view does not own its delegate.
    QScopedPointer<CoinDelegate> delegate(new CoinDelegate(&view));
    view.setItemDelegate(delegate.data());
    for (int column = 0; column < view.model()->columnCount(); ++column)
        view.setColumnWidth(column,
                            view.model()->headerData(column, Qt::Horizontal, Qt::SizeHintRole).toSize().width());
    view.resize(1400, 480);
    view.setStyleSheet("QTreeView { background: #2b404b; }");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QString suffix =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "-x" + qEnvironmentVariable("QT_SCALE_FACTOR") : QString();
    QVERIFY(!saveSnapshot(&view, "coin-table" + suffix).isEmpty());

    // Probes of the picture at the device's pixel density: each state's ground, and the bars of
    // the warming-up processor (45 %) and of the calibrating graphics device (70 %).
    const QImage image = view.grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const QList<int> columns = columnIdsOf(view.model());
    // A mining cell, or with its neighbour (cores or farm settings), which its bar spans too.
    auto cell = [&](const QString& id, int columnId, bool withNeighbour = false) {
        const QModelIndex index = view.model()->index(rowOf(view.model(), id), columns.indexOf(columnId));
        QRect rect = view.visualRect(index);
        if (withNeighbour)
            rect |= view.visualRect(index.sibling(index.row(), index.column() + 1));
        const QRect inView(view.viewport()->mapTo(&view, rect.topLeft()), rect.size());
        return QRect((QPointF(inView.topLeft()) * scale).toPoint(), (QSizeF(inView.size()) * scale).toSize());
    };
    const struct
    {
        const char* coin;
        int column;
        const char* ground; // near the cell's top right corner, clear of texts and bars
        double bar; // filled share of the bottom bar on a dark ground, 0 for none
    } probes[] = {
        {"mro", CoinModel::CpuMiningColumn, "green", 0}, {"xmr", CoinModel::CpuMiningColumn, "dark", 0.45},
        {"xmr", CoinModel::GpuMiningColumn, "red", 0},   {"aeon", CoinModel::CpuMiningColumn, "dark", 0},
        {"zec", CoinModel::GpuMiningColumn, "green", 0}, {"etc", CoinModel::GpuMiningColumn, "dark", 0.70},
        {"xhv", CoinModel::CpuMiningColumn, "red", 0},
    };
    for (const auto& probe : probes) {
        const QRect rect = cell(probe.coin, probe.column);
        const QString where = QStringLiteral("%1 column %2").arg(probe.coin).arg(probe.column);
        QVERIFY2(rect.isValid(), qPrintable(where));
        const QColor ground = image.pixelColor(rect.right() - rect.width() / 8, rect.top() + int(4 * scale));
        QVERIFY2(groundClass(ground) == probe.ground, qPrintable(where + ": " + groundClass(ground)));
        if (groundClass(ground) != QLatin1String("dark"))
            continue; // a green ground hides no bar
        const double fill = barFill(image, cell(probe.coin, probe.column, true));
        QVERIFY2(probe.bar == 0 ? fill < 0.05 : qAbs(fill - probe.bar) < 0.04,
                 qPrintable(where + QStringLiteral(": bar %1").arg(fill)));
    }
    view.setModel(nullptr);
    delegate.reset();
    removeCoinsThroughModel();
}

void TestCoinDelegate::invoiceBadgeFollowsTheCount()
{
    // The wallet list draws "+1" from the invoice count, which changes with no change of any coin:
    // the list is repainted with the count, as the page button's badge is, not at the next tick.
    m_service->signIn();
    CoinBench bench;
    bench.load();
    QTreeView view;
    view.setModel(WalletCurrencyModel::instance());
    // Owned here, gone before the view: the view does not own its delegate.
    QScopedPointer<CoinDelegate> delegate(new CoinDelegate(&view));
    delegate->setMode(CoinDelegate::WalletMode);
    view.setItemDelegate(delegate.data());
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    struct Paints : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    view.viewport()->installEventFilter(&paints);
    QCoreApplication::processEvents();
    for (const int status : {1, 7}) { // new, then completed
        paints.count = 0;
        m_service->deliverInvoice(invoiceJson("xmr", "badge-1", status));
        QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, OrvantaTest::waitLimit(10000));
        QCOMPARE(TransactionModel::instance()->newInvoiceCount("xmr"), status == 1 ? 1 : 0);
    }
    TransactionModel::instance()->clear();
}

void TestCoinDelegate::editorsFollowTheProcessor_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("read"); // else the change leaves the processor's state unread

    QTest::newRow("the processor's cell") << int(CoinModel::CpuMiningColumn) << int(CoinModel::CpuMiningColumn) << true;
    QTest::newRow("a run over it") << int(CoinModel::CurrencyColumn) << int(CoinModel::SharesColumn) << true;
    QTest::newRow("the shares cell") << int(CoinModel::SharesColumn) << int(CoinModel::SharesColumn) << false;
    QTest::newRow("balance and shares") << int(CoinModel::SharesColumn) << int(CoinModel::UnconfirmedBalanceColumn)
                                        << false;
}

// The cores chooser is disabled while the coin mines on the processor; statistics change other
// cells of every coin each second and must not read every coin's processor state.
void TestCoinDelegate::editorsFollowTheProcessor()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, read);
    QVERIFY(first <= last);
    auto source = rowModel({});
    CpuStateRow model;
    model.setSourceModel(source.get());
    QTreeView view;
    view.setModel(&model);
    QScopedPointer<CoinDelegate> delegate(new CoinDelegate(&view));
    view.setItemDelegate(delegate.data());
    const QModelIndex cores = model.index(0, CoinModel::CpuCoresColumn);
    view.openPersistentEditor(cores);
    auto* chooser = qobject_cast<QComboBox*>(view.indexWidget(cores));
    QVERIFY(chooser);
    QVERIFY(chooser->isEnabled());

    model.state = MinerState::Running;
    model.reads = 0;
    model.announce(first, last);
    QCOMPARE(model.reads > 0, read);
    QCOMPARE(chooser->isEnabled(), !read);
    if (!read)
        return;
    model.state = MinerState::Idle;
    model.announce(first, last);
    QVERIFY(chooser->isEnabled());
}

ORVANTA_GUI_TEST_MAIN(TestCoinDelegate)
#include "TestCoinDelegate.moc"
