#include "SmartMiningFrame.h"
#include "SmartMiningFrameForm.h"

#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/SmartMiningModel.h"

#include <QCoreApplication>
#include <QPushButton>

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
