// The local-package road: its rule tables (the main program's arguments,
// the desktop decision, the install date, the install type), the store
// install's shortcuts and the uninstall values, and a whole install of a
// package made by our packing step, reached through the options record.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "formats/json/CJsonObject.h"
#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "platform/base/MachineEvents.h"
#include "platform/windowing/TestDriver.h"
#include "setup/local/LocalInstaller.h"
#include "setup/reporting/CloseStatistics.h"
#include "setup/startup/InstallTypeDetector.h"
#include "setup/startup/ProductConfig.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/run/RunFlags.h"
#include "setup/package/SetupInfoBlock.h"
#include "setup/startup/SetupOptions.h"
#include "setup/dialog/WebsiteSmallDownloader.h"
#include "stats/InstallStatsReport.h"
#include "stats/StatsTransport.h"
#include "tests/setup/support/RecordedDialog.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "tests/setup/support/StandInPackages.h"
#include "tests/stats/ReportFixture.h"
#include "tests/support/LogLines.h"
#include "ui/OwnedBoxes.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"
#include "util/Folders.h"
#include "util/RegKey.h"
#include "util/ShellPaths.h"
#include "util/Shortcuts.h"
#include "util/StringConvert.h"
#include "util/UninstallEntry.h"
#include "tests/setup/support/SetupDlgProbe.h"

