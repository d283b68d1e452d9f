#pragma once

// A named engine logger whose lines the test can read back (level and message text).

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EngineLogCapture
{
public:
    struct Line
    {
        spdlog::level::level_enum level;
        std::string text;
    };

    explicit EngineLogCapture(const std::string& name = "test-cpu");

    std::shared_ptr<spdlog::logger> logger() const { return m_logger; }
    std::vector<Line> lines() const;
    // Lines at or above the level that contain the text.
    size_t count(spdlog::level::level_enum level, const std::string& text = std::string()) const;

private:
    class Sink;

    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
};
