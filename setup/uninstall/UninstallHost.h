// What the uninstall (Uninstaller.h) asks of the dialog that shows it: the
// run's record, options, page and window (run/RunHost.h), the product's
// shared steps (run/ProductSteps.h), the uninstaller's own path, the
// keep-data choice, the uninstall page's controls, and the uninstall's own
// steps, which are the dialog's virtual operations (a product overrides
// them; by default each runs the Uninstaller's own body). The main dialog
// implements it.
//
// Threads: every call comes from the uninstall's thread.
#pragma once

#include <string>

#include "setup/run/ProductSteps.h"
#include "setup/run/RunHost.h"

class IUninstallHost : public IRunHost, public IProductSteps {
public:
    // The uninstaller's own path (the dialog's package path).
    virtual std::wstring GetPackagePath() = 0;
    // Keep the user's data (the keep-data box, or the large layout's choice).
    virtual bool KeepData() = 0;

    // --- The uninstall page (controls the layout lacks are left alone) ---
    // The bar at `percent`; with `started`, the question label says
    // "Uninstalling..." too.
    virtual void ShowUninstallBar(int percent, bool started) = 0;
    // The result, text `textId` with `detail` on a line of its own when not
    // empty: in the uninstall layout the bar and the keep-data label go and
    // the cancel button becomes the finish button; the large layout's result
    // page (shown by its page state) says it.
    virtual void ShowUninstallResult(int textId, const std::wstring& detail) = 0;

    // --- The uninstall's steps ---
    virtual bool RunUninstaller(bool full, const std::wstring& folder, const std::wstring& executable,
                                bool& restartNeeded) = 0;
    virtual void DeleteFiles(const std::wstring& folder) = 0;
    virtual void DeleteIcons(const std::wstring& keyName) = 0;
};
