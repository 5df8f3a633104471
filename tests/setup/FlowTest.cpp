// The whole compact flow of the program, driven like a person would, with a
// scripted downloader and package run: welcome, countdown, busy at 0, 50 and
// 100 %, the install phase, finished; the failed page and "Try Again"; the
// close question on the pages that ask it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/Clock.h"
#include "platform/windowing/Desktop.h"
#include "setup/startup/SetupOptions.h"
#include "setup/run/RunFlags.h"
#include "setup/program/SetupMain.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "tests/support/LogLines.h"
#include "ui/lang/Language.h"
#include "tests/setup/support/SetupDlgProbe.h"

namespace setuptest {
namespace {

class SetupFlowTest : public SetupProgramTest {};

// The layered shadow windows a window owns.
std::vector<HWND> ShadowsOf(HWND owner) {
    struct Search {
        HWND owner;
        std::vector<HWND> found;
    } search{owner, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            if (GetWindow(window, GW_OWNER) == s->owner && (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0)
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

constexpr std::int64_t kTotal = 64 * 1024 * 1024;

TEST_F(SetupFlowTest, CountdownDownloadInstallAndFinish) {
    // Only the test moves the clock: the countdown ticks when the test says,
    // however long the machine takes between two steps.
    machine.machine().FreezeClock();
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    EXPECT_EQ(dialog->GetPageState(), PAGE_WELCOME);

    // Enter and Esc do nothing.
    driver->Key(VK_RETURN);
    driver->Key(VK_ESCAPE);
    EXPECT_FALSE(driver->WaitFinished(50));
    EXPECT_EQ(dialog->GetPageState(), PAGE_WELCOME);

    // The label shows 30 on the first tick and 0 on the 31st; the install starts then.
    Tick(1);
    EXPECT_NE(Probe(dialog).CountdownLabel()->GetText().find(L" 30 "), std::wstring::npos);
    Tick(29);
    EXPECT_NE(Probe(dialog).CountdownLabel()->GetText().find(L" 1 "), std::wstring::npos);
    EXPECT_EQ(dialog->GetPageState(), PAGE_WELCOME);
    Tick(1);
    EXPECT_NE(Probe(dialog).CountdownLabel()->GetText().find(L" 0 "), std::wstring::npos);
    EXPECT_EQ(dialog->GetPageState(), PAGE_BUSY);
    EXPECT_TRUE(RunFlags().autoStarted);

    FakeDownloader* engine = steps->WaitForEngine(1);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine->Target().find("Downloads\\Tessarovinde\\Tessarovinde\\Tessarovinde(1.0.7.2).exe"),
              std::string::npos)
        << engine->Target();
    for (std::int64_t done : {std::int64_t{0}, kTotal / 2, kTotal}) {
        engine->Progress(done, kTotal);
        EXPECT_EQ(dialog->GetDownloadPercent(), static_cast<int>(done * 100 / kTotal));
    }
    // A second click on the busy page does nothing.
    dialog->OnBtnInstall();
    EXPECT_EQ(dialog->GetPageState(), PAGE_BUSY);

    engine->Finish(true);
    ASSERT_TRUE(WaitFor([&] { return steps->PackageRunning(); }));
    EXPECT_TRUE(dialog->IsDownloadEnded());
    EXPECT_EQ(dialog->GetAnimationMode(), ANIMATION_INSTALL);
    EXPECT_FALSE(Probe(dialog).CloseButton()->IsVisible());  // hidden once the download ended
    steps->PackageProgress(500, false);
    ASSERT_TRUE(WaitFor([&] { return dialog->GetInstallProgress() == 500; }));
    steps->PackageProgress(1000, true);
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FINISHED; }));
    EXPECT_EQ(dialog->GetAnimationMode(), ANIMATION_FINISH);
    EXPECT_EQ(dialog->GetInstallProgress(), 1000);
    EXPECT_TRUE(Probe(dialog).InstallButton()->IsVisible());
    EXPECT_EQ(Probe(dialog).InstallButton()->GetText(), GetLangText(9));
    EXPECT_EQ(steps->Released(), 1);  // the engine went back once the worker let go

