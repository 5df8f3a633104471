// The dialog's side of the install road: the install button, the
// pre-checks, the product's start, and what the install worker asks of the
// dialog (InstallHost.h). The road itself is the worker's (InstallWorker.h).
#include <cstdint>
#include <string>

#include "platform/files/FileSystem.h"
#include "setup/install/CommandLineText.h"
#include "setup/package/InstalledFiles.h"
#include "setup/startup/ProductConfig.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupOptions.h"
#include "ui/SentMessageWait.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"
#include "util/Log.h"
#include "util/OsVersion.h"
#include "util/ProcessControl.h"
#include "util/Restart.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"

namespace {

// The buffers the product's executable and arguments are copied into.
constexpr size_t kProductTextLimit = 779;

}  // namespace

std::wstring SetupDlg::ReadEditText() {
    // 519 characters and the end: a longer text is cut, never overrun.
    wchar_t buffer[520] = {};
    if (m_editBox != nullptr) GetWindowTextW(m_editBox, buffer, 520);
    return buffer;
}

void SetupDlg::OnBtnInstall() {
    HWND hwnd = GetHwnd();
    KillTimer(hwnd, TIMER_AUTO_START);
    int page = m_pageState;
    WriteLog("SetupDlg::OnBtnInstall, eInstall(%d).\n", page);
    if (page == PAGE_FINISHED) {
        if (m_run->Flags().restartNeeded) {
            RestartComputer();
        } else {
            m_run->ProductStarted();
            RunProduct(L" --installmode");
        }
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return;
    }
    if (page != PAGE_WELCOME && page != PAGE_FAILED) {
        WriteLog("OnBtnInstall(what ?\?\?)");
        return;
    }
    if (!CheckBeforeInstall()) {
        if (SetupOptions::IsSilent()) CloseWithReason("silent");
        return;
    }
    WriteLog("OnBtnInstall(OnInstall)");
    ShowOptionsPanel(false);
    {
        std::lock_guard<std::recursive_mutex> guard(m_uiLock);
        if (m_optionsToggle != nullptr) m_optionsToggle->SetVisible(false);
        if (m_versionLabel != nullptr) m_versionLabel->SetVisible(false);
        if (!SetupOptions::IsSilent()) {
            int flags = 0;
            if (m_desktopBox != nullptr && m_desktopBox->GetCheck()) flags |= 1;
            if (m_joinBox != nullptr && m_joinBox->GetCheck()) flags |= 2;
            m_optionsFlags = flags;
        }
    }
    ShowPage(PAGE_BUSY);
    SetAnimationMode(ANIMATION_RING);
    StartRenderThread();
    HANDLE previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        previous = m_installThread;
        m_installThread = nullptr;
    }
    if (previous != nullptr) {
        // The previous worker has shown the failed page and is about to end.
        WaitForThreadServing(previous, 5000);
        CloseHandle(previous);
    }
    std::lock_guard<std::mutex> guard(m_threadLock);
    StartThread(m_installThread, InstallThreadProc);
}

void SetupDlg::DoInstall() {
    // A package file named by the options record is installed as it is.
    if (SetupOptions::GetFilePath()[0] != L'\0' && !GetPackagePath().empty()) m_local.DoLocalInstall();
    else m_worker.DoInstall();
}

bool SetupDlg::CheckBeforeInstall() {
    HWND hwnd = GetHwnd();
    bool silent = SetupOptions::IsSilent() != 0;
    std::wstring title = ToWideString(m_setupInfo.m_productName);
    auto refuse = [&](int textId) {
        WriteLog("OnBtnInstall(MySkinMessagxBox)");
        // A silent run asks nothing; it ends with its close reason.
        if (!silent) SkinMessageBox::Show(hwnd, title, GetLangText(textId), GetLangText(11));
        return false;
    };
    if (m_setupInfo.m_is64Bit && !IsOs64Bit()) return refuse(36);
    if (GetOsSupportMask() == 0) return refuse(33);
    if (!CheckSystem()) return refuse(33);

    std::wstring newPath = (silent || m_editBox == nullptr) ? GetInstallPath() : ReadEditText();
    // The path goes on the package's command line and into the registry: one
    // with a quote or a control character is refused (and not kept), and a
    // folder's trailing separators go, so that no separator can escape the
    // quote that closes it there.
    if (!IsPlainPathText(newPath)) {
        WriteLog("CheckBeforeInstall: the install path holds a quote or a control character.\n");
        return refuse(34);
    }
    newPath = FolderWithoutTrailingSeparator(newPath);
    // Every file the install writes below the folder must fit the path
    // limit, the install's record the longest of them: a folder that leaves
    // no room for it would install what could never be uninstalled.
    for (const std::wstring& own : {std::wstring(InstalledFiles::kRecordName), std::wstring(L"uninstall.exe.bin"),
                                    GetMainExeNameW(), GetMainExeName64W()}) {
        if (JoinPathOrLog("CheckBeforeInstall", newPath, own).empty()) {
            WriteLog("CheckBeforeInstall: the install path leaves no room for the install's own files.\n");
            return refuse(34);
        }
    }
    std::wstring oldPath;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        oldPath = m_installPath;
        m_installPath = newPath;
    }
    double payload = static_cast<double>(m_setupInfo.m_payloadSize);
    double required = payload / 0.30000000000000004 * 1.1;
    if (newPath.find(L"C:\\") != std::wstring::npos) required += payload;
    std::uint64_t requiredBytes = static_cast<std::uint64_t>(required);
    std::uint64_t requiredMb = static_cast<std::uint64_t>(requiredBytes / 1024.0 / 1024.0);
    char drive = newPath.empty() ? '\0' : static_cast<char>(newPath[0]);
    std::uint64_t freeMb = drive != '\0' ? GetDiskFreeMB(drive) : 0;
    std::string driveText = drive != '\0' ? std::string(1, drive) + ":" : std::string();
    WriteLog("FreeSpace Info : %lld MB in %s .", static_cast<long long>(freeMb), driveText.c_str());
    if (freeMb > requiredMb) {
        if (newPath != FolderWithoutTrailingSeparator(oldPath)) m_run->InstallPathChanged();
        return true;
    }
    if (!silent) SkinMessageBox::Show(hwnd, title, GetLangText(35), GetLangText(11));
    return false;
}

