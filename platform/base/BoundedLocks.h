// Locks that other processes of the machine take too, waited for a bounded
// time only: a holder may be stopped (a debugger, Ctrl+Z) and never let go.
//
// The wait polls with growing pauses (50 microseconds, doubling up to 2 ms).
// A caller holds no lock of its own while it waits, and when the wait ends
// without the lock it fails its call with an error its caller sees.
#pragma once

#include <chrono>

namespace platform {

// Takes an exclusive flock of the descriptor within `bound`. False when
// another holder kept it (errno EWOULDBLOCK) or on another error (errno set).
bool FlockWithin(int fd, std::chrono::milliseconds bound);

// Takes an exclusive lock of the `length` bytes at `offset` of the
// descriptor (an open file description's lock: two descriptors of one
// process exclude each other) within `bound`; false likewise.
bool LockRangeWithin(int fd, long long offset, long long length, std::chrono::milliseconds bound);
// Lets go of those bytes.
void UnlockRange(int fd, long long offset, long long length);

// The same for the one byte at `offset`.
inline bool LockByteWithin(int fd, long long offset, std::chrono::milliseconds bound) {
    return LockRangeWithin(fd, offset, 1, bound);
}
inline void UnlockByte(int fd, long long offset) { UnlockRange(fd, offset, 1); }

}  // namespace platform
