// Page button, coin table header and balloon: sizes, what they paint where, and the balloon's
// shape and life.

#include "GuiTest.h"
#include "Snapshot.h"

#include "CoinTableView.h"
#include "MinerHeaderView.h"
#include "ToolTip.h"
#include "gui/models/CoinModel.h"
#include "gui/models/ItemButton.h"

#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

QImage render(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QIcon twoStateIcon()
{
    QPixmap on(26, 26);
    on.fill(Qt::red);
    QPixmap off(26, 26);
    off.fill(Qt::green);
    QIcon icon;
    icon.addPixmap(on, QIcon::Normal, QIcon::On);
    icon.addPixmap(off, QIcon::Normal, QIcon::Off);
    return icon;
}

bool isBlue(QRgb pixel)
{
    return qAbs(qRed(pixel) - 0x3d) < 8 && qAbs(qGreen(pixel) - 0xac) < 8 && qAbs(qBlue(pixel) - 0xf1) < 8
        && qAlpha(pixel) > 200;
}

// Leftmost column in [x0, x1) holding a pixel clearly darker than the ground.
int firstInk(const QImage& image, int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < image.height() - 2; ++y)
            if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 100)
                return x;
    return -1;
}

struct ExposedHeader : MinerHeaderView
{
    using MinerHeaderView::MinerHeaderView;
    using MinerHeaderView::paintSection;
};

// Counts the cell size hints a view asks for: each is what measuring a column costs per row.
class SizeHintCount : public QIdentityProxyModel
{
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::SizeHintRole)
            ++reads;
        return QIdentityProxyModel::data(index, role);
    }
    void announceAll() { emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1)); }
    mutable int reads = 0;
};

enum HeaderChange { CellText, EveryRow, CellSizeHint, RowAdded };

// Records the rows whose cells a view paints.
class PaintedRows : public QStyledItemDelegate
{
public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        rows.insert(index.row());
        QStyledItemDelegate::paint(painter, option, index);
    }
    mutable QSet<int> rows;
};

// Announces changes of rows, as the coin model does for the coins a statistics event names.
class RowAnnouncer : public QIdentityProxyModel
{
public:
    void announce(int first, int last) { emit dataChanged(index(first, 0), index(last, columnCount() - 1)); }
};

// A coin table as the pages lay it out: one line a coin, no scroll bar, every row painted by painter.
void layOutTable(CoinTableView* view, QAbstractItemModel* model, QAbstractItemDelegate* painter)
{
    view->setUniformRowHeights(true);
    view->setRootIsDecorated(false);
    view->setHeaderHidden(true);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setModel(model);
    view->setItemDelegate(painter);
}

} // namespace

class TestPageWidgets : public QObject
{
    Q_OBJECT

private slots:
    void itemButtonSize_data();
    void itemButtonSize();
    void itemButtonPaint();
    void headerSections();
    void headerMeasuresOnlyForWidths_data();
    void headerMeasuresOnlyForWidths();
    void tableRepaintsRowsInSight_data();
    void tableRepaintsRowsInSight();
    void tablePaintsNewRowsInSight_data();
    void tablePaintsNewRowsInSight();
    void scrolledTableRepaintsRowsInSight();
    void onlyAFoldedTableFollowsTheChosenCoin();
    void balloonMask_data();
    void balloonMask();
    void balloonLife();
};

void TestPageWidgets::itemButtonSize_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("minimal");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("mixed case") << QStringLiteral("Wallet") << false;
    QTest::newRow("minimal") << QStringLiteral("Other pools") << true;
}

void TestPageWidgets::itemButtonSize()
{
    QFETCH(QString, label);
    QFETCH(bool, minimal);
    ItemButton button;
    button.setText(label);
    button.setMinimal(minimal);
    QCOMPARE(button.text(), label);
    QCOMPARE(button.property("itemButton").toInt(), 1);
    const int expected = minimal ? 40 : QFontMetrics(button.font()).horizontalAdvance(label.toUpper()) + 47;
    QCOMPARE(button.sizeHint().width(), expected);
    QCOMPARE(button.sizeHint().height(), button.QPushButton::sizeHint().height());
    if (!label.isEmpty() && !minimal)
        QVERIFY(QFontMetrics(button.font()).horizontalAdvance(label) + 47 <= expected);
}

