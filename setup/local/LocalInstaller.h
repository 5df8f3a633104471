// The local road: a package file named by the options record is unpacked
// into the install folder, with the files that running programs may hold
// moved aside first; then the shortcuts, the finish page, the product's
// first run with "/install", the uninstall entry and the record of what the
// install wrote (package/InstalledFiles.h), then the finished page and the
// product's start or the close.
//
// The main dialog owns one. The road's steps are the dialog's virtual
// operations (SetupDlg::BeforeInstall, InstallFile, AfterInstall,
// CreateIcons, RunMainExeInstall, WriteUninstallEntry), which a product may
// override; their bodies here are what the dialog runs by default. The
// owner reaches the dialog only through ILocalInstallHost.
//
// Threads: everything runs on the dialog's install worker thread. The
// install id (made after the shortcuts, read by the product's first run) is
// under m_lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/base/Win32Types.h"
#include "setup/local/LocalInstallHost.h"
#include "setup/package/InstalledFiles.h"

class LocalInstaller {
public:
    // `host` and `stop` (the dialog's stop flag) outlive the object.
    LocalInstaller(ILocalInstallHost& host, const std::atomic<bool>& stop) : m_host(host), m_stop(stop) {}
    LocalInstaller(const LocalInstaller&) = delete;
    LocalInstaller& operator=(const LocalInstaller&) = delete;

    // The road, from the first look at the folder to the finished page.
    void DoLocalInstall();

    // --- The steps' bodies ---
    // Moves the files that running programs may hold aside; false (nothing
    // deleted or moved) when the folder leaves no room for the move folder.
    bool BeforeInstall(const std::wstring& installPath, bool& restartNeeded);
    // Unpacks the package into the install folder with progress; UnpackPackage's result.
    HRESULT InstallFile(const std::wstring& packagePath, const std::wstring& installPath);
    // Shortcuts, finish page, the product's "/install" run and the uninstall entry.
    void AfterInstall(int isNew, bool hasOld);
    void CreateIcons(const IconSettings& settings);
    // Runs folder\executable elevated with "/install ..." and waits up to
    // 180 s; false when the program is missing.
    bool RunMainExeInstall(const std::wstring& folder, const std::wstring& executable, bool isNew, bool& restartNeeded);
    void WriteUninstallEntry();
    // Hands the local install's end to the install report (when there is
    // one), with the unpack step's last error and the finish-page flag.
    void ReportLocalInstallEnd(bool success);

    // --- Rules, as pure functions ---
    // What the product's "/install" run is told.
    struct MainExeInstallTexts {
        bool silent = false;
        bool addPlan = false;     // the options record's plan flag (silent runs)
        bool joinTicked = false;  // the join box exists and is ticked
        std::string installId;
        bool isNew = false;
        std::string appFrom, option, source;
        int downloadSeconds = 0;
    };
    static std::wstring MainExeInstallArguments(const MainExeInstallTexts& texts);
    // The desktop shortcut of a local install: a silent run follows the
    // stored flags' bit 0, a visible one the box; the options record can veto.
    static bool DesktopShortcutWanted(bool silent, int configFlags, bool boxTicked, bool desktopOption);
    // The uninstall entry's "InstallDate": yyyymmdd from a year-first or a
    // day-first date of ten characters, "" when the date does not parse.
    static std::string InstallDateOf(const std::string& date);

private:
    std::string InstallId();
    // Writes the record of what the install wrote; a record that cannot be
    // written is logged.
    void RecordInstalledFiles(const std::wstring& installPath, const InstalledFiles::Before& before);

    ILocalInstallHost& m_host;
    const std::atomic<bool>& m_stop;
    std::mutex m_lock;
    std::string m_installId;
};
