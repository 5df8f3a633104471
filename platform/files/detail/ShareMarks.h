// Share modes of kernel file handles, as Windows keeps them, for every
// process of the machine (used by CreateFileW).
#pragma once

#include "platform/base/Win32Types.h"

namespace platform::files {

// Checks the new handle's access and share mode against the marks of the
// open ones and marks it: false with the last error set
// (ERROR_SHARING_VIOLATION on a conflict), else true and the descriptor that
// holds the marks in `marks`. A handle without data access takes part in no
// check (-1, no marks), as on Windows. Call it under a held ShareGuard.
bool MarkShares(int fd, bool reads, bool writes, DWORD share, int& marks);

// The machine's share lock: held while a new handle is checked and marked.
class ShareGuard {
public:
    ShareGuard();
    ~ShareGuard();
    ShareGuard(const ShareGuard&) = delete;
    ShareGuard& operator=(const ShareGuard&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace platform::files
