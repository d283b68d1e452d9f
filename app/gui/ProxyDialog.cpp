#include "ProxyDialog.h"
#include "ProxyDialogForm.h"

#include "ApplicationLook.h"

#include "api/NetworkEnvironment.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QLabel>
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
    // An edit ends the refusal of the field's earlier text.
    const auto clearOnEdit = [this](QLineEdit* edit, QLabel* line) {
        connect(edit, &QLineEdit::textEdited, edit, [edit, line] {
            ApplicationLook::markField(edit, false, Border);
            line->clear();
            line->hide();
        });
    };
    clearOnEdit(ui->m_proxy_addr_edit, ui->m_proxy_addr_problem_lb);
    clearOnEdit(ui->m_proxy_port_edit, ui->m_proxy_port_problem_lb);
    // A stored custom proxy that cannot be used is said at once, beside the field at fault.
    if (ui->m_custom_proxy_radio->isChecked() && !NetworkEnvironment::instance().proxyProblem().isEmpty())
        showProblems();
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

    // A custom proxy that cannot work is refused here, with the reason beside its field, so the
    // user sees it instead of a silent fall-back to no proxy.
    if (mode == QLatin1String("custom") && !showProblems())
        return;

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

bool ProxyDialog::showProblems()
{
    const QString hostProblem = NetworkEnvironment::proxyHostProblem(ui->m_proxy_addr_edit->text());
    const QString portProblem = NetworkEnvironment::proxyPortProblem(ui->m_proxy_port_edit->text());
    const auto show = [](QLineEdit* edit, QLabel* line, const QString& problem) {
        ApplicationLook::markField(edit, !problem.isEmpty(), Border);
        line->setText(problem);
        line->setVisible(!problem.isEmpty());
    };
    show(ui->m_proxy_addr_edit, ui->m_proxy_addr_problem_lb, hostProblem);
    show(ui->m_proxy_port_edit, ui->m_proxy_port_problem_lb, portProblem);
    if (!hostProblem.isEmpty())
        ui->m_proxy_addr_edit->setFocus(Qt::OtherFocusReason);
    else if (!portProblem.isEmpty())
        ui->m_proxy_port_edit->setFocus(Qt::OtherFocusReason);
    return hostProblem.isEmpty() && portProblem.isEmpty();
}

} // namespace Orvanta
