/*
 * Two frame slots pass from one writer to one reader in turn. Each side keeps its own index and
 * flips it after every write or read, and each slot's full flag says whose turn it is. One mutex
 * guards all of this state.
 */
#include "setup/render/FrameExchange.h"

#include <chrono>

void FrameExchange::Fill(std::size_t pixels, std::uint32_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& frame : m_frames) frame.assign(pixels, value);
}

bool FrameExchange::Put(const std::vector<std::uint32_t>& frame, const std::function<bool()>& keepGoing) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Asked without the lock: `keepGoing` may read what other locks guard.
        lock.unlock();
        const bool going = keepGoing();
        lock.lock();
        if (!going) return false;
        // The wait ends once the slot the writer goes to next has been read, or was never filled.
        if (!m_full[m_writeIndex]) break;
        // A bounded wait: a change that `keepGoing` sees without a Wake is
        // still noticed.
        m_freed.wait_for(lock, std::chrono::milliseconds(50));
    }
    const int index = m_writeIndex;
    m_frames[index] = frame;
    m_full[index] = true;
    m_writeIndex = 1 - index;
    return true;
}

bool FrameExchange::Ready() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_full[m_readIndex];
}

bool FrameExchange::Take(std::vector<std::uint32_t>& out) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const int index = m_readIndex;
        if (!m_full[index]) return false;
        out = m_frames[index];
        m_full[index] = false;
        m_readIndex = 1 - index;
    }
    // The notification comes after the lock is released, so a woken writer can take the lock at
    // once.
    m_freed.notify_all();
    return true;
}

void FrameExchange::Reset() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_full[0] = m_full[1] = false;
        m_writeIndex = 0;
        m_readIndex = 0;
    }
    m_freed.notify_all();
}

void FrameExchange::Wake() {
    { std::lock_guard<std::mutex> guard(m_lock); }
    m_freed.notify_all();
}
