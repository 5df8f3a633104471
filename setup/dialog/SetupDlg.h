// The main dialog: the one window of the program, a skinned modal dialog on
// template 130 that shows the welcome page with its 30-second countdown, the
// busy page (download ring, then the install animation), the finished page
// and the failed page with "Try Again".
//
// The program runs it as WebsiteSmallDownloader (WebsiteSmallDownloader.h).
// The files of the class, by folder of setup/:
//  - dialog/: SetupDlg.cpp (object, initialisation, dispatch, commands,
//    timers, close), SetupDlgThreads.cpp (its threads and their joins),
//    SetupDlgLayout.cpp (controls and the compact layout's page table),
//    SetupDlgIdentity.cpp (product identity and earlier installs),
//    SetupDlgInstall.cpp (install button, pre-checks, the product's start and
//    what the install worker asks of the dialog), the large layout's
//    LargeLayout.cpp and SurveyPage.cpp (page 4), PagePainters.cpp (the
//    painters of the compact and uninstall layouts' pages),
//    LargeLayoutPainters.cpp, SetupDlgReports.cpp (the install report's
//    settings and the web pages), UninstallLayout.cpp (the uninstall
//    layout), UninstallButton.cpp (the uninstall button of both layouts and
//    the page's controls as the uninstall changes them) and
//    LargeUninstallPages.cpp (the large layout's pages 5 to 7).
// State with owners of its own: reporting/RunReports.h (the run's reports,
// the close statistics and their threads), install/InstallWorker.h (the
// install road, the install progress, the package's progress channel and
// the engine the painters read; it reaches the dialog through
// install/InstallHost.h), local/LocalInstaller.h (the local road and the
// bodies of its steps, through local/LocalInstallHost.h),
// uninstall/Uninstaller.h (the uninstall and the bodies of its steps,
// through uninstall/UninstallHost.h),
// run/InstallRun.h (the install run's record), render/FrameRenderer.h
// (the renderer and its animation mode, with FrameExchange.h) and
// run/PageStates.h (page states and animation modes).
//
// Threads and what they share (the one place this is stated):
//  - The dialog's thread runs every handler, the timers and the close path.
//    The repaint thread paints (10 ms on the busy page, 200 ms otherwise), the
//    render thread composes animation frames, the install worker downloads and
//    runs the package, the download engine's threads report events, and short
//    report threads run the start report, the install-folder scan and the
//    close statistics.
//  - The page state and the stop flag are atomics with one writer each:
//    ShowPage and SignalStop (which wakes the waits that watch the flag).
//    The install progress is the worker's, written only by its
//    SetInstallProgress (the renderer's reset goes through it too); the
//    animation mode is the renderer's. What the run has done (download and
//    package results, the close statistics' flags, the elevation record, the
//    close reason) is the install-run record's (InstallRun.h), changed only
//    through its methods.
//  - One recursive UI lock (m_uiLock) covers painting, the control lists,
//    mouse dispatch, UpdateCtrlStatus, ShowOptionsPanel and every change to a
//    control's look. It is never held across SendMessage (so not across a
//    control's click, which sends WM_COMMAND), a message box or a wait.
//  - The downloader that the painter reads is shared ownership under the
//    worker's engine lock: the worker clears its member before it lets go of
//    the engine, and the engine is released when the last snapshot goes.
//  - The close reason has a lock of its own (InstallRun.h).
//  - Every thread the dialog starts is joined by the close path, with bounded
//    waits that keep serving messages sent to the dialog.
//  - The user's close (OnClose) hides the window, keeps the user's close
//    reason and signals the stop; the worker then finishes only the step
//    under way (a running package or main program is waited for until the
//    close's bound, never ended) and starts nothing after it. Every box the
//    run has open, on any thread, goes with the close, and so does one that
//    opens while the close waits. The product stays this setup's (the
//    one-setup mutex) until the worker has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/IDownloader.h"
#include "platform/Win32.h"
#include "setup/run/PageStates.h"
#include "setup/render/FrameRenderer.h"
#include "setup/render/FrameTypes.h"
#include "setup/startup/IProductConfig.h"
#include "setup/startup/IconSettings.h"
#include "setup/install/InstallHost.h"
#include "setup/run/InstallRun.h"
#include "setup/install/InstallWorker.h"
#include "setup/install/ProgressChannel.h"
#include "setup/local/LocalInstaller.h"
#include "setup/uninstall/Uninstaller.h"
#include "setup/startup/InstallTypeDetector.h"
#include "setup/package/SetupInfoBlock.h"
#include "setup/reporting/RunReports.h"
#include "stats/InstallStatsReport.h"
#include "ui/BMData.h"
#include "ui/ButtonColorWithTitleCtrl.h"
#include "ui/ButtonCtrlEx.h"
#include "ui/CheckButtonCtrl.h"
#include "ui/CommonDlg.h"
#include "ui/ProcessCtrl.h"
#include "ui/StaticCtrl.h"
#include "ui/WndShadow.h"

