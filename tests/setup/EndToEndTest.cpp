// The online road end to end on loopback: the real download engine fetches
// the padded stand-in package from five rig mirrors, the installer runs it
// with its progress channel, shows the finished page, opens the finish page
// and starts the product, and its statistics reach the loopback statistics
// server; a second run finds the package downloaded and transfers nothing.
// A corrupt block and a stalling mirror end installed too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/HostPaths.h"
#include "platform/base/MachineEvents.h"
#include "platform/base/Resources.h"
#include "platform/kernel/SharedMemory.h"
#include "setup/startup/ProductConfig.h"
#include "setup/startup/ProductDeployment.h"
#include "setup/run/RunFlags.h"
#include "setup/program/SetupMain.h"
#include "setup/startup/SetupOptions.h"
#include "stats/StatsTransport.h"
#include "tests/download/rig/MirrorRig.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "tests/stats/server/StatsServer.h"
#include "tests/support/StartFailure.h"
#include "util/ShellPaths.h"
#include "tests/setup/support/SetupDlgProbe.h"

namespace setuptest {
namespace {

// The program's steps, with what the dialog held when the package run returned.
class RecordingSteps : public EngineInstallSteps {
public:
    void RunPackage(InstallWorker& worker) override {
        SetupDlg& dialog = DialogOf(worker);
        dialog.RunPackage();
        page = dialog.GetPageState();
        progress = dialog.GetInstallProgress();
        packageRun = Probe(dialog).IsPackageRun();
    }
    std::atomic<int> page{-1}, progress{-1};
    std::atomic<bool> packageRun{false};
};

class EndToEndTest : public SetupProgramTest {
protected:
    void SetUp() override {
        SetupProgramTest::SetUp();
        std::string saved;
        if (LoadResourceData(502, L"xml", saved)) savedManifest = saved;
        WriteHostFile(Host(machine.machine().TempFolder() + L"\\stand_in_package.ini"),
                      "[package]\nseconds=1\nsteps=10\n");
        // The reports go to the loopback statistics server, trusting its CA only.
        savedTransport = GetStatsTransportSettings();
        ASSERT_TRUE(ca.Ok());
        statstest::StatsServerOptions options;
        options.identity = ca.IssueServerCertificate();
        stats = std::make_unique<statstest::StatsServer>(options);
        std::string reason;
        ASSERT_TRUE(stats->Start(&reason)) << reason;
        StatsTransportSettings transport;
        transport.caBundle = ca.WriteBundle();
        transport.connectTimeoutMs = 2000;
        transport.totalTimeoutMs = 5000;
        SetStatsTransportSettings(transport);
        deployment::SetStatsHost(stats->Host());
    }
    void TearDown() override {
        // A failed case shows the install log: the road's own account of what
        // went wrong (none when it failed before the program ran).
        const std::string log = HasFailure() ? Log() : std::string();
        if (!log.empty()) std::printf("---- install.log ----\n%s---- end of install.log ----\n", log.c_str());
        SetupProgramTest::TearDown();
        WaitForReleasedDownloaders();  // the engines' deletion threads are joined
        if (mirrors) mirrors->Stop();
        if (stats) stats->Stop();
        deployment::SetStatsHost("");
        SetStatsTransportSettings(savedTransport);
        platform::RegisterResource(L"xml", MAKEINTRESOURCEW(502), savedManifest);
    }
    // Mirrors that cannot start end the test body with their reason (StartFailure).
    bool StartMirrors(const std::vector<rig::MirrorConfig>& configs) {
        mirrors = std::make_unique<rig::MirrorRig>(rig::Content::FromFile(STAND_IN_PACKAGE_PADDED));
        if (mirrors->Package().size == 0) return false;
        std::string error;
        if (!mirrors->Start(configs, {}, &error)) throw testsupport::StartFailure(error);
        std::vector<std::string> urls;
        for (int i = 0; i < mirrors->MirrorCount(); ++i) urls.push_back(mirrors->Url(i));
        platform::RegisterResource(L"xml", MAKEINTRESOURCEW(502), rig::GenerateManifest(mirrors->Package(), urls));
        return true;
    }
    std::uint64_t BytesServed() const {
        std::uint64_t bytes = 0;
        for (int i = 0; i < mirrors->MirrorCount(); ++i) bytes += mirrors->PackageBytesServed(i);
        return bytes;
    }
    // The whole road against mirrors set up as `configs`: it ends on page 2
    // with the right package run and the product started.
    void InstallsFrom(const std::vector<rig::MirrorConfig>& configs) {
        ASSERT_TRUE(StartMirrors(configs));
        std::shared_ptr<RecordingSteps> run = RunOnce();
        EXPECT_EQ(run->page, PAGE_FINISHED);
        EXPECT_TRUE(run->packageRun);
        EXPECT_EQ(rig::DigestHostFile(Target()), rig::DigestPackage(mirrors->Package()).whole);
        EXPECT_TRUE(WaitFor([&] { return !InstallFile(L"started-with.txt").empty(); }));
        EXPECT_EQ(InstallFile(L"started-with.txt"), "--installmode --runapp\n");
    }
    // One run of the program: install clicked, the dialog closes by itself
    // once the product has started.
    std::shared_ptr<RecordingSteps> RunOnce() {
        ResetRun();
        auto real = std::make_shared<RecordingSteps>();
        EXPECT_TRUE(StartProgram());
        if (Dialog() == nullptr) return real;
        Probe(Dialog()).SetInstallSteps(real);
        ClickInstall();
        EXPECT_TRUE(driver->WaitFinished(120000));
        EXPECT_EQ(exitCode.load(), 0);
        return real;
    }
    std::string Target() {
        return Host(machine.machine().UserProfileFolder() + L"\\Downloads\\" + GetCompanyDataFolderW() +
                    L"\\Tessarovinde(1.0.7.2).exe");
    }
    std::string Log() {
        return ReadHostFile(
            Host(machine.machine().DocumentsFolder() + L"\\" + GetCompanyDataFolderW() + L"\\Log\\install.log"));
    }
    std::string InstallFile(const wchar_t* name) {
        return ReadHostFile(Host(L"C:\\Program Files\\Tessarovinde\\Tessarovinde\\" + std::wstring(name)));
    }
    // The lines appear in this order in the log.
    void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines) {
            size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line;
            if (found != std::string::npos) at = found + line.size();
        }
    }

