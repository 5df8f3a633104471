/*
 * Starts a program elevated and hidden through ShellExecuteExW's "runas" verb and waits for it in
 * 100 ms slices. The slices let the wait notice the close flag and the run's close deadline.
 * RunElevatedAndWait hands its process handle to WaitForProgram, which returns when the program
 * ends, when its limit passes (after ending it), or when the dialog is closing and past the
 * deadline.
 */
#include "setup/install/ElevatedRun.h"

#include <chrono>

#include "platform/Win32.h"
#include "setup/run/InstallRun.h"
#include "util/Log.h"
#include "util/StringConvert.h"

namespace {

// How often a wait looks up from the program to the close.
constexpr DWORD kWaitSliceMs = 100;

}  // namespace

ProgramWait WaitForProgram(HANDLE process, DWORD limitMs, const std::atomic<bool>& closing, const InstallRun& run) {
    // Real time, not the machine clock that tests move forward.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (WaitForSingleObject(process, kWaitSliceMs) != WAIT_TIMEOUT) return ProgramWait::Ended;
        // A set close flag alone does not end the wait; only the run's passed close deadline
        // leaves the program running.
        if (closing && run.PastCloseDeadline()) return ProgramWait::LeftRunning;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (limitMs != INFINITE && spent >= limitMs) {
            TerminateProcess(process, 0);
            // Waits at most one more slice for the ended process to go; the result is LimitPassed
            // either way.
            WaitForSingleObject(process, kWaitSliceMs);
            return ProgramWait::LimitPassed;
        }
    }
}

DWORD RunElevatedAndWait(const std::wstring& program, const std::wstring& parameters, DWORD limitMs,
                         const std::atomic<bool>& closing, const InstallRun& run) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_HIDE;
    DWORD exitCode = 0;
    // An hInstApp above 32 marks a successful start. The exit code stays 0 when the program was
    // not started or was left running, since only the other outcomes read it.
    if (ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32 && info.hProcess != nullptr) {
        if (WaitForProgram(info.hProcess, limitMs, closing, run) == ProgramWait::LeftRunning)
            WriteLog("RunElevatedAndWait: the dialog has closed; %s is left running.\n", ToOemString(program).c_str());
        else GetExitCodeProcess(info.hProcess, &exitCode);
        CloseHandle(info.hProcess);
    }
    return exitCode;
}
