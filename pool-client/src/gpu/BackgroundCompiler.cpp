#include "gpu/BackgroundCompiler.h"

#include <exception>
#include <iostream>

BackgroundCompiler::~BackgroundCompiler()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void BackgroundCompiler::post(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
        return;
    }
    m_queue.push_back(std::move(task));
    if (!m_thread.joinable()) {
        m_thread = std::thread(&BackgroundCompiler::run, this);
    }
    m_wake.notify_one();
}

void BackgroundCompiler::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) {
            return;
        }
        std::function<void()> task = std::move(m_queue.front());
        m_queue.erase(m_queue.begin());
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            // A loader without a compiler must not take the process down from this thread.
            std::cout << "CryptonightR background compile failed: " << e.what() << std::endl;
        }
        task = nullptr; // what the task holds goes before the lock is taken again
        lock.lock();
    }
}
