/*
 * Adapts the setup dialog to the product's online installer. Display names get " (x64)" for a
 * 64-bit setup, and before a 64-bit install the install registered under the uninstall key (or the
 * product name) is stopped, its folder emptied of its files when the folder looks like the
 * product's own, and its icons and uninstall key deleted; the base BeforeInstall then runs as
 * usual.
 */
#include "setup/dialog/WebsiteSmallDownloader.h"

#include "setup/package/InstalledFiles.h"
#include "setup/startup/ProductConfig.h"
#include "util/Folders.h"
#include "util/Log.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"
#include "util/UninstallEntry.h"

std::string WebsiteSmallDownloader::GetProductDisplayName(std::string name) {
    // "Name" becomes "Name (x64)" for a 64-bit record and stays "Name" otherwise.
    return m_setupInfo.m_is64Bit ? name + " (x64)" : name;
}

std::wstring WebsiteSmallDownloader::FindOldInstallPath() { return SetupDlg::FindOldInstallPath(); }

bool WebsiteSmallDownloader::IsRemovableInstallFolder(const std::wstring& folder) {
    // An empty folder or one IsProtectedFolder rejects is never removable.
    if (folder.empty() || IsProtectedFolder(folder)) return false;
    // Only a folder that is recognisably the product's own install.
    for (const std::wstring& file : {std::wstring(L"uninstall.exe"), GetMainExeNameW(), GetMainExeName64W()}) {
        // A path that cannot be joined counts as a missing file.
        const std::wstring path = JoinPathOrLog("BeforeInstall", folder, file);
        if (!path.empty() && PathFileExistsW(path.c_str())) return true;
    }
    return false;
}

bool WebsiteSmallDownloader::BeforeInstall(const std::wstring& installPath, bool& restartNeeded) {
    if (m_setupInfo.m_is64Bit) {
        std::string key = GetUninstallKeyName();
        // Without an uninstall key name the product name is used as the key.
        if (key.empty()) key = GetInfoProductName();
        std::wstring oldFolder;
        // A failed read leaves no folder, so nothing is stopped or deleted.
        if (!GetInstallLocation(key, oldFolder)) oldFolder.clear();
        if (!oldFolder.empty()) {
            // The processes are stopped before any file is removed, so their files are not in use.
            KillExtraProcesses(oldFolder);
            KillProductProcesses(oldFolder);
            // The folder comes from another entry's "InstallLocation": what
            // that install wrote there goes, and only when it is plainly that
            // install; files of the user's in it stay.
            if (IsRemovableInstallFolder(oldFolder)) {
                InstalledFiles::Remove(oldFolder, {GetMainExeNameW(), GetMainExeName64W()});
            } else {
                WriteLog("BeforeInstall: kept folder (%s), not an install of the product.\n",
                         ToOemString(oldFolder).c_str());
            }
            // The icons and the key go even when the folder was kept.
            DeleteIcons(ToWideString(key));
            DeleteUninstallKey(key);
        }
    }
    // The base preparation always runs last and its result is returned; for a 32-bit setup it is
    // the only step.
    return SetupDlg::BeforeInstall(installPath, restartNeeded);
}
