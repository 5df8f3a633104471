// What the install worker (InstallWorker.h) asks of the dialog that shows
// it: the run's record and options, the page and the window (RunHost.h),
// the animation, the close, the texts of the run, the options panel's boxes, the statistics
// report, and the product's own steps, which are the dialog's virtual
// operations. The main dialog implements it; the local road's host
// (local/LocalInstallHost.h) adds that road's steps.
//
// Threads: every call comes from the install worker's thread, except where
// a comment says otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Win32Types.h"
#include "platform/windowing/WindowTypes.h"
#include "setup/run/RunHost.h"

class InstallStatsReport;

// Posted by the install worker to the host's window: the window's own thread
// sets (wParam 1) or kills (wParam 0) the package progress timer, since a
// window's timers can only be set by the thread that owns the window.
constexpr UINT WM_SETUP_PROGRESS_TIMER = WM_APP + 2;

// The texts of the run, as the worker reads them at the start of a road.
struct InstallTexts {
    std::wstring packagePath;  // the package to run or unpack; empty: none
    std::wstring installPath;
    std::string version;         // of the embedded version resource
    std::string option, source;  // the file-name tokens
    std::string appFrom;         // where the setup came from ("" when not known)
    bool is64Bit = false;        // the dialog's record names a 64-bit product
};

class IInstallHost : public IRunHost {
public:
    // --- The animation and the close (the page: RunHost.h) ---
    virtual void SetAnimationMode(int mode) = 0;
    // Stores the close reason, then closes the dialog; from the worker it
    // returns once the dialog has handled the close.
    virtual void CloseWithReason(const std::string& reason) = 0;

    // --- The texts ---
    virtual InstallTexts Texts() = 0;
    virtual void SetPackagePath(const std::wstring& path) = 0;
    virtual void SetOptionAndSource(const std::string& option, const std::string& source) = 0;
    // The options panel's boxes: ticked or not, nothing where there is no box.
    virtual std::optional<bool> DesktopBoxTicked() = 0;
    virtual std::optional<bool> RunAfterBoxTicked() = 0;

    // --- Statistics ---
    // The run's report (null before the dialog's initialisation).
    virtual std::shared_ptr<InstallStatsReport> InstallReport() = 0;
    // The range-error report on a thread of its own (an engine's thread calls it).
    virtual void StartRangeErrorReport() = 0;

    // --- The product's steps ---
    virtual bool HasOldVersion() = 0;
    virtual bool IsNewInstall(const std::wstring& installPath) = 0;
    // The thank-you page; nonzero when a page was opened.
    virtual int ShowFinishWebPage(int newInstall, bool hasOldVersion) = 0;
    // Starts the installed product with `arguments`, unelevated.
    virtual void RunProduct(std::wstring arguments) = 0;
};
