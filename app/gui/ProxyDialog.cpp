#include "ProxyDialog.h"
#include "ProxyDialogForm.h"

#include "ApplicationLook.h"

#include "api/NetworkEnvironment.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QLineEdit>
#include <QUrl>

namespace Orvanta {

namespace {

// The dialog's fields have no border of their own, so the mark draws one.
constexpr auto Border = ApplicationLook::FieldBorder::Platform;

} // namespace

ProxyDialog::ProxyDialog(QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint)
    , ui(std::make_unique<Ui_ProxyDialog>())
{
    ui->setupUi(this);
    Settings& settings = Settings::instance();
    const QString mode = settings.value(SettingsKey::Proxy, SettingsDefault::Proxy).toString();
    if (mode == QLatin1String("no"))
        ui->m_no_proxy_radio->setChecked(true);
    else if (mode == QLatin1String("system"))
        ui->m_system_proxy_radio->setChecked(true);
    else
        ui->m_custom_proxy_radio->setChecked(true);

    const QUrl url(settings.value(SettingsKey::ProxyUrl).toString());
    if (!url.isEmpty()) {
        ui->m_proxy_addr_edit->setText(url.host(QUrl::FullyDecoded));
        ui->m_proxy_port_edit->setText(QString::number(url.port()));
    }
    for (QLineEdit* edit : {ui->m_proxy_addr_edit, ui->m_proxy_port_edit})
        connect(edit, &QLineEdit::textEdited, edit, [edit] { ApplicationLook::markField(edit, false, Border); });
}

ProxyDialog::~ProxyDialog() = default;

void ProxyDialog::accept()
{
    const QString mode = ui->m_no_proxy_radio->isChecked() ? QStringLiteral("no")
        : ui->m_system_proxy_radio->isChecked()            ? QStringLiteral("system")
                                                           : QStringLiteral("custom");
    const QString host = ui->m_proxy_addr_edit->text().trimmed();
    bool ok = false;
    const uint portValue = ui->m_proxy_port_edit->text().toUInt(&ok, 10);
    const quint16 port = ok && portValue <= 0xffff ? quint16(portValue) : 0;

    // A custom proxy that cannot work is refused here, so the user sees it instead of a silent
    // fall-back to no proxy.
    if (mode == QLatin1String("custom")) {
        const bool badHost = host.isEmpty();
        const bool badPort = port == 0;
        ApplicationLook::markField(ui->m_proxy_addr_edit, badHost, Border);
        ApplicationLook::markField(ui->m_proxy_port_edit, badPort, Border);
        if (badHost || badPort) {
            (badHost ? ui->m_proxy_addr_edit : ui->m_proxy_port_edit)->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    QUrl url;
    url.setScheme(QStringLiteral("socks"));
    url.setHost(host);
    url.setPort(port);

    Settings& settings = Settings::instance();
    settings.setValue(SettingsKey::Proxy, mode);
    settings.setValue(SettingsKey::ProxyUrl, url.toString());
    NetworkEnvironment::instance().setProxy({{QStringLiteral("proxy"), mode}, {QStringLiteral("proxy-url"), url}});
    QDialog::accept();
}

} // namespace Orvanta
