// Who the product is on this system and whether an earlier install exists:
// registered names, the earlier install's folder, new-install detection, the
// supported-OS classes, the default folder and the processes to end.
#include "platform/registry/Registry.h"
#include "setup/startup/ProductConfig.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupOptions.h"
#include "util/Folders.h"
#include "util/Log.h"
#include "util/OsVersion.h"
#include "util/ProcessControl.h"
#include "util/RegKey.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"
#include "util/UninstallEntry.h"

// Appends " (x64)" only when GetBitnessKind() is 2 and the setup is 64-bit. In every other case
// the name comes back unchanged, so "Foo" stays "Foo" for a 32-bit setup.
std::string SetupDlg::GetProductDisplayName(std::string name) {
    if (GetBitnessKind() == 2 && m_setupInfo.m_is64Bit) return name + " (x64)";
    return name;
}

// Registry key names follow the same suffix rule as display names, so the key and the shown name
// stay in step.
std::string SetupDlg::GetProductKeyName(std::string name) { return SetupDlg::GetProductDisplayName(name); }

std::string SetupDlg::GetInfoProductName() { return m_setupInfo.m_productName; }

// A nonempty uninstall key name gets " (x64)" from the 64-bit flag alone, without the bitness-kind
// check. An empty one falls back to the display name, which does apply that check.
std::string SetupDlg::UninstallEntryKey() {
    std::string key = GetUninstallKeyName();
    if (key.empty()) key = GetProductDisplayName(GetInfoProductName());
    else if (m_setupInfo.m_is64Bit) key += " (x64)";
    return key;
}

// Builds the key name the same way UninstallEntryKey does and reads the earlier install's folder
// from it. An empty result means no folder was found or the value was empty.
std::wstring SetupDlg::FindOldInstallPath() {
    std::string keyName = GetUninstallKeyName();
    if (keyName.empty()) keyName = GetProductDisplayName(GetInfoProductName());
    else if (m_setupInfo.m_is64Bit) keyName += " (x64)";
    std::wstring path;
    if (!GetInstallLocation(keyName, path) || path.empty()) {
        WriteLog("Don't find install path for old version.\n");
        return L"";
    }
    WriteLog("Find install path: (%s)\n", ToOemString(path).c_str());
    return path;
}

// Returns false as soon as any earlier trace shows: uninstall.exe in the given folder, the
// registered old folder existing on disk, or the company's data folder under AppData. Only when
// none of these holds is it a new install.
bool SetupDlg::IsNewInstall(const std::wstring& installPath) {
    // A path that does not fit names no file.
    const std::wstring uninstaller = JoinPathOrLog("IsNewInstall", installPath, L"uninstall.exe");
    bool exists = !uninstaller.empty() && PathFileExistsW(uninstaller.c_str()) != FALSE;
    WriteLog("Begin IsNewInstall : bHasOldVersion (%d)\n", exists ? 1 : 0);
    bool old = exists;
    if (!old) {
        const std::wstring oldPath = FindOldInstallPath();
        old = !oldPath.empty() && PathFileExistsW(oldPath.c_str());
    }
    if (old) {
        WriteLog("IsNewInstall : bHasOldVersion(%d).\n", exists ? 1 : 0);
        return false;
    }
    wchar_t appData[MAX_PATH] = {};
    // If the AppData folder cannot be read or the joined path does not fit, data stays empty and
    // this check is skipped.
    const std::wstring data =
        GetAppDataFolder(appData) ? JoinPathOrLog("IsNewInstall", appData, GetCompanyDataFolderW()) : std::wstring();
    if (!data.empty() && PathFileExistsW(data.c_str())) {
        WriteLog("IsNewInstall : appdata folder\n");
        return false;
    }
    return true;
}

