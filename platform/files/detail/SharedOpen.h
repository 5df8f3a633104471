// Opening a host file as a Windows handle is opened, share modes included:
// the one road of CreateFileW and of the C runtime streams.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/base/Win32Types.h"

namespace platform::files {

struct OpenedFile {
    int fd = -1;           // carries the handle's share marks (detail/ShareMarks.h)
    bool created = false;  // this call made the file
    bool cut = false;      // this call cut the file; `before` describes it as it was
    struct stat before {};
    DWORD error = 0;    // when fd < 0: the Windows error
    int hostError = 0;  // when fd < 0: the host's errno behind `error`, 0 for a refusal of our own
};

// Opens the file at `host` as CreateFileW's `creation` asks, with `reads` and
// `writes` access and the `share` mode, and with `extraFlags` (O_APPEND) for
// the descriptor. A file is cut (CREATE_ALWAYS, TRUNCATE_EXISTING) only once
// the share check has passed: a refused open changes nothing.
OpenedFile OpenSharedFile(const std::string& host, bool reads, bool writes, DWORD share, DWORD creation,
                          int extraFlags = 0);

}  // namespace platform::files
