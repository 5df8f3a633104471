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
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(2)) pause *= 2;
    }
}

bool SetByteLock(int fd, long long offset, short type, int command) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    return ::fcntl(fd, command, &lock) == 0;
}

}  // namespace

bool FlockWithin(int fd, std::chrono::milliseconds bound) {
    return Within(bound, [fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; });
}

bool LockByteWithin(int fd, long long offset, std::chrono::milliseconds bound) {
    return Within(bound, [fd, offset] { return SetByteLock(fd, offset, F_WRLCK, F_OFD_SETLK); });
}

void UnlockByte(int fd, long long offset) { SetByteLock(fd, offset, F_UNLCK, F_OFD_SETLK); }

}  // namespace platform
