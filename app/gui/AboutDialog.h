#pragma once

#include <QDialog>

#include <memory>

class Ui_AboutDialog;

namespace Orvanta {

// Version, platform, contact link, rights notice and links to the terms and the home page.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // "© 2026 Orvanta" in the first year, "© 2026–<year> Orvanta" after it.
    static QString rightsNotice(int currentYear);

private:
    std::unique_ptr<Ui_AboutDialog> ui;
};

} // namespace Orvanta
