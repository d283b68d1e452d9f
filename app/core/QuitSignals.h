#pragma once

#include <QObject>

class QSocketNotifier;

namespace Orvanta {

// SIGTERM, SIGINT and SIGHUP end the program as closing its window does: the handler only
// writes the signal to a pipe, and the event loop turns the first one into quitRequestedSignal.
// One object at a time; the handlers go back to the defaults with it.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

signals:
    void quitRequestedSignal(int signal);

private:
    void readSignal();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;
};

} // namespace Orvanta