void TestPageWidgets::itemButtonPaint()
{
    QWidget row;
    row.setStyleSheet("background: white");
    auto* layout = new QHBoxLayout(&row);
    auto* wallet = new ItemButton(&row);
    auto* miner = new ItemButton(&row);
    for (ItemButton* button : {wallet, miner}) {
        button->setCheckable(true);
        button->setIcon(twoStateIcon());
        button->setFixedSize(140, 50);
        layout->addWidget(button);
    }
    wallet->setText("Wallet");
    miner->setText("Miner");
    miner->setChecked(true);
    row.resize(320, 60);
    saveSnapshot(&row, "page-buttons");

    for (ItemButton* button : {wallet, miner}) {
        const QImage image = render(button);
        const bool checked = button->isChecked();
        const int w = image.width();
        const int h = image.height();
        QCOMPARE(QColor(image.pixel(20, 30)), QColor(checked ? Qt::red : Qt::green));
        // The triangle's base lies on y = h, so its upper part shows just above the bottom.
        QCOMPARE(isBlue(image.pixel(w / 2, h - 3)), checked);
        QVERIFY(!isBlue(image.pixel(w / 2 + 18, h - 8)));
        bool label = false;
        for (int x = 40; x < w - 10; ++x)
            for (int y = 20; y < 35; ++y)
                label = label || (qAlpha(image.pixel(x, y)) > 128 && isBlue(image.pixel(x, y)) == checked);
        QVERIFY2(label, "label in the pen of the state");
    }
    // Minimal: icon only, nothing right of it.
    miner->setMinimal(true);
    const QImage compact = render(miner);
    for (int x = 36; x < compact.width(); ++x)
        for (int y = 0; y < compact.height() - 12; ++y)
            QVERIFY2(qAlpha(compact.pixel(x, y)) == 0, "no label on a minimal button");
}

void TestPageWidgets::headerMeasuresOnlyForWidths_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("widens"); // else nothing is measured beyond the changed row

    QTest::newRow("a cell's text") << int(CellText) << false;
    QTest::newRow("every row at once") << int(EveryRow) << false;
    QTest::newRow("a wider cell") << int(CellSizeHint) << true;
    QTest::newRow("a wider row added on top") << int(RowAdded) << true;
}

// The coin table's columns fit their contents; a change of data, which statistics bring for every
// row each second, must not measure all rows again.
void TestPageWidgets::headerMeasuresOnlyForWidths()
{
    QFETCH(int, change);
    QFETCH(bool, widens);
    constexpr int Rows = 2000;
    constexpr int Columns = 4;
    QStandardItemModel source(Rows, Columns);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            auto* item = new QStandardItem(QStringLiteral("0.00"));
            item->setData(QSize(60 + 10 * column, 73), Qt::SizeHintRole);
            source.setItem(row, column, item);
        }
    }
    SizeHintCount model;
    model.setSourceModel(&source);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setHeader(new MinerHeaderView(&view));
    view.setModel(&model);
    view.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view.header()->setStretchLastSection(false);
    view.resize(400, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.header()->sectionSize(2), 80);

    model.reads = 0;
    switch (change) {
    case CellText: source.item(500, 2)->setText(QStringLiteral("1.25")); break;
    case EveryRow: model.announceAll(); break;
    case CellSizeHint: source.item(500, 2)->setData(QSize(300, 73), Qt::SizeHintRole); break;
    case RowAdded: {
        QList<QStandardItem*> row;
        for (int column = 0; column < Columns; ++column) {
            row << new QStandardItem(QStringLiteral("0.00"));
            row.last()->setData(QSize(column == 2 ? 300 : 60, 73), Qt::SizeHintRole);
        }
        source.insertRow(0, row);
        break;
    }
    }
    // A measure the change asked for runs at the latest when a position is read.
    QCoreApplication::processEvents();
    view.header()->sectionPosition(Columns - 1);
    if (widens) {
        QCOMPARE(view.header()->sectionSize(2), 300);
        return;
    }
    QCOMPARE(view.header()->sectionSize(2), 80);
    QVERIFY2(model.reads <= Columns, qPrintable(QStringLiteral("%1 size hints read").arg(model.reads)));
}

