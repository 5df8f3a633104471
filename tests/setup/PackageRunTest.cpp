// The run of the downloaded package with the stand-in package program: its
// progress through the channel, the finished page, the product's start with
// its arguments, declined elevations, a package that fails, and a run that
// cannot start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "formats/json/CJsonObject.h"
#include "platform/base/HostPaths.h"
#include "platform/base/Machine.h"
#include "platform/base/MachineEvents.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/SharedMemory.h"
#include "setup/startup/ProductConfig.h"
#include "setup/install/ProgressChannel.h"
#include "setup/run/RunFlags.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupOptions.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "tests/setup/support/StandInPackages.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"
#include "util/Folders.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"
#include "util/UninstallEntry.h"
#include "tests/setup/support/SetupDlgProbe.h"

namespace setuptest {
namespace {

// What the dialog held when its package run returned (a dialog that closes
// itself is gone soon after).
struct RunSnapshot {
    bool taken = false;
    int page = -1;
    int progress = -1;
    int attempts = 0;
    bool packageRun = false;
    bool declined = false, continueChosen = false, processStarted = false;
    std::wstring packagePath, installPath;
    std::string finalDocument;  // the final statistics document as it stood
};

// Ends the stand-in packages still running (the downloaded package's copy);
// the number ended. A package ended so holds its progress channel to the
// last: once it is gone, opening the channel finds no holder and removes it,
// as the next setup on this machine would.
int EndStandInPackages() {
    int ended = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (std::wstring(entry.szExeFile).find(L"Tessarovinde(") == std::wstring::npos) continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        if (TerminateProcess(process, 1)) {
            WaitForSingleObject(process, 10000);
            ++ended;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    HANDLE stale = OpenFileMappingW(FILE_MAP_READ, FALSE, ProgressChannel::Name("Tessarovinde").c_str());
    if (stale != nullptr) CloseHandle(stale);
    return ended;
}

// Fake downloads, and the real package run over a copy of the stand-in package.
class PackageSteps : public FakeSteps {
public:
    std::function<void(const std::wstring& packagePath)> place;
    void RunPackage(InstallWorker& worker) override {
        SetupDlg& dialog = DialogOf(worker);
        {
            std::lock_guard<std::mutex> guard(lock);
            installPath = dialog.GetInstallPath();
        }
        if (place) place(dialog.GetPackagePath());
        dialog.RunPackage();
        std::lock_guard<std::mutex> guard(lock);
        snapshot.taken = true;
        snapshot.page = dialog.GetPageState();
        snapshot.progress = dialog.GetInstallProgress();
        snapshot.attempts = Probe(dialog).PackageAttempts();
        snapshot.packageRun = Probe(dialog).IsPackageRun();
        snapshot.declined = Probe(dialog).Elevation().declined;
        snapshot.continueChosen = Probe(dialog).Elevation().continueChosen;
        snapshot.processStarted = Probe(dialog).Elevation().processStarted;
        snapshot.packagePath = dialog.GetPackagePath();
        snapshot.installPath = installPath;
        if (std::shared_ptr<InstallStatsReport> report = dialog.InstallReport())
            snapshot.finalDocument = report->BuildFinalDocument(CloseStatsInfo{});
    }
    RunSnapshot Snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return snapshot;
    }
    std::wstring InstallPath() {
        std::lock_guard<std::mutex> guard(lock);
        return installPath;
    }

private:
    std::mutex lock;
    RunSnapshot snapshot;
    std::wstring installPath;
};

class PackageRunTest : public SetupProgramTest {
protected:
    void SetUp() override {
        SetupProgramTest::SetUp();
        packageSteps->place = [this](const std::wstring& path) {
            std::filesystem::copy_file(STAND_IN_PACKAGE, Host(path), std::filesystem::copy_options::overwrite_existing);
        };
        steps = packageSteps;
    }
    void Behave(int seconds, int exitCode, int lastProgress = 1000) {
        WriteHostFile(Host(machine.machine().TempFolder() + L"\\stand_in_package.ini"),
                      "[package]\nseconds=" + std::to_string(seconds) + "\nsteps=10\nexit_code=" +
                          std::to_string(exitCode) + "\nlast_progress=" + std::to_string(lastProgress) + "\n");
    }
    // Clicks install and lets the fake download finish.
    void InstallAndDownload() {
        ClickInstall();
        FakeDownloader* engine = steps->WaitForEngine(1);
        ASSERT_NE(engine, nullptr);
        engine->Finish(true);
    }
    std::string InstallFile(const wchar_t* name) {
        return ReadHostFile(Host(packageSteps->InstallPath() + L"\\" + name));
    }
    std::string InstallLog() {
        return ReadHostFile(
            Host(machine.machine().DocumentsFolder() + L"\\" + GetCompanyDataFolderW() + L"\\Log\\install.log"));
    }
    // The box asking again after a declined elevation: answered with its
    // first ("Continue") or second ("Abort") button.
    bool AnswerElevationBox(bool first) {
        HWND box = WaitForBox(nullptr);
        return box != nullptr && ClickBoxButton(box, first) && WaitFor([&] { return !IsWindow(box); }, 5000);
    }
    // A skinned box in front other than `other` (null when none comes).
    HWND WaitForBox(HWND other) {
        HWND box = nullptr;
        WaitFor(
            [&] {
                box = GetForegroundWindow();
                return box != nullptr && box != driver->Window() && box != other &&
                       SkinMessageBox::FromWindow(box) != nullptr;
            },
            10000);
        return box != nullptr && box != driver->Window() && box != other && SkinMessageBox::FromWindow(box) != nullptr
                   ? box
                   : nullptr;
    }
    bool ClickBoxButton(HWND box, bool first) {
        SkinMessageBox* object = SkinMessageBox::FromWindow(box);
        if (object == nullptr) return false;
        CommonRect rect = first ? object->FirstButtonRect() : object->SecondButtonRect();
        driver->Click((rect.Left() + rect.Right()) / 2, (rect.Top() + rect.Bottom()) / 2, box);
        return true;
    }
    // A fresh run whose download is the stand-in package.
    void NewRunWithTheStandInPackage() {
        ResetRun();
        packageSteps = std::make_shared<PackageSteps>();
        packageSteps->place = [this](const std::wstring& path) {
            std::filesystem::copy_file(STAND_IN_PACKAGE, Host(path), std::filesystem::copy_options::overwrite_existing);
        };
        steps = packageSteps;
    }
    std::shared_ptr<PackageSteps> packageSteps = std::make_shared<PackageSteps>();
};

TEST_F(PackageRunTest, ProgressFromTheChannelThenTheFinishButtonStartsTheProduct) {
    // The program's own name carries an option and a source.
    machine.profile().moduleFileName = L"C:\\Users\\User\\Downloads\\setup_abc_2024_web.exe";
    Behave(2, 0);
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    dialog->OnCheckRunAfter();  // start-after box off: the finished page waits
    InstallAndDownload();
    // The package's own progress shows on the busy page.
    EXPECT_TRUE(WaitFor(
        [&] {
            int p = dialog->GetInstallProgress();
            return p > 0 && p < 1000;
        },
        10000));
    ASSERT_TRUE(WaitFor([&] { return packageSteps->Snapshot().taken; }, 15000));
    RunSnapshot run = packageSteps->Snapshot();
    EXPECT_EQ(run.page, PAGE_FINISHED);
    EXPECT_EQ(run.progress, 1000);
    EXPECT_TRUE(run.packageRun);
    EXPECT_EQ(run.attempts, 1);
    EXPECT_TRUE(run.processStarted);
    EXPECT_FALSE(run.declined);
    const std::wstring channel = ProgressChannel::Name("Tessarovinde");
    EXPECT_FALSE(platform::SharedMemoryExists(channel));
    std::string install(run.installPath.begin(), run.installPath.end());
    EXPECT_EQ(InstallFile(L"package-arguments.txt"),
              "/start_mode_online /very_silent /output_progress:" + std::string(channel.begin(), channel.end()) +
                  " /desktop /install_path" + install + " /option:abc /source:web /app_from:web\n");

    EXPECT_FALSE(driver->WaitFinished(300));
    EXPECT_TRUE(InstallFile(L"started-with.txt").empty());
    ClickFinish();
    ASSERT_TRUE(driver->WaitFinished());
    EXPECT_TRUE(RunFlags().productStarted);
    EXPECT_EQ(GetCloseReason(), "");  // the finish button sets no reason
    EXPECT_TRUE(WaitFor([&] { return !InstallFile(L"started-with.txt").empty(); }));
    EXPECT_EQ(InstallFile(L"started-with.txt"),
              "--installmode --option abc /uimodule=abc --module=abc --ui-module=abc"
              " --installsource web /source=web --source=web --app_from=web\n");
}

// The package is itself a setup of the product (silent, reporting into the
// channel, installing into the path it is given, as the product's own
// packages are). Under the online setup, which holds the one-setup-per-
// product mutex, it runs all the same and installs, its progress shows on
// the busy page, and the run ends on the finished page with the install
// reported. Such a setup ends with 0 whatever its end: one whose unpack
// fails (its package cut short) leaves its progress short of 1000 in the
// channel, and the run ends on the failed page as an incomplete install.
TEST_F(PackageRunTest, APackageThatIsASetupOfTheProductInstallsUnderTheOnlineSetup) {
    MakeStandInPackage(machine, L"C:\\local.package");
    const std::string whole = ReadHostFile(Host(L"C:\\local.package"));
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "its package cut short" : "a whole package");
        ResetRun();
        packageSteps = std::make_shared<PackageSteps>();
        packageSteps->place = [&](const std::wstring& path) {
            std::filesystem::copy_file(SETUP_PACKAGE, Host(path), std::filesystem::copy_options::overwrite_existing);
            WriteHostFile(Host(path + L".package"), cut ? whole.substr(0, whole.size() / 2) : whole);
        };
        steps = packageSteps;
        ASSERT_TRUE(StartProgram());
        SetupDlg* dialog = Dialog();
        dialog->OnCheckRunAfter();  // start-after box off: the finished page waits
        const bool x64 = Probe(dialog).GetSetupInfo().m_is64Bit != 0;
        const size_t eventsBefore = platform::MachineEvents().size();
        InstallAndDownload();
        // The highest progress the busy page's install phase showed before the end.
        int shown = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                if (dialog->GetPageState() == PAGE_BUSY && dialog->GetAnimationMode() == ANIMATION_INSTALL)
                    shown = std::max(shown, dialog->GetInstallProgress());
                return packageSteps->Snapshot().taken;
            },
            90000));
        RunSnapshot run = packageSteps->Snapshot();
        EXPECT_TRUE(run.packageRun);
        CJsonObject document(run.finalDocument);
        const std::wstring program = JoinPath(run.installPath, x64 ? L"Tessarovinde64.exe" : L"Tessarovinde.exe");
        std::string location;
        const bool registered = GetInstallLocation(x64 ? "Tessarovinde (x64)" : "Tessarovinde", location);
        bool thankYou = false;
        const std::vector<std::string> events = platform::MachineEvents();
        for (size_t i = eventsBefore; i < events.size(); ++i) thankYou |= events[i].rfind("ShellExecute open ", 0) == 0;
        if (!cut) {
            EXPECT_EQ(shown, 1000);
            EXPECT_EQ(run.page, PAGE_FINISHED);
            EXPECT_EQ(run.progress, 1000);
            EXPECT_EQ(document["install"]("install_status"), "success");
            EXPECT_TRUE(thankYou);
            // What the nested setup installed: the payload, its uninstaller and entry.
            EXPECT_EQ(InstallFile(L"bin\\data.bin"), std::string(300000, 'd'));
            EXPECT_EQ(InstallFile(L"uninstall.exe"), "uninstaller image");
            EXPECT_TRUE(PathFileExistsW(program.c_str()));
            EXPECT_TRUE(registered);
            EXPECT_EQ(location, ToOemString(run.installPath));
        } else {
            EXPECT_EQ(run.page, PAGE_FAILED);
            EXPECT_LT(run.progress, 1000);
            EXPECT_EQ(document["install"]("install_status"), "install_fail");
            EXPECT_EQ(document["install"]("detail_failure_reason"), "0 - PackageIncomplete");
            EXPECT_FALSE(thankYou);
            EXPECT_FALSE(registered);
        }
        ClickClose();
        ASSERT_TRUE(driver->WaitFinished());
        driver.reset();
        std::filesystem::remove_all(Host(run.installPath));
        machine.profile().elevated = true;  // the entry is the machine's
        for (const char* key : {"Tessarovinde", "Tessarovinde (x64)"}) DeleteUninstallKey(key);
        machine.profile().elevated = false;
    }
}

