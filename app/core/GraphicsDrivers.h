#pragma once

#include <gpu/DriverCheck.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace Orvanta {

// The client's graphics drivers, each listed first by a child process of the client (see
// DriverCheck), off the window's thread. A driver that crashed, hung or failed there is left out
// of this start and remembered with what its files were: later starts leave it out, and say so,
// until those files change (an update or a new install of the driver).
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
    // Starts a check per driver (once); `command` runs this client as a listing child.
    void start(const QStringList& command, std::chrono::milliseconds limit);
    // Whether every driver's check has settled.
    bool settled() const;
    // What the window says: one sentence per driver that failed or is left out; empty when none.
    QString problem() const;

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
    void record(DriverCheck::Driver driver, const DriverCheck::Outcome& outcome, const QString& files);

    bool m_started = false;
    QHash<int, DriverCheck::Outcome> m_outcomes;
    QHash<int, DriverCheck::Result> m_rememberedResults; // a left-out driver's earlier outcome
};

} // namespace Orvanta
