#include "gui/models/SimpleFeeEditForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSpacerItem>

void Ui_SimpleFeeEdit::setupUi(QWidget* widget)
{
    setup(widget, "SimpleFeeEdit", 167, QCoreApplication::translate("SimpleFeeEdit", "Fee"));
    horizontalLayout_7->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_4->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}
