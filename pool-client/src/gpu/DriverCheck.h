#pragma once

#include "gpu/GpuDevices.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The first calls into a graphics driver (loading it, listing its platforms and devices) may crash
// the process or never return. Once checks are required, this process calls a driver only after a
// child process of its own listed that driver's devices whole in time; a driver whose child
// crashed, hung or could not run before its list was whole is never called here, and its devices
// are not offered.
namespace DriverCheck {

enum class Driver { Cuda, OpenCL };
constexpr Driver Drivers[] = {Driver::Cuda, Driver::OpenCL};

// "CUDA", "OpenCL".
const char* driverName(Driver driver);
// The word that names the driver on the child's command line: "cuda", "opencl".
const char* driverWord(Driver driver);
// False when the word names no driver.
bool driverFromWord(const std::string& word, Driver& driver);

enum class Result {
    Listed, // the child's list came whole, however the child ended afterwards
    Crashed, // the child ended by a fault signal inside the driver (segmentation fault, abort, ...)
    TimedOut, // the child did not end within the limit and was killed
    Killed, // the child was ended by a signal from outside (a kill, the out-of-memory killer)
    Failed, // the child could not run, or ended without a readable list
    LeftOut // not tried: it failed before and nothing changed since
};

struct Outcome
{
    Result result = Result::Failed;
    std::string detail; // what happened, for the log and the window
    std::vector<CudaDeviceInfo> cuda;
    std::vector<OpenCLDeviceInfo> opencl; // the child's: no device handle
};

// The descriptor a child writes its list on.
constexpr int ListingDescriptor = 3;

// The child's side: lists the driver's devices in this process and writes them on `fd`.
// Returns the child's exit status.
int listInThisProcess(Driver driver, int fd);

// The list as the child writes it, and its reading; a text that does not read gives false.
std::string encode(const Outcome& listed);
bool decode(const std::string& text, Outcome& listed);

// Whether a signal that ended a child is a fault of its own rather than a kill from outside.
bool faultSignal(int signal);

// Runs `command` (the child writes on ListingDescriptor) and reads what it writes, at most
// `maxBytes`, for at most `limit`, or until `whole` says what was read is complete. The child leads
// a process group of its own: whatever it started is ended with it once it ended, its output was
// whole, or at the limit.
struct ChildEnd
{
    bool started = false;
    bool timedOut = false;
    bool endedHere = false; // ended by endChildren()
    bool whole = false; // the output was complete before the child ended or its limit
    bool runningAfterOutput = false; // the child had not ended once its output was whole: ended here
    bool signalled = false;
    int signal = 0;
    int status = 0; // the exit status when neither timed out nor signalled
    bool tooLong = false;
    std::string output;
    std::string failure; // why it could not start
};
ChildEnd runChild(const std::vector<std::string>& command, std::chrono::milliseconds limit, size_t maxBytes,
                  const std::function<bool(const std::string&)>& whole = {});

// Lists one driver in a child: `command` followed by the driver's word. Once the list's closing line
// is read and the list reads, the driver listed those devices, whatever the child does while it ends
// (a crash, an abort or a hang in a driver's teardown): the outcome's detail then says how it ended.
Outcome check(Driver driver, const std::vector<std::string>& command, std::chrono::milliseconds limit);

// The process's state. Until checks are required, drivers are called directly (the engine's
// tests, the child itself).
void requireChecks();
bool checksRequired();
// Records the outcome of a driver's check; waiters wake.
void settle(Driver driver, Outcome outcome);
// The outcome once settled, without waiting.
bool settled(Driver driver, Outcome* outcome = nullptr);
// Whether this process may call the driver: checks not required, or the driver listed. Waits for
// the outcome at most `wait`; a check still open then counts as not usable.
bool usable(Driver driver, std::chrono::milliseconds wait);
// How long an engine thread waits for a check at most; a check itself ends sooner.
constexpr std::chrono::seconds SettleWait{30};
// Ends the process group of every child running now, and of any started later: for the quit.
void endChildren();
// Test seams: how many threads wait in usable() now; how many children are not reaped yet.
int waitersForTests();
size_t runningForTests();
// Back to direct calls, nothing settled, children may run.
void resetForTests();

} // namespace DriverCheck
