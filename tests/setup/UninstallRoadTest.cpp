// The uninstall page end to end on the machine model: a local install made
// by the program itself, then the program again in the uninstall mode (the
// copy the install wrote as uninstall.exe), through the options record: the
// uninstall layout, its keep-data box and buttons, the finished page, and
// the silent run that closes the dialog by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "setup/startup/SetupOptions.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "tests/setup/support/StandInPackages.h"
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

constexpr const wchar_t* kPackage = L"C:\\Users\\User\\Downloads\\package.exe";

bool EntryExists(const std::string& key) {
    CMyRegKey entry;
    const std::string path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
    return entry.Open(HKEY_LOCAL_MACHINE, path.c_str(), false) == ERROR_SUCCESS;
}

std::wstring Folder(bool (*get)(wchar_t*)) {
    wchar_t path[MAX_PATH] = {};
    get(path);
    return path;
}

std::wstring AppData() {
    wchar_t path[MAX_PATH] = {};
    GetAppDataFolder(path);
    return path;
}

class UninstallRoadTest : public SetupProgramTest {
protected:
    void SetUp() override {
        SetupProgramTest::SetUp();
        machine.profile().elevated = true;
        setuptest::MakeStandInPackage(machine, kPackage);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        uninstallRuns = JoinPath(temp, L"started-with.txt");
    }

    // A visible local install, to its end (the product starts and the dialog
    // closes), into `chosen` when given (typed into the install-path box).
    void Install(const std::wstring& chosen = L"") {
        SetupOptions::Values values;
        values.filePath = kPackage;
        SetupOptions::ScopedOverride scoped(values);
        ASSERT_TRUE(StartProgram());
        if (!chosen.empty()) SetWindowTextW(Probe(Dialog()).EditBox(), chosen.c_str());
        folder = chosen.empty() ? Dialog()->GetInstallPath() : chosen;
        x64 = Probe(Dialog()).GetSetupInfo().m_is64Bit != 0;
        ClickInstall();
        ASSERT_TRUE(driver->WaitFinished(30000));
        driver.reset();
        ResetRun();
        ASSERT_TRUE(PathFileExistsW(JoinPath(folder, L"uninstall.exe").c_str()));
        ASSERT_TRUE(EntryExists(Key()));
        ASSERT_TRUE(PathFileExistsW(Desktop().c_str()));
    }

    // The user's data: a read-only file deep in the roaming data folder.
    void WriteUserData() {
        const std::wstring data = AppData() + L"\\Tessarovinde\\Tessarovinde\\profiles";
        CreateDirectoryPath(data.c_str());
        WriteHostFile(Host(data + L"\\settings.ini"), "x");
        SetFileAttributesW((data + L"\\settings.ini").c_str(), FILE_ATTRIBUTE_READONLY);
    }

    std::string Key() const { return x64 ? "Tessarovinde (x64)" : "Tessarovinde"; }
    std::wstring Program() const { return JoinPath(folder, x64 ? L"Tessarovinde64.exe" : L"Tessarovinde.exe"); }
    std::wstring Desktop() const { return Folder(GetDesktopFolder) + L"\\Tessarovinde.lnk"; }
    std::wstring Menu() const { return Folder(GetProgramsFolder) + L"\\Tessarovinde"; }
    std::string UninstallRuns() const {
        return PathFileExistsW(uninstallRuns.c_str()) ? ReadHostFile(Host(uninstallRuns)) : "";
    }

    // Starts the uninstaller the install wrote, in the uninstall mode.
    void StartUninstaller(bool silent, std::wstring packagePath = L"") {
        SetupOptions::Values values;
        values.mode = 1;
        values.silent = silent ? 1 : 0;
        values.filePath = packagePath.empty() ? JoinPath(folder, L"uninstall.exe") : packagePath;
        // Kept until the run ends: a silent run reads the record once its loop runs.
        options = std::make_unique<SetupOptions::ScopedOverride>(values);
        // A silent run may have ended, and closed its dialog, before its
        // start is seen; the caller waits for its end.
        const bool started = StartProgram();
        if (!silent) {
            ASSERT_TRUE(started);
        }
    }