namespace setuptest {
namespace {

namespace fs = std::filesystem;

const char* kUninstallRoot = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Value(const std::string& key, const char* name) {
    CMyRegKey entry;
    std::string value = "<missing>";
    if (entry.Open(HKEY_LOCAL_MACHINE, (kUninstallRoot + key).c_str(), false) == ERROR_SUCCESS)
        entry.QueryString(name, value);
    return value;
}

int Dword(const std::string& key, const char* name) {
    CMyRegKey entry;
    int value = -12345;
    if (entry.Open(HKEY_LOCAL_MACHINE, (kUninstallRoot + key).c_str(), false) == ERROR_SUCCESS)
        entry.QueryDword(name, value);
    return value;
}

std::wstring Folder(bool (*get)(wchar_t*)) {
    wchar_t path[MAX_PATH] = {};
    get(path);
    return path;
}

TEST(LocalInstallRulesTest, MainProgramArguments) {
    using Texts = LocalInstaller::MainExeInstallTexts;
    auto texts = [](auto change) {
        Texts t;
        change(t);
        return t;
    };
    struct Case {
        const char* name;
        Texts texts;
        const wchar_t* expected;
    } cases[] = {
        {"visible, nothing set", Texts{}, L"/install --app-from official"},
        {"visible with join box and id", texts([](Texts& t) {
             t.joinTicked = true;
             t.installId = "abc";
         }),
         L"/install /add_plan /ID:abc --app-from official"},
        {"silent with the plan flag", texts([](Texts& t) {
             t.silent = true;
             t.addPlan = true;
             t.joinTicked = true;
         }),
         L"/install  /add_plan --app-from official"},
        {"silent without it", texts([](Texts& t) {
             t.silent = true;
             t.installId = "abc";
         }),
         L"/install --app-from official"},
        {"new install", texts([](Texts& t) { t.isNew = true; }), L"/install /new  --app-from official"},
        {"app-from, option, source and time", texts([](Texts& t) {
             t.appFrom = "winstore";
             t.option = "o1";
             t.source = "s1";
             t.downloadSeconds = 42;
         }),
         L"/install --app-from winstore /option:o1 /uimodule=o1 --module=o1 --ui-module=o1"
         L" /source:s1 /source=s1 --source=s1 /time:42 "},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalInstaller::MainExeInstallArguments(c.texts), c.expected) << c.name;
}

TEST(LocalInstallRulesTest, DesktopShortcutDecision) {
    struct Case {
        bool silent;
        int flags;
        bool boxTicked, desktopOption, expected;
    } cases[] = {
        {true, -1, false, true, true},                                  // nothing stored: the desktop shortcut
        {true, 2, false, true, false},                                  // stored without bit 0
        {true, 3, false, true, true},   {true, 3, true, false, false},  // the options record vetoes
        {false, 1, false, true, false},                                 // a visible run follows its box
        {false, 0, true, true, true},   {false, -1, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalInstaller::DesktopShortcutWanted(c.silent, c.flags, c.boxTicked, c.desktopOption), c.expected)
            << c.silent << " " << c.flags << " " << c.boxTicked << " " << c.desktopOption;
}

TEST(LocalInstallRulesTest, InstallDateIsEightDigitsOrNothing) {
    struct Case {
        const char* date;
        const char* expected;
    } cases[] = {
        {"2026-11-27", "20261127"},
        {"2026/01/05", "20260105"},
        {"27/11/2026", "20261127"},
        {"05.01.2026", "20260105"},
        {"", ""},
        {"2026-11", ""},
        {"2026-13-01", ""},
        {"27/11/26", ""},
        {"abcd-ef-gh", ""},
        {"2026-11-270", ""},
        {"00/11/2026", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalInstaller::InstallDateOf(c.date), c.expected) << c.date;
}

class InstallTypeTest : public testsupport::MachineTest {
protected:
    std::wstring Data(bool roaming) {
        wchar_t base[MAX_PATH] = {};
        if (roaming) GetAppDataFolder(base);
        else GetDocumentsFolder(base);
        return JoinPath(base, L"Tessarovinde\\Tessarovinde");
    }
    void Touch(const std::wstring& path) {
        fs::create_directories(fs::path(Host(path)).parent_path());
        WriteHostFile(Host(path), "x");
    }
};

TEST_F(InstallTypeTest, NewReinstallAndOverwrite) {
    machine.profile().elevated = true;
    InstallTypeDetector detector;
    EXPECT_EQ(detector.DetectInstallType(), 0);
    // Only the earlier setup run's log: still new.
    Touch(Data(false) + L"\\Log\\install.log");
    EXPECT_EQ(detector.DetectInstallType(), 0);
    // Anything more in the Documents folder: a reinstall.
    Touch(Data(false) + L"\\Log\\other.log");
    EXPECT_EQ(detector.DetectInstallType(), 1);
    fs::remove(Host(Data(false) + L"\\Log\\other.log"));
    Touch(Data(false) + L"\\settings.ini");
    EXPECT_EQ(detector.DetectInstallType(), 1);
    // The roaming data folder in use, or a registered location: an overwrite.
    Touch(Data(true) + L"\\state.dat");
    EXPECT_EQ(detector.DetectInstallType(), 2);
    fs::remove_all(Host(Data(true)));
    fs::remove_all(Host(Data(false)));
    EXPECT_EQ(detector.DetectInstallType(), 0);
    ASSERT_TRUE(SetUninstallString("Tessarovinde (x64)", "InstallLocation", "C:\\Program Files\\Tessarovinde"));
    EXPECT_EQ(GetRegisteredInstallLocation("Tessarovinde", true), "C:\\Program Files\\Tessarovinde");
    EXPECT_EQ(GetRegisteredInstallLocation("Tessarovinde", false), "");
    EXPECT_EQ(detector.DetectInstallType(), 2);
    EXPECT_STREQ(InstallTypeDetector::InstallTypeName(2), "overwrite");
    EXPECT_STREQ(InstallTypeDetector::InstallTypeName(1), "reinstall");
    EXPECT_STREQ(InstallTypeDetector::InstallTypeName(0), "new");
}

class AfterInstallTest : public testsupport::MachineTest {
protected:
    void SetUp() override {
        ResetRunFlagsForTests();
        machine.profile().elevated = true;
        dialog.Fill("Tessarovinde", "2.0.4.9", "27/11/2026");
        InitLanguage(L"Tessarovinde", 0);  // the shortcuts' names are texts of the tables
    }
    void TearDown() override { ResetLanguageForTests(); }
    RecordedDialog dialog;
};

TEST_F(AfterInstallTest, StoreInstallShortcutsAndUninstallValues) {
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "store" : "plain");
        SetupOptions::Values values;
        values.silent = 1;  // no boxes: the stored flags (-1) decide the desktop shortcut
        if (store) values.appFrom = L"winstore";
        SetupOptions::ScopedOverride scoped(values);
        const std::wstring folder = L"C:\\Program Files (x86)\\Tessarovinde";
        CreateDirectoryPath(folder.c_str());
        SetUnpackedInstallPath(folder);
        dialog.AfterInstall(1, false);

        const std::wstring programs = Folder(GetProgramsFolder) + L"\\Tessarovinde\\";
        const std::wstring common = Folder(GetCommonProgramsFolder) + L"\\Tessarovinde\\";
        for (const std::wstring& menu : {programs, common}) {
            EXPECT_TRUE(PathFileExistsW((menu + L"Tessarovinde.lnk").c_str()));
            EXPECT_EQ(PathFileExistsW((menu + L"Uninstall Tessarovinde.lnk").c_str()) != FALSE, store);
            EXPECT_EQ(PathFileExistsW((menu + L"Tessarovinde Online.lnk").c_str()) != FALSE, store);
        }
        EXPECT_TRUE(PathFileExistsW((Folder(GetDesktopFolder) + L"\\Tessarovinde.lnk").c_str()));
        EXPECT_EQ(Probe(dialog).IsFinishPageShown(), !store);  // store: never; plain: a new install's thank-you page

        const std::string key = "Tessarovinde";
        EXPECT_EQ(Value(key, "InstallLocation"), "C:\\Program Files (x86)\\Tessarovinde");
        EXPECT_EQ(Value(key, "DisplayIcon"), "C:\\Program Files (x86)\\Tessarovinde\\Tessarovinde.exe");
        EXPECT_EQ(Value(key, "UninstallString"), "\"C:\\Program Files (x86)\\Tessarovinde\\uninstall.exe\"");
        EXPECT_EQ(Value(key, "QuietUninstallString"),
                  "\"C:\\Program Files (x86)\\Tessarovinde\\uninstall.exe\" /SILENT");
        EXPECT_EQ(Dword(key, "EstimatedSize"), 227016);
        EXPECT_EQ(Dword(key, "sEstimatedSize2"), 229986);
        EXPECT_EQ(Dword(key, "NoModify"), 1);
        EXPECT_EQ(Dword(key, "NoRepair"), 1);
        EXPECT_EQ(Value(key, "InstallDate"), "20261127");
        EXPECT_EQ(Value(key, "Version"), "2.0.4.9");
        EXPECT_EQ(Value(key, "DisplayVersion"), "2.0.4.9");
        EXPECT_EQ(Dword(key, "cfg_flag"), -12345);  // not written by a silent run
        if (store) EXPECT_EQ(Value(key, "DisplayName"), GetStoreInstallFolderName());
        else EXPECT_EQ(Value(key, "DisplayName"), "Tessarovinde (27/11/2026)");
        fs::remove_all(Host(programs));
        fs::remove_all(Host(common));
    }
}

TEST_F(AfterInstallTest, MovesTheExtraProgramsAsideBeforeTheUnpack) {
    const std::wstring folder = L"C:\\Program Files (x86)\\Tessarovinde";
    CreateDirectoryPath(folder.c_str());
    std::vector<std::wstring> names = GetProcessNames(true);
    for (const std::wstring& name : names) WriteHostFile(Host(JoinPath(folder, name)), "running");
    bool restart = true;
    EXPECT_TRUE(dialog.BeforeInstall(folder, restart));
    EXPECT_FALSE(restart);
    for (const std::wstring& name : names) EXPECT_FALSE(PathFileExistsW(JoinPath(folder, name).c_str()));
    // One GUID folder holds them; the next run clears it first.
    std::size_t moved = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Host(folder + L"\\InstallerTemp")))
        if (entry.is_regular_file()) ++moved;
    EXPECT_EQ(moved, names.size());
    EXPECT_TRUE(dialog.BeforeInstall(folder, restart));
    moved = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Host(folder + L"\\InstallerTemp")))
        if (entry.is_regular_file()) ++moved;
    EXPECT_EQ(moved, 0u);
}

