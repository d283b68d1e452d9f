#include "GPUListWidget.h"

#include "GPUListItemDelegate.h"
#include "GPUListModel.h"
#include "GPUListSwitcherDelegate.h"

#include "core/Coin.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariant>

namespace Orvanta {

GPUListWidget::GPUListWidget(const QSharedPointer<Coin>& coin, bool closeWhenIdle, QWidget* parent)
    : QWidget(parent)
    , m_model(new GPUListModel(coin))
    , m_coin(coin)
{
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GPUListWidget"));
    resize(350, 240);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(1, 1, 1, 1);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("tableView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->setProperty("gpu_list_view", QChar('1'));
    m_view->horizontalHeader()->setVisible(false);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->verticalHeader()->setVisible(false);
    m_view->verticalHeader()->setDefaultSectionSize(31);
    m_layout->addWidget(m_view);

    m_layout->setContentsMargins(1, 10, 1, 1);

    m_view->setModel(m_model.data());
    m_view->setItemDelegateForColumn(GPUListModel::NameColumn, new GPUListItemDelegate(this));
    m_view->setItemDelegateForColumn(GPUListModel::SwitchColumn, new GPUListSwitcherDelegate(this));
    m_view->setItemDelegateForColumn(GPUListModel::RateColumn, new GPUListItemDelegate(this));
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    for (int row = 0; row < m_model->rowCount(); ++row)
        m_view->openPersistentEditor(m_model->index(row, GPUListModel::SwitchColumn));

    if (closeWhenIdle)
        connect(m_model.data(), &QAbstractItemModel::dataChanged, this, &GPUListWidget::closeIfIdle);

    setFixedSize(sizeHint());

    connect(&m_repaint, &QTimer::timeout, m_view->viewport(), QOverload<>::of(&QWidget::update));
    m_repaint.start(1000);
}

GPUListWidget::~GPUListWidget()
{
    // The view goes before the model it shows.
    delete m_view;
}

QSize GPUListWidget::sizeHint() const
{
    const QMargins margins = m_layout->contentsMargins();
    return QSize(QWidget::sizeHint().width(),
                 margins.top() + m_model->rowCount() * m_view->verticalHeader()->defaultSectionSize()
                     + margins.bottom());
}

void GPUListWidget::closeIfIdle()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->index(row, GPUListModel::SwitchColumn).data(GPUListModel::GpuRunningRole).toBool())
            return;
    }
    close();
}

void GPUListWidget::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor("#eeeeee"));
    }
    QWidget::paintEvent(event);
}

void GPUListWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    QRegion shape = QRegion(0, 2, w, h - 13) | QRegion(2, 0, w - 4, h - 9);
    for (const QPoint& corner : {QPoint(0, 0), QPoint(w - 4, 0), QPoint(w - 4, h - 13), QPoint(0, h - 13)})
        shape |= QRegion(corner.x(), corner.y(), 4, 4, QRegion::Ellipse);
    setMask(shape.translated(0, 9));
}

} // namespace Orvanta
