#include "core/EngineLog.h"

#include "core/Logger.h"
#include "core/ThreadStart.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/registry.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <ErrorTexts.h>

#include <fmt/format.h>

#include <QString>

#include <system_error>

namespace orvanta_log {

namespace {

// More bytes than a line's text can hold in any encoding, so the cut is made by Logger.
constexpr size_t MaxPayloadBytes = 4 * Orvanta::Logger::MaxTextLength;

std::unique_ptr<spdlog::formatter> makeFormatter(const std::string& pattern)
{
    return std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, "\n");
}
} // namespace

gui_sink_mt::gui_sink_mt(std::string name, int kind)
    : m_formatter(makeFormatter("%+"))
    , m_name(std::move(name))
    , m_kind(kind)
    , m_prefix(kind == Orvanta::CpuLog       ? "CPU:"
                   : kind == Orvanta::GpuLog ? "GPU:"
                                             : "")
{
}

void gui_sink_mt::log(const spdlog::details::log_msg& msg)
{
    // A pool's text may be megabytes: only what a line can carry is converted, at a character
    // boundary, and the line notes how much was left out.
    size_t kept = msg.payload.size();
    if (kept > MaxPayloadBytes) {
        kept = MaxPayloadBytes;
        while (kept > 0 && (static_cast<unsigned char>(msg.payload.data()[kept]) & 0xC0) == 0x80)
            --kept;
    }
    const std::string joined = fmt::format("{} {}", m_prefix, fmt::string_view(msg.payload.data(), kept));
    QString text = QString::fromUtf8(joined.data(), static_cast<int>(joined.size()));
    if (kept < msg.payload.size())
        text = Orvanta::Logger::boundedText(text, qint64(msg.payload.size() - kept));
    const QString category = QString::fromUtf8(m_name.data(), static_cast<int>(m_name.size()));
    switch (msg.level) {
    case spdlog::level::trace:
    case spdlog::level::debug: Orvanta::Logger::debug(category, text); break;
    case spdlog::level::info: Orvanta::Logger::info(category, text); break;
    case spdlog::level::warn: Orvanta::Logger::warning(category, text); break;
    case spdlog::level::err: Orvanta::Logger::error(category, text); break;
    case spdlog::level::critical: Orvanta::Logger::fatal(category, text); break;
    default: break;
    }
}

void gui_sink_mt::flush()
{
}

void gui_sink_mt::set_pattern(const std::string& pattern)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formatter = makeFormatter(pattern);
}

void gui_sink_mt::set_formatter(std::unique_ptr<spdlog::formatter> formatter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formatter = std::move(formatter);
}

} // namespace orvanta_log

namespace Orvanta {

namespace {
constexpr size_t QueueSize = 2048;
constexpr size_t WorkerThreads = 1;
} // namespace

std::shared_ptr<spdlog::logger> getOrCreateLogger(const std::string& name, int kind)
{
    const std::string fullName = name + (kind == CpuLog ? "-cpu" : kind == GpuLog ? "-gpu" : "");
    if (std::shared_ptr<spdlog::logger> existing = spdlog::get(fullName))
        return existing;

    // The log files come first, so that they outlive the queue that drains into them.
    Logger::debug(QString(), QString());

    auto sink = std::make_shared<orvanta_log::gui_sink_mt>(name, kind);
    std::shared_ptr<spdlog::details::thread_pool> pool;
    {
        auto& registry = spdlog::details::registry::instance();
        std::lock_guard<std::recursive_mutex> lock(registry.tp_mutex());
        pool = registry.get_tp();
        if (!pool) {
            try {
                if (takeRefusedThreadStart())
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                pool = std::make_shared<spdlog::details::thread_pool>(QueueSize, WorkerThreads);
                registry.set_tp(pool);
            } catch (const std::system_error& e) {
                // No thread for the queue (a process or thread limit): the engine's lines go to the
                // log from the threads that write them, and a later logger tries the queue again.
                Logger::warning(QString(),
                                QStringLiteral("Engine log %1 written without its queue: %2")
                                    .arg(QString::fromStdString(fullName), QString::fromStdString(englishWhat(e))));
            }
        }
    }
    std::shared_ptr<spdlog::logger> logger;
    if (pool)
        logger = std::make_shared<spdlog::async_logger>(fullName, std::move(sink), std::move(pool),
                                                        spdlog::async_overflow_policy::overrun_oldest);
    else
        logger = std::make_shared<spdlog::logger>(fullName, std::move(sink));
    spdlog::register_logger(logger);
    return logger;
}

} // namespace Orvanta
