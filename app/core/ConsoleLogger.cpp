#include "core/ConsoleLogger.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

std::shared_ptr<spdlog::logger> getOrCreateConsoleLogger(const std::string& name)
{
    if (std::shared_ptr<spdlog::logger> existing = spdlog::get(name))
        return existing;
    std::shared_ptr<spdlog::logger> logger = spdlog::stderr_color_mt(name);
    logger->set_pattern("[%Y-%m-%d %T] [%=8l] %v", spdlog::pattern_time_type::local);
    return logger;
}