    // Closing the finished page does not ask.
    ClickClose();
    EXPECT_TRUE(driver->WaitFinished());
    EXPECT_EQ(GetCloseReason(), "botton");
}

TEST_F(SetupFlowTest, FailedDownloadOffersTryAgainAndRetries) {
    ASSERT_TRUE(StartProgram());
    testsupport::LogLines log;  // after the entry point has set its own sink
    SetupDlg* dialog = Dialog();
    ClickInstall();
    ASSERT_EQ(dialog->GetPageState(), PAGE_BUSY);
    FakeDownloader* first = steps->WaitForEngine(1);
    ASSERT_NE(first, nullptr);
    first->Progress(kTotal / 4, kTotal);
    first->Finish(false);
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FAILED; }));
    EXPECT_TRUE(WaitFor([&] { return Probe(dialog).InstallButton()->GetText() == GetLangText(14); }));
    EXPECT_TRUE(Probe(dialog).InstallButton()->IsVisible());

    // "Try Again": a new engine, and the render loop runs again for the new try.
    ClickInstall();
    ASSERT_EQ(dialog->GetPageState(), PAGE_BUSY);
    FakeDownloader* second = steps->WaitForEngine(2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    second->Progress(kTotal, kTotal);
    second->Finish(true);
    ASSERT_TRUE(WaitFor([&] { return steps->PackageRunning(); }));
    steps->PackageProgress(1000, true);
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FINISHED; }));
    // The failed page stays failed when a late start frame comes: the page
    // was retried here, so the finished page must not show busy controls.
    EXPECT_TRUE(Probe(dialog).FinishLogoPicture()->IsVisible());
    // Every page the run landed on is in the log, in order, from its one door.
    const std::string text = log.Text();
    std::size_t at = 0;
    for (const char* line : {"ShowPage: welcome -> busy.", "ShowPage: busy -> failed.", "ShowPage: failed -> busy.",
                             "ShowPage: busy -> finished."}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
}

TEST_F(SetupFlowTest, CloseAsksOnTheWelcomeAndBusyPagesOnly) {
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    // Welcome: "No" keeps the dialog and empties the close reason.
    ClickClose();
    ASSERT_TRUE(AnswerBox(false));
    EXPECT_FALSE(driver->WaitFinished(50));
    EXPECT_EQ(GetCloseReason(), "");
    EXPECT_EQ(dialog->GetPageState(), PAGE_WELCOME);

    // Busy: asked again; "Yes" closes.
    ClickInstall();
    ASSERT_EQ(dialog->GetPageState(), PAGE_BUSY);
    ASSERT_NE(steps->WaitForEngine(1), nullptr);
    ClickClose();
    ASSERT_TRUE(AnswerBox(true));
    EXPECT_TRUE(driver->WaitFinished(15000));
    EXPECT_EQ(GetCloseReason(), "botton");
}

TEST_F(SetupFlowTest, FailedPageClosesWithoutAQuestion) {
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    ClickInstall();
    FakeDownloader* engine = steps->WaitForEngine(1);
    ASSERT_NE(engine, nullptr);
    engine->Finish(false);
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FAILED; }));
    ClickClose();
    EXPECT_TRUE(driver->WaitFinished());
}

TEST_F(SetupFlowTest, TheCustomPanelStopsTheCountdownForGood) {
    machine.machine().FreezeClock();
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    Tick(5);
    RECT before{};
    GetWindowRect(driver->Window(), &before);
    ClickOptionsToggle();
    ASSERT_TRUE(Probe(dialog).OptionsToggle()->GetCheck());
    RECT after{};
    GetWindowRect(driver->Window(), &after);
    EXPECT_EQ(after.bottom - after.top, SetupDlg::kDesignHeight + SetupDlg::kPanelHeight);
    EXPECT_EQ(after.top, before.top);
    EXPECT_TRUE(Probe(dialog).DesktopBox()->IsVisible());
    EXPECT_TRUE(IsWindowVisible(Probe(dialog).EditBox()));
    Tick(40);
    EXPECT_EQ(dialog->GetPageState(), PAGE_WELCOME);
    ClickOptionsToggle();
    GetWindowRect(driver->Window(), &after);
    EXPECT_EQ(after.bottom - after.top, SetupDlg::kDesignHeight);
    EXPECT_FALSE(Probe(dialog).DesktopBox()->IsVisible());
    Tick(40);
    EXPECT_EQ(dialog->GetPageState(), PAGE_WELCOME);  // the countdown does not come back
}

TEST_F(SetupFlowTest, AWorkerClosingTheDialogIsAnsweredAndJoined) {
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    ClickInstall();
    FakeDownloader* engine = steps->WaitForEngine(1);
    ASSERT_NE(engine, nullptr);
    engine->Finish(false);
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FAILED; }));
    // A close sent from another thread returns once the dialog has handled it.
    std::thread worker([dialog] { dialog->CloseWithReason("silent"); });
    worker.join();
    EXPECT_TRUE(driver->WaitFinished());
    EXPECT_EQ(GetCloseReason(), "silent");
}

