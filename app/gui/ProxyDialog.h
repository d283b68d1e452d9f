#pragma once

#include <QDialog>

#include <memory>

class Ui_ProxyDialog;

namespace Orvanta {

// How the client reaches the network: directly, through the system's proxy or a SOCKS5 proxy.
class ProxyDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProxyDialog(QWidget* parent = nullptr);
    ~ProxyDialog() override;

public slots:
    void accept() override;

private:
    // Shows beside each field why its text cannot be used; true when both can.
    bool showProblems();

    std::unique_ptr<Ui_ProxyDialog> ui;
};

} // namespace Orvanta
