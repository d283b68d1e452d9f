#pragma once

#include <QObject>
#include <QString>

class QPushButton;
class QStatusBar;

namespace Orvanta {

// The main window's status line: a failed save of the settings and a graphics driver that failed
// (with its Try again button) stay in sight until mended; a warning of the window's own shows
// until cleared.
class StatusLine : public QObject
{
    Q_OBJECT

public:
    StatusLine(QStatusBar* bar, QPushButton* retryDrivers);
    ~StatusLine() override;

    // Shows the failed save or the failed driver, or takes their line away once mended.
    void showSaveState();
    void showWarning(const QString& text);
    // The warning goes; a failed save or driver stays in sight.
    void clearWarning();

signals:
    // The line came or went by itself (a save, a driver's check): the window sizes itself again.
    void changedSignal();

private:
    QStatusBar* m_bar;
    QPushButton* m_retryDrivers;
};

} // namespace Orvanta
