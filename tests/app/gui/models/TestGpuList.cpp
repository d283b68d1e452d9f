// The pop-up list of a coin's graphics devices: its model over the fake devices, the on/off
// sequences it drives, the slider used as a switch, the window's size and its button.

#include "GuiTest.h"
#include "ModelBench.h"
#include "Snapshot.h"

#include "core/Coin.h"
#include "core/Settings.h"
#include "gui/models/Editor.h"
#include "gui/models/GPUListModel.h"
#include "gui/models/GPUListWidget.h"
#include "gui/models/GpuListButton.h"
#include "gui/models/Slider.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

using Devices = std::vector<unsigned long>;

struct GpuCalls
{
    int starts = 0;
    int stops = 0;
    Devices lastStart;
};

GpuCalls gpuCalls(FakePoolClient* client)
{
    GpuCalls calls;
    if (!client)
        return calls;
    for (const auto& call : client->calls()) {
        if (call.name == "start") {
            ++calls.starts;
            calls.lastStart = call.devices;
        } else if (call.name == "stop") {
            ++calls.stops;
        }
    }
    return calls;
}

} // namespace

class TestGpuList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void model();
    void rateText_data();
    void rateText();
    void switching_data();
    void switching();
    void sliderClicks_data();
    void sliderClicks();
    void window();
    void emptyWindow();
    void closeWhenIdle();
    void button();

private:
    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<CoinBench> m_bench;
};

void TestGpuList::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_service->signIn();
}

void TestGpuList::cleanup()
{
    removeCoinsThroughModel();
    m_bench.reset();
    QCoreApplication::processEvents();
}

void TestGpuList::model()
{
    m_bench = std::make_unique<CoinBench>(3);
    m_bench->load();
    GPUListModel model(m_bench->coin("etc"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.index(1, 0).data().toString(), m_bench->coin("etc")->gpuName(1));
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("0.00 H/s"));
    QVERIFY(!model.index(1, 1).data().isValid());
    QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), 129);
    QCOMPARE(model.index(0, 2).data(Qt::TextAlignmentRole).toInt(), 130);
    QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(!model.index(3, 0).isValid());

    m_bench->gpuRunning("etc", {1}, 1500.f);
    QVERIFY(model.index(1, 1).data(GPUListModel::GpuRunningRole).toBool());
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("1.50 kH/s"));
    // Other columns and roles are not edits.
    QVERIFY(!model.setData(model.index(1, 0), false, GPUListModel::GpuRunningRole));
    QVERIFY(!model.setData(model.index(1, 1), false, Qt::EditRole));
    QVERIFY(model.index(1, 1).data(GPUListModel::GpuRunningRole).toBool());
}

void TestGpuList::rateText_data()
{
    QTest::addColumn<quint64>("rate");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << "0.00 H/s";
    QTest::newRow("1000 stays") << quint64(1000) << "1000.00 H/s";
    QTest::newRow("1500") << quint64(1500) << "1.50 kH/s";
    QTest::newRow("2.5 M") << quint64(2500000) << "2.50 MH/s";
    QTest::newRow("1 M") << quint64(1000000) << "1000.00 kH/s";
    QTest::newRow("past the units") << quint64(5000000000000ull) << "5000.00 GH/s";
}

void TestGpuList::rateText()
{
    QFETCH(quint64, rate);
    QFETCH(QString, text);
    QCOMPARE(GPUListModel::rateText(rate), text);
}

void TestGpuList::switching_data()
{
    QTest::addColumn<Devices>("running");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("stops");
    QTest::addColumn<Devices>("restart"); // empty: no new start
    QTest::newRow("on while idle: alone, no stop") << Devices{} << 0 << true << 0 << Devices{0};
    QTest::newRow("on beside another: restart with both") << Devices{0} << 2 << true << 1 << Devices{0, 2};
    QTest::newRow("off among three: restart with the others") << Devices{0, 1, 2} << 1 << false << 1 << Devices{0, 2};
    QTest::newRow("off the only one: stop only") << Devices{1} << 1 << false << 1 << Devices{};
}

void TestGpuList::switching()
{
    QFETCH(Devices, running);
    QFETCH(int, row);
    QFETCH(bool, on);
    QFETCH(int, stops);
    QFETCH(Devices, restart);
    m_bench = std::make_unique<CoinBench>(3);
    m_bench->load();
    if (!running.empty())
        m_bench->gpuRunning("etc", std::vector<quint64>(running.begin(), running.end()));
    const GpuCalls before = gpuCalls(m_bench->gpu("etc"));

    GPUListModel model(m_bench->coin("etc"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(row, 1), on, GPUListModel::GpuRunningRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(2).value<QVector<int>>(), QVector<int>{GPUListModel::GpuRunningRole});

    const int newStarts = restart.empty() ? 0 : 1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            m_bench->tick("etc");
            const GpuCalls now = gpuCalls(m_bench->gpu("etc"));
            return now.starts - before.starts >= newStarts && now.stops - before.stops >= stops;
        },
        5000));
    QTest::qWait(50);
    m_bench->tick("etc");
    const GpuCalls after = gpuCalls(m_bench->gpu("etc"));
    QCOMPARE(after.stops - before.stops, stops);
    QCOMPARE(after.starts - before.starts, newStarts);
    if (newStarts)
        QCOMPARE(after.lastStart, restart);
    if (on) // recorded under the coin's id
        QVERIFY(Settings::instance().gpuState("etc", quint16(row)));
}

