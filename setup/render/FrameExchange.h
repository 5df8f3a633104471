// The hand-over of composed frames from the render thread to the painter:
// two output frames, each full or free, written and read in turn. The
// renderer waits on a condition variable for its next frame to be free; the
// painter takes a full frame when there is one and never waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class FrameExchange {
public:
    // Both frames `pixels` long and filled with `value`, their flags kept.
    void Fill(std::size_t pixels, std::uint32_t value);
    // Writer side: waits until the next frame to write is free, then copies
    // `frame` into it and marks it full. Gives up (false, nothing written)
    // once `keepGoing` is false; it is asked again at every Wake and at least
    // every 50 ms.
    bool Put(const std::vector<std::uint32_t>& frame, const std::function<bool()>& keepGoing);
    // Reader side: true when the next frame to read is full.
    bool Ready() const;
    // Reader side: copies the next full frame into `out` and frees it; false
    // (and `out` untouched) when it is not full.
    bool Take(std::vector<std::uint32_t>& out);
    // Both frames free and both sides back to the first frame (no writer runs).
    void Reset();
    // A waiting writer asks its `keepGoing` again (stop, page or loop changed).
    void Wake();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_freed;
    std::vector<std::uint32_t> m_frames[2];
    bool m_full[2] = {false, false};
    int m_writeIndex = 0;
    int m_readIndex = 0;
};
