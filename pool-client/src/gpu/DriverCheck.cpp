#include "gpu/DriverCheck.h"

#include "gpu/opencl/OpenCLSelection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

extern char** environ;

namespace DriverCheck {

namespace {

constexpr const char* Header = "orvanta-devices 1";
constexpr const char* Footer = "end";

// Fields are separated by tabs and records by line ends: both, and the escape, are escaped.
std::string escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static const char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += digits[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

bool unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const std::string hex = text.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) || !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return false;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    return true;
}

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

template <typename Number> bool readNumber(const std::string& text, Number& value)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    try {
        const unsigned long long read = std::stoull(text);
        value = static_cast<Number>(read);
        return static_cast<unsigned long long>(value) == read;
    } catch (...) {
        return false;
    }
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string signalText(int signal)
{
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string());
}

int openProcessHandle(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

struct State
{
    std::mutex mutex;
    std::condition_variable changed;
    bool required = false;
    std::array<bool, 2> done{};
    std::array<Outcome, 2> outcomes;
    int waiters = 0;
    // Children not reaped yet: their numbers still name their groups.
    std::set<pid_t> running;
    bool ending = false;
};

// Never destroyed: an engine thread may still ask while the process ends.
State& state()
{
    static State* const shared = new State;
    return *shared;
}

size_t slot(Driver driver)
{
    return driver == Driver::Cuda ? 0 : 1;
}

} // namespace

const char* driverName(Driver driver)
{
    return driver == Driver::Cuda ? "CUDA" : "OpenCL";
}

const char* driverWord(Driver driver)
{
    return driver == Driver::Cuda ? "cuda" : "opencl";
}

bool driverFromWord(const std::string& word, Driver& driver)
{
    for (const Driver known : Drivers) {
        if (word == driverWord(known)) {
            driver = known;
            return true;
        }
    }
    return false;
}

std::string encode(const Outcome& listed)
{
    std::ostringstream out;
    out << Header << '\n';
    for (const CudaDeviceInfo& device : listed.cuda)
        out << "cuda\t" << escape(device.name) << '\t' << device.deviceIndex << '\t' << device.globalMemory << '\n';
    for (const OpenCLDeviceInfo& device : listed.opencl)
        out << "opencl\t" << escape(device.name) << '\t' << escape(device.vendor) << '\t' << device.globalMemory << '\t'
            << device.platformIndex << '\t' << device.deviceIndex << '\n';
    out << Footer << '\n';
    return out.str();
}

bool decode(const std::string& text, Outcome& listed)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != Header)
        return false;
    std::vector<CudaDeviceInfo> cuda;
    std::vector<OpenCLDeviceInfo> opencl;
    while (std::getline(in, line)) {
        if (line == Footer) {
            if (in.peek() != std::char_traits<char>::eof())
                return false;
            listed.cuda = std::move(cuda);
            listed.opencl = std::move(opencl);
            return true;
        }
        const std::vector<std::string> fields = splitFields(line);
        if (fields[0] == "cuda" && fields.size() == 4) {
            CudaDeviceInfo device;
            uint32_t ordinal = 0;
            if (!unescape(fields[1], device.name) || !readNumber(fields[2], ordinal)
                || !readNumber(fields[3], device.globalMemory) || ordinal > INT32_MAX)
                return false;
            device.deviceIndex = static_cast<int32_t>(ordinal);
            cuda.push_back(std::move(device));
        } else if (fields[0] == "opencl" && fields.size() == 6) {
            OpenCLDeviceInfo device;
            if (!unescape(fields[1], device.name) || !unescape(fields[2], device.vendor)
                || !readNumber(fields[3], device.globalMemory) || !readNumber(fields[4], device.platformIndex)
                || !readNumber(fields[5], device.deviceIndex))
                return false;
            opencl.push_back(std::move(device));
        } else {
            return false;
        }
    }
    return false; // cut short
}

bool faultSignal(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGABRT || signal == SIGFPE;
}

int listInThisProcess(Driver driver, int fd)
{
    Outcome listed;
    if (driver == Driver::Cuda)
        listed.cuda = getCudaDevices();
    else
        listed.opencl = getOpenCLDevices();
    return writeAll(fd, encode(listed)) ? 0 : 1;
}

