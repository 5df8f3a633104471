// The install worker: the online road from the install button's thread
// start to the road's end. It downloads the package named by the embedded
// manifest and runs it; it sets the install progress (the local road's too,
// local/LocalInstaller.h), keeps the package's progress channel and the
// engine the painters read, and ends each package run on its page
// (EndPackageRun, EndPackageRestart, EndPackageFailure).
//
// The main dialog owns one and keeps its own names for the road
// (SetupDlg::DoInstall, RunPackage, SetInstallProgress, ...) as one-line
// forwards to it. The worker reaches the dialog only through IInstallHost
// (InstallHost.h).
//
// Threads: DoInstall, RunPackage and the ends run on the
// dialog's install worker thread; OnDownloadEvent on the download engine's
// threads; OnProgressTimer on the dialog's thread (timer 101). The install
// progress is an atomic whose one writer is SetInstallProgress; the download
// percent is set by the engine's progress events (and back to 0 before each
// download); the engine snapshot and the steps are under m_engineLock; the
// channel has a lock of its own. What the run has done goes to the run's
// record, which the host hands out (run/RunHost.h). The stop flag is the
// dialog's (SetupDlg::SignalStop); the worker only reads it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "download/IDownloader.h"
#include "platform/base/Win32Types.h"
#include "setup/install/InstallHost.h"
#include "setup/run/InstallRun.h"
#include "setup/install/InstallSteps.h"
#include "setup/install/ProgressChannel.h"

class InstallWorker {
public:
    // `host` and `stop` outlive the worker. It starts with the program's
    // steps (EngineInstallSteps).
    InstallWorker(IInstallHost& host, const std::atomic<bool>& stop);
    InstallWorker(const InstallWorker&) = delete;
    InstallWorker& operator=(const InstallWorker&) = delete;

    // --- The road (the install worker's thread) ---
    // The online road: download, then the package run through the steps.
    void DoInstall();
    // Runs the downloaded package elevated and silently, follows its progress
    // and ends on the page its exit code gives.
    void RunPackage();
    // The end of a package run: the finished page (started: the package ran).
    void EndPackageRun(bool started);
    // A package that needs a restart: as the local road's restart (the box,
    // the finished page, the restart), the dialog closes with "restart".
    void EndPackageRestart(DWORD exitCode);
    // A package that failed: the failed page and the report's install
    // failure with the code and `errorName`; no thank-you page, no product start.
    void EndPackageFailure(DWORD exitCode, const char* errorName);

    // --- Progress ---
    // Install progress: 0 reset, 1 done (1000, succeeded), 2 failed, 3 value
    // (0..1000), 100 value × 10; a setup started with a channel of its own
    // passes every change on. The one writer of the install progress.
    int SetInstallProgress(int mode, unsigned value);
    int InstallProgress() const { return m_installProgress.load(); }
    // The value the renderer reads.
    const std::atomic<int>& InstallProgressValue() const { return m_installProgress; }
    // The download engine's events (its threads); returns 1.
    int OnDownloadEvent(int event, int value, void* data);
    int DownloadPercent() const { return m_downloadPercent.load(); }
    // Timer 101 (the dialog's thread): the package's progress from the channel.
    void OnProgressTimer();
    // The package's progress channel: created here for a package run, opened
    // by the dialog's initialisation when this setup reports to a parent.
    ProgressChannel& Channel() { return m_channel; }

    // --- The engine and the steps ---
    // The engine the painters read; null when none.
    std::shared_ptr<IDownloader> DownloaderSnapshot();
    // Other steps for every later road of this worker (tests: a scripted
    // downloader, a package run that reports at once); null keeps the steps.
    void SetSteps(std::shared_ptr<IInstallSteps> steps);
    // The dialog is closing: the roads end at their next look.
    bool Stopping() const { return m_stop.load(); }
    IInstallHost& Host() { return m_host; }

    // --- Rules, as pure functions ---
    // The package's command line after its program name.
    static std::wstring PackageArguments(const std::wstring& channelName, bool desktop, const std::wstring& installPath,
                                         const std::string& option, const std::string& source);
    // What a package's end means: exit code 0 installed, unless its channel
    // (`channelProgress`: its last progress, 0 when it wrote none; empty when
    // there was no channel) stopped short of 1000, which is an incomplete
    // install; 3010 and 1641 installed once the computer restarts; any other
    // code a failed install.
    enum class PackageOutcome { Installed, Incomplete, RestartNeeded, Failed };
    static PackageOutcome PackageOutcomeOf(DWORD exitCode, std::optional<unsigned> channelProgress);
    // Event 3's percentage of `value` bytes of a total passed as `data`, 0..100.
    static int ProgressPercent(int value, void* data);

private:
    // A failed install (a failure code, or a package that did not start):
    // the install-succeeded flag cleared, the report's failure with `code`
    // and `errorName`, the failed page; a silent run closes.
    void EndInstallFailed(DWORD code, const char* errorName);

    std::shared_ptr<IInstallSteps> Steps();

    IInstallHost& m_host;
    const std::atomic<bool>& m_stop;
    std::atomic<int> m_installProgress{0};
    std::atomic<int> m_downloadPercent{0};
    ProgressChannel m_channel;
    std::mutex m_engineLock;  // the two below
    std::shared_ptr<IDownloader> m_downloader;
    std::shared_ptr<IInstallSteps> m_steps;
};
