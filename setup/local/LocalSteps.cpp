// The local road's steps (LocalInstaller.h), the bodies the dialog's virtual
// operations run by default: the files moved aside before the unpack, the
// unpack into the install folder (UnpackPackage), then the shortcuts, the
// product's first run with "/install" and the uninstall entry.
#include <cctype>
#include <cstdio>
#include <cstdint>

#include "platform/Win32.h"
#include "setup/install/CommandLineText.h"
#include "setup/install/ElevatedRun.h"
#include "setup/startup/IconSettings.h"
#include "setup/startup/ProductConfig.h"
#include "setup/local/LocalInstaller.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/package/SetupInfoUnpack.h"
#include "setup/startup/SetupOptions.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"
#include "util/Folders.h"
#include "util/Log.h"
#include "util/Restart.h"
#include "util/ShellPaths.h"
#include "util/Shortcuts.h"
#include "util/StringConvert.h"
#include "util/SystemIdentity.h"
#include "util/UninstallEntry.h"

namespace {

// How long the product's "/install" run may take before it is ended.
constexpr DWORD kMainExeLimitMs = 180 * 1000;

// Two decimal digits at `at`, or -1.
int TwoDigits(const std::string& text, std::size_t at) {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1])))
        return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool FourDigits(const std::string& text, std::size_t at) {
    for (std::size_t i = at; i < at + 4; ++i)
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

bool IsSeparator(char c) { return !std::isalnum(static_cast<unsigned char>(c)); }

}  // namespace

std::string LocalInstaller::InstallDateOf(const std::string& date) {
    // Year first ("2026-11-27") or, as the version text carries it, day
    // first ("27/11/2026"); anything else leaves the value empty.
    if (date.size() != 10) return "";
    std::string year, month, day;
    if (FourDigits(date, 0) && IsSeparator(date[4]) && IsSeparator(date[7])) {
        year = date.substr(0, 4), month = date.substr(5, 2), day = date.substr(8, 2);
    } else if (FourDigits(date, 6) && IsSeparator(date[2]) && IsSeparator(date[5])) {
        year = date.substr(6, 4), month = date.substr(3, 2), day = date.substr(0, 2);
    } else {
        return "";
    }
    const int m = TwoDigits(month, 0), d = TwoDigits(day, 0);
    if (m < 1 || m > 12 || d < 1 || d > 31) return "";
    return year + month + day;
}

bool LocalInstaller::DesktopShortcutWanted(bool silent, int configFlags, bool boxTicked, bool desktopOption) {
    return desktopOption && ((silent && (configFlags & 1) != 0) || boxTicked);
}

std::wstring LocalInstaller::MainExeInstallArguments(const MainExeInstallTexts& t) {
    std::wstring arguments;
    if (!t.silent) {
        arguments = L"/install";
        if (t.joinTicked) arguments += L" /add_plan";
        if (!t.installId.empty()) arguments += L" /ID:" + ArgumentText(AnsiToWideString(t.installId));
    } else {
        arguments = t.addPlan ? L"/install  /add_plan" : L"/install";
    }
    if (t.isNew) arguments += L" /new ";
    // Each value is one argument of the program's, whatever it holds.
    arguments +=
        L" --app-from " + (t.appFrom.empty() ? std::wstring(L"official") : ArgumentText(AnsiToWideString(t.appFrom)));
    if (!t.option.empty()) {
        const std::wstring o = ArgumentText(AnsiToWideString(t.option));
        arguments += L" /option:" + o + L" /uimodule=" + o + L" --module=" + o + L" --ui-module=" + o;
    }
    if (!t.source.empty()) {
        const std::wstring s = ArgumentText(AnsiToWideString(t.source));
        arguments += L" /source:" + s + L" /source=" + s + L" --source=" + s;
    }
    if (t.downloadSeconds > 0) {
        wchar_t time[32] = {};
        std::swprintf(time, 32, L" /time:%d ", t.downloadSeconds);
        arguments += time;
    }
    return arguments;
}

bool LocalInstaller::BeforeInstall(const std::wstring& installPath, bool& restartNeeded) {
    restartNeeded = false;
    // Files that running programs may hold are moved aside, so that the
    // unpack step can write new ones; what an earlier run moved goes first.
    // Without room for the move folder's path the step fails before it
    // deletes or moves anything.
    const std::wstring tempRoot = JoinPathOrLog("BeforeInstall", installPath, L"InstallerTemp");
    const std::wstring moveFolder = tempRoot.empty()
                                        ? std::wstring()
                                        : JoinPathOrLog("BeforeInstall", tempRoot, AnsiToWideString(MakeGuidString()));
    if (installPath.empty() || moveFolder.empty()) return false;
    DeleteDirectoryTree(tempRoot.c_str());
    CreateDirectoryPath(moveFolder.c_str());
    WriteLog("Begin move file of delay remove.\n");
    const std::vector<std::wstring> names = GetProcessNames(true);
    WriteLog("move file %d\n", static_cast<int>(names.size()));
    for (const std::wstring& name : names) {
        const std::wstring source = JoinPathOrLog("BeforeInstall", installPath, name);
        const std::wstring target = JoinPathOrLog("BeforeInstall", moveFolder, name);
        if (source.empty() || target.empty() || !PathFileExistsW(source.c_str())) continue;
        if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) {
            WriteLog("MoveFileEx error : %p. old=%s, new=%s\n",
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetLastError())), ToOemString(source).c_str(),
                     ToOemString(target).c_str());
        }
    }
    WriteLog("end move file of delay remove.\n");
    return true;
}

