#include "UpdateDialog.h"

#include "ExternalLinks.h"

#include "api/ServerApi.h"
#include "core/AppInfo.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

class Ui_UpdateDialog
{
public:
    QLabel* m_update_label;
    QPushButton* m_update_pb;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("UpdateDialog"));
        dialog->setFixedSize(488, 445);
        auto* layout = new QVBoxLayout(dialog);
        layout->setObjectName(QStringLiteral("verticalLayout"));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addItem(new QSpacerItem(467, 127, QSizePolicy::Minimum, QSizePolicy::Fixed));
        m_update_label = new QLabel(dialog);
        m_update_label->setObjectName(QStringLiteral("m_update_label"));
        m_update_label->setMinimumHeight(100);
        m_update_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_update_label);
        layout->addItem(new QSpacerItem(467, 77, QSizePolicy::Minimum, QSizePolicy::Fixed));
        auto* row = new QHBoxLayout;
        row->setObjectName(QStringLiteral("horizontalLayout"));
        row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_update_pb = new QPushButton(dialog);
        m_update_pb->setObjectName(QStringLiteral("m_update_pb"));
        m_update_pb->setFocusPolicy(Qt::NoFocus);
        m_update_pb->setAutoDefault(false);
        m_update_pb->setDefault(true);
        row->addWidget(m_update_pb);
        row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        layout->addLayout(row);
        layout->addItem(new QSpacerItem(467, 107, QSizePolicy::Minimum, QSizePolicy::Expanding));
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("UpdateDialog", "Dialog"));
        m_update_label->setText(QCoreApplication::translate(
            "UpdateDialog",
            "<html><head/><body><p>Miner application needs to be updated</p><p>to resume mining</p></body></html>"));
        m_update_pb->setText(QCoreApplication::translate("UpdateDialog", "Update"));
    }
};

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
