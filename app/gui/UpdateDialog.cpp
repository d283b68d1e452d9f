#include "UpdateDialog.h"
#include "UpdateDialogForm.h"

#include "ExternalLinks.h"

#include "api/ServerApi.h"
#include "core/AppInfo.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QEvent>
#include <QPushButton>

namespace Orvanta {

UpdateDialog::UpdateDialog(QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui_UpdateDialog>())
    , m_url(Settings::instance().value(SettingsKey::WebServer, SettingsDefault::WebServer).toString())
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Orvanta v.%1").arg(appVersion()));
    connect(ui->m_update_pb, &QPushButton::clicked, this, &UpdateDialog::updateClicked);
    connect(ui->m_update_pb, &QPushButton::clicked, this, &QDialog::accept);
    connect(
        ServerApi::instance(), &ServerApi::criticalUpdatesAvailableSignal, this,
        [this](const QUrl& url) { m_url = url; }, Qt::DirectConnection);
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::updateClicked()
{
    // The link comes from the service: only https (or http to this machine) is opened.
    openServiceLink(m_url, QStringLiteral("Update"));
}

void UpdateDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        const QString title = windowTitle();
        ui->retranslateUi(this);
        setWindowTitle(title);
    }
    QDialog::changeEvent(event);
}

} // namespace Orvanta