// Control commands.
constexpr int IDC_SETUP_CLOSE = 1612;
constexpr int IDC_SETUP_MINIMIZE = 1613;
constexpr int IDC_SETUP_INSTALL = 1614;
constexpr int IDC_SETUP_CUSTOM = 1615;
constexpr int IDC_SETUP_LICENSE = 1616;
constexpr int IDC_SETUP_LICENSE_LINK = 1617;
constexpr int IDC_SETUP_BROWSE = 1619;
constexpr int IDC_SETUP_DESKTOP = 1620;
constexpr int IDC_SETUP_JOIN = 1622;
constexpr int IDC_SETUP_PROGRAMME_LINK = 1623;
constexpr int IDC_SETUP_KEEP_DATA = 1624;
constexpr int IDC_SETUP_UNINSTALL = 1625;
constexpr int IDC_SETUP_CLOSE_OTHER = 1626;
constexpr int IDC_SETUP_CLOSE_THIRD = 1627;
constexpr int IDC_SETUP_RUN_AFTER = 1631;
// The large layout's rows: one command each, told apart by the sender's id.
constexpr int IDC_SETUP_SURVEY_ROW = 1000;     // check box 1000 + text id, button or link 1100 + text id
constexpr int IDC_SETUP_MORE_APPS_ROW = 2000;  // row i has the id 2001 + i

// Timers.
constexpr UINT_PTR TIMER_AUTO_START = 1;
constexpr UINT_PTR TIMER_UNINSTALL_COUNTDOWN = 100;
constexpr UINT_PTR TIMER_PACKAGE_PROGRESS = 101;

// Thread entries; each takes the dialog and returns 0 (a null dialog: at
// once; the install worker then returns -1). The report threads are the
// run's reports' (reporting/RunReports.h).
DWORD RepaintThreadProc(LPVOID dialog);
DWORD RenderThreadProc(LPVOID dialog);
DWORD InstallThreadProc(LPVOID dialog);
// The uninstall's thread: runs SetupDlg::UninstallWork.
DWORD UninstallThread(LPVOID dialog);

// One row of the large layout's survey: its check box, its record, the area
// the relayout gave it (left, top, right, bottom) and the parts its flags
// name (null when not named): description, button, link and edit box.
struct SurveyRowEntry {
    CheckButtonCtrlEx* checkBox = nullptr;
    SurveyRow record;
    int area[4] = {};
    StaticCtrl* description = nullptr;
    ButtonCtrlEx* button = nullptr;
    HyLinkCtrlEx* link = nullptr;
    HWND editBox = nullptr;
    int editRect[4] = {};
};

// Survey record flags.
constexpr int SURVEY_EDIT = 1;
constexpr int SURVEY_DESCRIPTION = 2;
constexpr int SURVEY_BUTTON = 4;
constexpr int SURVEY_LINK = 8;

