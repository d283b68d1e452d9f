#include "GpuListButtonForm.h"

#include <QCoreApplication>
#include <QVariant>

void Ui_GpuListButton::setupUi(QWidget* widget)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("GpuListButton"));
    widget->resize(50, 35);
    widget->setMinimumSize(50, 35);
    widget->setMaximumSize(100, 51);

    gridLayout = new QGridLayout(widget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(6);
    gridLayout->setVerticalSpacing(2);
    gridLayout->setContentsMargins(0, 2, 0, 2);

    lbCounts = new QLabel(widget);
    lbCounts->setObjectName(QStringLiteral("lbCounts"));
    lbCounts->setTextFormat(Qt::PlainText);
    lbCounts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout->addWidget(lbCounts, 0, 0);

    lbGPU = new QLabel(QCoreApplication::translate("Orvanta::GpuListButton", "GPU"), widget);
    lbGPU->setObjectName(QStringLiteral("lbGPU"));
    lbGPU->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lbGPU->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbGPU->setProperty("gpu_ctl_btn_text", QChar('1'));
    gridLayout->addWidget(lbGPU, 1, 0);

    lbBtn = new QLabel(widget);
    lbBtn->setObjectName(QStringLiteral("lbBtn"));
    lbBtn->setProperty("gpu_ctl_btn", QChar('1'));
    gridLayout->addWidget(lbBtn, 0, 1, 2, 1);
}
