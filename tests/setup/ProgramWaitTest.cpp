// The wait for a program the install runs (the package, the product's first
// run, its uninstall): it lasts until the program ends, or its own limit
// passes (the program is then ended), or, once the dialog is closing, the
// close's deadline passes (the program then runs on, never ended
// mid-install). A close whose deadline is still ahead waits for the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "setup/install/ElevatedRun.h"
#include "setup/run/InstallRun.h"
#include "tests/support/MachineFixture.h"

namespace setuptest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class ProgramWaitTest : public testsupport::MachineTest {
protected:
    // A program that sleeps `sleepMs` and ends.
    HANDLE Start(int sleepMs) {
        std::wstring command =
            L"\"" + platform::FromHostPath(PLATFORM_TEST_CHILD) + L"\" sleep " + std::to_wstring(sleepMs);
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        CloseHandle(info.hThread);
        return info.hProcess;
    }
};

TEST_F(ProgramWaitTest, AProgramEndsByItselfByItsLimitOrRunsOnPastTheClosesDeadline) {
    struct Case {
        const char* name;
        int sleepMs;       // how long the program runs
        DWORD limitMs;     // the wait's own limit
        int closeAfterMs;  // the close's deadline from the start; -1: no close
        ProgramWait expected;
        bool runsOn;  // the program still runs when the wait returns
        int atLeastMs, atMostMs;
    } cases[] = {
        {"no close: the program's end", 500, INFINITE, -1, ProgramWait::Ended, false, 400, 5000},
        {"its limit passes: it is ended", 20000, 500, -1, ProgramWait::LimitPassed, false, 400, 5000},
        {"a close whose deadline is ahead waits for its end", 1500, INFINITE, 15000, ProgramWait::Ended, false, 1400,
         10000},
        {"the close's deadline passes: it runs on", 20000, INFINITE, 500, ProgramWait::LeftRunning, true, 400, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRun run;
        std::atomic<bool> closing{false};
        const Clock::time_point start = Clock::now();
        if (c.closeAfterMs >= 0) {
            run.CloseBegins(start + milliseconds(c.closeAfterMs));
            closing = true;
        }
        HANDLE process = Start(c.sleepMs);
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(WaitForProgram(process, c.limitMs, closing, run), c.expected);
        const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        EXPECT_GE(spent, c.atLeastMs);
        EXPECT_LE(spent, c.atMostMs);
        EXPECT_EQ(WaitForSingleObject(process, 0), c.runsOn ? static_cast<DWORD>(WAIT_TIMEOUT) : WAIT_OBJECT_0);
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

}  // namespace
}  // namespace setuptest
