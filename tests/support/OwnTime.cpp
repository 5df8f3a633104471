/*
 * Works out how long a thread has been busy by taking the steady-clock time since a start and
 * subtracting the run-queue waiting that /proc/thread-self/schedstat reports.
 */
#include "tests/support/OwnTime.h"

#include <fstream>

namespace testsupport {

std::chrono::nanoseconds ReadyTime() {
    // "<ns on a processor> <ns waiting on a run queue> <time slices>"
    std::ifstream stat("/proc/thread-self/schedstat");
    long long running = 0;
    long long waiting = 0;
    // If the file is missing or cannot be read, this returns zero, and Milliseconds becomes plain
    // wall time.
    if (!(stat >> running >> waiting)) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(waiting);
}

OwnTime::OwnTime() { Restart(); }

void OwnTime::Restart() {
    m_readyAtStart = ReadyTime();
    m_start = std::chrono::steady_clock::now();
}

long long OwnTime::Milliseconds() const {
    const auto wall = std::chrono::steady_clock::now() - m_start;
    const auto ready = ReadyTime() - m_readyAtStart;
    // For example, 50 ms of wall time with 20 ms more run-queue waiting gives 30.
    return std::chrono::duration_cast<std::chrono::milliseconds>(wall - ready).count();
}

}  // namespace testsupport
