/*
 * Takes whole-file flock locks and byte-range open-file-description locks without blocking. Within
 * retries each attempt until it succeeds, fails with an error other than a conflict, or reaches
 * the bound. Byte ranges are released through UnlockRange.
 */
#include "platform/base/BoundedLocks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace platform {

namespace {

// Tries `attempt` until it succeeds, fails otherwise than by a conflict, or
// `bound` has passed.
template <typename Attempt>
bool Within(std::chrono::milliseconds bound, Attempt attempt) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (attempt()) return true;
        // An interrupted attempt retries at once, without sleeping or checking the deadline.
        if (errno == EINTR) continue;
        // fcntl may report a held range as EACCES or EAGAIN, so all three codes count as a
        // conflict.
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(pause);
        // Pauses run 50, 100, 200, 400, 800 and 1600 microseconds, then 3200, where they stay.
        if (pause < std::chrono::milliseconds(2)) pause *= 2;
    }
}

bool SetRangeLock(int fd, long long offset, long long length, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool FlockWithin(int fd, std::chrono::milliseconds bound) {
    return Within(bound, [fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; });
}

bool LockRangeWithin(int fd, long long offset, long long length, std::chrono::milliseconds bound) {
    return Within(bound, [=] { return SetRangeLock(fd, offset, length, F_WRLCK); });
}

void UnlockRange(int fd, long long offset, long long length) {
    while (!SetRangeLock(fd, offset, length, F_UNLCK) && errno == EINTR) {
    }
}

}  // namespace platform
