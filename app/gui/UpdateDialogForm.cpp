#include "UpdateDialogForm.h"

#include "ScrollingForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_UpdateDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("UpdateDialog"));
    dialog->setFixedSize(488, 445);
    auto* layout = new QVBoxLayout(dialog);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(467, 127, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_update_label = new QLabel(dialog);
    m_update_label->setObjectName(QStringLiteral("m_update_label"));
    m_update_label->setMinimumHeight(100);
    m_update_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_update_label);
    layout->addItem(new QSpacerItem(467, 77, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_update_pb = new QPushButton(dialog);
    m_update_pb->setObjectName(QStringLiteral("m_update_pb"));
    m_update_pb->setFocusPolicy(Qt::NoFocus);
    m_update_pb->setAutoDefault(false);
    m_update_pb->setDefault(true);
    row->addWidget(m_update_pb);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(row);
    layout->addItem(new QSpacerItem(467, 107, QSizePolicy::Minimum, QSizePolicy::Expanding));
    retranslateUi(dialog);
    Orvanta::ScrollingForm::scrollContent(dialog);
}

void Ui_UpdateDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("UpdateDialog", "Dialog"));
    m_update_label->setText(QCoreApplication::translate(
        "UpdateDialog",
        "<html><head/><body><p>Miner application needs to be updated</p><p>to resume mining</p></body></html>"));
    m_update_pb->setText(QCoreApplication::translate("UpdateDialog", "Update"));
}
