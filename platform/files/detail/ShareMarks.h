// Share modes of kernel file handles, as Windows keeps them, for every
// process of the machine.
//
// Each handle of a regular file marks what it does and what it forbids with
// shared byte-range locks (open file description locks, so two handles of one
// process count as two) on bytes far beyond any real data of the file; the
// marks go with the descriptor, so a handle closed or a process ended forbids
// nothing more. A new open is refused when a mark of another handle forbids
// it; a deletion or a replacement when a handle does not share deleting.
//
// The check and the marking of one file run under that file's gate: an
// exclusive flock on the file itself, taken for a few microseconds. No lock
// is shared between files, and nothing that can wait (an open, a read) runs
// under a gate, so a slow or blocking file keeps only its own caller waiting.
// Other host objects (folders, FIFOs, devices) take part in no share check.
#pragma once

#include <string>

#include "platform/base/Win32Types.h"

namespace platform::files {

// The share marks lie from this offset on; byte-range locks stay below it.
constexpr long long kFirstShareMark = 0x7FFFFFFFFFFFFF00;

// The gate of the file open at `fd` for the life of the object. A gate that
// another holder keeps (another program's flock of the file) is waited for a
// bounded time only; then held() is false.
class ShareGate {
public:
    explicit ShareGate(int fd);
    ~ShareGate();
    ShareGate(const ShareGate&) = delete;
    ShareGate& operator=(const ShareGate&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// Checks a new handle of the regular file open at `fd` (the handle's own
// descriptor, open for reading) against the marks of every other handle and
// marks it; takes the file's gate itself. ERROR_SUCCESS, or the error:
// ERROR_SHARING_VIOLATION on a conflict.
DWORD MarkShares(int fd, bool reads, bool writes, DWORD share);

// Whether the regular file at `hostPath` may be deleted or replaced now, as
// Windows decides it: ERROR_ACCESS_DENIED while it is the image of a running
// program, ERROR_SHARING_VIOLATION while a handle of any process holds it
// without FILE_SHARE_DELETE, else ERROR_SUCCESS (also for links, folders,
// other host objects and a missing file, which the caller's own call then
// meets). `runningImageCounts` is false for a rename of the file itself,
// which Windows allows for a running program.
DWORD CheckDeletable(const std::string& hostPath, bool runningImageCounts = true);
// The same for the entry `name` of the folder open at `folder`.
DWORD CheckDeletableAt(int folder, const char* name, bool runningImageCounts = true);

}  // namespace platform::files
