#include "AlsoMiningFrameForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_AlsoMiningFrame::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("AlsoMiningFrame"));
    frame->resize(738, 262);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setWindowTitle(QCoreApplication::translate("AlsoMiningFrame", "Frame"));
    auto* layout = new QVBoxLayout(frame);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 5);
    layout->addItem(new QSpacerItem(20, 184, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_currency_frame = new QFrame(frame);
    m_currency_frame->setObjectName(QStringLiteral("m_currency_frame"));
    m_currency_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_currency_frame->setMinimumSize(0, 68);
    m_currency_frame->setMaximumSize(16777215, 68);
    m_currency_frame->setFrameShape(QFrame::NoFrame);
    m_currency_frame->setFrameShadow(QFrame::Raised);
    auto* inner = new QVBoxLayout(m_currency_frame);
    inner->setObjectName(QStringLiteral("verticalLayout_2"));
    inner->setSpacing(5);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QCoreApplication::translate("AlsoMiningFrame", "ALSO MINING"), m_currency_frame);
    heading->setObjectName(QStringLiteral("m_also_mining_text_label"));
    heading->setIndent(10);
    inner->addWidget(heading);
    auto* line = new QFrame(m_currency_frame);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    inner->addWidget(line);
    m_items_layout = new QHBoxLayout;
    m_items_layout->setObjectName(QStringLiteral("m_items_layout"));
    const QMargins m = m_items_layout->contentsMargins();
    m_items_layout->setContentsMargins(0, m.top(), m.right(), m.bottom());
    m_items_layout->addItem(new QSpacerItem(40, 50, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inner->addLayout(m_items_layout);
    layout->addWidget(m_currency_frame);
}