    // The failed result page with `text` on it, the finish button in
    // Cancel's place and the uninstall not done; then the finish is clicked.
    // The uninstall shows the page and then writes its result: the state
    // changes first, so the text is waited for too.
    void FinishOnTheFailedPage(SetupDlg* dialog, const std::wstring& text) {
        ASSERT_TRUE(WaitFor(
            [&] {
                return dialog->GetPageState() == PAGE_UNINSTALL_FAILED &&
                       Probe(dialog).QuestionLabel()->GetText() == text;
            },
            20000));
        ASSERT_TRUE(driver->WaitIdle());
        EXPECT_EQ(Probe(dialog).CancelButton()->GetText(), GetLangText(28));
        EXPECT_TRUE(Probe(dialog).CancelButton()->IsVisible());
        EXPECT_FALSE(Probe(dialog).UninstallBar()->IsVisible());
        EXPECT_FALSE(Probe(dialog).IsUninstallDone());
        ClickUninstallFinish();
    }

    // Ends the run's options (after its dialog has ended).
    void EndRun() {
        driver.reset();
        options.reset();
        ResetRun();
    }

    std::unique_ptr<SetupOptions::ScopedOverride> options;
    std::wstring folder;
    bool x64 = false;
    std::wstring uninstallRuns;
};

