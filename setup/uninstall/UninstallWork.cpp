// The uninstall (Uninstaller.h) and its routines (UninstallWork.h). Once the
// folder is known to be the product's install, none of the steps stops the
// uninstall; a folder that is none stops it before anything is removed.
#include "setup/uninstall/UninstallWork.h"

#include <cwctype>
#include <optional>
#include <vector>

#include "platform/Win32.h"
#include "setup/install/ElevatedRun.h"
#include "setup/package/InstalledFiles.h"
#include "setup/startup/ProductConfig.h"
#include "setup/uninstall/Uninstaller.h"
#include "ui/lang/Language.h"
#include "util/Folders.h"
#include "util/Log.h"
#include "util/ProcessControl.h"
#include "util/ShellPaths.h"
#include "util/Shortcuts.h"
#include "util/StringConvert.h"
#include "util/UninstallEntry.h"

namespace {

constexpr DWORD kMainExeLimitMs = 180 * 1000;

std::wstring Normalised(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    return path;
}

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool HasDotStep(const std::wstring& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring step = path.substr(start, end - start);
        if (step == L"." || step == L"..") return true;
        start = end + 1;
    }
    return false;
}

// The files of the record still in `folder` after the removal (its folders
// may stay: they keep what is not the install's). The uninstaller's own
// image, which cannot go while it runs, is not counted. Each is logged.
int RecordedFilesLeft(const std::wstring& folder, const std::vector<std::wstring>& recorded,
                      const std::wstring& ownImage) {
    int left = 0;
    for (const std::wstring& entry : recorded) {
        const std::wstring path = JoinPathOrLog("UninstallWork", folder, entry);
        if (path.empty() || Normalised(path) == Normalised(ownImage)) continue;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) continue;
        WriteLog("UninstallWork: %s stays.\n", ToOemString(path).c_str());
        ++left;
    }
    return left;
}

bool StoreInstallRecorded() {
    wchar_t roaming[MAX_PATH] = {};
    if (!GetAppDataFolder(roaming)) return false;
    const std::wstring data = JoinPathOrLog("UninstallWork", roaming, GetCompanyDataFolderW());
    const std::wstring ini = data.empty() ? data : JoinPathOrLog("UninstallWork", data, L"AppInfoConfig.ini");
    if (ini.empty() || !PathFileExistsW(ini.c_str())) return false;
    wchar_t value[64] = {};
    GetPrivateProfileStringW(L"General", L"app_from", L"", value, 64, ini.c_str());
    return std::wstring(value) == L"winstore";
}

}  // namespace

