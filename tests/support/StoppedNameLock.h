// A process stopped while it holds a folder's name lock, as a process stopped
// by a debugger or Ctrl+Z in the middle of a create is: the platform tests'
// child program takes the lock and stops itself with SIGSTOP. The process is
// killed when the object ends.
#pragma once

#include <string>

#include "platform/Win32.h"

namespace testsupport {

class StoppedNameLock {
public:
    // `child`: the platform tests' child program (a host path); `hostFolder`:
    // the folder whose name lock it holds; `readyFile`: a host file it writes
    // once it holds the lock.
    StoppedNameLock(const std::string& child, const std::string& hostFolder, const std::string& readyFile);
    ~StoppedNameLock();
    StoppedNameLock(const StoppedNameLock&) = delete;
    StoppedNameLock& operator=(const StoppedNameLock&) = delete;

    // True once the child holds the lock and is stopped (waited for at most 10 s).
    bool stopped() const { return m_stopped; }

private:
    PROCESS_INFORMATION m_info{};
    bool m_stopped = false;
};

}  // namespace testsupport
