// The install run's record: what the install road has done so far, from the
// welcome page's countdown to the package's end, as the dialog, its worker,
// the download engine's callback and the close statistics see it.
//
// The program's dialog works on the process's record (Process(), handed to
// it by the entry point), which outlives the dialog, so a thread that
// outlives a write still writes into live memory; the owners of the run's
// work reach it through their host (RunHost.h), never through Process().
// Every value is an atomic that only this class writes, each change through
// one method named for what happened; the texts (the close reason and the
// download's error name) have a lock of their own. The close statistics read
// a snapshot (CloseSnapshot).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Win32Types.h"

// What the dialog knows when it closes.
struct DialogCloseState {
    bool downloadDone = false;
    bool autoStarted = false;
    bool productStarted = false;
    bool runAfter = true;
    bool pathChanged = false;
    bool joinBox = true;
    bool desktopBox = true;
    int pageOpenResult = -1;
    std::string closeReason;
    // The package run's elevation record.
    bool elevationAsked = false;
    bool continueChosen = false;
    bool processStarted = false;
    bool callReturned = false;
    bool elevationDeclined = false;
};

// What happened to the elevation prompt of the package run; the close
// statistics send it.
struct ElevationRecord {
    std::atomic<bool> asked{false};           // a run was attempted
    std::atomic<bool> callReturned{false};    // the shell start returned
    std::atomic<bool> processStarted{false};  // the package runs
    std::atomic<bool> declined{false};        // the user declined elevation
    std::atomic<bool> continueChosen{false};  // and then chose "Continue"
};

// The record's values, read-only for everyone but InstallRun.
struct SetupRunFlags {
    // --- The close statistics' flags (kept across dialogs of one process) ---
    std::atomic<bool> pathChanged{false};
    std::atomic<bool> productStarted{false};
    std::atomic<bool> autoStarted{false};
    std::atomic<bool> alreadyDownloaded{false};
    std::atomic<bool> downloadDone{false};  // the engine reported its end (either way)
    std::atomic<DWORD> downloadStartTick{0};
    std::atomic<unsigned> downloadSeconds{0};
    // Taken with one exchange: the range-error report starts at most once.
    std::atomic<bool> rangeErrorReportPending{true};
    std::atomic<int> countdownSeconds{30};
    std::atomic<int> pageOpenResult{-1};
    std::atomic<bool> runAfter{true};
    std::atomic<bool> desktopBox{true};
    std::atomic<bool> joinBox{true};

    // --- The dialog's run (back to these values when a dialog is made) ---
    std::atomic<bool> installStarted{false};
    std::atomic<bool> downloadEnded{false};  // the engine reported a finished download
    std::atomic<bool> downloadSucceeded{false};
    std::atomic<int> downloadErrorCode{0};
    std::atomic<bool> cdnSwitch{false};
    std::atomic<int> packageAttempts{0};  // starts of the package attempted
    std::atomic<bool> packageRun{false};
    std::atomic<bool> finishPage{false};  // a thank-you page was opened
    std::atomic<bool> restartNeeded{false};
    std::atomic<int> installSucceeded{1};
    ElevationRecord elevation;
};

class InstallRun {
public:
    // The process's record: the entry point's, and the tests' (RunFlags.h).
    static const std::shared_ptr<InstallRun>& Process();

    const SetupRunFlags& Flags() const { return m_flags; }

    // --- Life of the record ---
    // A new dialog: the dialog's run back to its start (the close statistics'
    // flags stay, as they are the process's).
    void BeginDialog();
    // Everything back to the start, the close reason too (tests).
    void Reset();

    // --- Welcome page and options ---
    // One second of the countdown: the seconds shown before it; true when
    // the countdown has run out (and the run is then auto-started).
    bool CountdownTick(int& shownSeconds);
    void SetDesktopBox(bool ticked) { m_flags.desktopBox = ticked; }
    void SetJoinBox(bool ticked) { m_flags.joinBox = ticked; }
    void SetRunAfter(bool runAfter) { m_flags.runAfter = runAfter; }
    void InstallPathChanged() { m_flags.pathChanged = true; }
    void ProductStarted() { m_flags.productStarted = true; }
    void PageOpened(int result) { m_flags.pageOpenResult = result; }

    // --- Close reason ("botton", "silent", ... or empty) ---
    std::string CloseReason() const;
    void SetCloseReason(const std::string& reason);

    // --- Download ---
    void InstallStarted() { m_flags.installStarted = true; }
    // The engine is about to start: no end reported yet, the clock starts.
    void DownloadStarting();
    void DownloadClockStarts(DWORD tick) { m_flags.downloadStartTick = tick; }
    // The engine's end event: sets the result and wakes the waiting worker,
    // both under the lock, so a worker that sees the end comes after this
    // call. `finished` for the finished event (with `alreadyThere` when the
    // file was already downloaded), false for the failed event.
    void DownloadEnded(bool finished, bool alreadyThere);
    // The local road: a package file on hand, nothing to download; the busy
    // page shows the install phase as after a finished download (the close
    // statistics' download flags stay as they are).
    void NothingToDownload() { m_flags.downloadEnded = true; }
    // Waits at most `limit` for the end event or the stop flag.
    void WaitDownloadEnd(std::chrono::milliseconds limit, const std::atomic<bool>& stop);
    // Wakes a waiting worker (the dialog is stopping).
    void WakeWaiters();

    // --- The close ---
    // The user's close has begun: a step under way (a running package or
    // main program) is waited for until `deadline`, never past it, so the
    // close ends within its bound.
    void CloseBegins(std::chrono::steady_clock::time_point deadline);
    // True once the close's deadline has passed (false before any close).
    bool PastCloseDeadline() const;
    // The download's seconds from the clock's start to `nowTick`.
    void DownloadTimed(DWORD nowTick);
    // After the worker's pause: a file that was already there counts 1 second.
    void DownloadTimeSettled();
    void SetCdnSwitch(bool switched) { m_flags.cdnSwitch = switched; }
    // The engine's result after its end.
    void DownloadResult(bool succeeded, int errorCode, const std::string& errorName, bool cdnSwitch);
    std::string DownloadErrorName() const;
    // True once per run: the first range error is reported.
    bool TakeRangeErrorReport() { return m_flags.rangeErrorReportPending.exchange(false); }

    // --- Package run ---
    // A start of the package is attempted (the elevation is asked).
    void PackageStartAsked();
    // The shell start returned; `started`: the package runs.
    void PackageCallReturned(bool started);
    void ElevationDeclined();
    void ContinueChosen(bool chosen) { m_flags.elevation.continueChosen = chosen; }
    void SetPackageRun(bool ran) { m_flags.packageRun = ran; }
    void SetFinishPage(bool opened) { m_flags.finishPage = opened; }
    void SetRestartNeeded(bool needed) { m_flags.restartNeeded = needed; }
    void SetInstallSucceeded(bool succeeded) { m_flags.installSucceeded = succeeded ? 1 : 0; }

    // --- Close statistics ---
    // The close record's values at this moment. The product-started flag is
    // cleared first when the run-after box started the product (the report
    // counts only a product started by the finish button).
    DialogCloseState CloseSnapshot();

private:
    SetupRunFlags m_flags;
    // The close's deadline as a steady-clock count; 0 while there is none.
    std::atomic<std::chrono::steady_clock::rep> m_closeDeadline{0};
    mutable std::mutex m_textLock;  // the two texts below
    std::string m_closeReason;
    std::string m_downloadErrorName;
    std::mutex m_endLock;  // orders the end event against the worker's wait
    std::condition_variable m_endCv;
};
