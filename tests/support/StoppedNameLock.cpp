/*
 * Starts the platform tests' child program with the holdnames argument, then waits until its ready
 * file exists and /proc shows the process stopped; only then is stopped() true. When the process
 * was started, the destructor kills it with SIGKILL, waits up to 20 s for it to end and closes
 * both handles.
 */
#include "tests/support/StoppedNameLock.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/CodePages.h"
#include "platform/base/HostPaths.h"

namespace testsupport {

namespace {

// The state letter of /proc/<pid>/stat ('T' when stopped).
char ProcessState(DWORD pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

}  // namespace

StoppedNameLock::StoppedNameLock(const std::string& child, const std::string& hostFolder,
                                 const std::string& readyFile) {
    std::wstring command = L"\"" + platform::FromHostPath(child) + L"\" holdnames \"" +
                           platform::Utf8ToUtf16(hostFolder) + L"\" \"" + platform::Utf8ToUtf16(readyFile) + L"\"";
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &m_info))
        return;
    // Up to 1000 tries 10 ms apart, about 10 s: the file shows the lock is held, state 'T' that
    // the process has stopped, and both must hold at once.
    for (int i = 0; i < 1000 && !m_stopped; ++i) {
        m_stopped = std::filesystem::exists(readyFile) && ProcessState(m_info.dwProcessId) == 'T';
        if (!m_stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

StoppedNameLock::~StoppedNameLock() {
    if (m_info.hProcess == nullptr) return;
    ::kill(static_cast<pid_t>(m_info.dwProcessId), SIGKILL);
    WaitForSingleObject(m_info.hProcess, 20000);
    CloseHandle(m_info.hProcess);
    CloseHandle(m_info.hThread);
}

}  // namespace testsupport
