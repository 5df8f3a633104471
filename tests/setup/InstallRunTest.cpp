// The install-run record: the download's end wakes the waiting worker, the
// countdown auto-starts once, a new dialog keeps the process's flags, the
// tests' reset clears everything, and the close snapshot carries the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "setup/run/InstallRun.h"
#include "setup/run/RunFlags.h"

namespace setuptest {
namespace {

// A worker that waits for the end with a limit far above any test's run: it
// returns only because it was woken.
void WaitInThread(InstallRun& run, const std::atomic<bool>& stop, std::atomic<bool>& returned) {
    run.WaitDownloadEnd(std::chrono::minutes(10), stop);
    returned = true;
}

TEST(InstallRunTest, TheDownloadsEndSetsTheResultAndWakesTheWaiter) {
    struct Case {
        bool finished, alreadyThere;
        bool ended, already;
    } cases[] = {
        {true, false, true, false},
        {true, true, true, true},
        {false, true, false, false},  // a failed end is not a finished download
    };
    for (const Case& c : cases) {
        InstallRun run;
        run.DownloadStarting();
        std::atomic<bool> stop{false}, returned{false};
        std::thread worker(WaitInThread, std::ref(run), std::cref(stop), std::ref(returned));
        run.DownloadEnded(c.finished, c.alreadyThere);
        worker.join();
        EXPECT_TRUE(returned);
        EXPECT_TRUE(run.Flags().downloadDone);
        EXPECT_EQ(run.Flags().downloadEnded.load(), c.ended);
        EXPECT_EQ(run.Flags().alreadyDownloaded.load(), c.already);
        // An end reported before the wait is not waited for again.
        run.WaitDownloadEnd(std::chrono::minutes(10), stop);
    }
}

TEST(InstallRunTest, AStoppingDialogWakesTheWaiter) {
    InstallRun run;
    std::atomic<bool> stop{false}, returned{false};
    std::thread worker(WaitInThread, std::ref(run), std::cref(stop), std::ref(returned));
    stop = true;
    run.WakeWaiters();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(run.Flags().downloadDone);
}

TEST(InstallRunTest, TheCountdownRunsOutOnceOnTheThirtyFirstTick) {
    InstallRun run;
    int shown = 0;
    for (int tick = 30; tick >= 1; --tick) {
        EXPECT_FALSE(run.CountdownTick(shown));
        EXPECT_EQ(shown, tick);
    }
    EXPECT_FALSE(run.Flags().autoStarted);
    EXPECT_TRUE(run.CountdownTick(shown));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(run.Flags().autoStarted);
}

TEST(InstallRunTest, DownloadSecondsCountFromTheClocksStart) {
    InstallRun run;
    run.DownloadClockStarts(0xFFFFF000u);  // the tick count wraps during the download
    run.DownloadTimed(0x1000u + 2000u);
    run.DownloadTimeSettled();
    EXPECT_EQ(run.Flags().downloadSeconds.load(), (0x2000u + 2000u) / 1000u);
    run.DownloadEnded(true, true);
    run.DownloadTimeSettled();  // a file that was already there counts one second
    EXPECT_EQ(run.Flags().downloadSeconds.load(), 1u);
}

// Fills every value of the record with something other than its start.
void RunEverything(InstallRun& run) {
    int shown = 0;
    while (!run.CountdownTick(shown)) {
    }
    run.SetDesktopBox(false);
    run.SetJoinBox(false);
    run.SetRunAfter(false);
    run.InstallPathChanged();
    run.ProductStarted();
    run.PageOpened(42);
    run.SetCloseReason("silent");
    run.InstallStarted();
    run.DownloadClockStarts(1000);
    run.DownloadEnded(true, true);
    run.DownloadTimed(5000);
    run.DownloadResult(true, 7, "Timeout", true);
    EXPECT_TRUE(run.TakeRangeErrorReport());
    EXPECT_FALSE(run.TakeRangeErrorReport());  // once per run
    run.PackageStartAsked();
    run.PackageCallReturned(true);
    run.ElevationDeclined();
    run.ContinueChosen(true);
    run.SetPackageRun(true);
    run.SetFinishPage(true);
    run.SetRestartNeeded(true);
    run.SetInstallSucceeded(false);
}

TEST(InstallRunTest, ANewDialogKeepsTheProcessFlagsAndTheResetClearsAll) {
    InstallRun run;
    RunEverything(run);
    EXPECT_EQ(run.DownloadErrorName(), "Timeout");
    EXPECT_EQ(run.Flags().packageAttempts.load(), 1);

    run.BeginDialog();
    const SetupRunFlags& f = run.Flags();
    // The dialog's run starts again...
    EXPECT_FALSE(f.installStarted);
    EXPECT_FALSE(f.downloadEnded);
    EXPECT_FALSE(f.downloadSucceeded);
    EXPECT_EQ(f.downloadErrorCode.load(), 0);
    EXPECT_FALSE(f.cdnSwitch);
    EXPECT_EQ(f.packageAttempts.load(), 0);
    EXPECT_FALSE(f.packageRun);
    EXPECT_FALSE(f.finishPage);
    EXPECT_FALSE(f.restartNeeded);
    EXPECT_EQ(f.installSucceeded.load(), 1);
    EXPECT_FALSE(f.elevation.asked || f.elevation.callReturned || f.elevation.processStarted || f.elevation.declined ||
                 f.elevation.continueChosen);
    EXPECT_EQ(run.DownloadErrorName(), "");
    // ...and the process's flags stay.
    EXPECT_TRUE(f.autoStarted);
    EXPECT_TRUE(f.downloadDone);
    EXPECT_TRUE(f.alreadyDownloaded);
    EXPECT_FALSE(f.runAfter);
    EXPECT_EQ(f.pageOpenResult.load(), 42);
    EXPECT_EQ(run.CloseReason(), "silent");

    run.Reset();
    EXPECT_FALSE(f.pathChanged || f.productStarted || f.autoStarted || f.alreadyDownloaded || f.downloadDone);
    EXPECT_EQ(f.downloadStartTick.load(), 0u);
    EXPECT_EQ(f.downloadSeconds.load(), 0u);
    EXPECT_TRUE(f.rangeErrorReportPending);
    EXPECT_EQ(f.countdownSeconds.load(), 30);
    EXPECT_EQ(f.pageOpenResult.load(), -1);
    EXPECT_TRUE(f.runAfter && f.desktopBox && f.joinBox);
    EXPECT_EQ(run.CloseReason(), "");
}

TEST(InstallRunTest, TheTestsResetClearsTheProcessRecord) {
    InstallRun& run = *InstallRun::Process();
    RunEverything(run);
    EXPECT_EQ(GetCloseReason(), "silent");
    EXPECT_EQ(RunFlags().pageOpenResult.load(), 42);
    ResetRunFlagsForTests();
    EXPECT_EQ(GetCloseReason(), "");
    EXPECT_EQ(RunFlags().pageOpenResult.load(), -1);
    EXPECT_EQ(RunFlags().packageAttempts.load(), 0);
    EXPECT_TRUE(RunFlags().rangeErrorReportPending);
}

TEST(InstallRunTest, TheCloseSnapshotCarriesTheRun) {
    InstallRun run;
    RunEverything(run);
    DialogCloseState state = run.CloseSnapshot();
    EXPECT_TRUE(state.downloadDone);
    EXPECT_TRUE(state.autoStarted);
    EXPECT_TRUE(state.productStarted);  // started by the finish button: counted
    EXPECT_FALSE(state.runAfter);
    EXPECT_TRUE(state.pathChanged);
    EXPECT_FALSE(state.joinBox);
    EXPECT_FALSE(state.desktopBox);
    EXPECT_EQ(state.pageOpenResult, 42);
    EXPECT_EQ(state.closeReason, "silent");
    EXPECT_TRUE(state.elevationAsked);
    EXPECT_TRUE(state.callReturned);
    EXPECT_FALSE(state.processStarted);  // declined after the start
    EXPECT_TRUE(state.elevationDeclined);
    EXPECT_TRUE(state.continueChosen);

    // The run-after box started the product: not counted as started.
    run.SetRunAfter(true);
    state = run.CloseSnapshot();
    EXPECT_TRUE(state.runAfter);
    EXPECT_FALSE(state.productStarted);
    EXPECT_FALSE(run.Flags().productStarted);
}

}  // namespace
}  // namespace setuptest