// The install path reaches the package as one argument, without the
// separators it ended with, whether it is an earlier install's registered
// location (which the dialog adopts) or typed: a trailing "\\" before the
// closing quote would take the quote and every argument after it.
TEST_F(PackageRunTest, AFolderEndingInASeparatorReachesThePackageAsOneArgument) {
    machine.profile().moduleFileName = L"C:\\Users\\User\\Downloads\\setup_abc_2024_web.exe";
    const struct {
        const char* what;
        bool registered;  // else typed into the install-path box
        const wchar_t* path;
        const wchar_t* folder;  // what the package receives
    } cases[] = {
        {"an earlier install's location", true, L"C:\\Program Files (x86)\\Tessarovinde\\Tessarovinde\\",
         L"C:\\Program Files (x86)\\Tessarovinde\\Tessarovinde"},
        {"a typed path", false, L"C:\\Games\\", L"C:\\Games"},
    };
    const std::wstring channel = ProgressChannel::Name("Tessarovinde");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRunWithTheStandInPackage();
        Behave(0, 0);
        if (c.registered) {
            CreateDirectoryPath(c.path);
            machine.profile().elevated = true;  // the entry is the machine's
            for (const char* key : {"Tessarovinde", "Tessarovinde (x64)"})
                ASSERT_TRUE(SetUninstallString(key, "InstallLocation", ToOemString(c.path)));
            machine.profile().elevated = false;
        }
        ASSERT_TRUE(StartProgram());
        const HWND edit = Probe(Dialog()).EditBox();
        ASSERT_NE(edit, nullptr);
        if (!c.registered) SetWindowTextW(edit, c.path);
        wchar_t shown[520] = {};
        GetWindowTextW(edit, shown, 520);
        EXPECT_EQ(std::wstring(shown), c.path);
        InstallAndDownload();
        ASSERT_TRUE(WaitFor([&] { return packageSteps->Snapshot().taken; }, 15000));
        const std::string folder = ToOemString(c.folder);
        EXPECT_EQ(ReadHostFile(Host(std::wstring(c.folder) + L"\\package-argv.txt")),
                  "/start_mode_online\n/very_silent\n/output_progress:" + ToOemString(channel) +
                      "\n/desktop\n/install_path" + folder + "\n/option:abc\n/source:web\n/app_from:web\n");
        EXPECT_EQ(packageSteps->Snapshot().page, PAGE_FINISHED);
        ASSERT_TRUE(driver->WaitFinished(15000));  // the start-after box: the product starts, the dialog closes
        driver.reset();
        std::filesystem::remove_all(Host(c.folder));
        machine.profile().elevated = true;
        for (const char* key : {"Tessarovinde", "Tessarovinde (x64)"}) DeleteUninstallKey(key);
        machine.profile().elevated = false;
    }
}