HRESULT LocalInstaller::InstallFile(const std::wstring& packagePath, const std::wstring& installPath) {
    // The whole path: the unpack refuses one that does not fit, where a cut
    // copy would be another folder.
    EventCallback progress = [this](int event, int value, void*) {
        return m_host.SetInstallProgress(event, static_cast<unsigned>(value));
    };
    HRESULT result = UnpackPackage(packagePath.c_str(), progress, installPath.c_str(), true, true);
    WriteLog("Install File Result %0X", static_cast<unsigned>(result));
    return result;
}

void LocalInstaller::CreateIcons(const IconSettings& s) {
    const std::wstring target = JoinPathOrLog("CreateIcons", s.installFolder, s.executableName);
    const std::wstring uninstaller = JoinPathOrLog("CreateIcons", s.installFolder, L"uninstall.exe");
    // Shortcuts to another, shorter path would start another program.
    if (target.empty() || uninstaller.empty()) return;
    const wchar_t* folder = s.installFolder.c_str();
    const wchar_t* name = s.shortcutName.c_str();
    const std::wstring application = s.shortcutName + GetLangText(40);
    const std::wstring uninstall = s.shortcutName + GetLangText(39);
    const std::wstring homepage = s.shortcutName + GetLangText(42);
    // Single shortcuts that fail are left out.
    auto menu = [&](int location, const char* logLine) {
        CreateShortcut(uninstaller.c_str(), folder, GetLangText(51), location, name, uninstall.c_str(), nullptr,
                       nullptr);
        CreateShortcut(s.webLinkTarget.c_str(), nullptr, GetLangText(50), location, name, homepage.c_str(), nullptr,
                       nullptr);
        WriteLog("%s", logLine);
    };
    if (s.desktop) {
        CreateShortcut(target.c_str(), folder, name, ShortcutDesktop, nullptr, application.c_str(), nullptr, nullptr);
        WriteLog("Create DESKTOP Icons Finish.");
    }
    if (s.startMenu) menu(ShortcutPrograms, "Create START_MENU Icons Finish.");
    if (s.commonMenu) menu(ShortcutCommonPrograms, "Create COMMON_MENU Icons Finish.");
    CreateShortcut(target.c_str(), folder, name, ShortcutPrograms, name, application.c_str(), nullptr, nullptr);
    CreateShortcut(target.c_str(), folder, name, ShortcutCommonPrograms, name, application.c_str(), nullptr, nullptr);
}

bool LocalInstaller::RunMainExeInstall(const std::wstring& folder, const std::wstring& executable, bool isNew,
                                       bool& restartNeeded) {
    const std::wstring path = JoinPathOrLog("RunMainExeInstall", folder, executable);
    WriteLog("Run MainExe.exe /install");
    if (path.empty() || !PathFileExistsW(path.c_str())) {
        WriteLog("Run exe failed. main exe con't found\n.");
        return false;
    }
    const SetupOptions::Values options = m_host.Options();
    const InstallTexts run = m_host.Texts();
    MainExeInstallTexts texts;
    texts.silent = options.silent != 0;
    texts.addPlan = options.addPlan != 0;
    texts.joinTicked = m_host.JoinBoxTicked().value_or(false);
    texts.installId = InstallId();
    texts.appFrom = run.appFrom;
    texts.option = run.option;
    texts.source = run.source;
    texts.isNew = isNew;
    texts.downloadSeconds = static_cast<int>(m_host.Run().Flags().downloadSeconds.load());
    const std::wstring arguments = MainExeInstallArguments(texts);
    WriteLog("Run Install Params: %s.\n", ToOemString(arguments).c_str());

    // A close while it runs waits for it (its first run is part of the
    // install), as long as the close's bound allows.
    const DWORD exitCode = RunElevatedAndWait(path, arguments, kMainExeLimitMs, m_stop, m_host.Run());
    restartNeeded = m_host.IsRestartExitCode(static_cast<int>(exitCode));
    return true;
}