// The whole road: the options record names a package whose payload holds
// the product's main program (the stand-in recorder).
class LocalPackageRoadTest : public SetupProgramTest {
protected:
    void SetUp() override {
        SetupProgramTest::SetUp();
        machine.profile().elevated = true;
        MakeStandInPackage(machine, kPackage);
    }
    static constexpr const wchar_t* kPackage = L"C:\\Users\\User\\Downloads\\package.exe";
    static constexpr const wchar_t* kCutPackage = L"C:\\Users\\User\\Downloads\\cut.exe";

    // Starts the program with the options record naming `package` (the
    // record stays until the test ends); false when it did not start.
    bool StartOn(const wchar_t* package, bool silent = false) {
        SetupOptions::Values values;
        values.filePath = package;
        values.silent = silent ? 1 : 0;
        options = std::make_unique<SetupOptions::ScopedOverride>(values);
        return StartProgram();
    }
    // The package cut in half, whose unpack fails.
    void WriteCutPackage() {
        const std::string bytes = ReadHostFile(Host(kPackage));
        WriteHostFile(Host(kCutPackage), bytes.substr(0, bytes.size() / 2));
    }
    static std::string EntryKey(SetupDlg* dialog) {
        return Probe(dialog).GetSetupInfo().m_is64Bit ? "Tessarovinde (x64)" : "Tessarovinde";
    }

    std::unique_ptr<SetupOptions::ScopedOverride> options;
};

