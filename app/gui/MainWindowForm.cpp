#include "MainWindowForm.h"

#include "AddMinerFrame.h"
#include "AlsoMiningFrame.h"
#include "CoinTableView.h"
#include "SmartMiningFrame.h"
#include "WalletFrameFactory.h"
#include "gui/models/ItemButton.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QIcon pageIcon(const char* off, const char* on)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/%1").arg(QLatin1String(off)), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral(":/images/%1").arg(QLatin1String(on)), QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

QFrame* verticalLine(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setProperty("lineOnWhite", QStringLiteral("1"));
    return line;
}

} // namespace

void Ui_MainWindow::setupUi(QMainWindow* window)
{
    using namespace Orvanta;
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(1194, 766);
    window->setMinimumSize(0, 0);
    window->setWindowIcon(QIcon(QStringLiteral(":/images/icon")));
    window->setAnimated(true);

    m_page_area = new QScrollArea(window);
    m_page_area->setObjectName(QStringLiteral("m_page_area"));
    m_page_area->setFrameShape(QFrame::NoFrame);
    m_page_area->setWidgetResizable(true);
    centralwidget = new QWidget(m_page_area);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto* central = new QVBoxLayout(centralwidget);
    central->setObjectName(QStringLiteral("m_central_layout"));
    central->setSpacing(0);
    central->setContentsMargins(0, 0, 0, 0);

    m_header_frame = new QFrame(centralwidget);
    m_header_frame->setObjectName(QStringLiteral("m_header_frame"));
    m_header_frame->setFrameShape(QFrame::NoFrame);
    m_header_frame->setFixedHeight(60);
    auto* header = new QHBoxLayout(m_header_frame);
    header->setObjectName(QStringLiteral("m_header_layout"));
    header->setSpacing(15);
    header->setContentsMargins(20, 0, 0, 0);

    auto* logoBox = new QWidget(m_header_frame);
    logoBox->setObjectName(QStringLiteral("widget"));
    logoBox->setMinimumWidth(70);
    m_logo_label = new QLabel(logoBox);
    m_logo_label->setObjectName(QStringLiteral("m_logo_label"));
    m_logo_label->setGeometry(0, 0, 100, 60);
    m_logo_label->setPixmap(QPixmap(QStringLiteral(":/images/newLogo_mini")));
    m_logo_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_updates_icon_lb = new QLabel(logoBox);
    m_updates_icon_lb->setObjectName(QStringLiteral("m_updates_icon_lb"));
    m_updates_icon_lb->setGeometry(50, 28, 20, 19);
    m_updates_icon_lb->setCursor(Qt::PointingHandCursor);
    header->addWidget(logoBox);

    auto page = [this, window](const char* name, const char* off, const char* on) {
        auto* button = new ItemButton(m_header_frame);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setIcon(pageIcon(off, on));
        button->setIconSize(QSize(26, 26));
        button->setProperty("item_button", QCoreApplication::translate("MainWindow", "1"));
        // The button draws its icon, label and page marker over the header's full height.
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        Q_UNUSED(window);
        return button;
    };
    auto* walletRow = new QHBoxLayout;
    walletRow->setObjectName(QStringLiteral("horizontalLayout"));
    walletRow->setSpacing(0);
    m_wallet_pb = page("m_wallet_pb", "wallet_off", "wallet");
    walletRow->addWidget(m_wallet_pb);
    m_new_ivoices_lb = new QLabel(m_header_frame);
    m_new_ivoices_lb->setObjectName(QStringLiteral("m_new_ivoices_lb"));
    walletRow->addWidget(m_new_ivoices_lb);
    header->addLayout(walletRow);
    m_smart_pb = page("m_smart_pb", "smart_off", "smart");
    m_miner_pb = page("m_miner_pb", "miner_off", "miner");
    m_other_pools_pb = page("m_other_pools_pb", "other_pools_off", "other_pools");
    header->addWidget(m_smart_pb);
    header->addWidget(m_miner_pb);
    header->addWidget(m_other_pools_pb);

    m_support_button = new ItemButton(m_header_frame);
    m_support_button->setObjectName(QStringLiteral("m_support_button"));
    m_support_button->setShortcut(QKeySequence(QStringLiteral("F1")));
    m_support_button->setFlat(true);
    m_support_button->setCursor(Qt::PointingHandCursor);
    m_support_button->setIcon(QIcon(QStringLiteral(":/images/support")));
    m_support_button->setIconSize(QSize(26, 26));
    m_support_button->setProperty("item_button", true);
    m_support_button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    header->addWidget(m_support_button);
    header->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_updates_label = new QLabel(m_header_frame);
    m_updates_label->setObjectName(QStringLiteral("m_updates_label"));
    m_updates_label->setOpenExternalLinks(true);
    header->addWidget(m_updates_label);
    header->addWidget(verticalLine(m_header_frame, "line_2"));
    m_profile_label = new QLabel(m_header_frame);
    m_profile_label->setObjectName(QStringLiteral("m_profile_label"));
    m_profile_label->setTextFormat(Qt::RichText);
    header->addWidget(m_profile_label);
    header->addWidget(verticalLine(m_header_frame, "line"));
    m_mini_pb = new QPushButton(m_header_frame);
    m_mini_pb->setObjectName(QStringLiteral("m_mini_pb"));
    m_mini_pb->setCheckable(true);
    m_mini_pb->setFixedSize(30, 20);
    QIcon mini;
    mini.addFile(QStringLiteral(":/images/mini"), QSize(), QIcon::Normal, QIcon::Off);
    mini.addFile(QStringLiteral(":/images/maxi"), QSize(), QIcon::Normal, QIcon::On);
    m_mini_pb->setIcon(mini);
    m_mini_pb->setIconSize(QSize(22, 14));
    header->addWidget(m_mini_pb);
    central->addWidget(m_header_frame);

    m_partsProblem_lb = new QLabel(centralwidget);
    m_partsProblem_lb->setObjectName(QStringLiteral("m_partsProblem_lb"));
    m_partsProblem_lb->setTextFormat(Qt::PlainText);
    m_partsProblem_lb->setWordWrap(true);
    m_partsProblem_lb->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_partsProblem_lb->setContentsMargins(20, 6, 20, 6);
    m_partsProblem_lb->setStyleSheet(QStringLiteral("color: #ffffff; background: #da6c6a;"));
    m_partsProblem_lb->hide();
    central->addWidget(m_partsProblem_lb);

    m_line_frame = new QFrame(centralwidget);
    m_line_frame->setObjectName(QStringLiteral("m_line_frame"));
    m_line_frame->setFrameShape(QFrame::NoFrame);
    m_line_frame->setFixedHeight(10);
    central->addWidget(m_line_frame);

    m_smart_frame = new SmartMiningFrame(centralwidget);
    m_smart_frame->setObjectName(QStringLiteral("m_smart_frame"));
    central->addWidget(m_smart_frame);

    auto* minerWallet = new QHBoxLayout;
    minerWallet->setObjectName(QStringLiteral("m_miner_wallet_layout"));
    minerWallet->setSpacing(0);
    m_miners_view = new CoinTableView(centralwidget);
    m_miners_view->setObjectName(QStringLiteral("m_miners_view"));
    m_miners_view->setMouseTracking(false);
    m_miners_view->setFocusPolicy(Qt::NoFocus);
    m_miners_view->setFrameShape(QFrame::NoFrame);
    // Scroll bars only where the screen has no room for the page (MainWindow::setActualSize).
    m_miners_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_miners_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_miners_view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_miners_view->setAutoScroll(false);
    m_miners_view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_miners_view->setDropIndicatorShown(false);
    m_miners_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_miners_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_miners_view->setRootIsDecorated(false);
    m_miners_view->setUniformRowHeights(true);
    m_miners_view->setItemsExpandable(false);
    m_miners_view->setExpandsOnDoubleClick(false);
    m_miners_view->setHeaderHidden(false);
    minerWallet->addWidget(m_miners_view);
    m_wallet_frame = createWalletFrame(centralwidget);
    m_wallet_frame->setObjectName(QStringLiteral("m_wallet_frame"));
    m_wallet_frame->setFrameShape(QFrame::StyledPanel);
    // Beside the coin list the wallet panel takes the room the list leaves, whatever it shows.
    minerWallet->addWidget(m_wallet_frame, 1);
    central->addLayout(minerWallet);
    central->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));

    m_add_miner_frame = new AddMinerFrame(centralwidget);
    m_add_miner_frame->setObjectName(QStringLiteral("m_add_miner_frame"));
    central->addWidget(m_add_miner_frame);
    m_also_mining_frame = new AlsoMiningFrame(centralwidget);
    m_also_mining_frame->setObjectName(QStringLiteral("m_also_mining_frame"));
    m_also_mining_frame->setFixedHeight(140);
    central->addWidget(m_also_mining_frame);
    m_page_area->setWidget(centralwidget);
    window->setCentralWidget(m_page_area);

    buttonGroup = new QButtonGroup(window);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(m_wallet_pb), static_cast<QAbstractButton*>(m_smart_pb),
          static_cast<QAbstractButton*>(m_miner_pb), static_cast<QAbstractButton*>(m_other_pools_pb)})
        buttonGroup->addButton(button);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(0, 0, 1194, 18);
    auto menu = [this](const char* name) {
        auto* m = new QMenu(menuBar);
        m->setObjectName(QLatin1String(name));
        menuBar->addMenu(m);
        return m;
    };
    menuMIning = menu("menuMIning");
    menuView = menu("menuView");
    menuLogs = menu("menuLogs");
    menuOptions = menu("menuOptions");
    menuHelp = menu("menuHelp");
    window->setMenuBar(menuBar);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    // The window keeps the size of its table: nothing to resize by hand.
    statusBar->setSizeGripEnabled(false);
    window->setStatusBar(statusBar);
    m_retryDrivers_pb = new QPushButton(QCoreApplication::translate("MainWindow", "Try again"), statusBar);
    m_retryDrivers_pb->setObjectName(QStringLiteral("m_retryDrivers_pb"));
    statusBar->addPermanentWidget(m_retryDrivers_pb);

    auto action = [window](const char* name, bool checkable = false) {
        auto* a = new QAction(window);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(checkable);
        return a;
    };
    m_profile_act = action("m_profile_act");
    m_logout_act = action("m_logout_act");
    m_quit_act = action("m_quit_act");
    m_gpu_mining_act = action("m_gpu_mining_act", true);
    m_other_pools_action = action("m_other_pools_action", true);
    m_mini_tray_act = action("m_mini_tray_act", true);
    m_close_tray_act = action("m_close_tray_act", true);
    m_on_top_act = action("m_on_top_act", true);
    m_autostart_act = action("m_autostart_act", true);
    m_proxy_act = action("m_proxy_act");
    m_faq_act = action("m_faq_act");
    m_about_act = action("m_about_act");
    menuMIning->addAction(m_profile_act);
    menuMIning->addAction(m_logout_act);
    menuMIning->addAction(m_quit_act);
    menuView->addAction(m_gpu_mining_act);
    menuView->addAction(m_other_pools_action);
    menuOptions->addAction(m_mini_tray_act);
    menuOptions->addAction(m_close_tray_act);
    menuOptions->addAction(m_on_top_act);
    menuOptions->addAction(m_autostart_act);
    menuOptions->addSeparator();
    menuOptions->addAction(m_proxy_act);
    menuHelp->addAction(m_faq_act);
    menuHelp->addAction(m_about_act);

    retranslateUi(window);
    QObject::connect(m_quit_act, &QAction::triggered, window, &QMainWindow::close);
}