    // The statistics documents received, in order of arrival.
    std::vector<std::string> Documents() const {
        std::vector<std::string> documents;
        for (const statstest::ReceivedRequest& request : stats->Requests())
            if (!request.json.empty()) documents.push_back(request.json);
        return documents;
    }
    // The documents whose install status is `status`.
    std::vector<std::string> DocumentsWithStatus(const std::string& status) const {
        std::vector<std::string> found;
        for (const std::string& document : Documents())
            if (document.find("\"install_status\":\"" + status + "\"") != std::string::npos) found.push_back(document);
        return found;
    }
    // The web pages the program asked the shell to open.
    static std::vector<std::string> OpenedPages() {
        std::vector<std::string> urls;
        for (const std::string& event : platform::MachineEvents())
            if (event.rfind("ShellExecute open ", 0) == 0) urls.push_back(event.substr(18));
        return urls;
    }
    static bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

    std::unique_ptr<rig::MirrorRig> mirrors;
    std::string savedManifest;
    statstest::TestCa ca{"end-to-end statistics CA"};
    std::unique_ptr<statstest::StatsServer> stats;
    StatsTransportSettings savedTransport;
};

TEST_F(EndToEndTest, DownloadsRunsThePackageStartsTheProductAndThenNeedsNoSecondDownload) {
    ASSERT_TRUE(StartMirrors(std::vector<rig::MirrorConfig>(5)));
    std::shared_ptr<RecordingSteps> run = RunOnce();
    EXPECT_EQ(run->page, PAGE_FINISHED);
    EXPECT_EQ(run->progress, 1000);
    EXPECT_TRUE(run->packageRun);
    EXPECT_EQ(GetCloseReason(), "botton");
    EXPECT_EQ(rig::DigestHostFile(Target()), rig::DigestPackage(mirrors->Package()).whole);
    EXPECT_FALSE(std::filesystem::exists(Target() + ".cfg"));
    EXPECT_FALSE(platform::SharedMemoryExists(ProgressChannel::Name("Tessarovinde")));
    EXPECT_TRUE(WaitFor([&] { return !InstallFile(L"started-with.txt").empty(); }));
    EXPECT_EQ(InstallFile(L"started-with.txt"), "--installmode --runapp\n");
    ExpectInOrder(Log(),
                  {"SetupDlg::OnBtnInstall, eInstall(0).", "OnBtnInstall(OnInstall)",
                   "Download Finish Result : succeed(5).", "Begin install...", "RunPackage: the package ended with 0.",
                   "EndPackageRun: the finished page is shown.", "Run Qov!!! ", "Finish and Close Setup!"});
    const std::uint64_t served = BytesServed();
    EXPECT_GE(served, mirrors->Package().size);
    // The finish page, opened once with its parameters.
    const std::vector<std::string> pages = OpenedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].rfind("https://tessarovinde.invalid/thanks-for-installing-tessarovinde?", 0), 0u) << pages[0];
    EXPECT_TRUE(Has(pages[0], "c_wh=install")) << pages[0];
    // The statistics: the start document, then the final one of a success
    // closed by the product's start, with every mirror used.
    const std::vector<std::string> starts = DocumentsWithStatus("start");
    const std::vector<std::string> finals = DocumentsWithStatus("success");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_TRUE(Has(starts[0], "\"install_way\":\"online\"")) << starts[0];
    for (const char* piece : {"\"close_way\":\"botton\"", "\"progress_rate\":", "\"download_last_error\":\"NoError\"",
                              "\"show_thankyou\":\"true\"", "\"run_app\":", "\"used_url_info\":[{"})
        EXPECT_TRUE(Has(finals[0], piece)) << piece << " in " << finals[0];
    // The painter hands the report its figures with each frame of the download;
    // a download that ends between two frames leaves them all at 0.
    if (!Has(finals[0], "\"progress_rate\":0,")) {
        EXPECT_FALSE(Has(finals[0], "\"average_speed\":0,")) << finals[0];
    }
    // The user-profile request goes to the statistics server too.
    int profileRequests = 0;
    for (const statstest::ReceivedRequest& request : stats->Requests())
        profileRequests += request.target.rfind("/api/user/info", 0) == 0;
    EXPECT_GE(profileRequests, 1);
    stats->ClearRequests();

    // The second run finds the complete package and runs it again.
    run = RunOnce();
    EXPECT_EQ(run->page, PAGE_FINISHED);
    EXPECT_TRUE(run->packageRun);
    EXPECT_EQ(BytesServed(), served);
    EXPECT_TRUE(WaitFor([&] { return InstallFile(L"started-with.txt").size() > 23; }));
    EXPECT_EQ(InstallFile(L"started-with.txt"), "--installmode --runapp\n--installmode --runapp\n");
    EXPECT_EQ(DocumentsWithStatus("start").size(), 1u);
    EXPECT_EQ(DocumentsWithStatus("success").size(), 1u);
}