std::wstring SetupDlg::ProductArgumentPieces(const std::string& option, const std::string& source) {
    // Each value is one argument of the product's, whatever it holds.
    std::wstring pieces;
    if (!option.empty()) {
        const std::wstring o = ArgumentText(AnsiToWideString(option));
        pieces += L" --option " + o + L" /uimodule=" + o + L" --module=" + o + L" --ui-module=" + o;
    }
    if (!source.empty()) {
        const std::wstring s = ArgumentText(AnsiToWideString(source));
        pieces += L" --installsource " + s + L" /source=" + s + L" --source=" + s + L" --app_from=" + s;
    }
    return pieces;
}

void SetupDlg::RunProduct(std::wstring arguments) {
    std::string option, source;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        option = m_option;
        source = m_source;
    }
    arguments += ProductArgumentPieces(option, source);
    std::string exeName = m_setupInfo.m_is64Bit ? GetMainExeName64() : GetMainExeName();
    std::wstring executable = JoinPathOrLog("RunProduct", GetInstallPath(), ToWideString(exeName));
    if (executable.empty()) return;  // a shorter path would start another program
    const bool administrator = IsAdministrator();
    // The shell's unelevated token runs a whole command line: the program's
    // path in quotes, then the arguments.
    const std::wstring program = ProgramText(executable);
    // A cut text would start another program, or split a value where the
    // cut falls: a text that does not fit starts nothing.
    if (executable.size() > kProductTextLimit || arguments.size() > kProductTextLimit ||
        (administrator && (program.empty() || program.size() + 1 + arguments.size() > kProductTextLimit))) {
        WriteLog("RunProduct: the command line of %s does not fit %d characters or holds a quote; not started.\n",
                 ToOemString(executable).c_str(), static_cast<int>(kProductTextLimit));
        return;
    }

    std::wstring text;
    {
        // Ordered with the user's close (OnClose sets m_closing under this
        // lock): once the close has begun, nothing starts the product.
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (m_closing) {
            WriteLog("RunProduct: the dialog has closed; %s is not started.\n", ToOemString(executable).c_str());
            return;
        }
        if (administrator) {
            text = program + L" " + arguments;
            RunProcessUnelevated(nullptr, text.c_str(), nullptr, SW_SHOWNORMAL);
        } else {
            text = arguments;
            RunProcessUnelevated(executable.c_str(), text.c_str(), nullptr, SW_SHOWNORMAL);
        }
    }
    WriteLog("Run Qov!!! %s  - %s \n", ToOemString(executable).c_str(), ToOemString(text).c_str());
    WriteLog("Finish and Close Setup!");
}

// --- The worker's host (InstallHost.h) ---

HWND SetupDlg::HostWindow() { return GetHwnd(); }

InstallTexts SetupDlg::Texts() {
    std::lock_guard<std::mutex> guard(m_textLock);
    InstallTexts texts;
    texts.packagePath = m_packagePath;
    texts.installPath = m_installPath;
    texts.version = m_version;
    texts.option = m_option;
    texts.source = m_source;
    texts.appFrom = m_appFrom;
    texts.is64Bit = m_setupInfo.m_is64Bit != 0;
    return texts;
}

SetupInfoBlock SetupDlg::SetupInfo() {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_setupInfo;
}

void SetupDlg::SetPackagePath(const std::wstring& path) {
    std::lock_guard<std::mutex> guard(m_textLock);
    m_packagePath = path;
}

void SetupDlg::SetOptionAndSource(const std::string& option, const std::string& source) {
    std::lock_guard<std::mutex> guard(m_textLock);
    m_option = option;
    m_source = source;
}

std::optional<bool> SetupDlg::DesktopBoxTicked() {
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    if (m_desktopBox == nullptr) return std::nullopt;
    return m_desktopBox->GetCheck();
}

std::optional<bool> SetupDlg::JoinBoxTicked() {
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    if (m_joinBox == nullptr) return std::nullopt;
    return m_joinBox->GetCheck();
}

std::optional<bool> SetupDlg::RunAfterBoxTicked() {
    std::lock_guard<std::recursive_mutex> guard(m_uiLock);
    if (m_runAfterBox == nullptr) return std::nullopt;
    return m_runAfterBox->GetCheck();
}