void TestPageWidgets::tableRepaintsRowsInSight_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("broughtIntoSight"); // rows the window is moved to show, in turn
    QTest::addColumn<int>("windowRows"); // 0: the table is a window of its own

    const QList<int> none;
    QTest::newRow("every row at once") << 0 << 199 << none << 200;
    QTest::newRow("a row out of sight") << 150 << 150 << none << 0;
    QTest::newRow("rows out of sight, then shown") << 0 << 199 << QList<int>{120, 180} << 200;
    QTest::newRow("the table alone, moved") << 0 << 199 << QList<int>{120, 180} << 0;
    QTest::newRow("a window shorter than the table") << 0 << 199 << none << 3;
}

// The coin table is as tall as all its rows, far taller than the screen with many coins; a change
// of every row each second must repaint only the rows the screen shows, and the others when the
// window is moved to show them.
void TestPageWidgets::tableRepaintsRowsInSight()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, broughtIntoSight);
    QFETCH(int, windowRows);
    const bool inWindow = windowRows > 0;
    constexpr int Rows = 200;
    constexpr int RowHeight = 73;
    QStandardItemModel source(Rows, 3);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < 3; ++column) {
            auto* item = new QStandardItem(QString::number(row));
            item->setData(QSize(80, RowHeight), Qt::SizeHintRole);
            source.setItem(row, column, item);
        }
    }
    RowAnnouncer model;
    model.setSourceModel(&source);
    PaintedRows painted;
    QWidget window;
    auto* view = new CoinTableView(inWindow ? &window : nullptr);
    const QScopedPointer<CoinTableView> alone(inWindow ? nullptr : view);
    QWidget* shownWindow = inWindow ? &window : view;
    layOutTable(view, &model, &painted);
    view->setFixedSize(300, Rows * RowHeight);
    // Below the window's top, as the table is below the page buttons.
    constexpr int Top = 40;
    view->move(0, Top);
    window.setFixedSize(300, Top + windowRows * RowHeight);
    shownWindow->move(0, 0);
    shownWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(shownWindow));
    QTRY_VERIFY(painted.rows.contains(0));
    // The window's top left is on the screen: what the screen shows of it starts there.
    const QRect shown = view->shownRect();
    QCOMPARE(shown.topLeft(), QPoint(0, 0));
    QCOMPARE(shown.width(), view->viewport()->width());
    QVERIFY2(shown.height() < 100 * RowHeight, "the test needs rows beyond the screen");
    if (windowRows > 0 && windowRows < 5)
        QCOMPARE(shown.height(), windowRows * RowHeight);
    const int lastInSight = shown.bottom() / RowHeight;

    painted.rows.clear();
    model.announce(first, last);
    // A shown row changed after them tells when the paint is done.
    model.announce(0, 0);
    QTRY_VERIFY(painted.rows.contains(0));
    for (int row : qAsConst(painted.rows))
        QVERIFY2(row <= lastInSight, qPrintable(QStringLiteral("row %1 out of sight was painted").arg(row)));
    if (first == 0)
        QVERIFY(painted.rows.contains(lastInSight));

    for (int row : broughtIntoSight) {
        painted.rows.clear();
        shownWindow->move(0, -row * RowHeight);
        QTRY_VERIFY2(painted.rows.contains(row), qPrintable(QStringLiteral("row %1 brought into sight").arg(row)));
        QVERIFY(!painted.rows.contains(row + lastInSight + 1));
    }

    // Rows take the first row's height: a taller first row moves them all, in sight or not.
    if (!broughtIntoSight.isEmpty()) {
        source.item(0, 0)->setData(QSize(80, RowHeight + 10), Qt::SizeHintRole);
        QTRY_COMPARE(view->visualRect(model.index(1, 0)).top(), RowHeight + 10);
    }

    // An editor opened in a changed row takes the new data, in sight or not.
    const QModelIndex edited = model.index(last, 0);
    view->setCurrentIndex(edited);
    view->edit(edited);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(edited));
    QVERIFY(editor);
    source.item(last, 0)->setText(QStringLiteral("changed"));
    QCOMPARE(editor->text(), QStringLiteral("changed"));
    // A change of another row leaves what is being typed alone.
    editor->setText(QStringLiteral("typing"));
    source.item(last - 1, 0)->setText(QStringLiteral("other"));
    QCOMPARE(editor->text(), QStringLiteral("typing"));
}