TEST_F(EndToEndTest, ACorruptBlockIsRepairedAndTheInstallEnds) {
    std::vector<rig::MirrorConfig> configs(5);
    rig::Fault corrupt;
    corrupt.kind = rig::FaultKind::Corrupt;
    // One mirror corrupts, once, the block holding the first byte it serves.
    // (With every mirror corrupting once, a repair could meet a mirror whose
    // corruption was still to come, in each of the three rounds.)
    corrupt.afterBytes = 1;
    corrupt.times = 1;
    configs[2].faults.push_back(corrupt);
    ASSERT_NO_FATAL_FAILURE(InstallsFrom(configs));
    ExpectInOrder(Log(), {"Download_RepairData : GetBestURL Info", "Download Finish Result : succeed(5).",
                          "Begin install..."});
    // The final document names the mirror the block came from again.
    const std::vector<std::string> finals = DocumentsWithStatus("success");
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_TRUE(Has(finals[0], "\"repair_link\":\"http://127.")) << finals[0];
}

TEST_F(EndToEndTest, AStallingMirrorIsLeftForAnotherAndTheInstallEnds) {
    std::vector<rig::MirrorConfig> configs(5);
    rig::Fault stall;
    stall.kind = rig::FaultKind::Stall;
    // Every answer of the second mirror stops after 64 KiB. Splits always leave
    // a part more than that, so no split can end the mirror's part before its
    // stall, however slowly it starts under load.
    stall.afterBytes = 65536;
    configs[1].faults.push_back(stall);
    ASSERT_NO_FATAL_FAILURE(InstallsFrom(configs));
    ExpectInOrder(Log(), {"http error(Timeout was reached)", "Download_Dispatch: Retrying failed item",
                          "Download_Dispatch: Creating new item", "Download Finish Result : succeed(5).",
                          "Begin install...", "RunPackage: the package ended with 0."});
    const std::vector<std::string> finals = DocumentsWithStatus("success");
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_TRUE(Has(finals[0], "\"has_download_error\":1")) << finals[0];
}