void TestGpuList::sliderClicks_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("pressX");
    QTest::addColumn<int>("releaseX");
    QTest::addColumn<int>("expected");
    QTest::newRow("off, click right of the handle") << 0 << 60 << 60 << 1;
    QTest::newRow("on, click left of the handle") << 1 << 30 << 30 << 0;
    QTest::newRow("off, click exactly on the handle") << 0 << 0 << 0 << 0;
    QTest::newRow("on, click exactly on the handle") << 1 << 100 << 100 << 1;
}

void TestGpuList::sliderClicks()
{
    QFETCH(int, value);
    QFETCH(int, pressX);
    QFETCH(int, releaseX);
    QFETCH(int, expected);
    Slider slider(Qt::Horizontal);
    slider.setRange(0, 1);
    slider.setPageStep(1);
    slider.setFixedSize(100, 20);
    slider.setValue(value);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    // Synthesised directly so no style reacts to the press first.
    QMouseEvent pressEvent(QEvent::MouseButtonPress, QPointF(pressX, 10), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &pressEvent);
    slider.setValue(value); // what the base press did is not the subject here
    QMouseEvent releaseEvent(QEvent::MouseButtonRelease, QPointF(releaseX, 10), Qt::LeftButton, Qt::NoButton,
                             Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &releaseEvent);
    QCOMPARE(slider.value(), expected);
}

void TestGpuList::window()
{
    m_bench = std::make_unique<CoinBench>(3);
    m_bench->load();
    m_bench->gpuRunning("etc", {0, 2}, 2500000.f);
    m_bench->tickAll();
    auto* list = new GPUListWidget(m_bench->coin("etc"), false);
    QPointer<GPUListWidget> guard(list);
    QCOMPARE(list->height(), 10 + 3 * 31 + 1);
    QCOMPARE(list->objectName(), QStringLiteral("GPUListWidget"));
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    auto* view = list->tableView();
    // One switch per row, on where the device runs.
    for (int row = 0; row < 3; ++row) {
        auto* editor = qobject_cast<Editor*>(view->indexWidget(view->model()->index(row, 1)));
        QVERIFY(editor);
        QCOMPARE(editor->slider()->value(), row == 1 ? 0 : 1);
    }
    QVERIFY(!saveSnapshot(list, "gpu-list").isEmpty());
    list->close();
    QTRY_VERIFY(guard.isNull());
}

void TestGpuList::emptyWindow()
{
    m_bench = std::make_unique<CoinBench>(0);
    m_bench->load();
    std::unique_ptr<GPUListWidget> list(new GPUListWidget(m_bench->coin("etc"), false));
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(list->height(), 11);
}

void TestGpuList::closeWhenIdle()
{
    m_bench = std::make_unique<CoinBench>(2);
    m_bench->load();
    m_bench->gpuRunning("etc", {0, 1});
    QPointer<GPUListWidget> keep(new GPUListWidget(m_bench->coin("etc"), false));
    QPointer<GPUListWidget> idle(new GPUListWidget(m_bench->coin("etc"), true));
    keep->show();
    idle->show();
    // A change while devices report running: open. None running: closed; the other stays.
    GPUListModel* model = idle->model();
    emit model->dataChanged(model->index(0, 1), model->index(0, 1));
    QCoreApplication::processEvents();
    QVERIFY(!idle.isNull() && idle->isVisible());
    m_bench->gpuStopped("etc");
    QVERIFY(model->setData(model->index(1, 1), false, GPUListModel::GpuRunningRole));
    QTRY_VERIFY(idle.isNull());
    emit keep->model()->dataChanged(keep->model()->index(0, 1), keep->model()->index(0, 1));
    QVERIFY(!keep.isNull());
    delete keep.data();
}

void TestGpuList::button()
{
    GpuListButton button;
    auto* counts = button.findChild<QLabel*>("lbCounts");
    auto* gpu = button.findChild<QLabel*>("lbGPU");
    auto* gear = button.findChild<QLabel*>("lbBtn");
    button.setCounts(2, 3);
    QCOMPARE(counts->text(), QStringLiteral("2 of 3"));
    QCOMPARE(gpu->text(), QStringLiteral("GPU"));
    const QImage plainGear = gear->pixmap(Qt::ReturnByValue).toImage();

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(counts->styleSheet(), QStringLiteral("color: white"));
    QVERIFY(gear->pixmap(Qt::ReturnByValue).toImage() != plainGear);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    QCOMPARE(counts->styleSheet(), QString());
    QCOMPARE(gear->pixmap(Qt::ReturnByValue).toImage(), plainGear);

    // Active: highlighted, and hovering changes nothing.
    button.setActive(true);
    QCoreApplication::sendEvent(&button, &leave);
    QCOMPARE(gpu->styleSheet(), QStringLiteral("color: white"));

    // Any release is a click.
    QSignalSpy clicked(&button, &GpuListButton::clicked);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QVERIFY(QCoreApplication::sendEvent(&button, &release));
    QCOMPARE(clicked.count(), 1);
}

ORVANTA_GUI_TEST_MAIN(TestGpuList)
#include "TestGpuList.moc"