ChildEnd runChild(const std::vector<std::string>& command, std::chrono::milliseconds limit, size_t maxBytes,
                  const std::function<bool(const std::string&)>& whole)
{
    ChildEnd end;
    if (command.empty()) {
        end.failure = "no command";
        return end;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        end.failure = std::string("no pipe: ") + std::strerror(errno);
        return end;
    }
    int writeEnd = pipeEnds[1];
    if (writeEnd == ListingDescriptor) {
        // A descriptor duplicated onto itself would keep its close-on-exec mark.
        writeEnd = ::fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, ListingDescriptor + 1);
        ::close(pipeEnds[1]);
        if (writeEnd < 0) {
            end.failure = std::string("no pipe: ") + std::strerror(errno);
            ::close(pipeEnds[0]);
            return end;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, ListingDescriptor);
    // Its own group: what a driver starts beside it is ended with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(writeEnd);
    if (spawned != 0) {
        end.failure = std::string("could not start ") + command[0] + ": " + std::strerror(spawned);
        ::close(pipeEnds[0]);
        return end;
    }
    end.started = true;
    State& shared = state();
    {
        const std::lock_guard<std::mutex> hold(shared.mutex);
        shared.running.insert(pid);
        // Ended by the quit already: endedHere is read once the child is reaped.
        if (shared.ending)
            ::kill(-pid, SIGKILL);
    }
    const int readEnd = pipeEnds[0];
    const int handle = openProcessHandle(pid);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool open = true;
    bool exited = false;
    // One bound for what is read while the child runs and for what is left once it ended.
    const auto take = [&end, maxBytes](const char* data, size_t size) {
        if (end.output.size() + size > maxBytes) {
            end.tooLong = true;
            return false;
        }
        end.output.append(data, size);
        return true;
    };
    while (!exited && !end.whole) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            end.timedOut = true;
            break;
        }
        pollfd watched[2];
        nfds_t count = 0;
        if (open)
            watched[count++] = {readEnd, POLLIN, 0};
        if (handle >= 0)
            watched[count++] = {handle, POLLIN, 0};
        // Without a process handle the end is looked for at short steps.
        const int step = handle >= 0 ? static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX))
                                     : static_cast<int>(std::min<int64_t>(left.count(), 20));
        const int ready = ::poll(watched, count, step);
        if (ready < 0 && errno != EINTR)
            break;
        if (open && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
            if (got > 0) {
                open = take(buffer, static_cast<size_t>(got));
                // What the child does after its output is whole decides nothing: it is ended.
                end.whole = open && whole && whole(end.output);
            } else if (got == 0 || errno != EINTR) {
                open = false;
            }
        }
        // Left unreaped, the child's number keeps naming its group until the group is ended.
        siginfo_t info{};
        const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid)
            exited = true;
        else if (waited < 0 && errno != EINTR)
            break;
    }
    end.runningAfterOutput = end.whole && !exited;
    if (exited) {
        // What the child wrote before it ended is in the pipe now; a helper that inherited the
        // pipe may keep it open, so its end is not waited for.
        ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        ssize_t got = 0;
        while (open && (got = ::read(readEnd, buffer, sizeof buffer)) > 0)
            open = take(buffer, static_cast<size_t>(got));
    }
    {
        const std::lock_guard<std::mutex> hold(shared.mutex);
        ::kill(-pid, SIGKILL);
        shared.running.erase(pid);
        end.endedHere = shared.ending;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (handle >= 0)
        ::close(handle);
    ::close(readEnd);
    if (!end.timedOut) {
        if (WIFSIGNALED(status)) {
            end.signalled = true;
            end.signal = WTERMSIG(status);
        } else if (WIFEXITED(status)) {
            end.status = WEXITSTATUS(status);
        }
    }
    return end;
}

