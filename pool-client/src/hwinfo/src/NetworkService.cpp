#include "hwinfo/src/NetworkService.h"

namespace hwinfo {

NetworkService::NetworkService(std::string host)
    : m_host(std::move(host))
    , m_socket(m_io)
{
}

NetworkService::~NetworkService()
{
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

void NetworkService::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // Remembered, so that a stop that comes before the loop runs is not undone by restart().
        m_stopRequested = true;
        if (!m_io.stopped())
            m_io.stop();
    }
    m_changed.notify_all();
}

bool NetworkService::restart()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_stopRequested)
        return false;
    m_io.restart();
    return true;
}

bool NetworkService::waitUnlessStopped(const std::function<bool()>& done)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    m_changed.wait(lock, [&] { return m_stopRequested || done(); });
    return !m_stopRequested;
}

void NetworkService::change(const std::function<void()>& update)
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        update();
    }
    m_changed.notify_all();
}

} // namespace hwinfo
