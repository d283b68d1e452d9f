#include "CoinDelegate.h"

#include "CoinMark.h"
#include "CoinModel.h"
#include "GPUListWidget.h"
#include "GpuListButton.h"
#include "SmartMiningModel.h"
#include "SpeedItemModel.h"
#include "SpeedItemProxyModel.h"
#include "TransactionModel.h"

#include "api/ServerApi.h"
#include "api/UserSession.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/CoinTypes.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QMultiHash>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringListModel>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVariant>
#include <QVector>

#include <array>
#include <deque>
#include <limits>

namespace Orvanta {

using RowRects = std::array<QRect, CoinDelegate::RowRectCount>;

class CoinDelegatePrivate
{
public:
    SpeedItemProxyModel cpuSpeeds{true};
    SpeedItemProxyModel gpuSpeeds{false};
    // Grows with the rows painted, never shrinks; shared by all pages.
    mutable QVector<RowRects> rows;
    QAbstractItemView* view = nullptr;
    // The same view, found without a cast while it may be half destroyed.
    QPointer<QObject> viewObject;
    int mode = CoinDelegate::MinerMode;
    mutable quint8 progressPercent = 100;
    mutable QPixmap progressBar;
    // The editors that follow their row, by model and row. The delegate listens once to each
    // model: an editor listening itself heard every row's change, thousands per status tick.
    QMultiHash<QPair<const QAbstractItemModel*, int>, QWidget*> rowEditors;
    QSet<const QAbstractItemModel*> followedModels;
    // Editors handed back, hidden, waiting for their turn to be deleted, oldest first.
    std::deque<QPointer<QWidget>> retired;
    bool retiring = false;