// One row of the large layout's more-apps list.
struct MoreAppsRowEntry {
    ButtonColorWithTitleCtrl* control = nullptr;
    std::wstring url;
};

class SetupDlg : public CommonDlg, public ILocalInstallHost, public IUninstallHost, public IReportsHost {
public:
    static constexpr int kDesignWidth = 622;
    static constexpr int kDesignHeight = 405;
    static constexpr int kPanelHeight = 175;
    static constexpr int kLargeWidth = 750;
    static constexpr int kLargeHeight = 568;
    static_assert(kDesignWidth == FrameRenderer::kWidth && kDesignHeight == FrameRenderer::kHeight,
                  "the renderer composes frames of the dialog's design size");

    // The dialog's run goes into `run` (the program hands it the process's
    // record, which outlives the dialog; by default a record of its own).
    explicit SetupDlg(std::shared_ptr<InstallRun> run = std::make_shared<InstallRun>());
    ~SetupDlg() override;

    // --- CommonDlg handlers ---
    int OnInitDialog(HWND hwnd) override;
    int OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnCreate() override;

    // --- Virtual operations ---
    virtual void OnTimer(UINT_PTR timerId);
    virtual bool IsNewInstallByRegistry();
    virtual int OnClose();
    // The close statistics; signals the close-statistics-done flag at the end.
    void SendCloseStatistics() override { m_reports.SendCloseStatistics(); }
    // The install-folder scan; signals the scan-done flag at the end.
    void ScanInstallDir() override { m_reports.ScanInstallDir(); }
    // --- The local road's steps (local/LocalInstaller.h has their bodies) ---
    // Before files are replaced; true to go on.
    bool BeforeInstall(const std::wstring& installPath, bool& restartNeeded) override {
        return m_local.BeforeInstall(installPath, restartNeeded);
    }
    // Unpacks the package into the install folder with progress; UnpackPackage's result.
    HRESULT InstallFile(const std::wstring& packagePath, const std::wstring& installPath) override {
        return m_local.InstallFile(packagePath, installPath);
    }
    // Shortcuts, finish page, the product's "/install" run and the uninstall entry.
    void AfterInstall(int isNew, bool hasOld) override { m_local.AfterInstall(isNew, hasOld); }
    void CreateIcons(const IconSettings& settings) override { m_local.CreateIcons(settings); }
    // Runs folder\executable elevated with "/install ..." and waits up to 180 s;
    // false when the program is missing.
    bool RunMainExeInstall(const std::wstring& folder, const std::wstring& executable, bool isNew,
                           bool& restartNeeded) override {
        return m_local.RunMainExeInstall(folder, executable, isNew, restartNeeded);
    }
    void WriteUninstallEntry() override { m_local.WriteUninstallEntry(); }
    // --- The uninstall (uninstall/Uninstaller.h has the bodies) ---
    // On the uninstall thread: the main program with "/uninstall" (or
    // "/full_uninstall" without keep-data), what the install wrote, the
    // shortcuts, the entry and, when asked, the user data; nothing when the
    // folder is no install of the product.
    virtual void UninstallWork() { m_uninstaller.UninstallWork(); }
    // 0 reset, 1 done, 2 the failure box, 3 value (0..100); the third argument is ignored.
    int SetUninstallProgress(int mode, int value, void*) { return m_uninstaller.SetUninstallProgress(mode, value); }
    // Runs the main program elevated with the uninstall parameter; false when it is missing.
    bool RunUninstaller(bool full, const std::wstring& folder, const std::wstring& executable,
                        bool& restartNeeded) override {
        return m_uninstaller.RunUninstaller(full, folder, executable, restartNeeded);
    }
    void DeleteFiles(const std::wstring& folder) override { m_uninstaller.DeleteFiles(folder); }
    void DeleteIcons(const std::wstring& keyName) override { m_uninstaller.DeleteIcons(keyName); }
    // The uninstall entry's key: the configured name (" (x64)" added for a
    // 64-bit record) or the product's display name.
    std::string UninstallEntryKey() override;
    // --- The uninstall's host (uninstall/UninstallHost.h; UninstallButton.cpp) ---
    bool KeepData() override { return m_keepData.load(); }
    void ShowUninstallBar(int percent, bool started) override;
    void ShowUninstallResult(int textId, const std::wstring& detail) override;
    // --- Uninstall page (UninstallLayout.cpp, UninstallButton.cpp) ---
    // The uninstall button (1625), and the start of a silent uninstall.
    void OnBtnUninstall();
    // The uninstall layout's controls: a dialog without the compact flag
    // (the uninstall mode) builds them instead of the compact layout.
    void CreateUninstallLayout();
    void PaintUninstallPage();
    // --- Large layout (LargeLayout.cpp, SurveyPage.cpp, LargeUninstallPages.cpp,
    // LargeLayoutPainters.cpp): the uninstall mode of a product that asks for it ---
    void CreateLargeLayout();
    void CreateSurveyPage();
    void CreateUninstallPages();
    // The large layout's page table (pages 4 to 7).
    void UpdateLargeLayoutPage(int pageState);
    void ShowSurveyPage(bool show);
    void ShowUninstallingPage(bool show);
    void ShowResultPage(bool show);
    // Commands 1000 and 2000, with the sending control's id.
    void OnSurveyCommand(int id);
    void OnMoreAppsCommand(int id);
    // Places the survey rows and their parts and sizes the panel under them.
    void RelayoutSurvey();
    void PaintSurveyPage();
    void PaintUninstallPages();
    virtual std::string GetProductDisplayName(std::string name);
    std::string GetProductKeyName(std::string name) override;
    virtual std::string GetInfoProductName();
    // The earlier install's folder from its uninstall entry ("" when none).
    virtual std::wstring FindOldInstallPath();
    void PrepareInstallPath(const std::wstring& installPath, const std::wstring& mainExeName) override;
    bool IsNewInstall(const std::wstring& installPath) override;
    bool IsRestartExitCode(int exitCode) override;
    bool HasOldVersion() override;
    virtual bool CheckSystem();
    virtual int GetOsSupportMask();
    virtual std::wstring GetDefaultInstallDir();
    virtual std::string GetRegisteredUserName() { return m_reports.RegisteredUserName(); }
    virtual int GetDisplayProgress(int progress);

