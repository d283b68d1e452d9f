#pragma once

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <mutex>
#include <string>

namespace orvanta_log {

// The one sink of the engine's named loggers: every record becomes a Logger line in the
// category of the logger's base name (the coin id), prefixed "CPU:" or "GPU:" by kind.
// Runs on the logging library's worker thread.
class gui_sink_mt : public spdlog::sinks::sink
{
public:
    gui_sink_mt(std::string name, int kind);

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    int kind() const { return m_kind; }

private:
    std::unique_ptr<spdlog::formatter> m_formatter;
    std::mutex m_mutex;
    std::string m_name;
    int m_kind;
    std::string m_prefix;
};

} // namespace orvanta_log

namespace Orvanta {

// Kinds of engine logger: a coin's processor side, its graphics side, or a bare name.
enum EngineLogKind : int { CpuLog = 0, GpuLog = 1, BareLog = 2 };

// The engine logger of a coin: kind 0 is the processor side ("<name>-cpu"), kind 1 the
// graphics side ("<name>-gpu"), any other kind the bare name. A logger registered under
// that name already (such as the console logger "core") is returned as it is.
std::shared_ptr<spdlog::logger> getOrCreateLogger(const std::string& name, int kind);

} // namespace Orvanta
