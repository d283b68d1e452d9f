#include "GPUListWidget.h"
#include "GPUListWidgetForm.h"

#include "GPUListItemDelegate.h"
#include "GPUListModel.h"
#include "GPUListSwitcherDelegate.h"

#include "core/Coin.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace Orvanta {

GPUListWidget::GPUListWidget(const QSharedPointer<Coin>& coin, bool closeWhenIdle, QWidget* parent)
    : QWidget(parent)
    , m_model(new GPUListModel(coin))
    , m_coin(coin)
    , ui(std::make_unique<Ui_GPUListWidget>())
{
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    ui->setupUi(this);

    ui->verticalLayout->setContentsMargins(1, 10, 1, 1);

    ui->tableView->setModel(m_model.data());
    ui->tableView->setItemDelegateForColumn(GPUListModel::NameColumn, new GPUListItemDelegate(this));
    ui->tableView->setItemDelegateForColumn(GPUListModel::SwitchColumn, new GPUListSwitcherDelegate(this));
    ui->tableView->setItemDelegateForColumn(GPUListModel::RateColumn, new GPUListItemDelegate(this));
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    for (int row = 0; row < m_model->rowCount(); ++row)
        ui->tableView->openPersistentEditor(m_model->index(row, GPUListModel::SwitchColumn));

    if (closeWhenIdle)
        connect(m_model.data(), &QAbstractItemModel::dataChanged, this, &GPUListWidget::closeIfIdle);

    setFixedSize(sizeHint());

    connect(&m_repaint, &QTimer::timeout, ui->tableView->viewport(), QOverload<>::of(&QWidget::update));
    m_repaint.start(1000);
}

QTableView* GPUListWidget::tableView() const
{
    return ui->tableView;
}

GPUListWidget::~GPUListWidget()
{
    // The view goes before the model it shows.
    delete ui->tableView;
}

QSize GPUListWidget::sizeHint() const
{
    const QMargins margins = ui->verticalLayout->contentsMargins();
    return QSize(QWidget::sizeHint().width(),
                 margins.top() + m_model->rowCount() * ui->tableView->verticalHeader()->defaultSectionSize()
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