void TestPageWidgets::tablePaintsNewRowsInSight_data()
{
    QTest::addColumn<bool>("newModel"); // false: the table grows to twice its rows
    QTest::addColumn<bool>("inWindow");

    QTest::newRow("a new page, in a window") << true << true;
    QTest::newRow("a new page, the table alone") << true << false;
    QTest::newRow("a taller table") << false << false;
}

// A new page or a new height marks the whole table, thousands of rows with many coins: the window
// draws only the rows the screen shows, the others when they come into sight, and a grab draws
// whatever it asks for.
void TestPageWidgets::tablePaintsNewRowsInSight()
{
    QFETCH(bool, newModel);
    QFETCH(bool, inWindow);
    constexpr int Rows = 200;
    constexpr int RowHeight = 73;
    constexpr int Top = 40;
    auto filled = [](QStandardItemModel& model, const QString& text) {
        model.setRowCount(Rows);
        model.setColumnCount(2);
        for (int row = 0; row < Rows; ++row) {
            for (int column = 0; column < 2; ++column) {
                auto* item = new QStandardItem(text + QString::number(row));
                item->setData(QSize(80, RowHeight), Qt::SizeHintRole);
                model.setItem(row, column, item);
            }
        }
    };
    QStandardItemModel firstSource;
    QStandardItemModel secondSource;
    filled(firstSource, QStringLiteral("a"));
    filled(secondSource, QStringLiteral("b"));
    RowAnnouncer first;
    first.setSourceModel(&firstSource);
    RowAnnouncer second;
    second.setSourceModel(&secondSource);

    PaintedRows painted;
    QWidget window;
    auto* view = new CoinTableView(inWindow ? &window : nullptr);
    const QScopedPointer<CoinTableView> alone(inWindow ? nullptr : view);
    QWidget* shownWindow = inWindow ? &window : view;
    layOutTable(view, &first, &painted);
    view->setFixedSize(200, (newModel ? Rows : Rows / 2) * RowHeight);
    view->move(0, Top);
    window.setFixedSize(200, Top + Rows * RowHeight);
    shownWindow->move(0, 0);
    shownWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(shownWindow));
    QTRY_VERIFY(painted.rows.contains(0));
    const int lastInSight = view->shownRect().bottom() / RowHeight;
    QVERIFY2(lastInSight < Rows / 4, "the test needs rows beyond the screen");

    painted.rows.clear();
    if (newModel) {
        view->setModel(&second);
        // A shown row changed after the new page tells when its paint is done.
        second.announce(0, 0);
    } else {
        view->setFixedSize(200, Rows * RowHeight);
        first.announce(0, 0);
    }
    QTRY_VERIFY(painted.rows.contains(0));
    for (int row : qAsConst(painted.rows))
        QVERIFY2(row <= lastInSight, qPrintable(QStringLiteral("row %1 out of sight was painted").arg(row)));

    const int outOfSight = Rows * 3 / 4;
    painted.rows.clear();
    const QImage grabbed = view->viewport()->grab(QRect(0, outOfSight * RowHeight, 200, RowHeight)).toImage();
    QVERIFY(painted.rows.contains(outOfSight));
    QVERIFY(!grabbed.isNull());

    painted.rows.clear();
    shownWindow->move(0, -(outOfSight * RowHeight + Top));
    QTRY_VERIFY2(painted.rows.contains(outOfSight), "a row brought into sight");
}

// A table shorter than its rows scrolls itself: after a scroll down, a change of every row repaints
// the rows it now shows, not the ones at its top.
void TestPageWidgets::scrolledTableRepaintsRowsInSight()
{
    constexpr int Rows = 200;
    constexpr int RowHeight = 73;
    constexpr int Shown = 5;
    QStandardItemModel source(Rows, 2);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < 2; ++column) {
            auto* item = new QStandardItem(QString::number(row));
            item->setData(QSize(80, RowHeight), Qt::SizeHintRole);
            source.setItem(row, column, item);
        }
    }
    RowAnnouncer model;
    model.setSourceModel(&source);
    PaintedRows painted;
    CoinTableView view;
    layOutTable(&view, &model, &painted);
    view.setFixedSize(240, Shown * RowHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(painted.rows.contains(0));
    constexpr int Top = 120;
    view.scrollTo(model.index(Top, 0), QAbstractItemView::PositionAtTop);
    QTRY_VERIFY(painted.rows.contains(Top));
    QCOMPARE(view.indexAt(QPoint(5, 5)).row(), Top);

    painted.rows.clear();
    model.announce(0, Rows - 1);
    QTRY_VERIFY2(painted.rows.contains(Top + Shown - 1), "the lowest row in sight");
    QVERIFY(painted.rows.contains(Top));
    for (int row : qAsConst(painted.rows))
        QVERIFY2(row >= Top && row < Top + Shown + 1, qPrintable(QStringLiteral("row %1 out of sight").arg(row)));
}