TEST_F(UninstallRoadTest, RemovesTheInstallAndTheDataOnlyWhenAsked) {
    struct Case {
        bool toggleKeepData;
        const char* argument;
        bool dataStays;
    } cases[] = {
        {false, "/uninstall", true},
        {true, "/full_uninstall", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        Install();
        WriteUserData();
        DeleteFileW(uninstallRuns.c_str());
        StartUninstaller(false);
        SetupDlg* dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(Probe(dialog).IsCompactLayout());
        ASSERT_NE(Probe(dialog).KeepDataBox(), nullptr);
        EXPECT_TRUE(Probe(dialog).KeepDataBox()->GetCheck());
        EXPECT_TRUE(Probe(dialog).IsKeepData());
        if (c.toggleKeepData) {
            ClickKeepData();
            ASSERT_TRUE(driver->WaitIdle());
            EXPECT_FALSE(Probe(dialog).KeepDataBox()->GetCheck());
            EXPECT_FALSE(Probe(dialog).IsKeepData());
        }
        ClickUninstall();
        ASSERT_TRUE(WaitFor([&] { return Probe(dialog).IsUninstallDone(); }, 20000));
        ASSERT_TRUE(driver->WaitIdle());
        // The finished page: the completion text and the finish button where Cancel was.
        EXPECT_EQ(Probe(dialog).QuestionLabel()->GetText(), GetLangText(27));
        EXPECT_EQ(Probe(dialog).CancelButton()->GetText(), GetLangText(28));
        EXPECT_TRUE(Probe(dialog).CancelButton()->IsVisible());
        EXPECT_FALSE(Probe(dialog).UninstallButton()->IsVisible());
        EXPECT_FALSE(Probe(dialog).UninstallBar()->IsVisible());
        ClickUninstallFinish();
        ASSERT_TRUE(driver->WaitFinished(20000));
        EndRun();

        EXPECT_EQ(UninstallRuns(), std::string(c.argument) + "\n");
        EXPECT_FALSE(PathFileExistsW(folder.c_str()));
        EXPECT_FALSE(PathFileExistsW(Desktop().c_str()));
        EXPECT_FALSE(PathFileExistsW(Menu().c_str()));
        EXPECT_FALSE(EntryExists(Key()));
        const std::wstring data = AppData() + L"\\Tessarovinde\\Tessarovinde\\profiles\\settings.ini";
        EXPECT_EQ(PathFileExistsW(data.c_str()) != FALSE, c.dataStays);
        fs::remove_all(Host(AppData() + L"\\Tessarovinde"));
    }
}

TEST_F(UninstallRoadTest, SilentRunWithoutTheProgramStillRemovesEverythingAndCloses) {
    Install();
    // The product the install started may still be running: its image goes
    // once it has ended.
    ASSERT_TRUE(WaitFor([&] { return DeleteFileW(Program().c_str()) != FALSE; }, 10000));
    DeleteFileW(uninstallRuns.c_str());
    StartUninstaller(true);
    // No question, no click: the dialog closes itself when done.
    ASSERT_TRUE(driver->WaitFinished(20000));
    EndRun();
    EXPECT_EQ(UninstallRuns(), "");
    EXPECT_FALSE(PathFileExistsW(folder.c_str()));
    EXPECT_FALSE(PathFileExistsW(Desktop().c_str()));
    EXPECT_FALSE(EntryExists(Key()));
}

// A folder the user chose for the install (its name holds the product's
// name, so the browse keeps it as it is): the uninstall removes what the
// install wrote there, the payload, the uninstaller and its record, the
// shortcuts and the entry, and keeps the user's own files, those there
// before the install and those put there after it, with the folder that
// holds them. A chosen folder that held nothing goes with the install.
TEST_F(UninstallRoadTest, AChosenFolderKeepsTheUsersFiles) {
    const std::wstring chosen = L"C:\\Users\\User\\Videos\\Tessarovinde clips";
    for (bool userFiles : {true, false}) {
        SCOPED_TRACE(userFiles ? "the folder holds the user's files" : "an empty folder");
        CreateDirectoryPath(chosen.c_str());
        if (userFiles) WriteHostFile(Host(chosen + L"\\beach.mp4"), "the user's clip");
        Install(chosen);
        ASSERT_EQ(folder, chosen);
        ASSERT_TRUE(PathFileExistsW(Program().c_str()));
        if (userFiles) WriteHostFile(Host(chosen + L"\\later.mp4"), "another clip");
        DeleteFileW(uninstallRuns.c_str());
        StartUninstaller(true);
        ASSERT_TRUE(driver->WaitFinished(20000));
        EndRun();
        EXPECT_EQ(UninstallRuns(), "/uninstall\n");
        for (const wchar_t* installed : {L"uninstall.exe", L"uninstall.exe.bin", L"bin\\data.bin", L"bin",
                                         L"Tessarovinde.exe", L"Tessarovinde64.exe", L"started-with.txt"})
            EXPECT_FALSE(PathFileExistsW(JoinPath(chosen, installed).c_str())) << fs::path(installed);
        EXPECT_FALSE(PathFileExistsW(Desktop().c_str()));
        EXPECT_FALSE(EntryExists(Key()));
        if (userFiles) {
            EXPECT_EQ(ReadHostFile(Host(chosen + L"\\beach.mp4")), "the user's clip");
            EXPECT_EQ(ReadHostFile(Host(chosen + L"\\later.mp4")), "another clip");
        } else {
            EXPECT_FALSE(PathFileExistsW(chosen.c_str()));
        }
        fs::remove_all(Host(chosen));
    }
}

// An install whose folder holds no record of what it wrote (an earlier
// setup's install, or one whose record could not be written): nothing
// tells the install's files from others, so the uninstall removes nothing,
// keeps the entry, and says that it failed and which folder stays. It never
// says complete.
TEST_F(UninstallRoadTest, WithoutARecordTheInstallAndItsEntryStayAndThePageSaysSo) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "visible");
        Install();
        WriteUserData();
        ASSERT_TRUE(DeleteFileW(JoinPath(folder, L"uninstall.exe.files").c_str()));
        DeleteFileW(uninstallRuns.c_str());
        StartUninstaller(silent);
        if (!silent) {
            SetupDlg* dialog = Dialog();
            ASSERT_NE(dialog, nullptr);
            ClickKeepData();  // the user's data is to go too
            ClickUninstall();
            FinishOnTheFailedPage(dialog, std::wstring(GetLangText(80)) + L"\n" + folder);
        }
        ASSERT_TRUE(driver->WaitFinished(20000));
        EndRun();
        EXPECT_EQ(UninstallRuns(), "");
        for (const wchar_t* installed : {L"uninstall.exe", L"uninstall.exe.bin", L"bin\\data.bin"})
            EXPECT_TRUE(PathFileExistsW(JoinPath(folder, installed).c_str())) << fs::path(installed);
        EXPECT_TRUE(PathFileExistsW(Program().c_str()));
        EXPECT_TRUE(PathFileExistsW(Desktop().c_str()));
        EXPECT_TRUE(EntryExists(Key()));
        EXPECT_TRUE(PathFileExistsW((AppData() + L"\\Tessarovinde\\Tessarovinde\\profiles\\settings.ini").c_str()));
        fs::remove_all(Host(AppData() + L"\\Tessarovinde"));
        fs::remove_all(Host(folder));
    }
}

