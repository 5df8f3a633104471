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

// Takes an exclusive lock of the one byte at `offset` of the descriptor
// (an open file description's lock: two descriptors of one process exclude
// each other) within `bound`; false likewise.
bool LockByteWithin(int fd, long long offset, std::chrono::milliseconds bound);
// Lets go of that byte.
void UnlockByte(int fd, long long offset);

}  // namespace platform