// Folded above its panel, the table keeps the chosen coin in sight at its top through every
// layout; unfolded, a layout leaves it where the user scrolled.
void TestPageWidgets::onlyAFoldedTableFollowsTheChosenCoin()
{
    constexpr int Rows = 40;
    constexpr int RowHeight = 30;
    QStandardItemModel model(Rows, 1);
    for (int row = 0; row < Rows; ++row) {
        auto* item = new QStandardItem(QString::number(row));
        item->setData(QSize(80, RowHeight), Qt::SizeHintRole);
        model.setItem(row, 0, item);
    }
    CoinTableView view;
    view.setUniformRowHeights(true);
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(200, 5 * RowHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    constexpr int Chosen = 30;
    view.setCurrentIndex(model.index(Chosen, 0));
    view.verticalScrollBar()->setValue(0);
    view.resize(200, 6 * RowHeight); // a layout
    QCoreApplication::processEvents();
    QCOMPARE(view.indexAt(QPoint(5, 5)).row(), 0);

    view.setFolded(true);
    QTRY_COMPARE(view.indexAt(QPoint(5, 5)).row(), Chosen);
    model.insertRow(0, new QStandardItem(QStringLiteral("new")));
    QTRY_COMPARE(view.indexAt(QPoint(5, 5)).row(), Chosen + 1);

    view.setFolded(false);
    view.verticalScrollBar()->setValue(0);
    model.insertRow(0, new QStandardItem(QStringLiteral("newer")));
    QCoreApplication::processEvents();
    QCOMPARE(view.indexAt(QPoint(5, 5)).row(), 0);
}

void TestPageWidgets::headerSections()
{
    // Column identifiers deliberately differ from positions, as with hidden columns.
    const QList<int> ids{CoinModel::CurrencyColumn, CoinModel::CpuCoresColumn, CoinModel::FarmSettingsColumn};
    QStandardItemModel model(1, ids.size());
    for (int section = 0; section < ids.size(); ++section) {
        model.setHeaderData(section, Qt::Horizontal, ids.at(section), CoinModel::ColumnIdRole);
        model.setHeaderData(section, Qt::Horizontal, QStringLiteral("CPU\nCORES"), Qt::DisplayRole);
        model.setHeaderData(section, Qt::Horizontal, QColor(Qt::black), Qt::ForegroundRole);
        if (section == 0)
            model.setHeaderData(section, Qt::Horizontal, QBrush(QColor("#2b404b")), Qt::BackgroundRole);
    }
    QTreeView view;
    auto* header = new ExposedHeader(&view);
    view.setHeader(header);
    view.setModel(&model);
    header->setSectionResizeMode(QHeaderView::Fixed);
    for (int section = 0; section < ids.size(); ++section)
        header->resizeSection(section, 120);
    header->setFixedHeight(60);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    saveSnapshot(header, "header");

    QImage image(header->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        for (int section = 0; section < ids.size(); ++section)
            header->paintSection(&painter, QRect(section * 120, 0, 120, 60), section);
    }
    // Section 0 is filled with its brush, section 1 has none and keeps the ground.
    QCOMPARE(QColor(image.pixel(110, 5)), QColor("#2b404b"));
    QCOMPARE(QColor(image.pixel(230, 5)), QColor(Qt::white));
    // Faint line along the bottom of every section, even a style-painted one.
    for (int x : {5, 125, 245}) {
        const QColor line(image.pixel(x, 59));
        const QColor above(image.pixel(x, 57));
        QVERIFY2(line != above, qPrintable(QString("bottom line at %1").arg(x)));
    }
    // Indent by identifier: 20 px for the currency, 10 px for the cores.
    QImage second = image.copy(120, 0, 120, 60);
    const int coresInk = firstInk(second, 0, 120);
    QVERIFY2(coresInk >= 10 && coresInk < 16, qPrintable(QString::number(coresInk)));
    // Two lines, vertically centred: ink above and below the middle.
    bool inkTop = false;
    bool inkBottom = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            if (qGray(second.pixel(x, y)) < 100)
                (y < 30 ? inkTop : inkBottom) = true;
    QVERIFY(inkTop && inkBottom);
}

void TestPageWidgets::balloonMask_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("left");
    QTest::newRow("left") << int(ToolTip::PointerLeft) << 10;
    QTest::newRow("centre") << int(ToolTip::PointerCenter) << 45;
    QTest::newRow("right") << int(ToolTip::PointerRight) << 80;
    // 3 still fits the enumeration's range, so it reaches the default without undefined behaviour.
    QTest::newRow("other") << 3 << 0;
}