    RowRects& row(int r) const
    {
        if (rows.size() < r + 1)
            rows.resize(r + 1);
        return rows[r];
    }
};

namespace {

const QString Dash = QString(QChar(0x2014));
// From the switch icon to the text beside it.
constexpr int TextGap = 20;
const QColor Grey("#808284");
const QColor Green("#6eaf29");

bool flag(const QModelIndex& index, int role)
{
    return index.data(role).toBool();
}

QFont pixelFont(const QPainter& painter, int pixels)
{
    QFont font = painter.font();
    font.setPixelSize(pixels);
    return font;
}

// Text whose font-metrics rectangle is moved so that its bottom and left edges sit as given.
QRect drawAtBottom(QPainter& painter, int pixels, const QString& text, int left, int bottom)
{
    painter.setFont(pixelFont(painter, pixels));
    QRect rect = painter.fontMetrics().boundingRect(text);
    rect.moveBottom(bottom);
    rect.moveLeft(left);
    painter.drawText(rect, 0, text);
    return rect;
}

void drawAt(QPainter& painter, int pixels, qreal x, qreal y, const QString& text)
{
    painter.setFont(pixelFont(painter, pixels));
    painter.drawText(QPointF(x, y), text);
}

// Texts of the miner and the service: whole words on at most the given number of lines of the
// width, the end elided when they do not fit even so.
QStringList wrapWords(const QFontMetrics& metrics, const QString& text, int width, int lines)
{
    QStringList result;
    QString rest = text.simplified();
    while (!rest.isEmpty()) {
        if (result.size() == lines - 1 || metrics.horizontalAdvance(rest) <= width) {
            result << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        int cut = -1;
        for (int space = rest.indexOf(QLatin1Char(' ')); space > 0; space = rest.indexOf(QLatin1Char(' '), space + 1)) {
            if (metrics.horizontalAdvance(rest.left(space)) > width)
                break;
            cut = space;
        }
        if (cut < 0) {
            // A first word wider than the line.
            result << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        result << rest.left(cut);
        rest = rest.mid(cut + 1);
    }
    return result;
}

QLinearGradient greenGradient(const char* end)
{
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor("#9dd733"));
    gradient.setColorAt(1 / qApp->devicePixelRatio(), QColor(end));
    return gradient;
}

QString english(double value, int decimals)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

QString amount(const QModelIndex& index, int role)
{
    const int precision = index.data(CoinModel::PrecisionRole).toInt();
    const Amount value = role == CoinModel::UnconfirmedBalanceRole
        ? Amount::fromUnits(qint64(index.data(role).toLongLong()), precision)
        : Amount::fromUnits(quint64(index.data(role).toULongLong()), precision);
    return value.groupedText(precision);
}

QString lastShareText(const QModelIndex& index)
{
    const quint64 age = index.data(CoinModel::LastShareAgeRole).toULongLong();
    if (age == std::numeric_limits<quint64>::max())
        return CoinDelegate::tr("never");
    return QStringLiteral("%1 secs ago").arg(age);
}

bool smartCoin(const QModelIndex& index)
{
    if (!SmartMiningModel::isSmartMiningEnabled())
        return false;
    SmartMiningModel& smart = SmartMiningModel::instance();
    if (smart.rowCount() < 1)
        return false;
    return smart.index(0, 0).data(CoinModel::CoinIdRole).toString() == index.data(CoinModel::CoinIdRole).toString();
}

bool sessionRejected()
{
    ServerApi* api = ServerApi::instance();
    return api && api->userSession() && api->userSession()->state() == UserSession::Rejected;
}

// The switch and coin icons sit at (10, 24); a missing image draws nothing and is 0 wide.
int drawIcon(QPainter& painter, const QPixmap& icon)
{
    painter.drawPixmap(10, 24, icon);
    return icon.isNull() ? 0 : qRound(icon.width() / icon.devicePixelRatio());
}

// These errors show their text alone; any other gets "Retrying..." under it.
bool shownAlone(Error code)
{
    return code == Error::InvalidReply || code == Error::MinerDiskSpace || code == Error::MinerError
        || code == Error::GpuError;
}

// A side that warms up, builds its DAG or calibrates draws a progress bar when it has a percentage.
bool preparing(PreparingProgress::Stage stage)
{
    return stage == PreparingProgress::Preparing || stage == PreparingProgress::Calibrating;
}

const QPixmap& pauseIcon()
{
    static const QPixmap pixmap(QStringLiteral(":/images/pause"));
    return pixmap;
}

// An icon of the resources, read once: reading it for every cell painted looked it up in the
// resource tree again, thousands of times for a table of many coins.
const QPixmap& icon(const QString& name)
{
    static QHash<QString, QPixmap> icons;
    auto it = icons.constFind(name);
    if (it == icons.constEnd())
        it = icons.insert(name, QPixmap(QStringLiteral(":/images/%1").arg(name)));
    return *it;
}

} // namespace

CoinDelegate::CoinDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(nullptr)
    , d(new CoinDelegatePrivate)
{
    d->view = view;
    d->viewObject = view;
    // The wallet list's new-invoice badges are read at paint time: they follow the count at once,
    // like the page button's badge, not at the coins' next status change.
    if (view) {
        connect(TransactionModel::instance(), &TransactionModel::newInvoiceCountChanged, this,
                [this, viewport = QPointer<QWidget>(view->viewport())] {
                    if (viewport && d->mode == WalletMode)
                        viewport->update();
                });
    }
}

namespace {

// Leaving a page of thousands of rows hands every editor back at once, and each chooser's
// deletion walks the shared speed list's connections: deleted together they held the window
// for seconds.
qint64 editorDeletionSliceNs = 10 * 1000 * 1000;

} // namespace

CoinDelegate::~CoinDelegate()
{
    // The editors still waiting go after the speed lists: with those gone first no chooser
    // searches their connections. They no longer tell this delegate they went.
    std::deque<QPointer<QWidget>> retired;
    retired.swap(d->retired);
    for (const QPointer<QWidget>& editor : retired) {
        if (editor)
            disconnect(editor, nullptr, this, nullptr);
    }
    d.reset();
    for (const QPointer<QWidget>& editor : retired)
        delete editor.data();
}

void CoinDelegate::setEditorDeletionSlice(qint64 nanoseconds)
{
    editorDeletionSliceNs = nanoseconds;
}

void CoinDelegate::destroyEditor(QWidget* editor, const QModelIndex&) const
{
    editor->hide();
    d->retired.emplace_back(editor);
    if (d->retiring)
        return;
    d->retiring = true;
    QTimer::singleShot(0, this, [this] { deleteRetiredEditors(); });
}

void CoinDelegate::deleteRetiredEditors() const
{
    QElapsedTimer slice;
    slice.start();
    // At least one a turn, however short the slice.
    do {
        const QPointer<QWidget> editor = d->retired.front();
        d->retired.pop_front();
        delete editor.data();
    } while (!d->retired.empty() && slice.nsecsElapsed() < editorDeletionSliceNs);
    if (d->retired.empty())
        d->retiring = false;
    else
        QTimer::singleShot(0, this, [this] { deleteRetiredEditors(); });
}

void CoinDelegate::setMode(int mode)
{
    d->mode = mode;
}

int CoinDelegate::mode() const
{
    return d->mode;
}

QPair<double, QString> CoinDelegate::scaleHashrate(double rate, const QString& unit)
{
    static const char* const units[] = {"%1/s", "k%1/s", "M%1/s", "G%1/s"};
    const int last = int(sizeof(units) / sizeof(units[0])) - 1;
    int step = 0;
    // The table ends at "G": larger rates keep growing in that unit.
    while (rate > 1000 && step < last) {
        rate /= 1000;
        ++step;
    }
    return qMakePair(rate, QString::fromLatin1(units[step]).arg(unit));
}

QRect CoinDelegate::rowRect(int row, RowRect which) const
{
    if (row < 0 || row >= d->rows.size())
        return {};
    return d->rows.at(row)[which];
}

void CoinDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const qreal ratio = qApp->devicePixelRatio();
    const QRect cell(QPoint(0, 0), option.rect.size());
    QPixmap pixmap(qRound(option.rect.width() * ratio), qRound(option.rect.height() * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    d->row(index.row());

    const uint column = index.data(CoinModel::ColumnIdRole).toUInt();
    const bool custom = flag(index, CoinModel::CustomMinerRole);
    {
        QPainter p(&pixmap);
        p.setFont(painter->font());
        const bool mouseOver = option.state & QStyle::State_MouseOver;
        const bool selected = (option.state & QStyle::State_Selected) && !custom;
        const bool hoverApplies = column == CoinModel::CpuMiningColumn || !flag(index, CoinModel::AllGpusBusyRole);
        const bool hovered = mouseOver && hoverApplies;
        const int penRole = hovered ? (selected ? CoinModel::SelectedHoverTextColorRole : CoinModel::HoverTextColorRole)
                                    : (selected ? CoinModel::SelectedTextColorRole : CoinModel::TextColorRole);
        const int brushRole = hovered
            ? (selected ? CoinModel::SelectedHoverCellBrushRole : CoinModel::HoverCellBrushRole)
            : (selected ? CoinModel::SelectedCellBrushRole : CoinModel::CellBrushRole);
        const QColor pen = index.data(penRole).value<QColor>();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(cell, index.data(brushRole).value<QBrush>());
        p.setPen(pen);

        const bool oneLine = !ServerApi::hasStoredSession() && !sessionRejected();
        switch (column) {
        case CoinModel::CurrencyColumn:
            paintCurrency(p, index, option.rect, oneLine, d->mode == MinerMode && smartCoin(index));
            break;
        case CoinModel::CpuMiningColumn:
        case CoinModel::GpuMiningColumn: paintMining(p, option, index, mouseOver, pen); break;
        case CoinModel::CpuCoresColumn:
        case CoinModel::FarmSettingsColumn: paintChooser(p, index, cell); break;
        case CoinModel::SharesColumn:
        case CoinModel::DifficultyColumn:
        case CoinModel::UnconfirmedBalanceColumn:
        case CoinModel::RewardMethodColumn:
        case CoinModel::MergedMiningColumn:
        case CoinModel::DeleteColumn:
        case CoinModel::VisibilityColumn: paintText(p, index, cell, oneLine, mouseOver, pen); break;
        default: QStyledItemDelegate::paint(painter, option, index); break;
        }

        p.setPen(QColor(custom ? QStringLiteral("#d1d3d4") : QStringLiteral("#1ad1d3d4")));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawLine(0, cell.height() - 1, cell.width() - 1, cell.height() - 1);
    }
    painter->drawPixmap(option.rect.topLeft(), pixmap);
}

void CoinDelegate::paintCurrency(QPainter& p, const QModelIndex& index, const QRect& cell, bool oneLine,
                                 bool smart) const
{
    RowRects& rects = d->row(index.row());
    rects[WorkersRect] = QRect();
    rects[BalanceRect] = QRect();

    const int w = drawIcon(
        p, coinMark(index.data(CoinModel::CoinIdRole).toString(), index.data(CoinModel::TickerRole).toString()));

    if (flag(index, CoinModel::CustomMinerRole)) {
        drawAt(p, 16, 20, 40, index.data(CoinModel::NameRole).toString());
        return;
    }
    const QString name = index.data(CoinModel::TickerRole).toString().toUpper();
    drawAt(p, 16, w + 30, oneLine ? 40 : 35, name);
    const int nameW = p.fontMetrics().boundingRect(name).width();

    int badgeW = 0;
    if (smart) {
        const QString text = QStringLiteral("SMART");
        p.setFont(pixelFont(p, 10));
        const int tw = p.fontMetrics().horizontalAdvance(text);
        QPainterPath badge;
        badge.addRoundedRect(QRectF(w + nameW + 40, oneLine ? 28 : 23, tw + 6, 13), 2, 2);
        p.fillPath(badge, greenGradient("#6eaf29"));
        p.save();
        p.setPen(QColor("#ffffff"));
        p.drawText(QPointF(w + nameW + 43, oneLine ? 38 : 33), text);
        p.restore();
        badgeW = tw + 6;
    }
    if (oneLine)
        return;

    const QString balance = sessionRejected() ? tr("Session expired") : amount(index, CoinModel::BalanceRole);
    drawAt(p, 14, w + 30, 60, balance);
    rects[BalanceRect] = QRect(w + 30, 60, p.fontMetrics().horizontalAdvance(balance), 16).translated(cell.topLeft());

    int workersW = 0;
    const int workers = index.data(CoinModel::WorkersCountRole).toInt();
    if (workers > 0) {
        p.save();
        QRect mark;
        if (d->mode == MinerMode) {
            const QString count = QString::number(workers);
            p.setFont(pixelFont(p, 10));
            const int tw = p.fontMetrics().horizontalAdvance(count);
            mark = QRect(w + nameW + badgeW + 50, 23, tw + 6, 13);
            QPainterPath path;
            path.addRoundedRect(mark, 6, 6);
            p.fillPath(path, Green);
            p.setPen(QColor("#ffffff"));
            p.drawText(QPointF(w + nameW + badgeW + 53, 33), count);
        } else {
            mark = QRect(w + nameW + badgeW + 45, 26, 7, 7);
            p.setPen(Green);
            p.setBrush(Green);
            p.drawEllipse(mark);
        }
        p.restore();
        workersW = mark.width();
        rects[WorkersRect] = mark.translated(cell.topLeft());
    }

    const int invoices = index.data(CoinModel::NewInvoiceCountRole).toInt();
    if (d->mode == WalletMode && invoices > 0) {
        const QString text = QStringLiteral("+%1").arg(invoices);
        p.save();
        p.setFont(pixelFont(p, 10));
        const int tw = p.fontMetrics().horizontalAdvance(text);
        const QRect box(w + nameW + badgeW + workersW + 60, 23, tw + 15, 13);
        p.setPen(QColor("#4196d1"));
        p.setBrush(QColor("#4196d1"));
        p.drawRoundedRect(box, 2, 2);
        p.setPen(Qt::white);
        p.drawText(QPointF(box.left() + (box.width() - tw) / 2, box.top() + 11 + (box.height() - 13) / 2), text);
        p.restore();
    }
}

void CoinDelegate::paintMining(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index,
                               bool mouseOver, const QColor& pen) const
{
    const bool cpu = index.data(CoinModel::ColumnIdRole).toUInt() == CoinModel::CpuMiningColumn;
    RowRects& rects = d->row(index.row());
    const RowRect rateRect = cpu ? CpuRateRect : GpuRateRect;
    const RowRect averageRect = cpu ? CpuAverageRect : GpuAverageRect;
    rects[rateRect] = QRect();
    rects[averageRect] = QRect();

    const PreparingProgress::Stage stage = CoinModel::preparingStageOf(index, cpu);
    const int percent = qint8(index.data(cpu ? CoinModel::CpuProgressRole : CoinModel::GpuProgressRole).toInt());
    const QRect cell(QPoint(0, 0), option.rect.size());
    const bool gpuError = flag(index, CoinModel::GpuErrorRole);
    const bool allBusy = flag(index, CoinModel::AllGpusBusyRole);

    if (!flag(index, cpu ? CoinModel::CpuAvailableRole : CoinModel::GpuAvailableRole)) {
        drawAt(p, 12, 30, 40, cpu ? tr("GPU mining only") : tr("Not available"));
        return;
    }
    // Texts beside the icon keep the gap "Start mining" has; an error or a reconnect is written
    // in the row's strong pen, readable on its red ground.
    const auto textWidth = [&](int w) { return qMax(1, cell.width() - w - TextGap - 4); };
    const auto startIcon = [&] {
        if (mouseOver && (cpu || !allBusy))
            return flag(index, CoinModel::CustomMinerRole) ? QStringLiteral("play_black") : QStringLiteral("play");
        return QStringLiteral("play_grey");
    };
    // The control a click performs, whatever the side shows beside it.
    const QPixmap& control = flag(index, CoinModel::ClickStopsRole) ? pauseIcon() : icon(startIcon());
    if (flag(index, cpu ? CoinModel::CpuStartingRole : CoinModel::GpuStartingRole)) {
        const int w = drawIcon(p, control);
        p.setPen(index.data(CoinModel::HoverTextColorRole).value<QColor>());
        drawAt(p, 12, w + TextGap, 30, tr("Network error"));
        drawAt(p, 12, w + TextGap, 50, tr("Retrying..."));
        return;
    }
    const bool failed = cpu ? CoinModel::cpuStateOf(index) == MinerState::Error : gpuError;
    if ((stage == PreparingProgress::None || gpuError) && failed) {
        // A failed side the user has on offers the stop; one that is off, the start again.
        const int w = drawIcon(p, control);
        p.setPen(index.data(CoinModel::HoverTextColorRole).value<QColor>());
        const QString text = index.data(CoinModel::LastErrorTextRole).toString();
        p.setFont(pixelFont(p, 12));
        if (!flag(index, CoinModel::RetryingRole) && shownAlone(CoinModel::lastErrorCodeOf(index))) {
            const QStringList lines = wrapWords(p.fontMetrics(), text, textWidth(w), 2);
            if (lines.size() == 1) {
                drawAt(p, 12, w + TextGap, 40, lines.first());
            } else {
                drawAt(p, 12, w + TextGap, 30, lines.at(0));
                drawAt(p, 12, w + TextGap, 50, lines.at(1));
            }
        } else {
            drawAt(p, 12, w + TextGap, 30, wrapWords(p.fontMetrics(), text, textWidth(w), 1).value(0));
            drawAt(p, 12, w + TextGap, 50, tr("Retrying..."));
        }
        return;
    }

    const bool idle = cpu ? CoinModel::cpuStateOf(index) == MinerState::Idle : !flag(index, CoinModel::GpuRunningRole);
    const int w = drawIcon(p, control);

    if (idle) {
        drawAt(p, 12, w + TextGap, 40, !cpu && allBusy ? tr("Device is busy") : tr("Start mining"));
        return;
    }
    if (stage == PreparingProgress::None || (cpu && stage == PreparingProgress::Preparing)
        || (!cpu && stage == PreparingProgress::Calibrating)) {
        const QString unit =
            CoinModel::hashFamilyOf(index) == HashFamily::Equihash ? QStringLiteral("Sol") : QStringLiteral("H");
        auto rateText = [&](int role) {
            const auto scaled = scaleHashrate(index.data(role).toDouble(), unit);
            return QStringLiteral("%1 %2").arg(english(scaled.first, 2), scaled.second);
        };
        const QString average = rateText(cpu ? CoinModel::CpuAverageHashrateRole : CoinModel::GpuAverageHashrateRole);
        p.setPen(pen);
        if (!Settings::instance().value(SettingsKey::Minimal, false).toBool()) {
            const QString instant = rateText(cpu ? CoinModel::CpuHashrateRole : CoinModel::GpuHashrateRole);
            rects[rateRect] = drawAtBottom(p, 14, instant, w + 20, 37).translated(option.rect.topLeft());
            rects[averageRect] = drawAtBottom(p, 12, average, w + 20, 53).translated(option.rect.topLeft());
        } else {
            rects[averageRect] = drawAtBottom(p, 14, average, w + 20, 44).translated(option.rect.topLeft());
        }
        if (preparing(stage) && percent >= 0)
            paintProgress(p, index, cell, percent, true);
        return;
    }
    if (stage == PreparingProgress::Preparing && percent >= 0) {
        drawAtBottom(p, 12, tr("%1% DAG").arg(percent), w + 20, 37);
        drawAtBottom(p, 12, tr("prepared"), w + 20, 53);
        paintProgress(p, index, cell, percent, true);
        return;
    }
    drawAt(p, 12, w + TextGap, 40, stage == PreparingProgress::LoadingDag ? tr("Loading DAG...") : tr("Starting..."));
}

void CoinDelegate::paintChooser(QPainter& p, const QModelIndex& index, const QRect& cell) const
{
    if (index.data(CoinModel::ColumnIdRole).toUInt() == CoinModel::CpuCoresColumn) {
        if (CoinModel::cpuStateOf(index) == MinerState::Idle || flag(index, CoinModel::MergedActiveRole))
            return;
        const int percent = qint8(index.data(CoinModel::CpuProgressRole).toInt());
        if (preparing(CoinModel::preparingStageOf(index, true)) && percent >= 0)
            paintProgress(p, index, cell, percent, false);
        return;
    }
    if (!flag(index, CoinModel::GpuRunningRole))
        return;
    const int percent = qint8(index.data(CoinModel::GpuProgressRole).toInt());
    if (preparing(CoinModel::preparingStageOf(index, false)) && percent >= 0)
        paintProgress(p, index, cell, percent, false);
}

void CoinDelegate::paintProgress(QPainter& p, const QModelIndex& index, const QRect& cell, int percent, bool left) const
{
    if (d->progressBar.isNull() || d->progressPercent != quint8(percent)) {
        const QAbstractItemModel* model = index.model();
        const auto hint = [&](int column) {
            return model->headerData(column, Qt::Horizontal, Qt::SizeHintRole).toSize().width();
        };
        const int width = qMax(1, hint(index.column()) + hint(index.column() + 1));
        QPixmap bar(width, 7);
        bar.fill(Qt::transparent);
        QPainter painter(&bar);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.fillRect(bar.rect(), QColor(73, 90, 99));
        painter.fillRect(QRect(0, 0, percent * width / 100, 7), greenGradient("#7dbb2c"));
        painter.end();
        d->progressBar = bar;
        d->progressPercent = quint8(percent);
    }
    const int start = left ? 0 : quint16(d->progressBar.width() - cell.width());
    p.drawPixmap(QPoint(0, cell.height() - 7), d->progressBar, QRect(start, 0, cell.width(), 7));
}

void CoinDelegate::paintText(QPainter& p, const QModelIndex& index, const QRect& cell, bool oneLine, bool mouseOver,
                             const QColor& pen) const
{
    Q_UNUSED(cell)
    const bool custom = flag(index, CoinModel::CustomMinerRole);
    auto dash = [&] {
        p.save();
        p.setPen(Grey);
        drawAt(p, 14, 20, 40, Dash);
        p.restore();
    };
    switch (index.data(CoinModel::ColumnIdRole).toUInt()) {
    case CoinModel::SharesColumn: {
        const QLocale locale(QLocale::English);
        const QString good = locale.toString(index.data(CoinModel::GoodSharesRole).toULongLong());
        const QString bad = locale.toString(index.data(CoinModel::BadSharesRole).toULongLong());
        if (custom) {
            drawAt(p, 14, 20, 40, good);
            const int gw = p.fontMetrics().boundingRect(good).width();
            p.setFont(pixelFont(p, 12));
            const QString slash = QStringLiteral("/");
            const int sw = p.fontMetrics().boundingRect(slash).width();
            const int bw = p.fontMetrics().boundingRect(bad).width();
            const int x1 = 20 + gw + 5;
            const int x2 = x1 + sw + 5;
            const int x3 = x2 + bw + 5;
            const int x4 = x3 + sw + 5;
            p.setPen(Grey);
            p.drawText(QPointF(x1, 40), slash);
            p.drawText(QPointF(x3, 40), slash);
            p.setPen(pen);
            p.drawText(QPointF(x2, 40), bad);
            p.drawText(QPointF(x4, 40), lastShareText(index));
        } else if (oneLine) {
            dash();
        } else {
            drawAt(p, 14, 20, 30, good);
            drawAt(p, 12, 20, 50, QStringLiteral("%1 / %2").arg(bad, lastShareText(index)));
        }
        break;
    }
    case CoinModel::DifficultyColumn: {
        QString text = index.data(CoinModel::DifficultyRole).toString();
        if (text.isEmpty()
            || (CoinModel::cpuStateOf(index) != MinerState::Running && !flag(index, CoinModel::GpuRunningRole)))
            text = tr("none");
        drawAt(p, 14, 10, 40, text);
        break;
    }
    case CoinModel::UnconfirmedBalanceColumn: {
        if (oneLine) {
            dash();
            break;
        }
        const QString value = amount(index, CoinModel::UnconfirmedBalanceRole);
        drawAt(p, 14, 10, 40, value);
        const int vw = p.fontMetrics().horizontalAdvance(value);
        p.save();
        p.setPen(Grey);
        drawAt(p, 12, vw + 15, 40, index.data(CoinModel::TickerRole).toString().toUpper());
        p.restore();
        break;
    }
    case CoinModel::RewardMethodColumn:
        if (oneLine)
            dash();
        else
            drawAt(p, 14, 10, 40, index.data(CoinModel::RewardMethodRole).toString().toUpper());
        break;
    case CoinModel::MergedMiningColumn: drawAt(p, 14, 10, 40, index.data(Qt::DisplayRole).toString()); break;
    case CoinModel::DeleteColumn:
        p.drawPixmap(20, 23, icon(mouseOver ? QStringLiteral("delete_hover") : QStringLiteral("delete")));
        break;
    case CoinModel::VisibilityColumn:
        p.drawPixmap(10, 23,
                     icon(mouseOver && !flag(index, CoinModel::ActiveRole) ? QStringLiteral("visible_hover")
                                                                           : QStringLiteral("visible")));
        break;
    default: break;
    }
}

namespace {

// The row in the coin table model, which is the coin's position in the coin manager's list.
int coinPosition(const QModelIndex& index)
{
    QModelIndex source = index;
    while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    return source.isValid() ? source.row() : -1;
}

// Tool tips detect rich text; a ticker from the pool configuration must show as typed.
QString plainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

bool namesCpuMining(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (topLeft.sibling(topLeft.row(), column).data(CoinModel::ColumnIdRole).toUInt() == CoinModel::CpuMiningColumn)
            return true;
    }
    return false;
}

// setModel deletes the previous model the chooser owns (its own first one and ours), so the old
// one is never touched here.
void fillMergedChooser(QComboBox* chooser, const QModelIndex& index)
{
    chooser->setModel(new QStringListModel(index.data(CoinModel::MergedTickersRole).toStringList(), chooser));
}

} // namespace

void CoinDelegate::followRow(QWidget* editor, const QModelIndex& index) const
{
    const QAbstractItemModel* model = index.model();
    const QPair<const QAbstractItemModel*, int> key(model, index.row());
    d->rowEditors.insert(key, editor);
    connect(editor, &QObject::destroyed, this, [this, key, editor] { d->rowEditors.remove(key, editor); });
    if (d->followedModels.contains(model))
        return;
    d->followedModels.insert(model);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, model](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // A change of the processor's state names its mining cell; statistics, which name
                // every coin each second, name other cells and leave the state unread.
                if (!namesCpuMining(topLeft, bottomRight))
                    return;
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                    const QList<QWidget*> editors = d->rowEditors.values(qMakePair(model, row));
                    if (editors.isEmpty())
                        continue;
                    const QModelIndex cell = topLeft.sibling(row, topLeft.column());
                    const bool enabled = CoinModel::cpuStateOf(cell) != MinerState::Running;
                    for (QWidget* editor : editors)
                        editor->setEnabled(enabled);
                }
            });
    connect(model, &QObject::destroyed, this, [this, model] { d->followedModels.remove(model); });
}

