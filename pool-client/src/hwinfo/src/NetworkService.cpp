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
    std::lock_guard<std::mutex> lock(m_stopMutex);
    // Remembered, so that a stop that comes before the loop runs is not undone by restart().
    m_stopRequested = true;
    if (!m_io.stopped())
        m_io.stop();
}

bool NetworkService::restart()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_stopRequested)
        return false;
    m_io.restart();
    return true;
}

} // namespace hwinfo
