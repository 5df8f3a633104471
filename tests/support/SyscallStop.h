// Holds a child process at the entry of a system call, as a debugger's
// breakpoint would, so that a test can show what others see while the
// process is stopped at exactly that point.
//
// The test traces the process (it must be a child of the test, and the host
// must allow tracing it) and steps it from one system call to the next until
// the call asked for; the process stays stopped there until Release (or the
// object's end) lets it go. While it is traced, nothing else of the test may
// wait for it (WaitForSingleObject would take its stops for an end).
#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace testsupport {

class SyscallStop {
public:
    explicit SyscallStop(pid_t pid);
    ~SyscallStop();
    SyscallStop(const SyscallStop&) = delete;
    SyscallStop& operator=(const SyscallStop&) = delete;

    // False, with the reason, when the process could not be traced.
    bool traced() const { return m_traced; }
    const std::string& reason() const { return m_reason; }

    // Runs the process to the entry of its `count`-th call (1 for the first)
    // among `calls` (system call numbers, SYS_...) whose first argument is a
    // descriptor of the host file `target`; true when it stopped there. False
    // when it ended first or `timeoutMs` passed (it then runs on, untraced).
    bool RunToCall(const std::set<long>& calls, const std::string& target, int count, int timeoutMs);

    // Lets the process go on from where it stopped, untraced.
    void Release();

private:
    pid_t m_pid;
    bool m_traced = false;
    std::string m_reason;
};

// The calls that write a file's data.
std::set<long> WriteCalls();

}  // namespace testsupport
