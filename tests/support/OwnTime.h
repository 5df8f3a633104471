// A stopwatch of what a stretch of this thread's work took of its own: the
// wall time less the time the thread stood ready for a processor that ran
// others (a loaded machine, a sanitizer's slower threads). Time the thread
// spent waiting for something (a lock, a reply) is kept, so a bound on it
// tells a wait from a busy machine.
#pragma once

#include <chrono>

namespace testsupport {

class OwnTime {
public:
    OwnTime();
    // The milliseconds since the start (or the last Restart).
    long long Milliseconds() const;
    void Restart();

private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::nanoseconds m_readyAtStart;
};

// The time this thread has stood ready to run while others ran (the
// kernel's schedstat); zero where the kernel does not keep it.
std::chrono::nanoseconds ReadyTime();

}  // namespace testsupport
