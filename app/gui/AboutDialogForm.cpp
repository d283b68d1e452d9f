#include "AboutDialogForm.h"

#include "ScrollingForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_AboutDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("AboutDialog"));
    dialog->setFixedSize(805, 395);
    auto* layout = new QVBoxLayout(dialog);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_header_frame = new QFrame(dialog);
    m_header_frame->setObjectName(QStringLiteral("m_header_frame"));
    m_header_frame->setFrameShape(QFrame::NoFrame);
    m_header_frame->setFrameShadow(QFrame::Plain);
    m_header_frame->setLineWidth(0);
    m_header_frame->setFixedHeight(65);
    layout->addWidget(m_header_frame);

    m_content_frame = new QFrame(dialog);
    m_content_frame->setObjectName(QStringLiteral("m_content_frame"));
    m_content_frame->setAutoFillBackground(true);
    m_content_frame->setFrameShape(QFrame::StyledPanel);
    m_content_frame->setFrameShadow(QFrame::Raised);
    // The form's height less the header's; its columns stacked, as high as they need.
    layout->addWidget(m_content_frame);

    auto* content = new QVBoxLayout(m_content_frame);
    content->setObjectName(QStringLiteral("verticalLayout_4"));
    content->setSpacing(0);
    content->addItem(new QSpacerItem(20, 22, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* columns = new QHBoxLayout;
    columns->setObjectName(QStringLiteral("horizontalLayout_2"));
    columns->setSpacing(0);
    columns->addItem(new QSpacerItem(32, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    auto* left = new QVBoxLayout;
    left->setObjectName(QStringLiteral("verticalLayout_3"));
    m_logo_label = new QLabel(m_content_frame);
    m_logo_label->setObjectName(QStringLiteral("m_logo_label"));
    m_logo_label->setPixmap(QPixmap(QStringLiteral(":/images/newLogo")));
    left->addWidget(m_logo_label);
    left->addItem(new QSpacerItem(20, 44, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_version_label = new QLabel(m_content_frame);
    m_version_label->setObjectName(QStringLiteral("m_version_label"));
    left->addWidget(m_version_label);
    left->addItem(new QSpacerItem(20, 25, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* contactRow = new QHBoxLayout;
    contactRow->setObjectName(QStringLiteral("horizontalLayout"));
    m_contact_label = new QLabel(m_content_frame);
    m_contact_label->setObjectName(QStringLiteral("m_contact_label"));
    m_contact_label->setTextFormat(Qt::RichText);
    m_contact_label->setOpenExternalLinks(true);
    contactRow->addWidget(m_contact_label);
    left->addLayout(contactRow);
    m_copyright_label = new QLabel(m_content_frame);
    m_copyright_label->setObjectName(QStringLiteral("m_copyright_label"));
    m_copyright_label->setTextFormat(Qt::RichText);
    left->addWidget(m_copyright_label);
    left->addStretch();
    columns->addLayout(left);
    columns->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* right = new QVBoxLayout;
    right->setObjectName(QStringLiteral("verticalLayout_2"));
    m_terms_pb = new QPushButton(m_content_frame);
    m_terms_pb->setObjectName(QStringLiteral("m_terms_pb"));
    m_terms_pb->setFlat(true);
    right->addWidget(m_terms_pb);
    right->addItem(new QSpacerItem(20, 23, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_home_pb = new QPushButton(m_content_frame);
    m_home_pb->setObjectName(QStringLiteral("m_home_pb"));
    m_home_pb->setFlat(true);
    right->addWidget(m_home_pb);
    right->addItem(new QSpacerItem(20, 23, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_ok_pb = new QPushButton(m_content_frame);
    m_ok_pb->setObjectName(QStringLiteral("m_ok_pb"));
    m_ok_pb->setFlat(true);
    m_ok_pb->setDefault(true);
    right->addWidget(m_ok_pb);
    right->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    columns->addLayout(right);
    columns->addItem(new QSpacerItem(45, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    content->addLayout(columns);
    content->addItem(new QSpacerItem(20, 95, QSizePolicy::Minimum, QSizePolicy::Fixed));

    dialog->setWindowTitle(QCoreApplication::translate("AboutDialog", "Dialog"));
    m_version_label->setText(QCoreApplication::translate("AboutDialog", "VERSION"));
    m_contact_label->setText(QCoreApplication::translate("AboutDialog", "Contact information:"));
    m_copyright_label->setText(QCoreApplication::translate("AboutDialog", "COPYRIGHT"));
    m_terms_pb->setText(QCoreApplication::translate("AboutDialog", "Terms of Use"));
    m_home_pb->setText(QCoreApplication::translate("AboutDialog", "Homepage"));
    m_ok_pb->setText(QCoreApplication::translate("AboutDialog", "OK"));
    QObject::connect(m_ok_pb, &QPushButton::clicked, dialog, &QDialog::accept);
    Orvanta::ScrollingForm::stackWhenNarrow(columns);
    Orvanta::ScrollingForm::scrollContent(dialog);
}