    // --- Product identity helpers ---
    void KillProductProcesses(const std::wstring& pathFragment) override;
    void KillExtraProcesses(const std::wstring& pathFragment) override;
    // The OS class bit of a version (1 older, 2 Vista, 4 7, 8 8, 16 8.1,
    // 32 10, 64 11; 0 none).
    static int OsClassOf(unsigned major, unsigned minor, unsigned build);

    // --- Pages, controls and commands ---
    // Applies a page's control table (compact layout, pages 0-3).
    void UpdateCtrlStatus(int pageState);
    int CreateControls();
    void CreateOptionsPanel();
    void ShowOptionsPanel(bool show);
    std::wstring GetUiFontName();
    COLORREF GetBackgroundColor();
    void CloseWithReason(const std::string& reason) override;
    // WM_CLOSE to the dialog, sent from any thread.
    void SendClose();
    void OnBtnClose();
    void OnBtnMinimize();
    void OnBtnInstall();
    void OnBtnBrower();
    void OnCheckCustom();
    void OnCheckLicense();
    void OnCheckDesktop();
    void OnCheckJoin();
    void OnCheckRunAfter();
    bool LoadVersionInfo(std::string& version, std::string& text);
    void InitSetupInfo();
    void OnAutoStartTimer();
    void OnCountdownTimer();
    // The uninstall page's bar: (1 - counter / estimate) × 100 in floating
    // point, truncated; 0 for an estimate of 0 or less.
    static int CountdownPercent(int counter, int estimate);