bool SetupDlg::HasOldVersion() {
    std::string key = GetOldVersionKeyName();
    if (key.empty()) return false;
    // Tries three spellings of the key: bare, with "(x64)" and with " (x64)". The first one that
    // yields a nonempty install location settles the answer.
    for (const std::string& name : {key, key + "(x64)", key + " (x64)"}) {
        std::string path;
        if (GetInstallLocation(name, path) && !path.empty()) return true;
    }
    return false;
}

// Returns true when the company/product key holds a nonempty InstallPath value, which means an
// install is already registered.
bool SetupDlg::IsNewInstallByRegistry() {
    std::string keyPath = "Software\\" + GetCompanyName() + "\\" + GetProductKeyName(GetProductName());
    bool result = false;
    {
        CMyRegKey key;
        std::string value;
        if (key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), false) == ERROR_SUCCESS &&
            key.QueryString("InstallPath", value) == ERROR_SUCCESS && !value.empty()) {
            result = true;
            WriteLog("IsNewInstall : InstallPath false\n");
        }
    }
    {
        // The second lookup forces the 64-bit registry view, so a value written under either view
        // is found. Both lookups always run, and either one can set result.
        CMyRegKey key;
        std::string value;
        if (key.OpenWithAccess(HKEY_LOCAL_MACHINE, keyPath.c_str(), KEY_READ | KEY_WOW64_64KEY) == ERROR_SUCCESS &&
            key.QueryString("InstallPath", value) == ERROR_SUCCESS && !value.empty()) {
            result = true;
            WriteLog("IsNewInstall : WOW6432Node InstallPath false\n");
        }
    }
    return result;
}

// Maps a version to a single bit. A build of 22000 or more (low 16 bits) gives 64, and any other
// major 10 or above gives 32. Versions 6.0 to 6.3 give 2, 4, 8 and 16, other 6.x minors give 0,
// and any major other than 6 gives 1. For example, 10.0.19045 gives 32.
int SetupDlg::OsClassOf(unsigned major, unsigned minor, unsigned build) {
    if ((build & 0xFFFF) >= 22000) return 64;
    if (major >= 10) return 32;
    if (major != 6) return 1;
    switch (minor) {
        case 0: return 2;
        case 1: return 4;
        case 2: return 8;
        case 3: return 16;
        default: return 0;
    }
}

// Systems before Windows 7 give 0 outright. Otherwise the result is 1 only when the system's class
// bit is set in the supported-bits mask.
int SetupDlg::GetOsSupportMask() {
    if (!IsWindows7OrLater()) return 0;
    unsigned major = 0, minor = 0, build = 0;
    GetOsVersion(major, minor, build);
    return (OsClassOf(major, minor, build) & GetSupportedOsBits()) != 0 ? 1 : 0;
}

// Store installs use their own folder name. Otherwise a set company name is placed in front,
// giving Company\Folder under the Program Files path that matches the setup's bitness.
std::wstring SetupDlg::GetDefaultInstallDir() {
    std::wstring folder = GetInstallFolderNameW();
    if (SetupOptions::IsStoreInstall()) folder = GetStoreInstallFolderNameW();
    else if (!GetCompanyName().empty()) folder = GetCompanyNameW() + L"\\" + folder;
    wchar_t buffer[MAX_PATH] = {};
    MakeProgramFilesPath(buffer, folder.c_str(), false, m_setupInfo.m_is64Bit != 0);
    return buffer;
}

void SetupDlg::KillProductProcesses(const std::wstring& pathFragment) {
    // Each named process gets up to three kill attempts, stopping at the first one that reports
    // success.
    for (const std::wstring& name : GetProcessNames(false)) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (KillProcess(name.c_str(), pathFragment.c_str())) break;
        }
    }
}

void SetupDlg::KillExtraProcesses(const std::wstring& pathFragment) {
    // Only names containing ".exe" are passed on, each one once with no retry.
    for (const std::wstring& name : GetProcessNames(true)) {
        if (name.find(L".exe") != std::wstring::npos) KillProcess(name.c_str(), pathFragment.c_str());
    }
}