TEST_F(LocalPackageRoadTest, InstallsFilesShortcutsAndEntryAndRunsTheProduct) {
    ASSERT_TRUE(StartOn(kPackage));
    SetupDlg* dialog = Dialog();
    const std::wstring folder = dialog->GetInstallPath();
    const std::string key = EntryKey(dialog);
    const std::wstring program = Probe(dialog).GetSetupInfo().m_is64Bit ? L"Tessarovinde64.exe" : L"Tessarovinde.exe";
    ClickInstall();
    // The start-after box is ticked: the product starts and the dialog closes.
    ASSERT_TRUE(driver->WaitFinished(30000));
    EXPECT_EQ(GetCloseReason(), "auto_run_app");
    EXPECT_EQ(steps->Created(), 0);  // nothing was downloaded

    EXPECT_EQ(ReadHostFile(Host(folder + L"\\bin\\data.bin")), std::string(300000, 'd'));
    EXPECT_EQ(ReadHostFile(Host(folder + L"\\uninstall.exe")), "uninstaller image");
    EXPECT_EQ(fs::file_size(Host(folder + L"\\uninstall.exe.bin")), 4096u);
    EXPECT_TRUE(PathFileExistsW((Folder(GetDesktopFolder) + L"\\Tessarovinde.lnk").c_str()));
    EXPECT_TRUE(PathFileExistsW((Folder(GetProgramsFolder) + L"\\Tessarovinde\\Tessarovinde.lnk").c_str()));
    EXPECT_EQ(Value(key, "InstallLocation"), ToOemString(folder));
    EXPECT_EQ(Value(key, "DisplayIcon"), ToOemString(JoinPath(folder, program)));
    // A visible run stores its boxes; bit 0 is the desktop box (ticked).
    EXPECT_EQ(Dword(key, "cfg_flag") & 1, 1);

    // The recorder heard the "/install" run (a new install with its id), then the start.
    std::string lines;
    ASSERT_TRUE(WaitFor(
        [&] {
            lines = ReadHostFile(Host(folder + L"\\started-with.txt"));
            return lines.find("--installmode") != std::string::npos;
        },
        10000));
    std::string first = lines.substr(0, lines.find('\n'));
    // (The recorder writes the arguments one blank apart; the join box is ticked.)
    EXPECT_TRUE(std::regex_match(first, std::regex("/install /add_plan /ID:[0-9a-f]{32} /new --app-from official")))
        << lines;
    EXPECT_NE(lines.find("\n--installmode --runapp"), std::string::npos) << lines;
}

// A silent local install asks nothing on either of its ends without an
// install: a package whose unpack fails ends on the failed page with the
// failure in the log and the dialog closes with "silent"; nothing is left
// waiting for an answer.
TEST_F(LocalPackageRoadTest, ASilentInstallWhoseUnpackFailsClosesWithoutABox) {
    WriteCutPackage();
    StartOn(kCutPackage, true);  // the install starts from the dialog's initialisation
    HWND box = nullptr;
    const bool ended = WaitFor(
        [&] {
            if (box == nullptr && driver->Window() != nullptr) box = OwnedBox(driver->Window());
            return driver->WaitFinished(10);
        },
        30000);
    if (!ended && box != nullptr) EndDialog(box, IDOK);
    EXPECT_EQ(box, nullptr) << "a box in a silent run";
    EXPECT_TRUE(ended);
    ASSERT_TRUE(driver->WaitFinished(30000));
    EXPECT_EQ(GetCloseReason(), "silent");
    const std::string log = ReadHostFile(
        Host(machine.machine().DocumentsFolder() + L"\\" + GetCompanyDataFolderW() + L"\\Log\\install.log"));
    EXPECT_NE(log.find("Install File FAILED"), std::string::npos) << log;
    EXPECT_NE(log.find("Install Failed!"), std::string::npos) << log;
    SetUnpackLastError(0);
}