    // --- Install road (SetupDlgInstall.cpp). The road itself is the install
    // worker's (InstallWorker.h); the names below the pre-checks forward to it ---
    bool CheckBeforeInstall();
    // The install worker's thread: the local road when the options record
    // names a package file, else the online road.
    void DoInstall();
    void DoLocalInstall() { m_local.DoLocalInstall(); }
    void RunPackage() { m_worker.RunPackage(); }
    int SetInstallProgress(int mode, unsigned value) override { return m_worker.SetInstallProgress(mode, value); }
    int OnDownloadEvent(int event, int value, void* data) { return m_worker.OnDownloadEvent(event, value, data); }
    // Timer 101: the package's progress from the channel.
    void OnProgressTimer() { m_worker.OnProgressTimer(); }
    bool CreateProgressChannel(std::wstring name) { return m_worker.Channel().Create(name); }
    std::string ReadProgressChannel() { return m_worker.Channel().Read(); }
    void CloseProgressChannel() { m_worker.Channel().Close(); }
    bool OpenProgressChannel(std::wstring name) { return m_worker.Channel().Open(name); }
    void WriteProgressChannel(std::string text) { m_worker.Channel().Write(text); }
    // The engine the painters read; null when none.
    std::shared_ptr<IDownloader> DownloaderSnapshot() { return m_worker.DownloaderSnapshot(); }
    int GetInstallProgress() const { return m_worker.InstallProgress(); }
    int GetDownloadPercent() const { return m_worker.DownloadPercent(); }

    // --- The install worker's host (InstallHost.h; SetupDlgInstall.cpp) ---
    HWND HostWindow() override;
    InstallTexts Texts() override;
    void SetPackagePath(const std::wstring& path) override;
    void SetOptionAndSource(const std::string& option, const std::string& source) override;
    std::optional<bool> DesktopBoxTicked() override;
    std::optional<bool> RunAfterBoxTicked() override;
    // --- The local road's host (local/LocalInstallHost.h; SetupDlgInstall.cpp) ---
    std::optional<bool> JoinBoxTicked() override;
    int OptionsFlags() override { return m_optionsFlags.load(); }
    SetupInfoBlock SetupInfo() override;
    // Starts the installed product with `arguments` and the option and source
    // pieces, unelevated.
    void RunProduct(std::wstring arguments) override;
    // The thank-you page after a package run; nonzero when a page was opened.
    int ShowFinishWebPage(int newInstall, bool hasOldVersion) override;
    // The option and source pieces of the product's command line.
    static std::wstring ProductArgumentPieces(const std::string& option, const std::string& source);

    // --- Web pages and close statistics (WebPages.cpp, CloseStatistics.cpp) ---
    // The URL builders: each puts its parameters in front of the URL's query.
    std::string AppendClientParams(const std::string& url);
    std::string AppendPageParams(const std::string& url, bool popup, int kind, const std::string& extra);
    std::string AppendAppFrom(const std::string& url);
    // Commands 1617 and 1623: the privacy and the terms pages.
    void OpenPrivacyPage();
    void OpenTermsPage();
    // The run's statistics report (null before the dialog's initialisation).
    std::shared_ptr<InstallStatsReport> InstallReport() override { return m_reports.Report(); }
    // Makes the install report from the session's settings and starts the
    // start report (the dialog's initialisation).
    void CreateInstallReport();
    // The range-error report on a thread of its own.
    void StartRangeErrorReport() override { m_reports.StartRangeErrorReport(); }

    // --- The reports' host (reporting/RunReports.h) ---
    InstallRun& Run() override { return *m_run; }
    SetupOptions::Values Options() override { return SetupOptions::Current(); }
    std::wstring InstallFolder() override { return GetInstallPath(); }