bool CoinDelegate::hasCardChooser(const QModelIndex& index)
{
    return flag(index, CoinModel::GpuAvailableRole) && index.data(CoinModel::GpuCountRole).toInt() >= 2;
}

QWidget* CoinDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const bool smartPage = qobject_cast<SmartMiningModel*>(d->view->model()) != nullptr;
    const QPersistentModelIndex cellIndex(index);
    QAbstractItemView* view = d->view;

    switch (index.data(CoinModel::ColumnIdRole).toUInt()) {
    case CoinModel::FarmSettingsColumn: {
        if (!hasCardChooser(index))
            return nullptr;
        auto* button = new GpuListButton(parent);
        button->setCounts(quint8(index.data(CoinModel::RunningGpuCountRole).toUInt()),
                          quint8(index.data(CoinModel::GpuCountRole).toUInt()));
        QObject::connect(button, &GpuListButton::clicked, button, [button, cellIndex, smartPage, view] {
            QSharedPointer<Coin> coin =
                CoinManager::instance()->coinById(cellIndex.data(CoinModel::CoinIdRole).toString());
            if (!coin)
                return;
            auto* list = new GPUListWidget(coin, smartPage, view);
            list->move(button->mapToGlobal(QPoint(-238, 30)));
            list->show();
        });
        followRow(button, index);
        return button;
    }
    case CoinModel::MergedMiningColumn: {
        if (smartPage)
            return nullptr;
        auto* chooser = new QComboBox(parent);
        chooser->setObjectName(QStringLiteral("merged_combo"));
        fillMergedChooser(chooser, index);
        QObject::connect(chooser, QOverload<int>::of(&QComboBox::activated), chooser, [chooser, cellIndex, view] {
            if (view->model() && cellIndex.isValid())
                view->model()->setData(cellIndex, QVariant(chooser->currentIndex()), Qt::EditRole);
        });
        QObject::connect(CoinManager::instance(), &CoinManager::poolListUpdatedSignal, chooser,
                         [chooser, cellIndex](int position) {
                             if (!cellIndex.isValid() || position != coinPosition(cellIndex))
                                 return;
                             fillMergedChooser(chooser, cellIndex);
                             chooser->setCurrentIndex(quint8(cellIndex.data(CoinModel::PoolIndexRole).toUInt()));
                         });
        followRow(chooser, index);
        return chooser;
    }
    case CoinModel::CpuCoresColumn: {
        if (!flag(index, CoinModel::CpuAvailableRole))
            return nullptr;
        auto* chooser = new QComboBox(parent);
        chooser->setProperty(flag(index, CoinModel::CustomMinerRole) ? "dark_background_custom" : "dark_background", 1);
        QObject::connect(chooser, QOverload<int>::of(&QComboBox::activated), chooser, [chooser, cellIndex, view] {
            if (view->model() && cellIndex.isValid())
                view->model()->setData(cellIndex, chooser->currentData(Qt::UserRole), Qt::EditRole);
        });
        followRow(chooser, index);
        return chooser;
    }
    default: return nullptr;
    }
}

void CoinDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    switch (index.data(CoinModel::ColumnIdRole).toUInt()) {
    case CoinModel::FarmSettingsColumn:
        if (auto* button = qobject_cast<GpuListButton*>(editor);
            button && index.data(CoinModel::GpuCountRole).toInt() >= 2) {
            button->setCounts(quint8(index.data(CoinModel::RunningGpuCountRole).toUInt()),
                              quint8(index.data(CoinModel::GpuCountRole).toUInt()));
            button->setActive(flag(index, CoinModel::GpuRunningRole));
        }
        break;
    case CoinModel::MergedMiningColumn:
        if (auto* chooser = qobject_cast<QComboBox*>(editor))
            chooser->setCurrentIndex(quint8(index.data(CoinModel::PoolIndexRole).toUInt()));
        break;
    case CoinModel::CpuCoresColumn:
        if (auto* chooser = qobject_cast<QComboBox*>(editor)) {
            if (chooser->model() != &d->cpuSpeeds)
                chooser->setModel(&d->cpuSpeeds);
            const uint cores = index.data(CoinModel::CpuCoresRole).toUInt();
            int current = -1;
            for (int i = 0; i < chooser->count() && current < 0; ++i) {
                if (chooser->itemData(i, Qt::UserRole).toUInt() == cores)
                    current = i;
            }
            chooser->setCurrentIndex(current);
        }
        break;
    default: break;
    }
}

void CoinDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* chooser = qobject_cast<QComboBox*>(editor);
    if (chooser && index.data(CoinModel::ColumnIdRole).toUInt() == CoinModel::MergedMiningColumn) {
        model->setData(index, QVariant(chooser->currentIndex()), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void CoinDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    const QRect& cell = option.rect;
    const int middle = cell.y() + cell.height() / 2 - editor->height() / 2;
    switch (index.data(CoinModel::ColumnIdRole).toUInt()) {
    case CoinModel::CpuMiningColumn:
    case CoinModel::GpuMiningColumn: editor->setGeometry(cell.adjusted(0, 0, 0, -1)); break;
    case CoinModel::CpuCoresColumn: editor->setGeometry(cell.x(), middle, 40, 28); break;
    case CoinModel::FarmSettingsColumn:
        editor->setGeometry(cell.x(), middle, index.data(CoinModel::GpuCountRole).toInt() < 2 ? 40 : cell.width(), 28);
        break;
    case CoinModel::MergedMiningColumn: editor->setGeometry(cell.x() + 10, middle, 60, 26); break;
    default: QStyledItemDelegate::updateEditorGeometry(editor, option, index); break;
    }
}

bool CoinDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                               const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonPress || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    const uint column = index.data(CoinModel::ColumnIdRole).toUInt();
    // "Device is busy": nothing to toggle.
    if (column == CoinModel::GpuMiningColumn && !flag(index, CoinModel::GpuRunningRole)
        && flag(index, CoinModel::AllGpusBusyRole) && !flag(index, CoinModel::GpuErrorRole))
        return false;
    // A coin that mines or heads the ranking stays visible.
    if (column == CoinModel::VisibilityColumn && flag(index, CoinModel::ActiveRole))
        return false;
    model->setData(index, QVariant(), Qt::EditRole);
    return false;
}

