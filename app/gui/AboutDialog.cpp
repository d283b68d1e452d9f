#include "AboutDialog.h"
#include "AboutDialogForm.h"

#include "core/AppInfo.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QDate>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

namespace Orvanta {

namespace {

// First year of the product's rights period.
constexpr int FirstRightsYear = 2026;

} // namespace

QString AboutDialog::rightsNotice(int currentYear)
{
    if (currentYear <= FirstRightsYear)
        return QStringLiteral("\u00a9 %1 Orvanta").arg(FirstRightsYear);
    return QStringLiteral("\u00a9 %1\u2013%2 Orvanta").arg(FirstRightsYear).arg(currentYear);
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint)
    , ui(std::make_unique<Ui_AboutDialog>())
{
    ui->setupUi(this);
    const QUrl site(Settings::instance().value(SettingsKey::WebServer, SettingsDefault::WebServer).toString());
    ui->m_version_label->setText(
        QStringLiteral("Orvanta v%1 (%2 %3-bit)").arg(appVersion(), QStringLiteral("Linux")).arg(64));
    const QString host = site.host(QUrl::FullyDecoded).toHtmlEscaped();
    ui->m_contact_label->setText(
        tr("<html><head/><body><p>Contact information: <a href=\"https://%1\"><span style=\" text-decoration: "
           "underline; color:#0000ff;\">%2</span></a></p></body></html>")
            .arg(host, host));
    ui->m_copyright_label->setText(rightsNotice(QDate::currentDate().year()).toHtmlEscaped());

    QUrl terms = site;
    terms.setPath(QStringLiteral("/articles/terms-of-use"));
    connect(ui->m_terms_pb, &QPushButton::clicked, this, [terms] { QDesktopServices::openUrl(terms); });
    connect(ui->m_home_pb, &QPushButton::clicked, this, [site] { QDesktopServices::openUrl(site); });
}

AboutDialog::~AboutDialog() = default;

} // namespace Orvanta
