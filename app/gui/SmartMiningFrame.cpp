#include "SmartMiningFrame.h"

#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/SmartMiningModel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

class Ui_SmartMiningFrame
{
public:
    QLabel* m_text_label1;
    QLabel* m_text_label2;
    QPushButton* m_info_pb;
    QLabel* m_info_label;
    QPushButton* m_start_pb;

    void setupUi(QFrame* frame)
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
};

namespace Orvanta {

namespace {

constexpr int OffHeight = 332;
constexpr int OnHeight = 209;

} // namespace

QString SmartMiningFrame::offText()
{
    return QCoreApplication::translate("QObject", "Smart Mining gives you the most profit");
}

QString SmartMiningFrame::onText()
{
    return QCoreApplication::translate("QObject", "Congratulations! Smart mining is activated");
}

SmartMiningFrame::SmartMiningFrame(QWidget* parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui_SmartMiningFrame>())
{
    ui->setupUi(this);
    QString text = offText();
    if (Settings::instance().value(SettingsKey::SmartMiningEnabled, SettingsDefault::SmartMiningEnabled).toBool()) {
        ui->m_start_pb->hide();
        text = onText();
        setFixedHeight(OnHeight);
    } else {
        setFixedHeight(OffHeight);
    }
    ui->m_text_label1->setText(text);
    ui->m_info_pb->hide();
    ui->m_info_label->hide();
    connect(ui->m_start_pb, &QPushButton::clicked, this, &SmartMiningFrame::startClicked);
    connect(&SmartMiningModel::instance(), &SmartMiningModel::smartMiningIsEnabledSignal, this,
            &SmartMiningFrame::showState);
}

SmartMiningFrame::~SmartMiningFrame() = default;

void SmartMiningFrame::showState(bool enabled)
{
    ui->m_start_pb->setVisible(!enabled);
    if (!enabled) {
        setFixedHeight(OffHeight);
        ui->m_text_label1->setText(offText());
        return;
    }
    if (isVisible())
        setFixedHeight(OnHeight);
    ui->m_text_label1->setText(onText());
}

void SmartMiningFrame::startClicked()
{
    ui->m_start_pb->hide();
    setFixedHeight(OnHeight);
    SmartMiningModel::instance().setSmartMiningIsEnabled(true);
}

} // namespace Orvanta