// What the package's exit code makes of the run. 0 installs when the
// package's progress in the channel ended complete; 0 after progress that
// stopped short (or that never came) is an incomplete install; a restart
// code ends as the local road's restart (the box, the restart, the close
// with "restart"); any other code is a failed install: the failed page, the
// report's failure with the code, no thank-you page and no product start.
// The start-after box is ticked in every case. 1603 and 3010 are above 255:
// they come through the machine model whole, not as their low 8 bits.
TEST_F(PackageRunTest, TheExitCodeDecidesTheEnd) {
    const struct {
        DWORD exitCode;
        int lastProgress;  // the package's last write to its channel; -1: none
        int page;
        const char* closeReason;  // null: the dialog stays open
        const char* status;
        const char* failure;  // detail_failure_reason; null: none
        bool productStarted;
        bool thankYou;
        bool restart;
    } cases[] = {
        {0, 1000, PAGE_FINISHED, "botton", "success", nullptr, true, true, false},
        {0, 600, PAGE_FAILED, nullptr, "install_fail", "0 - PackageIncomplete", false, false, false},
        {0, -1, PAGE_FAILED, nullptr, "install_fail", "0 - PackageIncomplete", false, false, false},
        {5, 1000, PAGE_FAILED, nullptr, "install_fail", "5 - PackageFailed", false, false, false},
        {1603, 1000, PAGE_FAILED, nullptr, "install_fail", "1603 - PackageFailed", false, false, false},
        {3010, 1000, PAGE_FINISHED, "restart", "success", nullptr, false, false, true},
        {1641, 1000, PAGE_FINISHED, "restart", "success", nullptr, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("exit code " + std::to_string(c.exitCode) + ", last progress " + std::to_string(c.lastProgress));
        NewRunWithTheStandInPackage();
        const size_t eventsBefore = platform::MachineEvents().size();
        Behave(0, static_cast<int>(c.exitCode), c.lastProgress);
        ASSERT_TRUE(StartProgram());
        InstallAndDownload();
        if (c.restart) {
            ASSERT_TRUE(AnswerElevationBox(true));  // the restart box: OK
        }
        if (c.closeReason != nullptr) {
            ASSERT_TRUE(driver->WaitFinished(15000));
            EXPECT_EQ(GetCloseReason(), c.closeReason);
        } else {
            ASSERT_TRUE(WaitFor([&] { return packageSteps->Snapshot().taken; }, 15000));
            ASSERT_FALSE(driver->WaitFinished(200));                                 // the failed page waits
            EXPECT_EQ(Probe(Dialog()).InstallButton()->GetText(), GetLangText(14));  // "Try Again"
        }
        RunSnapshot run = packageSteps->Snapshot();
        EXPECT_EQ(run.page, c.page);
        EXPECT_TRUE(run.packageRun);
        CJsonObject document(run.finalDocument);
        EXPECT_EQ(document["install"]("install_status"), c.status);
        EXPECT_EQ(document["install"]("detail_failure_reason"), c.failure != nullptr ? c.failure : "");
        EXPECT_EQ(RunFlags().productStarted.load() || !InstallFile(L"started-with.txt").empty(), c.productStarted);
        bool thankYou = false, restarted = false;
        const std::vector<std::string> events = platform::MachineEvents();
        for (size_t i = eventsBefore; i < events.size(); ++i) {
            const std::string& event = events[i];
            thankYou |= event.rfind("ShellExecute open ", 0) == 0;
            restarted |= event.rfind("ExitWindowsEx ", 0) == 0;
        }
        EXPECT_EQ(thankYou, c.thankYou);
        EXPECT_EQ(restarted, c.restart);
        if (c.closeReason == nullptr) {
            ClickClose();  // the failed page closes without a question
            ASSERT_TRUE(driver->WaitFinished());
        }
        driver.reset();
        std::filesystem::remove_all(Host(packageSteps->InstallPath()));
    }
}

// A close while the package runs waits for the package (it is never ended
// mid-install) and starts nothing after it: no finished page, no thank-you
// page, no product; the log says the package ended, with its code.
TEST_F(PackageRunTest, ClosingDuringThePackageRunWaitsForItAndStartsNothingAfter) {
    Behave(4, 0);
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    const size_t eventsBefore = platform::MachineEvents().size();
    InstallAndDownload();
    ASSERT_TRUE(WaitFor([&] { return dialog->GetInstallProgress() > 0; }, 15000));
    // The close button is hidden while the package runs: Alt+F4.
    PostMessageW(driver->Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(AnswerBox(true));  // "Yes": the dialog hides at once
    ASSERT_TRUE(driver->WaitFinished(60000));
    const std::string log = InstallLog();
    EXPECT_NE(log.find("RunPackage: the package ended with 0."), std::string::npos) << log;
    EXPECT_NE(log.find("RunPackage: the dialog has closed; nothing more is started."), std::string::npos) << log;
    EXPECT_EQ(log.find("the package is left running"), std::string::npos) << log;
    EXPECT_EQ(log.find("ShowPage: busy -> finished."), std::string::npos) << log;
    const std::vector<std::string> events = platform::MachineEvents();
    for (size_t i = eventsBefore; i < events.size(); ++i) EXPECT_NE(events[i].rfind("ShellExecute open ", 0), 0u);
    EXPECT_EQ(InstallFile(L"started-with.txt"), "");
    EXPECT_EQ(EndStandInPackages(), 0);
    EXPECT_FALSE(platform::SharedMemoryExists(ProgressChannel::Name("Tessarovinde")));
}

// A run's progress channel is its own: while an earlier run's channel of
// the same name is still held by another process (its package still
// running, say), a new run neither zeroes that channel nor reads it. Its
// package, which writes nothing and ends with 0, is an incomplete install
// however far the earlier run's package has got.
TEST_F(PackageRunTest, AChannelHeldByAnEarlierRunIsNeitherClearedNorRead) {
    const std::wstring name = ProgressChannel::Name("Tessarovinde");
    // The earlier run: another process that holds the channel and has written 400.
    PROCESS_INFORMATION holder{};
    {
        ProgressChannel made;
        ASSERT_TRUE(made.Create(name));
        std::wstring command =
            L"\"" + platform::FromHostPath(PLATFORM_TEST_CHILD) + L"\" shmhold " + name + L" pos:400";
        ASSERT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &holder));
        ASSERT_TRUE(WaitFor([&] { return made.Read() == "pos:400"; }));
    }
    auto earlier = [&name](const char* write) {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        char* view =
            mapping != nullptr ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
        std::string text = view != nullptr ? std::string(view) : std::string("<no channel>");
        if (view != nullptr && write != nullptr) std::memcpy(view, write, std::strlen(write) + 1);
        if (view != nullptr) UnmapViewOfFile(view);
        if (mapping != nullptr) CloseHandle(mapping);
        return text;
    };
    Behave(2, 0, -1);  // writes nothing, ends with 0
    ASSERT_TRUE(StartProgram());
    SetupDlg* dialog = Dialog();
    dialog->OnCheckRunAfter();  // start-after box off: the finished page would wait
    InstallAndDownload();
    ASSERT_TRUE(WaitFor([&] { return Probe(dialog).HasProgressChannel(); }, 10000));
    // Not cleared; and the earlier run's package completes meanwhile.
    EXPECT_EQ(earlier("pos:1000"), "pos:400");
    ASSERT_TRUE(WaitFor([&] { return packageSteps->Snapshot().taken; }, 15000));
    const RunSnapshot run = packageSteps->Snapshot();
    EXPECT_EQ(run.page, PAGE_FAILED);
    CJsonObject document(run.finalDocument);
    EXPECT_EQ(document["install"]("detail_failure_reason"), "0 - PackageIncomplete");
    EXPECT_EQ(earlier(nullptr), "pos:1000");
    // The package was told a channel of its own.
    const std::string arguments = InstallFile(L"package-arguments.txt");
    EXPECT_EQ(arguments.find("/output_progress:" + ToOemString(name) + " "), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("/output_progress:" + ToOemString(name)), std::string::npos) << arguments;
    ClickClose();
    ASSERT_TRUE(driver->WaitFinished());
    TerminateProcess(holder.hProcess, 0);
    WaitForSingleObject(holder.hProcess, 10000);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
}

