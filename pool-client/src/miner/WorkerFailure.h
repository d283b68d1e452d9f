#pragma once

#include "IMiner.h"
#include "RepeatedLog.h"

#include <spdlog/common.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
}

// The first worker error of a miner's run: logged once, handed to the failure callback once, and
// shown as the miner's status until the next start. Without it a worker that throws ends its
// thread silently while the miner keeps reporting "running". The same error in run after run
// (a restart that fails alike) is logged once a minute, with a count.
class WorkerFailure
{
public:
    // `running` is the miner's flag: an error raised while the miner stops is no failure. The
    // log line is `prefix` followed by the error's text.
    WorkerFailure(const std::atomic<bool>& running, std::shared_ptr<spdlog::logger> logger,
                  std::string prefix = "Worker failed: ", spdlog::level::level_enum level = spdlog::level::err);

    void setCallback(FailureCallback callback);
    // Forgets the last run's error; called by start.
    void clear();
    // Runs a worker body; an exception it lets out is reported instead of lost.
    void run(const std::function<void()>& body);
    void report(const std::string& error);
    // "ERROR: " and the error, or empty while no worker failed.
    std::string status() const;

private:
    const std::atomic<bool>& m_running;
    std::shared_ptr<spdlog::logger> m_logger;
    const std::string m_prefix;
    const spdlog::level::level_enum m_level;
    mutable std::mutex m_mutex;
    FailureCallback m_callback;
    RepeatedLog m_repeats;
    std::string m_error;
    bool m_failed = false;
};
