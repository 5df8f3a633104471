// The programs the install waits for: the downloaded package, and the
// product's own program run elevated and hidden, as the local install and
// the uninstall start it (ShellExecuteExW with "runas").
//
// A wait lasts until the program ends, or its limit passes (the program is
// then ended with exit code 0, as a step that runs too long), or, once the
// dialog is closing, the close's deadline passes: then the program is left
// running, never ended mid-install, so that the close keeps its bound.
#pragma once

#include <atomic>
#include <string>

#include "platform/base/Win32Types.h"

class InstallRun;

// How a wait for a program ended.
enum class ProgramWait {
    Ended,        // the program has ended
    LimitPassed,  // it ran past its limit and was ended
    LeftRunning,  // the close's deadline passed; it runs on
};

// Waits for `process`: at most `limitMs` (INFINITE: no limit), and once
// `closing` is set no later than the run's close deadline.
ProgramWait WaitForProgram(HANDLE process, DWORD limitMs, const std::atomic<bool>& closing, const InstallRun& run);

// Runs the program elevated and hidden and waits for it as above; its exit
// code, 0 when it could not be started or was left running.
DWORD RunElevatedAndWait(const std::wstring& program, const std::wstring& parameters, DWORD limitMs,
                         const std::atomic<bool>& closing, const InstallRun& run);