void Ui_MainWindow::retranslateUi(QMainWindow* window)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    window->setWindowTitle(tr("Orvanta"));
    m_wallet_pb->setText(tr("Wallet"));
    m_new_ivoices_lb->setText(tr("+3"));
    m_smart_pb->setText(tr("Smart miner"));
    m_miner_pb->setText(tr("Miner"));
    m_other_pools_pb->setText(tr("Other pools"));
    m_support_button->setText(tr("Support"));
    m_logo_label->setText(QString());
    m_updates_icon_lb->setText(QString());
    m_updates_label->setText(QString());
    m_profile_label->setText(QString());
    m_mini_pb->setText(QString());
    menuMIning->setTitle(tr("&Menu"));
    menuView->setTitle(tr("&View"));
    menuLogs->setTitle(tr("&Logs"));
    menuOptions->setTitle(tr("&Options"));
    menuHelp->setTitle(tr("&Help"));
    m_profile_act->setText(tr("&Profile"));
    m_logout_act->setText(tr("&Logout"));
    m_quit_act->setText(tr("&Quit"));
    m_quit_act->setToolTip(tr("Quit"));
    m_gpu_mining_act->setText(tr("&Show GPU mining"));
    m_other_pools_action->setText(tr("Show &other pools"));
    m_mini_tray_act->setText(tr("&Minimize to tray"));
    m_close_tray_act->setText(tr("&Close to tray"));
    m_on_top_act->setText(tr("&Always on top"));
    m_autostart_act->setText(tr("&Start on system startup"));
    m_proxy_act->setText(tr("&Proxy Settings..."));
    m_faq_act->setText(tr("&FAQ"));
    m_about_act->setText(tr("&About"));
}
