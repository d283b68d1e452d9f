#pragma once

#include "core/Error.h"

#include <QDialog>
#include <QVariantMap>

#include <memory>

class QStateMachine;
class Ui_LoginDlg;

namespace Orvanta {

// Quick sign-in with the e-mail alone, extended sign-in with password and one-time code, and
// registration. Hands request maps to ServerApi and reacts to its signals and error codes.
class LoginDlg : public QDialog
{
    Q_OBJECT

public:
    LoginDlg();
    ~LoginDlg() override;

    // The run of lower-case hexadecimal digits that ends a referral link or code, or empty.
    static QString referralToken(const QString& text);

    QVariantMap quickSignInMap() const;
    QVariantMap extendedSignInMap() const;
    QVariantMap registrationMap() const;

signals:
    void totpRequiredProxy();
    void registerProxy();
    void resetStatesProxy();
    void backToNoTotpProxy();

public slots:
    void resetStates();
    void totpRequired();
    void gotoRegistration();
    void error(Orvanta::Error code);
    void backToNoTotp();

private:
    void buildStateMachine();
    void showSettingsProblem();
    void showPartsProblem();
    // The sign-in state: the attempt under way, its outcome, the service's reach.
    void showSignInState();
    static QString outcomeText(Error code);
    void openProxySettings();

    std::unique_ptr<Ui_LoginDlg> ui;
    std::unique_ptr<QStateMachine> m_machine;
};

} // namespace Orvanta
