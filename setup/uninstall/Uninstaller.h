// The uninstall: the product's main program in uninstall mode, then what the
// install wrote into its folder (by the install's record), the shortcuts,
// the uninstall entry and, when asked, the user's data. Only the product's
// own install folder is ever touched; a folder that is none stops the
// uninstall before anything is removed, and so does a folder without a
// usable record of what the install wrote (nothing could tell its files from
// the user's). The uninstall is complete only when every file the record
// names is gone; otherwise the entry stays and the page names the folder.
//
// The main dialog owns one and keeps its own names for it (SetupDlg::
// UninstallWork, SetUninstallProgress, RunUninstaller, DeleteFiles,
// DeleteIcons) as one-line forwards; the steps are the dialog's virtual
// operations, whose bodies are here. The owner reaches the dialog only
// through IUninstallHost.
//
// Threads: UninstallWork and the steps run on the dialog's uninstall thread;
// the done flag and the progress are atomics the dialog's thread reads.
#pragma once

#include <atomic>
#include <string>

#include "setup/uninstall/UninstallHost.h"

class Uninstaller {
public:
    // `host` and `stop` (the dialog's stop flag) outlive the object.
    Uninstaller(IUninstallHost& host, const std::atomic<bool>& stop) : m_host(host), m_stop(stop) {}
    Uninstaller(const Uninstaller&) = delete;
    Uninstaller& operator=(const Uninstaller&) = delete;

    // The uninstall, on its own thread.
    void UninstallWork();
    // 0 reset, 1 done, 2 the failure box, 3 value (0..100); 1.
    int SetUninstallProgress(int mode, int value);
    bool Done() const { return m_done.load(); }
    int Progress() const { return m_progress.load(); }

    // --- The steps' bodies ---
    // Runs the main program elevated with the uninstall parameter; false when it is missing.
    bool RunUninstaller(bool full, const std::wstring& folder, const std::wstring& executable, bool& restartNeeded);
    void DeleteFiles(const std::wstring& folder);
    void DeleteIcons(const std::wstring& keyName);

private:
    // A folder that is no install of the product: the failed result (the
    // uninstall layout's "Uninstall failed!" with the finish button, or the
    // large layout's failed page); a silent run closes. Not done.
    void EndUninstallRefused();
    // The failed result naming `folder`, where the install (or part of it)
    // stays with its entry. Not done.
    void ShowInstallStays(const std::wstring& folder);
    // A silent run closes the dialog when the uninstall ends.
    void CloseWhenSilent();

    IUninstallHost& m_host;
    const std::atomic<bool>& m_stop;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_progress{0};
};