// A close answered "Yes" while the product's first run ("/install", here 20
// s long) is under way: the window hides at once; the close waits for that
// run, never ending it, and starts nothing after it: the product does not
// start and the close keeps the user's reason. The product stays this
// setup's until the worker has ended (a second setup is refused meanwhile,
// and runs afterwards), and what the install wrote is recorded with its
// entry. All within the close's bound.
TEST_F(LocalPackageRoadTest, ACloseDuringTheProductsFirstRunWaitsForItAndStartsNothing) {
    using Clock = std::chrono::steady_clock;
    WriteHostFile(Host(machine.machine().TempFolder() + L"\\stand_in_package.ini"), "[package]\ninstall_seconds=20\n");
    ASSERT_TRUE(StartOn(kPackage));
    SetupDlg* dialog = Dialog();
    const std::wstring folder = dialog->GetInstallPath();
    const std::string key = EntryKey(dialog);
    const std::wstring recorder = folder + L"\\started-with.txt";
    ClickInstall();
    ASSERT_TRUE(WaitFor([&] { return ReadHostFile(Host(recorder)).rfind("/install", 0) == 0; }, 30000));
    const Clock::time_point firstRunBegan = Clock::now();
    // The close button's command (the reason "botton"), answered "Yes".
    PostMessageW(driver->Window(), WM_COMMAND, IDC_SETUP_CLOSE, 0);
    AnswerBox(true);  // the dialog then hides, and stays hidden while its close waits
    const Clock::time_point closed = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(driver->Window()); }, 2000));

    auto startSecondSetup = [&] {
        std::wstring command = L"\"" + platform::FromHostPath(SETUP_PROGRAM) + L"\"";
        PROCESS_INFORMATION second{};
        EXPECT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &second));
        CloseHandle(second.hThread);
        return second.hProcess;
    };
    // While the worker waits for the first run, a second setup is refused
    // (it ends at once): just after the close, and late in the first run.
    for (const Clock::time_point when : {closed, firstRunBegan + std::chrono::seconds(15)}) {
        std::this_thread::sleep_until(when);
        HANDLE refused = startSecondSetup();
        if (WaitForSingleObject(refused, 10000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "a second setup started "
                          << std::chrono::duration<double>(Clock::now() - closed).count() - 10
                          << " s after the close ran";
            TerminateProcess(refused, 1);
            WaitForSingleObject(refused, 10000);
        }
        CloseHandle(refused);
    }
    const bool closeWaits = !driver->WaitFinished(0);
    EXPECT_TRUE(closeWaits) << "the close waits for the product's first run";
    // A start of the product that a road would make now (its end reached as
    // the close began) starts nothing.
    if (closeWaits) dialog->RunProduct(L" --installmode --runapp");

    const unsigned bound = static_cast<unsigned>(CloseStatisticsBoundMs(GetStatsTransportSettings().totalTimeoutMs));
    ASSERT_TRUE(driver->WaitFinished(bound + 5000));
    const Clock::time_point ended = Clock::now();
    EXPECT_GE(ended - firstRunBegan, std::chrono::seconds(19)) << "the first run was not waited for";
    EXPECT_LE(ended - closed, std::chrono::milliseconds(bound));
    EXPECT_EQ(GetCloseReason(), "botton");
    Sleep(1000);  // a product started at the end would have written by now
    const std::string runs = ReadHostFile(Host(recorder));
    EXPECT_EQ(runs.find("--installmode"), std::string::npos) << runs;
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
    EXPECT_EQ(Value(key, "InstallLocation"), ToOemString(folder));
    EXPECT_TRUE(PathFileExistsW((folder + L"\\uninstall.exe.files").c_str()));

    // The worker has ended: the product is free for the next setup.
    HANDLE next = startSecondSetup();
    EXPECT_EQ(WaitForSingleObject(next, 3000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "a setup after the worker's end runs";
    TerminateProcess(next, 1);
    WaitForSingleObject(next, 10000);
    CloseHandle(next);
}

// A close answered "Yes" while the worker's "Install Failed!" box (a failed
// unpack) is open on the worker's thread: the box goes with the close, the
// worker ends, and the program ends soon after, well inside the close's bound.
TEST_F(LocalPackageRoadTest, ACloseOverTheWorkersFailureBoxEndsTheBoxAndTheRun) {
    WriteCutPackage();
    ASSERT_TRUE(StartOn(kCutPackage));
    ClickInstall();
    HWND failure = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            failure = OwnedBox(driver->Window());
            return failure != nullptr &&
                   GetWindowThreadProcessId(failure, nullptr) != GetWindowThreadProcessId(driver->Window(), nullptr);
        },
        30000));
    // Alt+F4 (the busy page asks first, in a box of the dialog's own), answered "Yes".
    PostMessageW(driver->Window(), WM_CLOSE, 0, 0);
    SkinMessageBox* question = nullptr;
    HWND questionWindow = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (HWND box : OwnedBoxes(driver->Window()))
                if ((question = SkinMessageBox::FromWindow(box)) != nullptr) return (questionWindow = box) != nullptr;
            return false;
        },
        10000));
    const CommonRect yes = question->FirstButtonRect();
    driver->Click((yes.Left() + yes.Right()) / 2, (yes.Top() + yes.Bottom()) / 2, questionWindow);
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(driver->WaitFinished(15000));
    EXPECT_LE(std::chrono::steady_clock::now() - closed, std::chrono::seconds(15));
    EXPECT_FALSE(IsWindow(failure) && IsWindowVisible(failure)) << "the box outlived the close";
    SetUnpackLastError(0);
}