    // --- Renderer (FrameRenderer.h; these forward to it) and painters ---
    void RenderLoop() { m_renderer.RenderLoop(); }
    void ComposeStartFrame() { m_renderer.ComposeStartFrame(); }
    void ComposeStaticFrame() { m_renderer.ComposeStaticFrame(); }
    void ComposeRippleFrame() { m_renderer.ComposeRippleFrame(); }
    void ComposeFinishFrame() { m_renderer.ComposeFinishFrame(); }
    void ComposeProgressRing(std::uint32_t* frame, int percent) { m_renderer.ComposeProgressRing(frame, percent); }
    // The download's average speed in bytes per second: `done` bytes over
    // `elapsedMs`, truncated and held to 0..UINT32_MAX (0 ms gives 0).
    static std::uint32_t AverageSpeed(std::uint32_t done, DWORD elapsedMs);
    void PaintWelcomePage();
    void PaintDownloadPage(bool failed);
    void PaintInstallPage();
    void PaintFinishedPage();

    // --- The dialog's threads ---
    // Starts the render thread unless one runs; a finished one is joined first.
    void StartRenderThread();
    // Sets the stop flag and joins every thread the dialog started, waiting at
    // most `milliseconds` in all and serving sent messages meanwhile. True when
    // all have ended.
    bool StopThreads(DWORD milliseconds);
    // The one writer of the stop flag: sets it, then wakes the waits that
    // watch it (the renderer's wait for a free frame, the worker's wait for
    // the download's end).
    void SignalStop();
    // The worker's thread (install or uninstall) ends: after the user's close
    // this setup lets go of the product.
    void WorkerEnds();

    // --- State for callers and tests ---
    int GetPageState() const { return m_pageState.load(); }
    // The one door for the page state (its only writer): applies the page's
    // control table, then makes it the page state, both under the UI lock,
    // and logs the change (any thread).
    void ShowPage(SetupPageState pageState) override;
    // The renderer's animation mode, changed under its phase lock.
    int GetAnimationMode() const { return m_renderer.AnimationMode(); }
    void SetAnimationMode(int mode) override { m_renderer.SetAnimationMode(mode); }
    bool IsDownloadEnded() const { return m_run->Flags().downloadEnded.load(); }
    std::wstring GetInstallPath();
    std::wstring GetPackagePath() override;
    std::string GetVersion();
    int FrameDpi() const { return m_dpi.load(); }
    // Paints done so far (any page), for tests that wait for a new picture.
    unsigned PaintCount() const { return m_paints.load(); }
    // Renderer geometry (design pixels).
    POINT Centre() const { return m_renderer.Centre(); }
    POINT RingOrigin() const { return m_renderer.RingOrigin(); }
    int OuterRadius() const { return m_renderer.OuterRadius(); }
    int InnerRadius() const { return m_renderer.InnerRadius(); }
    int RevealTarget(int installProgress) const { return m_renderer.RevealTarget(installProgress); }
    int RevealRadius() const { return m_renderer.RevealRadius(); }

protected:
    // A control owned by the dialog, appended to the input or the paint list.
    template <typename Control>
    Control* AddControl(std::unique_ptr<Control> control, bool input);
    // A control owned by the dialog and in neither list (the survey rows' parts).
    template <typename Control>
    Control* OwnControl(std::unique_ptr<Control> control);
    // A skin bitmap; a missing one of the uninstall and large layouts is
    // replaced by a plain drawn one (null only for an id without either).
    HBITMAP Bitmap(UINT id);
    // A font of `pixels` at 96 DPI (the frames are composed in design pixels).
    HFONT MakeFaceFont(int pixels, bool bold, const std::wstring& face);
    // The uninstall and large layouts' button font: 12 px of the UI face for
    // a Japanese system, else 11 pt.
    HFONT MakeButtonFont();
    // The controls that take mouse input: the input list, then each survey
    // row's check box, button and link, then each more-apps row.
    std::vector<ButtonCtrlEx*> MouseControls();
    // The close button, the minimize button (left edge `minimizeLeft`, none
    // when negative), the two logo pictures and the version label of the
    // compact and uninstall layouts, in that order.
    void CreateTitleControls(int closeLeft, int minimizeLeft, COLORREF versionColour);
    HFONT MakeFont(int height, bool underline);
    void StartThread(HANDLE& handle, DWORD (*procedure)(LPVOID));
    // The thread of `handle` has ended, or none was started (takes m_threadLock).
    bool ThreadEnded(HANDLE& handle);
    // The text of the edit box, at most 519 characters.
    std::wstring ReadEditText();
    void ApplyFinishButton();
    // The uninstall layout's result: the bar and the keep-data label go, the
    // cancel button becomes the finish button, the question label says `text`.
    void ShowUninstallLayoutResult(const std::wstring& text);
    // The renderer's start and static frames: the busy page's controls, but
    // only while the page is still the busy one (a late frame must not
    // relabel the failed page).
    void ApplyBusyFrame();

protected:
    // What the tests look at (tests/setup/support/SetupDlgProbe.h).
    friend class SetupDlgProbe;
    friend DWORD RepaintThreadProc(LPVOID);
    friend DWORD RenderThreadProc(LPVOID);
    friend DWORD InstallThreadProc(LPVOID);

