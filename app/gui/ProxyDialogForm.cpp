#include "ProxyDialogForm.h"

#include "ScrollingForm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_ProxyDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("ProxyDialog"));
    dialog->resize(430, 360);
    dialog->setFixedHeight(360);
    auto* grid = new QGridLayout(dialog);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addItem(new QSpacerItem(40, 30, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    grid->addItem(new QSpacerItem(40, 30, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    grid->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 1);

    auto* radios = new QHBoxLayout;
    radios->setObjectName(QStringLiteral("horizontalLayout_3"));
    auto* radioColumn = new QVBoxLayout;
    radioColumn->setObjectName(QStringLiteral("verticalLayout"));
    radioColumn->setSpacing(5);
    m_no_proxy_radio = new QRadioButton(dialog);
    m_no_proxy_radio->setObjectName(QStringLiteral("m_no_proxy_radio"));
    m_no_proxy_radio->setChecked(true);
    m_system_proxy_radio = new QRadioButton(dialog);
    m_system_proxy_radio->setObjectName(QStringLiteral("m_system_proxy_radio"));
    m_custom_proxy_radio = new QRadioButton(dialog);
    m_custom_proxy_radio->setObjectName(QStringLiteral("m_custom_proxy_radio"));
    radioColumn->addWidget(m_no_proxy_radio);
    radioColumn->addWidget(m_system_proxy_radio);
    radioColumn->addWidget(m_custom_proxy_radio);
    radios->addLayout(radioColumn);
    grid->addLayout(radios, 1, 1);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 1);

    m_custom_proxy_frame = new QFrame(dialog);
    m_custom_proxy_frame->setObjectName(QStringLiteral("m_custom_proxy_frame"));
    m_custom_proxy_frame->setFrameShape(QFrame::NoFrame);
    m_custom_proxy_frame->setFrameShadow(QFrame::Plain);
    m_custom_proxy_frame->setEnabled(false);
    auto* frameLayout = new QGridLayout(m_custom_proxy_frame);
    label = new QLabel(m_custom_proxy_frame);
    label->setObjectName(QStringLiteral("label"));
    frameLayout->addWidget(label, 0, 0, 1, 2);
    label_2 = new QLabel(m_custom_proxy_frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    frameLayout->addWidget(label_2, 1, 0);
    m_proxy_addr_edit = new QLineEdit(m_custom_proxy_frame);
    m_proxy_addr_edit->setObjectName(QStringLiteral("m_proxy_addr_edit"));
    frameLayout->addWidget(m_proxy_addr_edit, 2, 0);
    label_3 = new QLabel(m_custom_proxy_frame);
    label_3->setObjectName(QStringLiteral("label_3"));
    frameLayout->addWidget(label_3, 1, 1);
    m_proxy_port_edit = new QLineEdit(m_custom_proxy_frame);
    m_proxy_port_edit->setObjectName(QStringLiteral("m_proxy_port_edit"));
    m_proxy_port_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    frameLayout->addWidget(m_proxy_port_edit, 2, 1);
    const auto problemLabel = [this](const char* name) {
        auto* problem = new QLabel(m_custom_proxy_frame);
        problem->setObjectName(QLatin1String(name));
        problem->setTextFormat(Qt::PlainText);
        problem->setWordWrap(true);
        problem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        problem->setStyleSheet(QStringLiteral("color: #de5758;"));
        problem->hide();
        return problem;
    };
    m_proxy_addr_problem_lb = problemLabel("m_proxy_addr_problem_lb");
    frameLayout->addWidget(m_proxy_addr_problem_lb, 3, 0);
    m_proxy_port_problem_lb = problemLabel("m_proxy_port_problem_lb");
    frameLayout->addWidget(m_proxy_port_problem_lb, 3, 1);
    // The address takes the room; a port is five digits.
    frameLayout->setColumnStretch(0, 3);
    frameLayout->setColumnStretch(1, 2);
    grid->addWidget(m_custom_proxy_frame, 3, 1);
    grid->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_4"));
    buttons->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_proxy_cancel_pb = new QPushButton(dialog);
    m_proxy_cancel_pb->setObjectName(QStringLiteral("m_proxy_cancel_pb"));
    m_proxy_cancel_pb->setAutoDefault(false);
    m_proxy_ok_pb = new QPushButton(dialog);
    m_proxy_ok_pb->setObjectName(QStringLiteral("m_proxy_ok_pb"));
    m_proxy_ok_pb->setAutoDefault(false);
    m_proxy_ok_pb->setDefault(true);
    buttons->addWidget(m_proxy_cancel_pb);
    buttons->addSpacing(10);
    buttons->addWidget(m_proxy_ok_pb);
    buttons->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(buttons, 5, 1);
    grid->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Fixed), 6, 1);

    retranslateUi(dialog);
    QObject::connect(m_proxy_ok_pb, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(m_proxy_cancel_pb, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(m_custom_proxy_radio, &QRadioButton::toggled, m_custom_proxy_frame, &QFrame::setEnabled);
    Orvanta::ScrollingForm::scrollContent(dialog);
}

void Ui_ProxyDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("ProxyDialog", "Proxy Settings"));
    m_no_proxy_radio->setText(QCoreApplication::translate("ProxyDialog", "No proxy"));
    m_system_proxy_radio->setText(QCoreApplication::translate("ProxyDialog", "Use system settings"));
    m_custom_proxy_radio->setText(QCoreApplication::translate("ProxyDialog", "Custom settings"));
    label->setText(QCoreApplication::translate("ProxyDialog", "Socks proxy"));
    label_2->setText(QCoreApplication::translate("ProxyDialog", "Address"));
    label_3->setText(QCoreApplication::translate("ProxyDialog", "Port"));
    m_proxy_cancel_pb->setText(QCoreApplication::translate("ProxyDialog", "Cancel"));
    m_proxy_ok_pb->setText(QCoreApplication::translate("ProxyDialog", "OK"));
}