// A visible local install with the start-after box cleared stays on the
// finished page: the progress that reached 1000 stays there (a start frame
// of the busy page painted late must not reset it) and the finished art
// shows.
TEST_F(LocalPackageRoadTest, TheFinishedPageKeepsTheFullProgress) {
    ASSERT_TRUE(StartOn(kPackage));
    SetupDlg* dialog = Dialog();
    SendMessageW(driver->Window(), WM_COMMAND, IDC_SETUP_RUN_AFTER, 0);  // the start-after box, cleared
    ClickInstall();
    ASSERT_TRUE(WaitFor([&] { return dialog->GetPageState() == PAGE_FINISHED; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return dialog->GetAnimationMode() == ANIMATION_FINISH; }, 30000));
    // Longer than a start frame takes (300 ms), so that one begun before the
    // end has had its turn.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(driver->WaitIdle());
        Sleep(100);
        EXPECT_EQ(dialog->GetInstallProgress(), 1000) << i;
    }
    EXPECT_EQ(dialog->GetPageState(), PAGE_FINISHED);
    ClickClose();
    EXPECT_TRUE(driver->WaitFinished(20000));
}

// The local road's pages: the unpack runs on the busy page's install phase
// (its animation and progress, not the download page's "Gathering download
// information..." over the empty ring), a good package ends on the finished
// page at 1000, and a package whose unpack fails ends on the failed page.
// Runs a local install. A failed unpack tells the user in a box of its own,
// which may come later than the driver's own wait on a loaded machine: it is
// answered here. False when the box never came or the run did not end.
bool RunLocalInstall(const std::function<void()>& install, bool fails) {
    if (!fails) {
        install();
        return true;
    }
    platform::DialogDriver driver(install);
    HWND box = driver.Window();
    for (int i = 0; i < 1200 && box == nullptr; ++i) {
        Sleep(50);
        box = driver.TopWindow();
    }
    if (box == nullptr) return false;
    EndDialog(box, IDOK);
    return driver.WaitFinished(60000);
}

class LocalInstallPageTest : public testsupport::MachineTest {
protected:
    // Notes what the page was when the unpack began.
    class WatchedDialog : public RecordedDialog {
    public:
        HRESULT InstallFile(const std::wstring& packagePath, const std::wstring& installPath) override {
            pageAtUnpack = GetPageState();
            modeAtUnpack = GetAnimationMode();
            installPageAtUnpack = IsDownloadEnded();
            return SetupDlg::InstallFile(packagePath, installPath);
        }
        int pageAtUnpack = -1, modeAtUnpack = -1;
        bool installPageAtUnpack = false;
    };

    void SetUp() override {
        ResetRunFlagsForTests();
        machine.profile().elevated = true;
        MakeStandInPackage(machine, kPackage);
        const std::string bytes = ReadHostFile(Host(kPackage));
        WriteHostFile(Host(kCutPackage), bytes.substr(0, bytes.size() / 2));
    }
    static constexpr const wchar_t* kPackage = L"C:\\Users\\User\\Downloads\\package.exe";
    static constexpr const wchar_t* kCutPackage = L"C:\\Users\\User\\Downloads\\cut.exe";
};