void LocalInstaller::WriteUninstallEntry() {
    const std::string key = m_host.UninstallEntryKey();
    if (key.empty()) {
        // No name to file the entry under: its values would land on the
        // Uninstall key itself, among every other product's entries.
        WriteLog("WriteUninstallEntry: no product name, no entry written.\n");
        return;
    }
    const SetupInfoBlock record = m_host.SetupInfo();
    const SetupOptions::Values options = m_host.Options();
    // The paths go in as UTF-16, so that the next setup and the uninstall
    // read back the very folder the install wrote, whatever its letters.
    const std::wstring folder = GetUnpackedInstallPath();
    const std::wstring program =
        JoinPathOrLog("WriteUninstallEntry", folder, record.m_is64Bit ? GetMainExeName64W() : GetMainExeNameW());
    const std::wstring uninstaller = ProgramText(JoinPathOrLog("WriteUninstallEntry", folder, L"uninstall.exe"));
    // An entry whose programs are other, shorter paths would start them; one
    // whose path holds a quote would be split where it stands.
    if (program.empty() || uninstaller.empty()) return;
    const std::string version = record.m_version;
    const std::string date = record.m_date;
    const std::string helpLink = record.m_helpLink;
    const std::string displayName = SetupOptions::IsStoreInstall(options)
                                        ? GetStoreInstallFolderName()
                                        : m_host.GetProductKeyName(record.m_productName) + " (" + date + ")";
    // Registry failures are not the install's: each value is tried on its own.
    SetUninstallPath(key, "DisplayIcon", program);
    SetUninstallString(key, "Version", version);
    SetUninstallString(key, "DisplayVersion", version);
    SetUninstallString(key, "DisplayName", displayName);
    SetUninstallDword(key, "EstimatedSize", 227016);
    SetUninstallString(key, "HelpLink", helpLink);
    SetUninstallString(key, "InstallDate", InstallDateOf(date));
    SetUninstallPath(key, "InstallLocation", folder);
    SetUninstallDword(key, "NoModify", 1);
    SetUninstallDword(key, "NoRepair", 1);
    SetUninstallString(key, "Publisher", GetHelpDomain());
    SetUninstallPath(key, "QuietUninstallString", uninstaller + L" /SILENT");
    SetUninstallDword(key, "sEstimatedSize2", 229986);
    SetUninstallPath(key, "UninstallString", uninstaller);
    SetUninstallString(key, "URLInfoAbout", helpLink);
    SetUninstallString(key, "URLUpdateInfo", helpLink);
    if (!options.silent) {
        const int flags = m_host.OptionsFlags();
        SetUninstallDword(key, "cfg_flag", static_cast<unsigned>(flags));
        WriteLog("Write Setup Cfg Flag : %d, root(%s), key(%s).\n", flags, key.c_str(), "cfg_flag");
    }
}

void LocalInstaller::AfterInstall(int isNew, bool hasOld) {
    const SetupInfoBlock record = m_host.SetupInfo();
    const SetupOptions::Values options = m_host.Options();
    IconSettings settings;
    settings.installFolder = GetUnpackedInstallPath();
    settings.executableName = AnsiToWideString(record.m_is64Bit ? GetMainExeName64() : GetMainExeName());
    settings.shortcutName = AnsiToWideString(m_host.GetProductKeyName(GetProductName()));
    settings.webLinkTarget = AnsiToWideString(GetHomepageUrl() + record.m_version);
    CoInitialize(nullptr);
    WriteLog("Create Icons for %s", record.m_is64Bit ? "x64" : "x86");

    const bool silent = options.silent != 0;
    const bool boxTicked = m_host.DesktopBoxTicked().value_or(false);
    settings.desktop = DesktopShortcutWanted(silent, m_host.OptionsFlags(), boxTicked, options.desktop != 0);
    settings.startMenu = settings.commonMenu = SetupOptions::IsStoreInstall(options) != 0;

    const std::wstring link = settings.shortcutName + L".lnk";
    for (int i = 0; i < 3; ++i) {
        DeleteStartMenuFolder(settings.shortcutName.c_str());
        DeleteShortcut(ShortcutQuickLaunch, link.c_str());
        DeleteShortcut(ShortcutTaskbarPins, link.c_str());
    }
    m_host.CreateIcons(settings);
    for (int i = 0; i < 3; ++i) RefreshShellIcons();
    WriteLog("Refresh Icons Finish.");

    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_installId = MakeRandomId();
    }
    if (m_stop) {
        // The dialog has closed: no thank-you page and no first run of the
        // product start; the entry keeps what is installed removable.
        WriteLog("AfterInstall: the dialog has closed; nothing more is started.\n");
        m_host.WriteUninstallEntry();
        return;
    }
    m_host.Run().SetFinishPage(SetupOptions::IsStoreInstall(options) ? false
                                                                     : m_host.ShowFinishWebPage(isNew, hasOld) != 0);
    WriteLog("New : %d\n", isNew);
    ReportLocalInstallEnd(true);
    // A close that came meanwhile starts no first run either; one that comes
    // once it runs waits for it.
    bool restart = false;
    if (m_stop) WriteLog("AfterInstall: the dialog has closed; the product's first run is not started.\n");
    else m_host.RunMainExeInstall(settings.installFolder, settings.executableName, isNew != 0, restart);
    m_host.Run().SetRestartNeeded(restart);
    m_host.WriteUninstallEntry();
}

std::string LocalInstaller::InstallId() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_installId;
}
