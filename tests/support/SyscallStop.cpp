/*
 * Traces a child process with ptrace so a test can park it at the entry of a chosen system call.
 * On success the constructor seizes and interrupts the process, leaving it stopped; RunToCall
 * resumes it one system-call stop at a time and returns with it still stopped once the wanted call
 * is met. Every false return of RunToCall leaves m_traced false, either after Release has detached
 * the process or because it ended.
 */
#include "tests/support/SyscallStop.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace testsupport {

namespace {

// The host file a descriptor of the process names, or an empty text.
std::string FileOf(pid_t pid, unsigned long long fd) {
    char link[4096];
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // readlink adds no terminator, so the length it returns builds the string; an error or an
    // empty result gives an empty text.
    const ssize_t size = ::readlink(path.c_str(), link, sizeof link - 1);
    return size > 0 ? std::string(link, static_cast<size_t>(size)) : std::string();
}

}  // namespace

std::set<long> WriteCalls() { return {SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev, SYS_pwritev2}; }

SyscallStop::SyscallStop(pid_t pid) : m_pid(pid) {
    // TRACESYSGOOD makes system-call stops report SIGTRAP | 0x80, and EXITKILL kills the process
    // if the tracer ends; SEIZE alone does not stop it.
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        m_reason = std::string("the process cannot be traced here: ") + std::strerror(errno);
        return;
    }
    int status = 0;
    if (::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || ::waitpid(pid, &status, __WALL) != pid ||
        !WIFSTOPPED(status)) {
        m_reason = "the traced process did not stop";
        return;
    }
    m_traced = true;
}

SyscallStop::~SyscallStop() { Release(); }

bool SyscallStop::RunToCall(const std::set<long>& calls, const std::string& target, int count, int timeoutMs) {
    if (!m_traced) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int seen = 0;
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, m_pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0) break;
        signal = 0;
        int status = 0;
        pid_t got = 0;
        // Polls with WNOHANG every 50 µs so the deadline can be checked while the process runs.
        while ((got = ::waitpid(m_pid, &status, __WALL | WNOHANG)) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // Stopped first, since only a stopped process can be let go.
                ::ptrace(PTRACE_INTERRUPT, m_pid, nullptr, nullptr);
                ::waitpid(m_pid, &status, __WALL);
                Release();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (got != m_pid || WIFEXITED(status) || WIFSIGNALED(status)) {
            m_traced = false;
            return false;
        }
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the process (not a group stop of the tracer's own): passed on.
            if ((status >> 16) == 0) signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        // Only entry stops count; the exit stop of each call also arrives here and is skipped.
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, m_pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        if (calls.count(static_cast<long>(info.entry.nr)) == 0) continue;
        std::error_code error;
        const std::string file = FileOf(m_pid, info.entry.args[0]);
        // The /proc link holds the resolved path, so target is matched as given or in its
        // canonical form.
        if (file != target && file != std::filesystem::weakly_canonical(target, error).string()) continue;
        if (++seen == count) return true;
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    Release();
    return false;
}

void SyscallStop::Release() {
    if (!m_traced) return;
    m_traced = false;
    ::ptrace(PTRACE_DETACH, m_pid, nullptr, nullptr);
}

}  // namespace testsupport
