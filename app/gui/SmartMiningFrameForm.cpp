#include "SmartMiningFrameForm.h"

#include <QCoreApplication>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_SmartMiningFrame::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("SmartMiningFrame"));
    frame->resize(655, 271);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(frame);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 30);
    layout->addItem(new QSpacerItem(20, 50, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_text_label1 = new QLabel(frame);
    m_text_label1->setObjectName(QStringLiteral("m_text_label1"));
    m_text_label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text_label1);
    layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_text_label2 = new QLabel(frame);
    m_text_label2->setObjectName(QStringLiteral("m_text_label2"));
    m_text_label2->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text_label2);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_info_pb = new QPushButton(frame);
    m_info_pb->setObjectName(QStringLiteral("m_info_pb"));
    layout->addWidget(m_info_pb);
    m_info_label = new QLabel(frame);
    m_info_label->setObjectName(QStringLiteral("m_info_label"));
    m_info_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_info_label);
    layout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_start_pb = new QPushButton(frame);
    m_start_pb->setObjectName(QStringLiteral("m_start_pb"));
    m_start_pb->setFixedSize(237, 67);
    layout->addWidget(m_start_pb, 0, Qt::AlignHCenter);

    auto tr = [](const char* text) { return QCoreApplication::translate("SmartMiningFrame", text); };
    m_text_label1->setText(tr("Smart Mining gives you the most profit"));
    m_text_label2->setText(
        tr("Automatic mining of the currency that has the highest exchange rate during the last hour"));
    m_info_pb->setText(tr("More info"));
    m_info_label->setText(tr("INFO"));
    m_start_pb->setText(tr("Start smart mining"));
}
