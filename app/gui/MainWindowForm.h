#pragma once

// The main window's widgets, built in code with the object names the style sheet selects.

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTreeView>

namespace Orvanta {
class ItemButton;
class SmartMiningFrame;
class AddMinerFrame;
class AlsoMiningFrame;
} // namespace Orvanta

class Ui_MainWindow
{
public:
    // The page, in an area that scrolls it where the window is smaller than the page.
    QScrollArea* m_page_area;
    QWidget* centralwidget;
    QFrame* m_header_frame;
    QLabel* m_logo_label;
    QLabel* m_updates_icon_lb;
    Orvanta::ItemButton* m_wallet_pb;
    QLabel* m_new_ivoices_lb;
    Orvanta::ItemButton* m_smart_pb;
    Orvanta::ItemButton* m_miner_pb;
    Orvanta::ItemButton* m_other_pools_pb;
    Orvanta::ItemButton* m_support_button;
    QLabel* m_updates_label;
    QLabel* m_profile_label;
    QPushButton* m_mini_pb;
    QFrame* m_line_frame;
    // The parts of the client that are not working, and why; hidden while all work.
    QLabel* m_partsProblem_lb;
    Orvanta::SmartMiningFrame* m_smart_frame;
    QTreeView* m_miners_view;
    QFrame* m_wallet_frame;
    Orvanta::AddMinerFrame* m_add_miner_frame;
    Orvanta::AlsoMiningFrame* m_also_mining_frame;
    QButtonGroup* buttonGroup;
    QMenuBar* menuBar;
    QMenu* menuMIning;
    QMenu* menuView;
    QMenu* menuLogs;
    QMenu* menuOptions;
    QMenu* menuHelp;
    QStatusBar* statusBar;
    // Beside a graphics driver's failure in the status bar: checks the driver again now.
    QPushButton* m_retryDrivers_pb;
    QAction* m_profile_act;
    QAction* m_logout_act;
    QAction* m_quit_act;
    QAction* m_gpu_mining_act;
    QAction* m_other_pools_action;
    QAction* m_mini_tray_act;
    QAction* m_close_tray_act;
    QAction* m_on_top_act;
    QAction* m_autostart_act;
    QAction* m_proxy_act;
    QAction* m_faq_act;
    QAction* m_about_act;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};