Outcome check(Driver driver, const std::vector<std::string>& command, std::chrono::milliseconds limit)
{
    std::vector<std::string> full = command;
    full.emplace_back(driverWord(driver));
    // A list is a few hundred bytes a device.
    constexpr size_t MaxListBytes = 256 * 1024;
    static const std::string closing = std::string("\n") + Footer + "\n";
    const auto wholeList = [](const std::string& text) {
        Outcome read;
        return text.size() >= closing.size() && text.compare(text.size() - closing.size(), closing.size(), closing) == 0
            && decode(text, read);
    };
    const ChildEnd end = runChild(full, limit, MaxListBytes, wholeList);
    Outcome outcome;
    if (!end.started) {
        outcome.result = Result::Failed;
        outcome.detail = end.failure;
    } else if (!end.tooLong && decode(end.output, outcome)) {
        // The list is what the driver delivered; how its process ended is for the log.
        outcome.result = Result::Listed;
        if (end.runningAfterOutput)
            outcome.detail = "its listing process was ended once the list was read";
        else if (end.signalled)
            outcome.detail = "its listing process ended by " + signalText(end.signal) + " after the list";
        else if (end.timedOut)
            outcome.detail = "its listing process did not end within the limit after the list and was ended";
        else if (end.status != 0)
            outcome.detail = "its listing process ended with status " + std::to_string(end.status) + " after the list";
    } else if (end.endedHere && (end.timedOut || end.signalled)) {
        outcome.result = Result::Failed;
        outcome.detail = "ended as the process quits";
    } else if (end.timedOut) {
        outcome.result = Result::TimedOut;
        outcome.detail = "no answer within " + std::to_string((limit.count() + 999) / 1000) + " s";
    } else if (end.signalled) {
        outcome.result = faultSignal(end.signal) ? Result::Crashed : Result::Killed;
        outcome.detail = "ended by " + signalText(end.signal);
    } else if (end.status != 0) {
        outcome.result = Result::Failed;
        outcome.detail = "ended with status " + std::to_string(end.status);
    } else {
        outcome.result = Result::Failed;
        outcome.detail = "the device list could not be read";
    }
    return outcome;
}

void requireChecks()
{
    State& shared = state();
    const std::lock_guard<std::mutex> hold(shared.mutex);
    shared.required = true;
}

bool checksRequired()
{
    State& shared = state();
    const std::lock_guard<std::mutex> hold(shared.mutex);
    return shared.required;
}

void settle(Driver driver, Outcome outcome)
{
    State& shared = state();
    {
        const std::lock_guard<std::mutex> hold(shared.mutex);
        shared.outcomes[slot(driver)] = std::move(outcome);
        shared.done[slot(driver)] = true;
    }
    shared.changed.notify_all();
}

bool settled(Driver driver, Outcome* outcome)
{
    State& shared = state();
    const std::lock_guard<std::mutex> hold(shared.mutex);
    if (!shared.done[slot(driver)])
        return false;
    if (outcome)
        *outcome = shared.outcomes[slot(driver)];
    return true;
}

bool usable(Driver driver, std::chrono::milliseconds wait)
{
    State& shared = state();
    std::unique_lock<std::mutex> hold(shared.mutex);
    if (!shared.required)
        return true;
    ++shared.waiters;
    shared.changed.wait_for(hold, wait, [&shared, driver] { return shared.done[slot(driver)]; });
    --shared.waiters;
    return shared.done[slot(driver)] && shared.outcomes[slot(driver)].result == Result::Listed;
}

void endChildren()
{
    State& shared = state();
    const std::lock_guard<std::mutex> hold(shared.mutex);
    shared.ending = true;
    for (const pid_t pid : shared.running)
        ::kill(-pid, SIGKILL);
}

int waitersForTests()
{
    State& shared = state();
    const std::lock_guard<std::mutex> hold(shared.mutex);
    return shared.waiters;
}

size_t runningForTests()
{
    State& shared = state();
    const std::lock_guard<std::mutex> hold(shared.mutex);
    return shared.running.size();
}

void resetForTests()
{
    State& shared = state();
    const std::lock_guard<std::mutex> hold(shared.mutex);
    shared.required = false;
    shared.done = {};
    shared.outcomes = {};
    shared.ending = false;
}

} // namespace DriverCheck