// A silent run ends by itself whichever way its road ends: installed (the
// finished page), or with nothing to download (the failed page). Nothing
// else would close it: no one is there to click.
TEST_F(EndToEndTest, ASilentRunClosesByItselfWithTheReasonSilent) {
    SetupOptions::Values values;
    values.silent = 1;
    SetupOptions::ScopedOverride silent(values);
    ASSERT_TRUE(StartMirrors(std::vector<rig::MirrorConfig>(5)));
    const struct {
        const char* what;
        bool manifest;
        int page;  // where the package run ended; -1: it never began
    } cases[] = {
        {"installed", true, PAGE_FINISHED},
        {"no manifest to download from", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRun();
        if (!c.manifest) platform::RegisterResource(L"xml", MAKEINTRESOURCEW(502), "");
        auto real = std::make_shared<RecordingSteps>();
        // The run may end before the driver sees its window.
        StartProgram(real);
        ASSERT_TRUE(driver->WaitFinished(120000));
        EXPECT_EQ(exitCode.load(), 0);
        EXPECT_EQ(GetCloseReason(), "silent");
        EXPECT_EQ(real->page, c.page);
        // The options record does not ask for the product's start.
        EXPECT_TRUE(InstallFile(L"started-with.txt").empty());
        driver.reset();
    }
}

// Steps that start a second setup of the product at the worst moment: the
// first has verified its package and is about to run it.
class SecondSetupSteps : public RecordingSteps {
public:
    void RunPackage(InstallWorker& worker) override {
        if (beforeRun) beforeRun();
        RecordingSteps::RunPackage(worker);
    }
    std::function<void()> beforeRun;
};

TEST_F(EndToEndTest, ASecondSetupOfTheProductTouchesNothingAndTheVerifiedPackageRuns) {
    ASSERT_TRUE(StartMirrors(std::vector<rig::MirrorConfig>(5)));
    ResetRun();
    auto twice = std::make_shared<SecondSetupSteps>();
    const std::wstring target = platform::FromHostPath(Target());
    std::string logBefore, logAfter;
    DWORD programExit = 0xDEAD, writerError = 0;
    int inProcessExit = -1;
    HWND foreground = nullptr;
    bool otherOnTop = false;
    twice->beforeRun = [&] {
        logBefore = Log();
        // The setup program itself, as a second process on this machine.
        std::wstring command = L"\"" + platform::FromHostPath(SETUP_PROGRAM) + L"\"";
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
            if (WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0)
                GetExitCodeProcess(info.hProcess, &programExit);
            else TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        // The entry point again in this process, with another window on top:
        // it brings the first to the front.
        HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                     nullptr, nullptr);
        otherOnTop = other != nullptr && GetForegroundWindow() == other;
        static wchar_t empty[] = L"";
        inProcessExit = wWinMain(GetModuleHandleW(nullptr), nullptr, empty, SW_SHOW);
        foreground = GetForegroundWindow();
        if (other != nullptr) DestroyWindow(other);
        // Any other writer of the verified package is refused until it has run.
        HANDLE writer = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        writerError = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        logAfter = Log();
    };
    ASSERT_TRUE(StartProgram());
    const HWND first = driver->Window();
    Probe(Dialog()).SetInstallSteps(twice);
    ClickInstall();
    ASSERT_TRUE(driver->WaitFinished(120000));
    EXPECT_EQ(programExit, 0u);
    EXPECT_EQ(inProcessExit, 0);
    EXPECT_TRUE(otherOnTop);
    EXPECT_EQ(foreground, first);
    EXPECT_EQ(writerError, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(logAfter, logBefore);
    EXPECT_EQ(twice->page, PAGE_FINISHED);
    EXPECT_TRUE(twice->packageRun);
    EXPECT_EQ(rig::DigestHostFile(Target()), rig::DigestPackage(mirrors->Package()).whole);
    ExpectInOrder(Log(), {"Download Finish Result : succeed(5).", "Begin install...",
                          "RunPackage: the package ended with 0."});
    // Once the run has returned, the package is free again.
    EXPECT_EQ(exitCode.load(), 0);
    HANDLE released =
        CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(released, INVALID_HANDLE_VALUE);
    if (released != INVALID_HANDLE_VALUE) CloseHandle(released);
}

// The drive fills half way through the download: the parts end on write
// errors and the run ends on the failed page without a package run. The log,
// on the same drive, takes no entry past the fill, and no part of one: it ends
// with the last whole line that fitted.
TEST_F(EndToEndTest, AFullDiskEndsOnTheFailedPageAndTheLogEndsWithAWholeLine) {
    SetupOptions::Values values;
    values.silent = 1;  // closes by itself on the failed page
    SetupOptions::ScopedOverride silent(values);
    ASSERT_TRUE(StartMirrors(std::vector<rig::MirrorConfig>(5)));
    machine.profile().freeBytes[L'C'] = mirrors->Package().size / 2;
    machine.profile().drivesFill = true;
    ResetRun();
    auto real = std::make_shared<RecordingSteps>();
    StartProgram(real);
    ASSERT_TRUE(driver->WaitFinished(120000));
    EXPECT_EQ(GetCloseReason(), "silent");
    EXPECT_EQ(real->page, -1);  // no package run
    const std::string log = Log();
    ExpectInOrder(log, {"Init Log OK.", "Download_BeginDownload : OpenFile(1)"});
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(log.find("Begin install..."), std::string::npos);
}

}  // namespace
}  // namespace setuptest
