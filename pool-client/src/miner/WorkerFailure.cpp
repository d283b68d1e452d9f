#include "miner/WorkerFailure.h"

#include "ErrorTexts.h"

#include <spdlog/logger.h>

#include <exception>
#include <new>

WorkerFailure::WorkerFailure(const std::atomic<bool>& running, std::shared_ptr<spdlog::logger> logger,
                             std::string prefix, spdlog::level::level_enum level)
    : m_running(running)
    , m_logger(std::move(logger))
    , m_prefix(std::move(prefix))
    , m_level(level)
{
}

void WorkerFailure::setCallback(FailureCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

void WorkerFailure::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = false;
    m_error.clear();
}

void WorkerFailure::run(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        report("not enough memory");
    } catch (const std::exception& e) {
        report(englishWhat(e));
    } catch (...) {
        report("unknown error");
    }
}

void WorkerFailure::report(const std::string& error)
{
    FailureCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed || !m_running.load()) {
            return;
        }
        m_failed = true;
        m_error = error;
        callback = m_callback;
    }
    if (m_logger) {
        m_repeats.log(*m_logger, m_level, m_prefix + error);
    }
    if (callback) {
        callback(error);
    }
}

std::string WorkerFailure::status() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed ? "ERROR: " + m_error : std::string();
}