    // The configured page URL with the version and every builder's parameters.
    std::string PageUrl(const std::string& configured, bool popup, int kind);
    // ShellExecuteW "open"; its result as an int.
    int OpenWebPage(const std::string& url);
    void OpenConfiguredPage(const std::string& configured, const char* caller);

    // --- The install run's record (InstallRun.h): the process's, shared ---
    const std::shared_ptr<InstallRun> m_run;

    // --- Run state (atomics; see the header comment) ---
    std::atomic<int> m_dpi{96};
    std::atomic<unsigned> m_paints{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pageState{PAGE_WELCOME};
    std::atomic<int> m_compact{0};
    std::atomic<bool> m_large{false};  // the large layout is built
    std::atomic<int> m_mouseDown{0};
    std::atomic<int> m_optionsFlags{-1};
    std::atomic<bool> m_keepData{true};
    std::atomic<bool> m_closing{false};
    static constexpr int kCountdownNotStarted = -2147483647 - 1;
    std::atomic<int> m_countdownCounter{kCountdownNotStarted};
    int m_uninstallEstimate = 0;
    std::atomic<bool> m_uninstallStarted{false};

    // --- Texts the worker and the dialog thread share (m_textLock) ---
    std::mutex m_textLock;
    std::wstring m_packagePath;
    std::wstring m_installPath;
    std::string m_version;
    std::string m_versionNoDots;
    std::wstring m_versionLabelText;
    std::string m_option;
    std::string m_source;
    std::string m_appFrom;
    SetupInfoBlock m_setupInfo;  // the dialog's own record: texts, version, date, bitness
    InstallTypeDetector m_installKind;
    std::atomic<int> m_installType{0};

    // --- Controls (owned here; the lists hold plain pointers) ---
    std::recursive_mutex m_uiLock;
    std::vector<std::unique_ptr<CommonCtrl>> m_controls;
    std::vector<ButtonCtrlEx*> m_inputList;
    std::vector<CommonCtrl*> m_paintList;
    std::vector<HBITMAP> m_bitmaps;
    std::vector<HFONT> m_fonts;
    ButtonColorCtrlEx* m_installButton = nullptr;
    CommonRect m_installButtonLayoutRect;
    ButtonCtrlEx* m_closeButton = nullptr;
    ButtonCtrlEx* m_minimizeButton = nullptr;
    StaticCtrl* m_countdownLabel = nullptr;
    StaticCtrl* m_logoPicture = nullptr;
    StaticCtrl* m_finishLogoPicture = nullptr;
    StaticCtrl* m_ringPicture = nullptr;
    StaticCtrl* m_versionLabel = nullptr;
    CheckButtonCtrlEx* m_optionsToggle = nullptr;
    CheckButtonCtrlEx* m_licenseBox = nullptr;
    HyLinkCtrlEx* m_licenseLink = nullptr;
    HWND m_editBox = nullptr;
    RECT m_editRect{};
    // The uninstall layout's own controls (null in the compact layout).
    StaticCtrl* m_questionLabel = nullptr;
    StaticCtrl* m_uninstallPicture = nullptr;
    CheckButtonCtrl* m_keepDataBox = nullptr;
    StaticCtrl* m_keepDataLabel = nullptr;
    ButtonCtrlEx* m_uninstallButton = nullptr;
    ButtonCtrlEx* m_cancelButton = nullptr;
    ProcessCtrl* m_uninstallBar = nullptr;
    // The large layout's own controls and rows (null and empty otherwise).
    StaticCtrl* m_productLabel = nullptr;
    StaticCtrl* m_surveyTitle = nullptr;
    RECT m_surveyPanel{};
    std::vector<SurveyRowEntry> m_surveyRows;
    HFONT m_surveyPlainFont = nullptr;  // the rows' texts, and the chosen row's
    HFONT m_surveyBoldFont = nullptr;
    std::vector<MoreAppsRowEntry> m_moreAppsRows;
    StaticCtrl* m_moreAppsTitle = nullptr;
    StaticCtrl* m_resultLabel = nullptr;
    StaticCtrl* m_uninstallLabel = nullptr;
    StaticCtrl* m_remainingLabel = nullptr;
    ButtonCtrlEx* m_finishButton = nullptr;
    ButtonCtrlEx* m_browseButton = nullptr;
    CheckButtonCtrlEx* m_desktopBox = nullptr;
    CheckButtonCtrlEx* m_runAfterBox = nullptr;
    CheckButtonCtrlEx* m_joinBox = nullptr;
    HyLinkCtrlEx* m_programmeLink = nullptr;
    COLORREF m_accent[4] = {};
    HBITMAP m_closeImages[3] = {};
    HBITMAP m_closeFinishedImages[3] = {};
    HBITMAP m_minimizeFinishedImages[3] = {};
    HFONT m_largeFont = nullptr;
    HFONT m_smallFont = nullptr;

    CWndShadow m_shadow;

    // --- The install worker (InstallWorker.h): the road, the install
    // progress, the package's channel and the engine the painters read ---
    InstallWorker m_worker{*this, m_stop};
    // --- The local road (local/LocalInstaller.h) ---
    LocalInstaller m_local{*this, m_stop};
    // --- The uninstall (uninstall/Uninstaller.h) ---
    Uninstaller m_uninstaller{*this, m_stop};

    // --- Renderer (FrameRenderer.h) and the painters' frames (PagePainters.cpp) ---
    FrameRenderer m_renderer{RendererInputs{&m_worker.InstallProgressValue(),
                                            [this] { m_worker.SetInstallProgress(0, 0); }, &m_pageState, &m_stop,
                                            [this] { ApplyBusyFrame(); }}};
    std::vector<std::uint32_t> m_screenFrame;  // the painters' frame (under m_uiLock)
    std::vector<std::uint32_t> m_ringFrame;    // the download painter's own frame (under m_uiLock)
    SpeedSample m_speed;                       // under m_uiLock

    // --- Threads ---
    // Guards the handles below; also orders the user's close (m_closing) and
    // a start of the product (RunProduct).
    std::mutex m_threadLock;
    HANDLE m_repaintThread = nullptr;
    HANDLE m_renderThread = nullptr;
    HANDLE m_installThread = nullptr;

    // --- The run's statistics and their threads (reporting/RunReports.h) ---
    RunReports m_reports{*this};
};
