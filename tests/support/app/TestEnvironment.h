#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "../WaitScale.h"

// Every application test executable runs in a fresh temporary HOME with its own XDG
// config, data and cache folders, so nothing touches the real home folder. Including this
// header is enough: the folders are set up during static initialisation, before
// QCoreApplication exists. Helper processes started with runHelper() share the folders.
// Waits for events take their limits from the factor of this run (see WaitScale.h): the
// sanitizer builds run several times slower, and any build does on a busy machine. Limits only; a
// test never sleeps for them.
#ifndef ORVANTA_TEST_WAIT_SCALE
#define ORVANTA_TEST_WAIT_SCALE 1
#endif

namespace OrvantaTest {

// The build's own factor (a sanitizer's slowdown).
constexpr int WaitScale = ORVANTA_TEST_WAIT_SCALE;

// A wait limit of ms milliseconds on an idle machine in a plain build, scaled for this run. Not
// constexpr: a const int initialised from it would take the unscaled constant.
inline int waitLimit(int ms)
{
    return ms * TestWait::currentScale(WaitScale);
}

bool prepareEnvironment();
// The temporary folder that holds home/, config/, data/ and cache/.
QString testRoot();
// Points TMPDIR at tmp/ inside it, so that local servers named in the temporary folder stay
// apart from those of other test runs; helper processes inherit it.
bool usePrivateTempFolder();

// The role this process was started with by runHelper(), empty in the test process itself.
QString helperRole();
// Waits until the file writers are idle, as the client's quit does: a write a test queued last
// (the autostart entry of a first start) must not run while the process tears down its globals.
void finishFileWrites();
// One turn of the event loop ended by a quit, as the client's end has: what waits at aboutToQuit
// (the pool configuration's cache write, which uses the coin manager) ends before main returns
// and the globals go.
void runQuitTurn();

struct HelperResult
{
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs this executable again with the given role; its main (ORVANTA_TEST_MAIN_WITH_HELPERS)
// hands the role to the test's helper function instead of running the tests.
HelperResult runHelper(const QString& role, const QStringList& arguments = {}, int timeoutMs = 30000);

// Sets or unsets (a null value) an environment variable for this process and the helpers it
// starts, until the end of the scope.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ScopedVariable(const char* name, const QString& value)
        : ScopedVariable(name, value.isNull() ? QByteArray() : QFile::encodeName(value))
    {
    }
    ScopedVariable(const char* name, const char* value)
        : ScopedVariable(name, value ? QByteArray(value) : QByteArray())
    {
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace OrvantaTest

namespace {
[[maybe_unused]] const bool orvantaTestEnvironmentPrepared = OrvantaTest::prepareEnvironment();
}

// QTEST_GUILESS_MAIN with the client's quit turn and its file writes at the end.
#define ORVANTA_GUILESS_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int status = QTest::qExec(&tc, argc, argv);                                                              \
        OrvantaTest::runQuitTurn();                                                                                    \
        OrvantaTest::finishFileWrites();                                                                               \
        return status;                                                                                                 \
    }

// A Qt Test main without GUI whose process may also serve as a helper process:
// helperFunction(int argc, char** argv, const QString& role) returns the exit code.
#define ORVANTA_TEST_MAIN_WITH_HELPERS(TestObject, helperFunction)                                                     \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        OrvantaTest::prepareEnvironment();                                                                             \
        const QString role = OrvantaTest::helperRole();                                                                \
        if (!role.isEmpty())                                                                                           \
            return helperFunction(argc, argv, role);                                                                   \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int status = QTest::qExec(&tc, argc, argv);                                                              \
        OrvantaTest::finishFileWrites();                                                                               \
        return status;                                                                                                 \
    }
