#include "AddMinerFrame.h"
#include "AddMinerFrameForm.h"

#include "ApplicationLook.h"

#include "core/CoinManager.h"
#include "core/SettingsKeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QUuid>

namespace Orvanta {

namespace {

void markFailed(QLineEdit* edit)
{
    ApplicationLook::markField(edit, true);
    edit->selectAll();
    edit->setFocus(Qt::OtherFocusReason);
}

} // namespace

AddMinerFrame::AddMinerFrame(QWidget* parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui_AddMinerFrame>())
{
    ui->setupUi(this);
    connect(ui->m_miner_add_pb, &QPushButton::clicked, this, &AddMinerFrame::addMiner);
    connect(
        ui->m_miner_pool_edit, &QLineEdit::textChanged, this,
        [this] { ApplicationLook::markField(ui->m_miner_pool_edit, false); }, Qt::DirectConnection);
    connect(
        ui->m_miner_login_edit, &QLineEdit::textChanged, this,
        [this] { ApplicationLook::markField(ui->m_miner_login_edit, false); }, Qt::DirectConnection);
}

AddMinerFrame::~AddMinerFrame() = default;

void AddMinerFrame::resetForm()
{
    ApplicationLook::markField(ui->m_miner_pool_edit, false);
    ApplicationLook::markField(ui->m_miner_login_edit, false);
    ui->m_miner_name_edit->clear();
    ui->m_miner_pool_edit->clear();
    ui->m_miner_login_edit->clear();
    ui->m_miner_name_edit->setFocus(Qt::OtherFocusReason);
}

void AddMinerFrame::addMiner()
{
    const QString name = ui->m_miner_name_edit->text().trimmed();
    const QString pool = ui->m_miner_pool_edit->text().trimmed();
    const QString login = ui->m_miner_login_edit->text().trimmed();
    const QUrl url = QUrl::fromUserInput(pool);

    const bool loginFailed = login.isEmpty();
    if (loginFailed)
        markFailed(ui->m_miner_login_edit);
    if (pool.isEmpty() || url.isEmpty() || !url.isValid() || url.port() < 0) {
        markFailed(ui->m_miner_pool_edit);
        return;
    }
    if (loginFailed)
        return;

    CoinManager::instance()->addCustomMiner({
        {SettingsKey::Name, name},
        {SettingsKey::PoolAddress, url.host(QUrl::FullyDecoded)},
        {SettingsKey::PoolPort, url.port()},
        {SettingsKey::Login, login},
        {SettingsKey::Ticker, QUuid::createUuid().toString()},
    });
    resetForm();
}

void AddMinerFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        resetForm();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        ui->m_miner_add_pb->click();
    QFrame::keyPressEvent(event);
}

} // namespace Orvanta
