// The thread and graphics-level choices of the coin table.

#include "gui/models/SpeedItemModel.h"
#include "gui/models/SpeedItemProxyModel.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QtTest>

using namespace Orvanta;

class TestSpeedItemModel : public QObject
{
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void chooserReturnsThreadCount();
};

void TestSpeedItemModel::parts_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<QVariantList>("cpu");
    QTest::addColumn<QVariantList>("gpu");

    QTest::newRow("8 threads") << 8 << QVariantList{1, 2, 3, 4, 5, 6, 7, 8} << QVariantList{1u, 2u, 3u, 4u};
    QTest::newRow("1 thread") << 1 << QVariantList{1} << QVariantList{1u, 2u, 3u, 4u};
    // Qt cannot tell the count: every row counts as a processor row.
    QTest::newRow("unknown") << -1 << QVariantList{1, 2, 3} << QVariantList{};
}

void TestSpeedItemModel::parts()
{
    QFETCH(int, threads);
    QFETCH(QVariantList, cpu);
    QFETCH(QVariantList, gpu);

    SpeedItemModel model(threads);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), cpu.size() + gpu.size());

    for (bool cpuPart : {true, false}) {
        SpeedItemProxyModel proxy(cpuPart, &model);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QVariantList& expected = cpuPart ? cpu : gpu;
        QCOMPARE(proxy.rowCount(), expected.size());
        for (int row = 0; row < expected.size(); ++row) {
            const QVariant value = proxy.index(row, 0).data(Qt::UserRole);
            QCOMPARE(value, expected.at(row));
            QCOMPARE(value.userType(), expected.at(row).userType());
            QCOMPARE(proxy.index(row, 0).data().toString(), expected.at(row).toString());
        }
    }
}

void TestSpeedItemModel::chooserReturnsThreadCount()
{
    SpeedItemModel model(6);
    SpeedItemProxyModel proxy(true, &model);
    QComboBox chooser;
    chooser.setModel(&proxy);
    chooser.setCurrentIndex(chooser.findData(4u, Qt::UserRole));
    QCOMPARE(chooser.currentIndex(), 3);
    QCOMPARE(chooser.currentData(Qt::UserRole).toInt(), 4);
}

QTEST_MAIN(TestSpeedItemModel)
#include "TestSpeedItemModel.moc"
