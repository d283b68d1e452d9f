#include "StatusLine.h"

#include "core/GraphicsDrivers.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QStatusBar>

namespace Orvanta {

namespace {

QString saveFailedLead()
{
    return QCoreApplication::translate("MainWindow", "Settings could not be saved and will be lost when Orvanta quits");
}

} // namespace

StatusLine::StatusLine(QStatusBar* bar, QPushButton* retryDrivers)
    : m_bar(bar)
    , m_retryDrivers(retryDrivers)
{
    Settings::instance().watchSaveState(this, [this](bool) {
        showSaveState();
        emit changedSignal();
    });
    connect(m_retryDrivers, &QPushButton::clicked, this, [] { GraphicsDrivers::instance().retry(); });
    connect(&GraphicsDrivers::instance(), &GraphicsDrivers::changedSignal, this, [this] {
        showSaveState();
        emit changedSignal();
    });
}

StatusLine::~StatusLine() = default;

// A failed save of the settings stays in sight until a later write works. It says why itself:
// the log may be what could not be written.
void StatusLine::showSaveState()
{
    // A graphics driver that failed stays in sight too, after a failed save.
    const GraphicsDrivers& graphics = GraphicsDrivers::instance();
    const QString drivers = graphics.problem();
    const bool saveFailed = Settings::instance().saveFailed();
    m_retryDrivers->setVisible(!saveFailed && !drivers.isEmpty() && graphics.canRetry());
    if (saveFailed) {
        m_bar->showMessage(QStringLiteral("%1: %2").arg(saveFailedLead(), Settings::instance().saveProblem()));
        m_bar->show();
    } else if (!drivers.isEmpty()) {
        m_bar->showMessage(drivers);
        m_bar->setToolTip(drivers);
        m_bar->show();
    } else if (m_bar->currentMessage().startsWith(saveFailedLead())
               || (!m_bar->currentMessage().isEmpty() && m_bar->currentMessage() == m_bar->toolTip())) {
        // The failed save's line, or the drivers' (its tool tip is its whole text), once mended.
        m_bar->clearMessage();
        m_bar->setToolTip(QString());
        m_bar->hide();
    }
}

void StatusLine::showWarning(const QString& text)
{
    m_bar->showMessage(text);
    m_bar->show();
}

void StatusLine::clearWarning()
{
    m_bar->clearMessage();
    m_bar->hide();
    showSaveState();
}

} // namespace Orvanta