// With the show-window option off the dialog runs but is never shown: the
// whole road, install to close, goes by hidden, and so does its shadow.
TEST_F(SetupFlowTest, AHiddenDialogRunsToItsEndHiddenWithItsShadow) {
    SetupOptions::Values values;
    values.showWindow = 0;
    SetupOptions::ScopedOverride hidden(values);
    driver = std::make_unique<platform::DialogDriver>([this] {
        static wchar_t empty[] = L"";
        exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, empty, SW_SHOW);
    });
    ASSERT_TRUE(WaitFor([&] { return Dialog() != nullptr && Dialog()->GetHwnd() != nullptr; }));
    SetupDlg* dialog = Dialog();
    Probe(dialog).SetInstallSteps(steps);
    const HWND window = dialog->GetHwnd();
    ASSERT_TRUE(driver->WaitIdle());
    ASSERT_FALSE(driver->WaitFinished(0));
    EXPECT_FALSE(IsWindowVisible(window));
    // The program attaches its shadow once per process (ctest runs each test
    // in a process of its own, so there it is this dialog's).
    const std::vector<HWND> shadows = ShadowsOf(window);
    EXPECT_LE(shadows.size(), 1u);
    for (HWND shadow : shadows) EXPECT_FALSE(IsWindowVisible(shadow));

    // No one can click a hidden window: the commands come as messages.
    PostMessageW(window, WM_COMMAND, IDC_SETUP_INSTALL, 0);
    FakeDownloader* engine = steps->WaitForEngine(1);
    ASSERT_NE(engine, nullptr);
    engine->Finish(true);
    ASSERT_TRUE(WaitFor([&] { return steps->PackageRunning(); }));
    steps->PackageProgress(1000, true);
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FINISHED; }));
    ASSERT_TRUE(driver->WaitIdle());
    EXPECT_FALSE(IsWindowVisible(window));
    for (HWND shadow : shadows) EXPECT_FALSE(IsWindowVisible(shadow));

    PostMessageW(window, WM_COMMAND, IDC_SETUP_CLOSE, 0);
    ASSERT_TRUE(driver->WaitFinished());
    EXPECT_EQ(exitCode.load(), 0);
    EXPECT_EQ(GetCloseReason(), "botton");
}

// A profile folder so long that the package's path in Downloads passes 259
// characters: nothing is downloaded (the path joined within 260 characters
// lost the file name and named the folder; a cut name could lose its ".exe"
// and still be run), the log says why, and the page is the failed one.
TEST_F(SetupFlowTest, ADownloadTargetPastTheLengthLimitIsRefused) {
    std::wstring profile = L"C:";
    for (int i = 0; i < 4; ++i) profile += L"\\" + std::wstring(49, static_cast<wchar_t>(L'a' + i));
    machine.profile().documentsFolder = profile + L"\\Documents";
    // The target: 200 + "\\Downloads\\Tessarovinde\\Tessarovinde\\Tessarovinde(1.0.7.2).exe" = 265.
    const std::string log = Host(machine.profile().documentsFolder + L"\\Tessarovinde\\Tessarovinde\\Log\\install.log");
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    ClickInstall();
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FAILED; }, 20000));
    EXPECT_EQ(steps->Created(), 0);
    EXPECT_NE(ReadHostFile(log).find("Download target longer than 259 characters"), std::string::npos)
        << ReadHostFile(log);
    ClickClose();
    EXPECT_TRUE(driver->WaitFinished());
}

// A download that ended because the disk took no more bytes: the log says so,
// with the free space of the target's drive, before the failed page.
TEST_F(SetupFlowTest, ADownloadStoppedByAWriteErrorLogsItAndTheFreeSpace) {
    machine.profile().freeBytes[L'C'] = 3ull * 1024 * 1024 + 100;
    const std::string log =
        Host(machine.machine().DocumentsFolder() + L"\\Tessarovinde\\Tessarovinde\\Log\\install.log");
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    ClickInstall();
    FakeDownloader* engine = steps->WaitForEngine(1);
    ASSERT_NE(engine, nullptr);
    engine->Progress(kTotal / 4, kTotal);
    engine->FailWithWriteError();
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FAILED; }));
    const std::string text = ReadHostFile(log);
    const size_t cause = text.find(
        "Download write error: 1 part(s) could not write to the target (result 23). "
        "Free space on C: 3 MB.");
    EXPECT_NE(cause, std::string::npos) << text;
    EXPECT_LT(cause, text.find("Download Failed. Show retry.")) << text;
    ClickClose();
    EXPECT_TRUE(driver->WaitFinished());
}

}  // namespace
}  // namespace setuptest