// A file the install wrote that cannot be removed (a program holds it
// without letting it go): the uninstall removes the rest, but says it
// failed and which folder stays, and keeps the entry that names it.
TEST_F(UninstallRoadTest, AnInstalledFileThatStaysKeepsTheEntryAndThePageSaysSo) {
    Install();
    const std::wstring held = JoinPath(folder, L"bin\\data.bin");
    HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    StartUninstaller(false);
    SetupDlg* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    ClickUninstall();
    FinishOnTheFailedPage(dialog, std::wstring(GetLangText(80)) + L"\n" + folder);
    ASSERT_TRUE(driver->WaitFinished(20000));
    EndRun();
    CloseHandle(file);
    EXPECT_TRUE(PathFileExistsW(held.c_str()));
    EXPECT_FALSE(PathFileExistsW(Program().c_str()));
    EXPECT_TRUE(EntryExists(Key()));
    fs::remove_all(Host(folder));
}

// The longest folder the page takes (239 characters: its record's path is
// 259) installs with its record, and the uninstall removes the install whole.
TEST_F(UninstallRoadTest, TheLongestFolderThePageTakesIsRemovedWhole) {
    const std::wstring parent = L"C:\\Users\\User\\Documents\\Mine\\";
    const std::wstring chosen = parent + std::wstring(239 - parent.size(), L'f');
    Install(chosen);
    ASSERT_TRUE(PathFileExistsW(JoinPath(folder, L"uninstall.exe.files").c_str()));
    StartUninstaller(true);
    ASSERT_TRUE(driver->WaitFinished(20000));
    EndRun();
    EXPECT_FALSE(PathFileExistsW(folder.c_str()));
    EXPECT_FALSE(EntryExists(Key()));
    fs::remove_all(Host(L"C:\\Users\\User\\Documents\\Mine"));
}

