#include "setup/program/SetupMain.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/files/IniFiles.h"
#include "platform/files/ShellLink.h"
#include "setup/install/ProgressChannel.h"
#include "setup/reporting/CloseStatistics.h"
#include "setup/startup/ProductConfig.h"
#include "setup/startup/ProductDeployment.h"
#include "setup/startup/SetupInstance.h"
#include "setup/startup/SetupOptions.h"
#include "setup/dialog/WebsiteSmallDownloader.h"
#include "resources/SetupResources.h"
#include "stats/StatsTransport.h"
#include "ui/InfoViewDlg.h"
#include "ui/WndShadow.h"
#include "util/Log.h"
#include "util/OsVersion.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"

namespace {

std::atomic<HINSTANCE> g_instance{nullptr};
std::mutex g_holderLock;
std::unique_ptr<SetupDlg> g_mainDialog;
std::function<std::unique_ptr<SetupDlg>()> g_dialogMaker;  // tests: what CreateMainDialog makes
std::atomic<bool> g_testMode{false};
// The running setup's dialog comes to the front (its title is the product's
// name with " Installer"); the layer finds windows of this process only.
void BringFirstSetupToFront() {
    const std::wstring title = AnsiToWideString(GetProductConfig()->GetProductName() + " Installer");
    HWND first = FindWindowW(nullptr, title.c_str());
    if (first == nullptr) return;
    if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
    SetForegroundWindow(first);
}

// The shadow of the main dialog, attached at its first message.
CWndShadow& MainShadow() {
    static CWndShadow* shadow = new CWndShadow();  // kept to the end: the window may outlive static destruction
    return *shadow;
}

}  // namespace

bool IsSetupTestMode() {
    std::wstring path = GetDocumentsSubPath(L"", L"QovDebugConfig.ini", true);
    if (!g_testMode && PathFileExistsW(path.c_str()))
        g_testMode = GetPrivateProfileIntW(L"root", L"setup_test_mode", 0, path.c_str()) == 1;
    return g_testMode;
}

void ResetSetupTestModeForTests() { g_testMode = false; }

void SetMainDialogMakerForTests(std::function<std::unique_ptr<SetupDlg>()> maker) {
    std::lock_guard<std::mutex> guard(g_holderLock);
    g_dialogMaker = std::move(maker);
}

void CreateMainDialog() {
    std::lock_guard<std::mutex> guard(g_holderLock);
    g_mainDialog.reset();
    g_mainDialog = g_dialogMaker ? g_dialogMaker() : std::make_unique<WebsiteSmallDownloader>(InstallRun::Process());
}

void ReleaseMainDialog() {
    std::unique_ptr<SetupDlg> dialog;
    {
        std::lock_guard<std::mutex> guard(g_holderLock);
        dialog = std::move(g_mainDialog);
    }
    // Its threads are joined before the object goes (they call its virtual
    // operations and write its members), outside the holder's lock. Told to
    // stop, each ends within one statistics request; the wait's limit is the
    // close statistics' whole bound. A thread that still runs after it keeps
    // the object: it is left to the end of the process, never freed under it.
    if (dialog && !dialog->StopThreads(static_cast<DWORD>(CloseStatisticsWaitMs()))) {
        WriteLog("SetupDlg: a thread of the dialog did not end; the dialog is kept.\n");
        static_cast<void>(dialog.release());
    }
    dialog.reset();
}

SetupDlg* GetMainDialog() {
    std::lock_guard<std::mutex> guard(g_holderLock);
    return g_mainDialog.get();
}

void VisitMainDialog(const std::function<void(SetupDlg*)>& visit) {
    // ReleaseMainDialog takes the object out under this lock first.
    std::lock_guard<std::mutex> guard(g_holderLock);
    visit(g_mainDialog.get());
}

INT_PTR MainDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (SetupOptions::IsShowWindow()) {
        MainShadow().Create(hwnd, true);
    } else {
        MainShadow().Create(hwnd, false);
        // Hidden again whenever it shows. Not while WM_SHOWWINDOW itself is
        // handled: ShowWindow sends it before the window is marked hidden, so
        // hiding there would send it again, without end.
        if (message != WM_SHOWWINDOW && IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_HIDE);
    }
    SetupDlg* dialog = GetMainDialog();
    if (dialog == nullptr) return FALSE;
    return dialog->DialogProc(hwnd, message, wParam, lParam);
}

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    // Before anything is written (not even the log): a second setup of the
    // product only brings the first to the front. A setup that reports into
    // a parent's progress channel is that parent's package, started by a
    // setup of the product that holds the mutex: it runs.
    const bool packageOfParent =
        SetupOptions::IsOutputProgress() && ProgressChannel::Exists(SetupOptions::GetOutputProgressName());
    const SetupInstanceClaim claim = ClaimSetupInstance(packageOfParent);
    if (claim.refused) {
        BringFirstSetupToFront();
        return 0;
    }
    std::wstring logPath = GetDocumentsSubPath((GetCompanyDataFolderW() + L"\\Log\\").c_str(), L"install.log", true);
    LinkSetupResources();
    deployment::ApplyStatsHost();
    if (*deployment::StatsCaBundle() != '\0') {
        // A product built with its own statistics CA trusts that CA alone.
        StatsTransportSettings transport = GetStatsTransportSettings();
        transport.caBundle = deployment::StatsCaBundle();
        SetStatsTransportSettings(transport);
    }
    GetLog()->Init(logPath.c_str());
    GetLog()->SetCallback(InfoViewLogSink);
    WriteLog("Setup Init. Version %s", "1.0.7.2");
    WriteLog(IsOs64Bit() ? "System Mode : x64" : "System Mode : x86");
    if (IsSetupTestMode()) WriteLog("Test Mode : true\n");
    OpenInfoView();  // only when the debug ini asks for it
    CoInitialize(nullptr);
    g_instance = instance;
    CWndShadow::Initialize(instance);
    CreateMainDialog();
    DialogBoxParamW(instance, MAKEINTRESOURCEW(130), nullptr, MainDlgProc, 0);
    ReleaseMainDialog();
    CloseInfoView();
    CoUninitialize();
    if (claim.handle != nullptr) ReleaseSetupInstance(claim.handle);
    return 0;
}
