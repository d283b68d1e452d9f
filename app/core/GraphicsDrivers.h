#pragma once

#include <gpu/DriverCheck.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

namespace Orvanta {

// The client's graphics drivers, each listed first by a child process of the client (see
// DriverCheck), off the window's thread. A driver that failed there is left out of this start and
// remembered with what its files were. A crash by a fault of its own keeps it out of later starts,
// which say so, until those files change (another version of the driver) or the user tries it
// again; a listing that did not answer or was killed from outside is tried again at the next
// start, and kept out only after RepeatedFailures of them in a row at starts (Try again's own tries
// do not count).
class GraphicsDrivers : public QObject
{
    Q_OBJECT

public:
    static GraphicsDrivers& instance();

    // The hidden option that makes the client a listing child: "<option> <driver word>".
    static const char* listingOption();
    // Handles the listing child's command line; false when it is not one (the client goes on).
    static bool runListingChild(int argc, char** argv, int* status);

    // From now on the process calls a driver only once its child listed it.
    void requireChecks();
    // Starts a check per driver (once); `command` runs this client as a listing child, followed by
    // this process's number and the driver's word.
    void start(const QStringList& command, std::chrono::milliseconds limit);
    // Whether every driver's check has settled.
    bool settled() const;
    // What the window says: one sentence per driver that failed or is left out; empty when none.
    QString problem() const;
    // Whether a driver failed or is left out and no check of it runs: the user may try it again.
    bool canRetry() const;
    // Checks again now every driver that failed or is left out, whatever is remembered of it.
    void retry();

    // Hangs or outside kills at starts in a row, with the same files, after which a driver is left out.
    static constexpr int RepeatedFailures = 3;

    // What a driver's files are now: changes when the driver is installed, updated or removed.
    static QString fingerprint(DriverCheck::Driver driver);

    // Test seam: nothing started or settled (the engine's state too).
    void resetForTests();

signals:
    // A driver's check settled; settledSignal follows once all have.
    void changedSignal();
    void settledSignal();

private:
    GraphicsDrivers() = default;
    // A start's check, which a remembered failure may leave out and whose hang or outside kill
    // counts toward leaving the driver out; or a press of Try again, which does neither.
    enum class Try { Start, Press };
    // Checks one driver on a thread of its own.
    void launch(DriverCheck::Driver driver, Try kind);
    void record(DriverCheck::Driver driver, const DriverCheck::Outcome& outcome, const QString& files);

    bool m_started = false;
    std::vector<std::string> m_command;
    std::chrono::milliseconds m_limit{0};
    QHash<int, DriverCheck::Outcome> m_outcomes; // settled checks; a driver being checked has none
    QHash<int, bool> m_pressed; // whether a driver's last check came from Try again
};

} // namespace Orvanta
