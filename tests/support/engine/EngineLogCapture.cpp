#include "EngineLogCapture.h"

class EngineLogCapture::Sink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<Line> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return m_lines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        m_lines.push_back({message.level, std::string(message.payload.begin(), message.payload.end())});
    }
    void flush_() override { }

private:
    std::vector<Line> m_lines;
};

EngineLogCapture::EngineLogCapture(const std::string& name)
    : m_sink(std::make_shared<Sink>())
    , m_logger(std::make_shared<spdlog::logger>(name, m_sink))
{
    m_logger->set_level(spdlog::level::trace);
}

std::vector<EngineLogCapture::Line> EngineLogCapture::lines() const
{
    return m_sink->lines();
}

size_t EngineLogCapture::count(spdlog::level::level_enum level, const std::string& text) const
{
    size_t found = 0;
    for (const Line& line : lines()) {
        if (line.level >= level && line.text.find(text) != std::string::npos)
            ++found;
    }
    return found;
}