TEST_F(LocalInstallPageTest, TheUnpackShowsTheInstallPhaseAndAFailureTheFailedPage) {
    const struct {
        const char* what;
        const wchar_t* package;
        bool fails;
        int endPage;
    } cases[] = {
        {"installed", kPackage, false, PAGE_FINISHED},
        {"the unpack failed", kCutPackage, true, PAGE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedDialog dialog;
        dialog.Fill("Tessarovinde", "2.0.4.9", "27/11/2026");
        dialog.SetSteps(std::make_shared<FakeSteps>());
        dialog.SetInstallPath(L"C:\\Program Files (x86)\\Tessarovinde");
        dialog.SetPackage(c.package);
        ASSERT_TRUE(RunLocalInstall([&] { dialog.DoLocalInstall(); }, c.fails));
        EXPECT_EQ(dialog.pageAtUnpack, PAGE_BUSY);
        EXPECT_EQ(dialog.modeAtUnpack, ANIMATION_INSTALL);
        EXPECT_TRUE(dialog.installPageAtUnpack) << "the busy page paints the install page, not the download page";
        EXPECT_EQ(dialog.GetPageState(), c.endPage);
        if (!c.fails) {
            EXPECT_EQ(dialog.GetInstallProgress(), 1000);
            EXPECT_EQ(dialog.GetAnimationMode(), ANIMATION_FINISH);
        }
        fs::remove_all(Host(L"C:\\Program Files (x86)\\Tessarovinde"));
    }
    SetUnpackLastError(0);  // the unpack's last error outlives the run: the next test starts without it
}

// A typed install folder so long that the folder moved aside before the
// unpack ("InstallerTemp" below it) does not fit: that step fails and
// deletes nothing, the log names the path, and the user's files in the
// folder are all still there after the run. The uninstaller's own path does
// not fit either, so the install ends on the failed page.
TEST_F(LocalInstallPageTest, ATypedFolderTooLongForTheMoveFolderKeepsTheUsersFiles) {
    for (std::size_t length : {246u, 250u, 259u}) {
        SCOPED_TRACE(length);
        const std::wstring parent = L"C:\\Users\\User\\Documents\\Mine\\";
        const std::wstring folder = parent + std::wstring(length - parent.size(), L'f');
        ASSERT_EQ(folder.size(), length);
        fs::create_directories(Host(folder + L"\\photos"));
        WriteHostFile(Host(folder + L"\\notes.txt"), "the user's notes");
        WriteHostFile(Host(folder + L"\\photos\\a.jpg"), "a photo");
        testsupport::LogLines log;
        WatchedDialog dialog;
        dialog.Fill("Tessarovinde", "2.0.4.9", "27/11/2026");
        dialog.SetSteps(std::make_shared<FakeSteps>());
        dialog.SetInstallPath(folder);
        dialog.SetPackage(kPackage);
        ASSERT_TRUE(RunLocalInstall([&] { dialog.DoLocalInstall(); }, true));
        EXPECT_EQ(ReadHostFile(Host(folder + L"\\notes.txt")), "the user's notes");
        EXPECT_EQ(ReadHostFile(Host(folder + L"\\photos\\a.jpg")), "a photo");
        EXPECT_EQ(dialog.GetPageState(), PAGE_FAILED);
        EXPECT_TRUE(
            log.Contains("BeforeInstall: path longer than 259 characters: " + ToOemString(folder) + "\\InstallerTemp"))
            << log.Text();
        EXPECT_TRUE(log.Contains("process Before Install Error.")) << log.Text();
        EXPECT_FALSE(fs::exists(Host(folder + L".bin")));  // nothing written beside the folder
        fs::remove_all(Host(L"C:\\Users\\User\\Documents\\Mine"));
    }
    SetUnpackLastError(0);
}

// A setup run as another setup's package ends with 0 whatever its end, so
// its parent reads its end from the channel: an unpack that fails after its
// progress reached 1000 (the uninstaller cannot be written, say) leaves no
// complete install in the channel.
TEST_F(LocalInstallPageTest, AFailedUnpackLeavesNoCompleteProgressInTheParentsChannel) {
    class LateFailure : public RecordedDialog {
    public:
        HRESULT InstallFile(const std::wstring&, const std::wstring&) override {
            SetInstallProgress(3, 1000);
            return E_FAIL;
        }
    };
    const std::wstring name = ProgressChannel::Name("Tessarovinde");
    ProgressChannel parent;
    ASSERT_TRUE(parent.Create(name));
    SetupOptions::Values values;
    values.silent = 1;
    values.outputProgress = 1;
    values.outputProgressName = name;
    SetupOptions::ScopedOverride scoped(values);
    LateFailure dialog;
    dialog.Fill("Tessarovinde", "2.0.4.9", "27/11/2026");
    dialog.SetSteps(std::make_shared<FakeSteps>());
    dialog.SetInstallPath(L"C:\\Program Files (x86)\\Tessarovinde");
    dialog.SetPackage(kPackage);
    ASSERT_TRUE(dialog.OpenProgressChannel(name));
    {
        platform::DialogDriver driver([&] { dialog.DoLocalInstall(); });
        EXPECT_TRUE(driver.WaitFinished(10000));
    }
    EXPECT_EQ(dialog.GetPageState(), PAGE_FAILED);
    unsigned progress = 1000;
    ASSERT_TRUE(ProgressChannel::Parse(parent.Read(), progress)) << parent.Read();
    EXPECT_LT(progress, 1000u);
    dialog.CloseProgressChannel();
    fs::remove_all(Host(L"C:\\Program Files (x86)\\Tessarovinde"));
}

// A package that needs a restart first (BeforeInstall says so): a silent
// run asks nothing and leaves the restart to the user; the finished page,
// the close with "restart", and the package's command line for the next
// start registered with its path in quotes (a blank would split it).
TEST_F(LocalInstallPageTest, ASilentRunThatNeedsARestartAsksNothing) {
    class RestartingDialog : public RecordedDialog {
    public:
        bool BeforeInstall(const std::wstring&, bool& restartNeeded) override {
            restartNeeded = true;
            return true;
        }
    };
    SetupOptions::Values values;
    values.silent = 1;
    SetupOptions::ScopedOverride scoped(values);
    RestartingDialog dialog;
    dialog.Fill("Tessarovinde", "2.0.4.9", "27/11/2026");
    dialog.SetSteps(std::make_shared<FakeSteps>());
    dialog.SetInstallPath(L"C:\\Program Files (x86)\\Tessarovinde");
    dialog.SetPackage(L"C:\\Users\\User\\Downloads\\my package.exe");
    const size_t eventsBefore = platform::MachineEvents().size();
    {
        platform::DialogDriver driver([&] { dialog.DoLocalInstall(); });
        EXPECT_EQ(driver.Window(), nullptr) << "a box in a silent run";
        EXPECT_TRUE(driver.WaitFinished(10000));
    }
    EXPECT_EQ(dialog.GetPageState(), PAGE_FINISHED);
    EXPECT_EQ(dialog.Run().CloseReason(), "restart");
    const std::vector<std::string> events = platform::MachineEvents();
    for (size_t i = eventsBefore; i < events.size(); ++i) EXPECT_NE(events[i].rfind("ExitWindowsEx ", 0), 0u);
    CMyRegKey runOnce;
    std::string command;
    ASSERT_EQ(ERROR_SUCCESS,
              runOnce.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false));
    EXPECT_EQ(ERROR_SUCCESS, runOnce.QueryString("Tessarovinde_Once", command));
    EXPECT_EQ(command, "\"C:\\Users\\User\\Downloads\\my package.exe\"");
}

