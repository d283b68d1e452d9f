#include "AddMinerFrameForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_AddMinerFrame::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("AddMinerFrame"));
    frame->resize(947, 100);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    frame->setMinimumSize(0, 100);
    frame->setMaximumSize(16777215, 100);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    auto tr = [](const char* text) { return QCoreApplication::translate("AddMinerFrame", text); };
    frame->setWindowTitle(tr("Frame"));

    auto* layout = new QVBoxLayout(frame);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* note = new QHBoxLayout;
    note->setObjectName(QStringLiteral("horizontalLayout_2"));
    note->setSpacing(5);
    const QMargins m = note->contentsMargins();
    note->setContentsMargins(20, m.top(), m.right(), m.bottom());
    label = new QLabel(frame);
    label->setObjectName(QStringLiteral("label"));
    label->setStyleSheet(QStringLiteral("color: #de5758;"));
    note->addWidget(label);
    label_2 = new QLabel(frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    note->addWidget(label_2);
    note->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(note);
    layout->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    auto gap = [row](int width) { row->addItem(new QSpacerItem(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum)); };
    gap(20);
    m_miner_name_edit = new QLineEdit(frame);
    m_miner_name_edit->setObjectName(QStringLiteral("m_miner_name_edit"));
    row->addWidget(m_miner_name_edit);
    gap(14);
    m_miner_pool_edit = new QLineEdit(frame);
    m_miner_pool_edit->setObjectName(QStringLiteral("m_miner_pool_edit"));
    row->addWidget(m_miner_pool_edit);
    gap(14);
    m_miner_login_edit = new QLineEdit(frame);
    m_miner_login_edit->setObjectName(QStringLiteral("m_miner_login_edit"));
    row->addWidget(m_miner_login_edit);
    gap(14);
    m_miner_add_pb = new QPushButton(frame);
    m_miner_add_pb->setObjectName(QStringLiteral("m_miner_add_pb"));
    row->addWidget(m_miner_add_pb);
    gap(20);
    layout->addLayout(row);
    layout->addItem(new QSpacerItem(20, 17, QSizePolicy::Minimum, QSizePolicy::Fixed));

    QWidget::setTabOrder(m_miner_name_edit, m_miner_pool_edit);
    QWidget::setTabOrder(m_miner_pool_edit, m_miner_login_edit);
    QWidget::setTabOrder(m_miner_login_edit, m_miner_add_pb);

    label->setText(tr("Important note!"));
    label_2->setText(tr("Other pools option is applicable for Cryptonote coins mining only."));
    m_miner_name_edit->setPlaceholderText(tr("Display name"));
    m_miner_pool_edit->setPlaceholderText(tr("Pool URL"));
    m_miner_login_edit->setPlaceholderText(tr("Pool login"));
    m_miner_add_pb->setText(tr("Add pool"));
}
