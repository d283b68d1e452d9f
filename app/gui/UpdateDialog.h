#pragma once

#include <QDialog>
#include <QUrl>

#include <memory>

class Ui_UpdateDialog;

namespace Orvanta {

// Tells the user that this version may no longer mine and opens the new version's page.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateDialog(QWidget* parent = nullptr);
    ~UpdateDialog() override;

    QUrl updateUrl() const { return m_url; }

public slots:
    void updateClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui_UpdateDialog> ui;
    QUrl m_url;
};

} // namespace Orvanta