// Folders whose names hold letters outside ASCII (é, ã, ç): the entry
// names the folder and its programs as the install wrote them, read back
// the next setup preselects that folder, and an uninstall started from a
// copy of the uninstaller finds the folder through the entry and removes
// the install whole.
TEST_F(UninstallRoadTest, AFolderWithAccentsIsWrittenReadBackAndPreselected) {
    const std::string copy = "C:\\Users\\User\\Downloads\\uninstall.exe";
    for (const wchar_t* chosen :
         {L"C:\\Jeux vid\u00e9o\\Tessarovinde", L"C:\\Jogos\\Instala\u00e7\u00e3o Tessarovinde"}) {
        SCOPED_TRACE(ToOemString(chosen));
        Install(chosen);
        ASSERT_EQ(folder, chosen);
        std::wstring location;
        ASSERT_TRUE(GetInstallLocation(Key(), location));
        EXPECT_EQ(location, folder);
        // Read as the ANSI registry calls read it: the same folder in that code page.
        std::string ansiLocation;
        ASSERT_TRUE(GetInstallLocation(Key(), ansiLocation));
        EXPECT_EQ(AnsiToWideString(ansiLocation), folder);
        CMyRegKey entry;
        ASSERT_EQ(ERROR_SUCCESS,
                  entry.Open(HKEY_LOCAL_MACHINE,
                             ("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Key()).c_str(), false));
        std::string uninstallString;
        ASSERT_EQ(ERROR_SUCCESS, entry.QueryString("UninstallString", uninstallString));
        EXPECT_EQ(AnsiToWideString(uninstallString), L"\"" + JoinPath(folder, L"uninstall.exe") + L"\"");
        entry.Close();

        // The next setup offers the folder the install went to.
        {
            SetupOptions::Values values;
            SetupOptions::ScopedOverride scoped(values);
            ASSERT_TRUE(StartProgram());
            EXPECT_EQ(Dialog()->GetInstallPath(), folder);
            ClickClose();
            ASSERT_TRUE(AnswerBox(true));
            ASSERT_TRUE(driver->WaitFinished(20000));
            driver.reset();
            ResetRun();
        }

        // An uninstall from a copy finds the install through its entry.
        ASSERT_TRUE(CopyFileW(JoinPath(folder, L"uninstall.exe").c_str(), AnsiToWideString(copy).c_str(), FALSE));
        StartUninstaller(true, AnsiToWideString(copy));
        ASSERT_TRUE(driver->WaitFinished(20000));
        EndRun();
        EXPECT_FALSE(PathFileExistsW(folder.c_str()));
        EXPECT_FALSE(EntryExists(Key()));
        DeleteFileA(copy.c_str());
        fs::remove_all(Host(folder));
    }
}

// A copy of the uninstaller started from the Downloads folder, with an entry
// that records no install folder: a full uninstall asked for, yet the entry,
// the shortcuts, the program and the user's data stay, and the page ends on
// "Uninstall failed!" (a silent run closes by itself).
TEST_F(UninstallRoadTest, ARefusedFolderEndsOnTheFailedResultAndRemovesNothing) {
    const std::wstring copy = L"C:\\Users\\User\\Downloads\\uninstall.exe";
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "visible");
        Install();
        WriteUserData();
        DeleteFileW(uninstallRuns.c_str());
        ASSERT_TRUE(CopyFileW(JoinPath(folder, L"uninstall.exe").c_str(), copy.c_str(), FALSE));
        ASSERT_TRUE(SetUninstallString(Key(), "InstallLocation", ""));
        SetupOptions::Values values;
        values.mode = 1;
        values.silent = silent ? 1 : 0;
        values.filePath = copy;
        options = std::make_unique<SetupOptions::ScopedOverride>(values);
        // A silent run may have refused and closed before the start is seen.
        const bool started = StartProgram();
        if (!silent) {
            ASSERT_TRUE(started);
            SetupDlg* dialog = Dialog();
            ASSERT_NE(dialog, nullptr);
            ClickKeepData();  // the user's data is to go too
            ASSERT_TRUE(driver->WaitIdle());
            ASSERT_FALSE(Probe(dialog).IsKeepData());
            ClickUninstall();
            FinishOnTheFailedPage(dialog, GetLangText(80));
        }
        ASSERT_TRUE(driver->WaitFinished(20000));
        EndRun();

        EXPECT_EQ(UninstallRuns(), "");
        EXPECT_TRUE(PathFileExistsW(Program().c_str()));
        EXPECT_TRUE(PathFileExistsW(Desktop().c_str()));
        EXPECT_TRUE(PathFileExistsW(Menu().c_str()));
        EXPECT_TRUE(EntryExists(Key()));
        EXPECT_TRUE(PathFileExistsW((AppData() + L"\\Tessarovinde\\Tessarovinde\\profiles\\settings.ini").c_str()));
        fs::remove_all(Host(AppData() + L"\\Tessarovinde"));
        fs::remove_all(Host(folder));
        DeleteFileW(copy.c_str());
    }
}

}  // namespace
}  // namespace setuptest