QModelIndex CoinDelegate::indexOfEditor(const QWidget* editor) const
{
    const QAbstractItemModel* model = d->view ? d->view->model() : nullptr;
    if (!model || !d->view->isAncestorOf(editor))
        return {};
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            if (d->view->indexWidget(index) == editor)
                return index;
        }
    }
    return {};
}

void CoinDelegate::orderEditors() const
{
    const QAbstractItemModel* model = d->view->model();
    const auto* tree = qobject_cast<const QTreeView*>(d->view);
    QWidget* previous = nullptr;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int visual = 0; visual < model->columnCount(); ++visual) {
            const int column = tree ? tree->header()->logicalIndex(visual) : visual;
            QWidget* editor = d->view->indexWidget(model->index(row, column));
            if (!editor || !(editor->focusPolicy() & Qt::TabFocus))
                continue;
            if (previous)
                QWidget::setTabOrder(previous, editor);
            previous = editor;
        }
    }
}

bool CoinDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The view takes no focus: the base would end the "edit" on Tab and leave focus nowhere. Tab
    // goes through the focus chain instead, with the choosers in it row by row.
    auto* editor = qobject_cast<QWidget*>(watched);
    // Editors also report while the view is being destroyed: only a whole view is asked.
    if (!qobject_cast<QAbstractItemView*>(d->viewObject.data()))
        return QStyledItemDelegate::eventFilter(watched, event);
    if (editor && d->view->model() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            orderEditors();
            return false;
        }
    }
    if (editor && d->view && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            const QModelIndex index = indexOfEditor(editor);
            if (index.isValid())
                d->view->scrollTo(index);
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

bool CoinDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index)
{
    if (!index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QPoint pos = event->pos();
    const RowRects& rects = d->row(index.row());
    auto show = [&](const QString& text) { QToolTip::showText(event->globalPos(), text); };

    switch (index.data(CoinModel::ColumnIdRole).toUInt()) {
    case CoinModel::CurrencyColumn:
        if (rects[WorkersRect].contains(pos) || rects[BalanceRect].contains(pos))
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        show(QString());
        break;
    case CoinModel::CpuMiningColumn:
    case CoinModel::GpuMiningColumn: {
        const bool cpu = index.data(CoinModel::ColumnIdRole).toUInt() == CoinModel::CpuMiningColumn;
        const bool failed =
            cpu ? CoinModel::cpuStateOf(index) == MinerState::Error : flag(index, CoinModel::GpuErrorRole);
        // The reason may be longer than the cell's two lines, and than the style's widest tip:
        // as rich text the tip wraps instead of cutting it.
        if (failed && !flag(index, cpu ? CoinModel::CpuStartingRole : CoinModel::GpuStartingRole))
            show(Qt::convertFromPlainText(index.data(CoinModel::LastErrorTextRole).toString(), Qt::WhiteSpaceNormal));
        else if (rects[cpu ? CpuAverageRect : GpuAverageRect].contains(pos))
            show(index.data(CoinModel::AverageCaptionRole).toString());
        else if (rects[cpu ? CpuRateRect : GpuRateRect].contains(pos))
            show(index.data(CoinModel::HashrateCaptionRole).toString());
        else
            show(QString());
        break;
    }
    case CoinModel::UnconfirmedBalanceColumn: {
        const int precision = index.data(CoinModel::PrecisionRole).toInt();
        QString minimum = Amount::fromVariant(index.data(CoinModel::MinBalanceTransferRole))
                              .value_or(Amount())
                              .groupedText(precision);
        if (minimum.contains(QLatin1Char('.'))) {
            while (minimum.endsWith(QLatin1Char('0')))
                minimum.chop(1);
            if (minimum.endsWith(QLatin1Char('.')))
                minimum += QLatin1Char('0');
        }
        // Plain text: the ticker comes from the pool configuration.
        show(plainToolTip(QStringLiteral("The minimum amount for confirmation is %1 %2.")
                              .arg(minimum, index.data(CoinModel::TickerRole).toString())));
        break;
    }
    default: show(QString()); break;
    }
    return true;
}

} // namespace Orvanta