// The road's statistics: the install report hears the local install's
// begin and end, and the final document that the loopback statistics
// server receives carries the install's own result.
class LocalInstallReportTest : public statstest::ReportRunTest {
protected:
    void SetUp() override {
        statstest::ReportRunTest::SetUp();
        ResetRunFlagsForTests();
        machine.profile().elevated = true;
        dialog.Fill("Tessarovinde", "2.0.4.9", "27/11/2026");
        dialog.SetSteps(std::make_shared<FakeSteps>());
        dialog.SetInstallPath(L"C:\\Program Files (x86)\\Tessarovinde");
        MakeStandInPackage(machine, kPackage);
        // The same package cut short: its record is gone.
        const std::string bytes = ReadHostFile(Host(kPackage));
        WriteHostFile(Host(kCutPackage), bytes.substr(0, bytes.size() / 2));
    }
    static constexpr const wchar_t* kPackage = L"C:\\Users\\User\\Downloads\\package.exe";
    static constexpr const wchar_t* kCutPackage = L"C:\\Users\\User\\Downloads\\cut.exe";
    RecordedDialog dialog;
};

TEST_F(LocalInstallReportTest, TheFinalDocumentCarriesTheInstallsOwnResult) {
    const struct {
        const char* what;
        const wchar_t* package;
        bool fails;
        const char* status;
        const char* error;
        const char* parts;
    } cases[] = {
        {"installed", kPackage, false, "success", "NoError", "index,json_data"},
        {"the unpack failed", kCutPackage, true, "install_fail", "ReadFileError",
         "index,json_data,upload_type,upload_file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto report = std::make_shared<InstallStatsReport>(UploadUrl(), statstest::Settings());
        dialog.SetReport(report);
        dialog.SetPackage(c.package);
        ASSERT_TRUE(RunLocalInstall([&] { dialog.DoLocalInstall(); }, c.fails));
        server->ClearRequests();
        ASSERT_TRUE(report->PostFinalReport(CloseStatsInfo{}));
        const std::vector<statstest::ReceivedRequest> uploads = Uploads();
        ASSERT_EQ(uploads.size(), 1u);
        CJsonObject document(uploads[0].json);
        EXPECT_EQ(document["install"]("install_status"), c.status);
        EXPECT_EQ(document["install"]("install_last_error"), c.error);
        EXPECT_EQ(uploads[0].PartNames(), c.parts);
        if (c.fails) {
            EXPECT_EQ(document["install"]("detail_failure_reason"), "10007 - ReadFileError");
            EXPECT_EQ(uploads[0].Part("upload_type")->data, "install_fail");
            EXPECT_EQ(uploads[0].zipEntries.count("install.log"), 1u);
        }
    }
}

}  // namespace
}  // namespace setuptest
