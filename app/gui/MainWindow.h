#pragma once

#include "core/Error.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QModelIndex>
#include <QUrl>

#include <memory>

class Ui_MainWindow;

namespace Orvanta {

class MainWindowPrivate;

// The one main window: header with the page buttons, the coin table shared by all pages, the
// panels of the current page, menus, and the window states (login, mining, critical update).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    static QUrl profileUrl();
    int actualWidth() const;
    int actualHeight() const;
    void updateShowAllButton();
    void trackScreenView();
    void setPushMessagesEnabled(bool on);

    // For tests: the window's form and private parts.
    Ui_MainWindow* form() const;
    MainWindowPrivate* priv() const { return d.get(); }
    // Tests shorten the pause before the event channel closes while minimised.
    void setPauseInterval(int ms);
    // How long one turn of the event loop opens the table's editors past the first screen of
    // rows; tests shrink it.
    static void setEditorSlice(qint64 nanoseconds);

signals:
    void minimizeSignal();
    void normalizeSignal();
    void simplifySignal();

public slots:
    void profile();
    void logout();
    void loggedIn();
    void loggedOut();
    void commonError(Orvanta::Error code);
    void showLog();
    void minimize();
    void normalize();
    void minimizeToTray(bool on);
    void closeToTray(bool on);
    void showAbout();
    void showFAQ();
    void showProxySettings();
    void alwaysOnTop(bool on);
    void rowsInserted(const QModelIndex& parent, int first, int last);
    void rowsRemoved(const QModelIndex& parent, int first, int last);
    void rowsVisible(const QModelIndex& parent, int first, int last);
    void rowsHidden(const QModelIndex& parent, int first, int last);
    void columnsVisible(const QModelIndex& parent, int first, int last);
    void columnsHidden(const QModelIndex& parent, int first, int last);
    void updatesAvailable(const QUrl& url);
    void miniToggled(bool on);
    void switchFrame(QAbstractButton* button, bool checked);
    void currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void serverApiStateChanged();
    void showGpu(bool on);
    void startOnLoginChecked(bool on);
    void showAll();
    void setActualSize();
    void showOtherPools(bool on);
    void on_m_support_button_clicked();
    // Stops the coins and ends the program a moment later; runs once, whatever asks for it.
    void quit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void initStateMachine();
    void createPushMessageController();
    void applyEditors(int firstRow, int lastRow, int firstColumn, int lastColumn);
    // Opens the editors of every row of the table: as many rows as a short slice of time allows
    // now, the rest a slice per turn of the event loop.
    void openEditorsOfAllRows();
    void openWaitingEditors();
    // Opens a changed row's graphics-card chooser that its coin now asks for.
    void farmCellsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void coinDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void rankingChanged();
    // The wallet shows the list's current coin: the same coin keeps its form as the user left it.
    void showWalletCoin();
    void loginDialogFinished();
    void stopMiningForUpdate();
    void updateInvoiceBadge();
    void pauseTimeout();

    std::unique_ptr<MainWindowPrivate> d;
};

} // namespace Orvanta