TEST_F(PackageRunTest, DeclinedTwiceThenContinuedRunsOnTheThirdAttempt) {
    machine.profile().elevationDeclines = 2;
    Behave(0, 0);
    ASSERT_TRUE(StartProgram());
    InstallAndDownload();
    ASSERT_TRUE(AnswerElevationBox(true));
    ASSERT_TRUE(AnswerElevationBox(true));
    ASSERT_TRUE(driver->WaitFinished(15000));
    RunSnapshot run = packageSteps->Snapshot();
    EXPECT_EQ(run.attempts, 3);
    EXPECT_TRUE(run.declined);
    EXPECT_TRUE(run.continueChosen);
    EXPECT_TRUE(run.processStarted);
    EXPECT_TRUE(run.packageRun);
    EXPECT_FALSE(InstallFile(L"package-arguments.txt").empty());
    // The log carries each decline and each answer.
    const std::string log = InstallLog();
    const std::string declined = "RunPackage: the elevation was declined; asking whether to try again.";
    const std::string continued = "RunPackage: after the declined elevation the user chose Continue.";
    size_t at = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        at = log.find(declined, at);
        ASSERT_NE(at, std::string::npos) << log;
        at = log.find(continued, at);
        ASSERT_NE(at, std::string::npos) << log;
    }
    EXPECT_EQ(log.find(declined, at), std::string::npos) << log;
}