bool IsUninstallableFolder(const std::wstring& folder) {
    // An absolute drive path without "." or ".." steps, so that the checks
    // below see the folder that would really be removed.
    if (folder.size() < 3 || folder[1] != L':' || (folder[2] != L'\\' && folder[2] != L'/')) return false;
    if (HasDotStep(folder) || IsProtectedFolder(folder)) return false;
    // Neither the Downloads folder nor anything below it, where downloads
    // and stray copies of the uninstaller live.
    std::vector<std::wstring> downloads{GetDownloadsSubPath(L"", nullptr, false)};
    wchar_t profile[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile)) && profile[0] != 0)
        downloads.push_back(JoinPathOrLog("UninstallWork", profile, L"Downloads"));
    const std::wstring lowered = Normalised(folder);
    for (const std::wstring& path : downloads) {
        const std::wstring base = Normalised(path);
        if (!base.empty() && lowered.compare(0, base.size(), base) == 0 &&
            (lowered.size() == base.size() || lowered[base.size()] == L'\\'))
            return false;
    }
    // A folder whose uninstaller's path does not fit is refused.
    const std::wstring uninstaller = JoinPathOrLog("UninstallWork", folder, L"uninstall.exe");
    if (uninstaller.empty()) return false;
    const DWORD attributes = GetFileAttributesW(uninstaller.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring ChooseUninstallFolder(const std::wstring& packageFolder, const std::wstring& registeredFolder) {
    if (IsUninstallableFolder(packageFolder)) return packageFolder;
    if (!registeredFolder.empty() && IsUninstallableFolder(registeredFolder)) return registeredFolder;
    return std::wstring();
}

void ClearReadOnlyTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = JoinPathOrLog("ClearReadOnlyTree", folder, L"*");
    if (pattern.empty()) return;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        // "." and ".." by name, wherever the listing puts them.
        if (name == L"." || name == L"..") continue;
        // An entry whose path does not fit is left as it is: the folder
        // itself in its place would be walked again, without end.
        const std::wstring path = JoinPathOrLog("ClearReadOnlyTree", folder, name);
        if (path.empty()) continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ClearReadOnlyTree(path);
        } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetFileAttributesW(path.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

void DeleteUserDataFolders() {
    const std::wstring name = !GetCompanyName().empty() ? GetCompanyNameW() : AnsiToWideString(GetCompanyDataFolder());
    wchar_t roaming[MAX_PATH] = {};
    if (GetAppDataFolder(roaming) && PathIsDirectoryW(roaming)) {
        if (name.empty()) {
            WriteLog("get appdata path fail!\n");
        } else {
            const std::wstring folder = JoinPathOrLog("DeleteUserDataFolders", roaming, name);
            if (!folder.empty()) {
                ClearReadOnlyTree(folder);
                for (int i = 0; i < 2; ++i) DeleteDirectoryTree(folder.c_str());
            }
        }
    }
    wchar_t documents[MAX_PATH] = {};
    if (GetDocumentsFolder(documents) && PathIsDirectoryW(documents) && !name.empty()) {
        const std::wstring folder = JoinPathOrLog("DeleteUserDataFolders", documents, name);
        if (!folder.empty())
            for (int i = 0; i < 2; ++i) DeleteDirectoryTree(folder.c_str());
    }
}

int Uninstaller::SetUninstallProgress(int mode, int value) {
    switch (mode) {
        case 0:
            m_progress = 0;
            m_host.ShowUninstallBar(0, true);
            break;
        case 1:
            m_progress = 100;
            if (!GetProductConfig()->UseLargeLayout()) {
                m_host.ShowUninstallBar(100, false);
                Sleep(200);
                m_host.ShowUninstallResult(27, L"");
            }
            m_done = true;
            break;
        case 2: MessageBoxW(m_host.HostWindow(), L"UnInstall Failed!", L"ERROR", MB_OK); break;
        case 3:
            if (value >= 0 && value <= 100) {
                m_progress = value;
                m_host.ShowUninstallBar(value, false);
            }
            break;
        default: break;
    }
    return 1;
}

bool Uninstaller::RunUninstaller(bool full, const std::wstring& folder, const std::wstring& executable,
                                 bool& restartNeeded) {
    const std::wstring program =
        JoinPathOrLog("RunUninstaller", folder,
                      m_host.SetupInfo().m_is64Bit ? AnsiToWideString(GetMainExeName64()) : executable);
    WriteLog("Uninstall Path (%s)\n", ToOemString(program).c_str());
    if (program.empty() || !PathFileExistsW(program.c_str())) return false;
    const wchar_t* parameters = full ? L"/full_uninstall" : L"/uninstall";
    WriteLog("Uninstall Param (%s)\n", ToOemString(parameters).c_str());
    const DWORD exitCode = RunElevatedAndWait(program, parameters, kMainExeLimitMs, m_stop, m_host.Run());
    restartNeeded = m_host.IsRestartExitCode(static_cast<int>(exitCode));
    return true;
}

void Uninstaller::DeleteFiles(const std::wstring& folder) {
    for (const std::wstring& name : GetProcessNames(true)) {
        const std::wstring path = JoinPathOrLog("DeleteFiles", folder, name);
        // A file that a running program holds: the program is ended instead.
        if (!path.empty() && PathFileExistsW(path.c_str()) && !DeleteFileW(path.c_str()))
            KillProcess(name.c_str(), folder.c_str());
    }
}

void Uninstaller::DeleteIcons(const std::wstring& name) {
    const std::wstring link = name + L".lnk";
    for (int i = 0; i < 3; ++i) {
        DeleteStartMenuFolder(name.c_str());
        DeleteShortcut(ShortcutDesktop, link.c_str());
        DeleteShortcut(ShortcutQuickLaunch, link.c_str());
        DeleteShortcut(ShortcutTaskbarPins, link.c_str());
    }
    WriteLog("End delete Icon.");
}

void Uninstaller::EndUninstallRefused() {
    WriteLog("Uninstall work FAILED: no install folder.\n");
    // The large layout's failed page (the countdown timer sees the state and
    // stops); the uninstall layout, which has no page table, shows the
    // result on its own controls.
    m_host.ShowPage(PAGE_UNINSTALL_FAILED);
    m_host.ShowUninstallResult(80, L"");
    CloseWhenSilent();
}

void Uninstaller::UninstallWork() {
    const SetupInfoBlock record = m_host.SetupInfo();
    WriteLog("Begin Uninstall Work. x64mode = %s", record.m_is64Bit ? "true" : "false");
    SetUninstallProgress(0, 0);
    SetUninstallProgress(3, 0);
    const bool storeInstall = StoreInstallRecorded();
    const bool keepData = m_host.KeepData();
    const std::wstring executable = AnsiToWideString(record.m_is64Bit ? GetMainExeName64() : GetMainExeName());
    const std::string key = m_host.UninstallEntryKey();
    // Only the product's own install folder is ever deleted: the uninstaller's
    // folder, or, for a copy started from elsewhere (Downloads, a drive root, a
    // shell folder), the folder that the product's uninstall entry records.
    // Without either nothing is removed at all: the entry, the shortcuts and the
    // user's data stay, so that the product can still be removed from its entry.
    const std::wstring packageFolder = FolderOf(m_host.GetPackagePath());
    std::wstring registered;
    if (!key.empty()) GetInstallLocation(key, registered);
    const std::wstring folder = ChooseUninstallFolder(packageFolder, registered);
    if (folder.empty()) {
        WriteLog("UninstallWork: (%s) is no install of the product; nothing removed.\n",
                 ToOemString(packageFolder).c_str());
        EndUninstallRefused();
        return;
    }
    if (folder != packageFolder)
        WriteLog("UninstallWork: the install folder from the entry (%s).\n", ToOemString(registered).c_str());
    // What the install wrote is known only from its record. Without one (an
    // earlier setup's install, or a record that could not be written) the
    // install stays whole, its entry too, and the user is told where.
    const std::optional<std::vector<std::wstring>> recorded = InstalledFiles::Read(folder);
    if (!recorded) {
        WriteLog(
            "Uninstall work FAILED: no record of what the install wrote in (%s); the install and its entry stay.\n",
            ToOemString(folder).c_str());
        ShowInstallStays(folder);
        CloseWhenSilent();
        return;
    }
    m_host.PrepareInstallPath(folder, executable);
    m_host.KillExtraProcesses(folder);
    m_host.KillProductProcesses(folder);
    bool restart = false;
    m_host.RunUninstaller(!keepData, folder, executable, restart);
    m_host.Run().SetRestartNeeded(restart);
    m_host.DeleteFiles(folder);
    m_host.KillExtraProcesses(folder);
    m_host.KillProductProcesses(folder);
    WriteLog("Begin delete file.(%s)", ToOemString(folder).c_str());
    // What the install wrote goes, and nothing else: a folder the user chose
    // keeps the user's own files (and then stays).
    InstalledFiles::Remove(folder, {GetMainExeNameW(), GetMainExeName64W()});
    WriteLog("End delete file.");
    const int left = RecordedFilesLeft(folder, *recorded, m_host.GetPackagePath());
    m_host.DeleteIcons(AnsiToWideString(m_host.GetProductKeyName(record.m_productName)));
    RefreshShellIcons();
    WriteLog("RefreshIcons.");
    WriteLog("End Remove AppConfig.");
    if (left == 0) {
        if (!key.empty()) DeleteUninstallKey(key);
        WriteLog("End DeleteUninstallItem. szProgram(%s)", key.c_str());
        for (int i = 0; i < 3; ++i) SetUninstallProgress(1, 0);
        WriteLog("Uninstall work SUCCEE.");
    } else {
        // The entry names the folder that still holds part of the install.
        WriteLog("Uninstall work FAILED: %d files of the install stay in (%s); its entry stays.\n", left,
                 ToOemString(folder).c_str());
        ShowInstallStays(folder);
    }
    if (storeInstall) DeleteUserDataFolders();
    wchar_t roaming[MAX_PATH] = {};
    if (!keepData && GetAppDataFolder(roaming) && PathIsDirectoryW(roaming)) {
        const std::wstring data = JoinPathOrLog("UninstallWork", roaming, GetCompanyDataFolderW());
        if (!data.empty()) {
            ClearReadOnlyTree(data);
            for (int i = 0; i < 5; ++i) DeleteDirectoryTree(data.c_str());
        }
    }
    CloseWhenSilent();
}

void Uninstaller::CloseWhenSilent() {
    // The dialog closes on its own thread: the uninstall only asks.
    HWND hwnd = m_host.HostWindow();
    if (m_host.Options().silent && hwnd != nullptr) PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void Uninstaller::ShowInstallStays(const std::wstring& folder) {
    m_host.ShowPage(PAGE_UNINSTALL_FAILED);
    m_host.ShowUninstallResult(80, folder);
}