void TestPageWidgets::balloonMask()
{
    QFETCH(int, position);
    QFETCH(int, left);
    ToolTip balloon;
    balloon.setPosition(ToolTip::PointerPosition(position));
    balloon.resize(100, 30);
    // A hidden widget gets its resize event when shown; hand it over now.
    QResizeEvent resize(QSize(100, 30), QSize());
    QCoreApplication::sendEvent(&balloon, &resize);
    const QRegion mask = balloon.mask();
    // Body: rows 0..24, corners cut.
    QVERIFY(mask.contains(QPoint(50, 0)));
    QVERIFY(mask.contains(QPoint(0, 12)));
    QVERIFY(mask.contains(QPoint(50, 24)));
    // Pointer band: only the triangle from left to left + 10, tip at left + 5.
    for (int x = 0; x < 100; ++x) {
        const bool inside = x >= left + 1 && x <= left + 8;
        if (inside)
            QVERIFY2(mask.contains(QPoint(x, 26)), qPrintable(QString("x %1").arg(x)));
        else if (x < left - 1 || x > left + 11)
            QVERIFY2(!mask.contains(QPoint(x, 26)), qPrintable(QString("x %1").arg(x)));
    }
    QVERIFY(mask.contains(QPoint(left + 5, 28)));
    QVERIFY(!mask.contains(QPoint(left + 1, 28)));
}

void TestPageWidgets::balloonLife()
{
    ToolTip defaults;
    QCOMPARE(defaults.duration(), 10000);
    QCOMPARE(defaults.autoRemove(), false);
    QCOMPARE(defaults.property("tooltip").toInt(), 1);
    QVERIFY(defaults.windowFlags() & Qt::FramelessWindowHint);

    auto balloons = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<ToolTip*>(w) && w->isVisible() && w != nullptr ? 1 : 0;
        return n;
    };
    const int before = balloons();
    ToolTip::showText(QPoint(100, 100), "Updates available", ToolTip::PointerRight);
    ToolTip::showText(QPoint(200, 200), "second", ToolTip::PointerLeft);
    QCOMPARE(balloons() - before, 1);
    ToolTip* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<ToolTip*>(w); t && t->isVisible() && t != &defaults)
            shown = t;
    QVERIFY(shown);
    QCOMPARE(shown->text(), QStringLiteral("Updates available"));
    QCOMPARE(shown->pos(), QPoint(100, 100));
    QVERIFY(shown->autoRemove());
    saveSnapshot(shown, "balloon");

    // Text centred above the pointer band: the middle rows of the box hold white ink.
    QImage image = shown->grab().toImage();
    bool white = false;
    for (int x = 0; x < image.width(); ++x)
        white = white || qGray(image.pixel(x, (image.height() - 5) / 2)) > 200;
    QVERIFY(white);

    QSignalSpy destroyed(shown, &QObject::destroyed);
    QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QVERIFY(!shown->isVisible());
    QVERIFY(destroyed.wait(OrvantaTest::waitLimit(10000)));
    QVERIFY(!ToolTip::isBalloonShown());

    // A new balloon after the first is gone; a short duration closes it by itself.
    ToolTip timed;
    timed.setText("x");
    timed.setDuration(50);
    timed.show();
    QTRY_VERIFY_WITH_TIMEOUT(!timed.isVisible(), OrvantaTest::waitLimit(10000));
}

ORVANTA_GUI_TEST_MAIN(TestPageWidgets)
#include "TestPageWidgets.moc"