TEST_F(PackageRunTest, DeclinedThenAbortedClosesWithoutRunning) {
    machine.profile().elevationDeclines = 1;
    ASSERT_TRUE(StartProgram());
    InstallAndDownload();
    ASSERT_TRUE(AnswerElevationBox(false));
    ASSERT_TRUE(driver->WaitFinished(10000));
    EXPECT_EQ(GetCloseReason(), "botton");
    RunSnapshot run = packageSteps->Snapshot();
    EXPECT_EQ(run.page, PAGE_FINISHED);
    EXPECT_EQ(run.attempts, 1);
    EXPECT_TRUE(run.declined);
    EXPECT_FALSE(run.continueChosen);
    EXPECT_FALSE(run.processStarted);
    EXPECT_FALSE(run.packageRun);
    EXPECT_TRUE(run.packagePath.empty());
    EXPECT_TRUE(InstallFile(L"package-arguments.txt").empty());
    EXPECT_FALSE(platform::SharedMemoryExists(ProgressChannel::Name("Tessarovinde")));
    const std::string log = InstallLog();
    EXPECT_NE(log.find("RunPackage: the elevation was declined; asking whether to try again.\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("RunPackage: after the declined elevation the user chose Abort.\r\n"), std::string::npos) << log;
}

// A silent run asks nothing after a declined elevation: no box, the failed
// page, and the close with the reason "silent"; no package ran.
TEST_F(PackageRunTest, ASilentRunEndsAtADeclinedElevationWithoutAsking) {
    machine.profile().elevationDeclines = 1;
    SetupOptions::Values values;
    values.silent = 1;
    SetupOptions::ScopedOverride silent(values);
    StartProgram();  // a silent run starts its install from its initialisation
    FakeDownloader* engine = steps->WaitForEngine(1);
    ASSERT_NE(engine, nullptr);
    engine->Finish(true);
    bool asked = false;
    const bool ended = WaitFor(
        [&] {
            asked = asked || (Dialog() != nullptr && OwnedBox(driver->Window()) != nullptr);
            return driver->WaitFinished(10);
        },
        10000);
    if (!ended) AnswerElevationBox(false);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(asked);
    ASSERT_TRUE(driver->WaitFinished(10000));
    EXPECT_EQ(GetCloseReason(), "silent");
    RunSnapshot run = packageSteps->Snapshot();
    EXPECT_EQ(run.page, PAGE_FAILED);
    EXPECT_EQ(run.attempts, 1);
    EXPECT_TRUE(run.declined);
    EXPECT_FALSE(run.continueChosen);
    EXPECT_FALSE(run.processStarted);
    EXPECT_FALSE(run.packageRun);
    // The report counts the declined prompt, not an install.
    CJsonObject document(run.finalDocument);
    EXPECT_EQ(document["install"]("install_status"), "uac_cancel");
    EXPECT_TRUE(InstallFile(L"package-arguments.txt").empty());
}

// A close while the worker's own box is open (the restart box after exit
// code 3010, the question after a declined elevation): the close's "Yes"
// ends that box as its close button would, the run ends within seconds, no
// box is left on screen, nothing restarts the computer, and the final
// document keeps the run's own result (the package installed; the user
// declined the elevation).
TEST_F(PackageRunTest, AClosingDialogEndsTheWorkersBoxAndKeepsTheRunsResult) {
    const struct {
        const char* what;
        DWORD exitCode;
        int declines;
        const char* status;
    } cases[] = {
        {"the restart box", 3010, 0, "success"},
        {"the declined-elevation question", 0, 1, "uac_cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRunWithTheStandInPackage();
        const size_t eventsBefore = platform::MachineEvents().size();
        machine.profile().elevationDeclines = c.declines;
        Behave(0, static_cast<int>(c.exitCode));
        ASSERT_TRUE(StartProgram());
        InstallAndDownload();
        const HWND workerBox = WaitForBox(nullptr);
        ASSERT_NE(workerBox, nullptr);
        // Alt+F4 on the dialog: it asks first (the busy page), in a box of its own.
        PostMessageW(driver->Window(), WM_CLOSE, 0, 0);
        const HWND question = WaitForBox(workerBox);
        ASSERT_NE(question, nullptr);
        // "Yes", posted: a click would wait for the dialog's thread to idle,
        // and that thread waits for the close's statistics.
        const auto yes = std::chrono::steady_clock::now();
        PostMessageW(question, WM_COMMAND, SkinMessageBox::kFirstButtonId, 0);
        // The worker's run ends at once (the dialog's end then waits for its
        // final statistics, which try the unreachable service a few times).
        const bool runEnded = WaitFor([&] { return packageSteps->Snapshot().taken; }, 15000);
        const auto took = std::chrono::steady_clock::now() - yes;
        if (!runEnded && IsWindow(workerBox)) ClickBoxButton(workerBox, false);  // not left behind
        ASSERT_TRUE(runEnded);
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_FALSE(IsWindow(workerBox));
        ASSERT_TRUE(driver->WaitFinished(30000));
        bool restarted = false;
        const std::vector<std::string> events = platform::MachineEvents();
        for (size_t i = eventsBefore; i < events.size(); ++i) restarted |= events[i].rfind("ExitWindowsEx ", 0) == 0;
        EXPECT_FALSE(restarted);
        CJsonObject document(packageSteps->Snapshot().finalDocument);
        EXPECT_EQ(document["install"]("install_status"), c.status);
        driver.reset();
        std::filesystem::remove_all(Host(packageSteps->InstallPath()));
    }
}

// A package that cannot be started (gone before its run, or a file that is
// no program) is a failed install: the failed page with "Try Again", the
// install-succeeded flag cleared, no thank-you page, the system's error in
// the log and in the final document's failure.
TEST_F(PackageRunTest, APackageThatCannotStartEndsOnTheFailedPageWithTheSystemsError) {
    const struct {
        const char* what;
        std::function<void(const std::string& hostPath)> place;
        const char* logLine;
        const char* failure;
    } cases[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); },
         "Install File FAILED error code = 80070002, last error = 2.", "2 - PackageNotStarted"},
        {"not a program", [](const std::string& path) { WriteHostFile(path, "not a program"); },
         "Install File FAILED error code = 800700C1, last error = 193.", "193 - PackageNotStarted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRun();
        const size_t eventsBefore = platform::MachineEvents().size();
        packageSteps = std::make_shared<PackageSteps>();
        packageSteps->place = [this, &c](const std::wstring& path) { c.place(Host(path)); };
        steps = packageSteps;
        ASSERT_TRUE(StartProgram());
        SetupDlg* dialog = Dialog();
        InstallAndDownload();
        ASSERT_TRUE(WaitFor([&] { return packageSteps->Snapshot().taken; }, 15000));
        RunSnapshot run = packageSteps->Snapshot();
        EXPECT_EQ(run.page, PAGE_FAILED);
        EXPECT_FALSE(run.packageRun);
        EXPECT_EQ(run.attempts, 1);
        EXPECT_EQ(RunFlags().installSucceeded.load(), 0);
        CJsonObject document(run.finalDocument);
        EXPECT_EQ(document["install"]("install_status"), "install_fail");
        EXPECT_EQ(document["install"]("detail_failure_reason"), c.failure);
        const std::string log = ReadHostFile(
            Host(machine.machine().DocumentsFolder() + L"\\" + GetCompanyDataFolderW() + L"\\Log\\install.log"));
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        EXPECT_EQ(log.find("EndPackageRun: the finished page is shown."), std::string::npos) << log;
        ASSERT_TRUE(driver->WaitIdle());
        EXPECT_EQ(Probe(dialog).InstallButton()->GetText(), GetLangText(14));  // "Try Again"
        bool thankYou = false;
        const std::vector<std::string> events = platform::MachineEvents();
        for (size_t i = eventsBefore; i < events.size(); ++i) thankYou |= events[i].rfind("ShellExecute open ", 0) == 0;
        EXPECT_FALSE(thankYou);
        EXPECT_FALSE(driver->WaitFinished(200));
        ClickClose();  // the failed page closes without a question
        ASSERT_TRUE(driver->WaitFinished());
        driver.reset();
    }
}

}  // namespace
}  // namespace setuptest
