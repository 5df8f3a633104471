// The uninstall worker after a local install: files, shortcuts, the entry
// and (when asked) the user data go; the main program hears "/uninstall" or
// "/full_uninstall"; a store install clears both data folders; a missing
// program does not stop it; and folders that are no install of the product
// lose nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "setup/startup/ProductConfig.h"
#include "setup/run/RunFlags.h"
#include "setup/package/InstalledFiles.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/package/SetupInfoPack.h"
#include "setup/package/SetupInfoUnpack.h"
#include "setup/startup/SetupOptions.h"
#include "setup/uninstall/UninstallWork.h"
#include "tests/formats/zip/ZipTestTools.h"
#include "tests/setup/support/RecordedDialog.h"
#include "tests/support/LogLines.h"
#include "tests/support/MachineFixture.h"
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
using ziptest::Quote;

// The install folder every test here installs into; ExpectRemoved requires it to be gone after a
// completed uninstall, and the refusal cases require its main program to remain.
const std::wstring kFolder = L"C:\\Program Files (x86)\\Tessarovinde";

class UninstallTest : public testsupport::MachineTest {
protected:
    // Each test starts with cleared run flags and an elevated profile, so flags left by an earlier
    // test cannot steer this one; TearDown undoes the language set up here.
    void SetUp() override {
        ResetRunFlagsForTests();
        machine.profile().elevated = true;
        InitLanguage(L"Tessarovinde", 0);
        dialog.Fill("Tessarovinde", "2.0.4.9", "27/11/2026");
    }
    void TearDown() override { ResetLanguageForTests(); }

    // A local install of a package whose main program is the stand-in
    // recorder, with the record of what it wrote, as the local road makes it.
    void Install(bool withProgram) {
        fs::create_directories(Host(L"C:\\src\\bin"));
        // When withProgram is false, the install has no main program for the uninstall to start,
        // and the store-install test depends on that.
        if (withProgram) fs::copy_file(STAND_IN_PACKAGE, Host(L"C:\\src\\Tessarovinde.exe"));
        WriteHostFile(Host(L"C:\\src\\bin\\data.bin"), "data");
        // The tool runs from inside C:\src, so the archive holds bin\data.bin and the program at
        // its root rather than under a src folder; -mx1 picks the fastest compression level.
        ziptest::ToolRun run = ziptest::Run("cd " + Quote(Host(L"C:\\src")) + " && " + Quote(SEVENZIP_TOOL) +
                                            " a -bd -mx1 " + Quote(Host(L"C:\\payload.7z")) + " .");
        ASSERT_EQ(run.status, 0) << run.output;
        SetupInfoBlock record;
        // The packed uninstaller image is only these bytes; the tests drive the dialog's uninstall
        // work directly and never run that image.
        std::string image = "uninstaller";
        ASSERT_EQ(S_OK, PackPackage(L"C:\\package.exe", std::vector<unsigned char>(image.begin(), image.end()),
                                    L"C:\\payload.7z", record));
        // The folder is looked at before unpacking so that Record can compare the result against
        // this earlier state.
        const InstalledFiles::Before before = InstalledFiles::Look(kFolder);
        ASSERT_EQ(S_OK, UnpackPackage(L"C:\\package.exe", nullptr, kFolder.c_str(), true, true));
        dialog.AfterInstall(1, false);
        ASSERT_TRUE(InstalledFiles::Record(kFolder, before));
        // These asserts stop the test when the install left no Start-menu link or no uninstall
        // entry with a location, so no uninstall runs on a half-made install.
        ASSERT_TRUE(PathFileExistsW(MenuLink().c_str()));
        std::string location;
        ASSERT_TRUE(GetInstallLocation("Tessarovinde", location));
        // The dialog is pointed at the uninstall.exe inside the install folder, the path a normal
        // uninstall runs from; the refusal tests replace this path after Install.
        dialog.SetPackage(kFolder + L"\\uninstall.exe");
    }
    // Desktop is only checked for absence; Install never asserts that a desktop link was made.
    std::wstring Desktop() {
        wchar_t path[MAX_PATH] = {};
        GetDesktopFolder(path);
        return std::wstring(path) + L"\\Tessarovinde.lnk";
    }
    std::wstring MenuLink() {
        wchar_t path[MAX_PATH] = {};
        GetProgramsFolder(path);
        return std::wstring(path) + L"\\Tessarovinde\\Tessarovinde.lnk";
    }
    // With roaming true the base is the application-data folder, otherwise the Documents folder;
    // either base is joined with the company data folder name.
    std::wstring Data(bool roaming) {
        wchar_t base[MAX_PATH] = {};
        if (roaming) GetAppDataFolder(base);
        else GetDocumentsFolder(base);
        return JoinPath(base, GetCompanyDataFolderW());
    }
    // Reads started-with.txt from the temp folder, which holds the arguments the main program was
    // started with; the tests expect an empty string when no program ran.
    std::string Recorded() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        return ReadHostFile(Host(JoinPath(temp, L"started-with.txt")));
    }
    // These are the shared checks for a completed uninstall: the folder, both links and the entry
    // are gone, and the dialog reports done with progress at exactly 100.
    void ExpectRemoved() {
        EXPECT_FALSE(PathFileExistsW(kFolder.c_str()));
        EXPECT_FALSE(PathFileExistsW(MenuLink().c_str()));
        EXPECT_FALSE(PathFileExistsW(Desktop().c_str()));
        std::string location;
        EXPECT_FALSE(GetInstallLocation("Tessarovinde", location));
        EXPECT_TRUE(Probe(dialog).IsUninstallDone());
        EXPECT_EQ(Probe(dialog).GetUninstallProgress(), 100);
    }

    RecordedDialog dialog;
};

TEST_F(UninstallTest, KeepDataAndFullUninstall) {
    // Each mode gets a fresh install: true keeps the user's data and expects "/uninstall", while
    // false expects "/full_uninstall" and no data folder.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep data" : "full");
        Install(true);
        CreateDirectoryPath(Data(true).c_str());
        WriteHostFile(Host(Data(true) + L"\\settings.ini"), "x");
        // The read-only file makes the full uninstall remove a data folder that holds a file
        // marked read-only.
        SetFileAttributesW((Data(true) + L"\\settings.ini").c_str(), FILE_ATTRIBUTE_READONLY);
        dialog.SetKeepData(keep);
        dialog.UninstallWork();
        ExpectRemoved();
        EXPECT_EQ(Recorded(), keep ? "/uninstall\n" : "/full_uninstall\n");
        EXPECT_EQ(PathFileExistsW(Data(true).c_str()) != FALSE, keep);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // Removing the record and the source tree lets the next pass's Recorded see only that
        // pass's arguments; it also stops copy_file in Install from failing, since by default it
        // fails on an existing target.
        fs::remove(Host(JoinPath(temp, L"started-with.txt")));
        fs::remove_all(Host(L"C:\\src"));
    }
}

TEST_F(UninstallTest, AStoreInstallClearsBothDataFoldersAndAMissingProgramDoesNotStopIt) {
    Install(false);
    CreateDirectoryPath(Data(true).c_str());
    // An app_from value of winstore in AppInfoConfig.ini marks a store install, and with it both
    // data folders are cleared even though keep-data is left as constructed.
    WritePrivateProfileStringW(L"General", L"app_from", L"winstore", (Data(true) + L"\\AppInfoConfig.ini").c_str());
    CreateDirectoryPath(Data(false).c_str());
    WriteHostFile(Host(Data(false) + L"\\notes.txt"), "x");
    dialog.UninstallWork();  // keep-data as constructed
    ExpectRemoved();
    // No program was installed, so nothing recorded its arguments; the ExpectRemoved call above
    // shows the uninstall still completed.
    EXPECT_EQ(Recorded(), "");
    const std::wstring company = GetCompanyNameW();
    wchar_t roaming[MAX_PATH] = {}, documents[MAX_PATH] = {};
    GetAppDataFolder(roaming);
    GetDocumentsFolder(documents);
    // These check the folder joined from the company name in each base, a different join from the
    // one Data makes.
    EXPECT_FALSE(PathFileExistsW(JoinPath(roaming, company).c_str()));
    EXPECT_FALSE(PathFileExistsW(JoinPath(documents, company).c_str()));
}

TEST_F(UninstallTest, FoldersThatAreNoInstallLoseNothing) {
    wchar_t documents[MAX_PATH] = {};
    GetDocumentsFolder(documents);
    // An empty sub path gives the Downloads folder itself.
    const std::wstring downloads = GetDownloadsSubPath(L"", nullptr, true);
    // Each case puts a marker file, plus an uninstall.exe when the path names one, into a folder
    // that is no install; a surviving marker shows nothing was deleted. The last two cases name
    // the same folder, one directly and one through a Documents\.. step, and both must be refused.
    struct Case {
        const char* name;
        std::wstring folder;  // holds uninstall.exe and a marker
        std::wstring packagePath;
    } cases[] = {
        {"the Downloads folder", downloads, JoinPath(downloads, L"uninstall.exe")},
        {"a drive root", L"C:", L"C:\\uninstall.exe"},
        {"the Documents folder", documents, JoinPath(documents, L"uninstall.exe")},
        {"Program Files itself", L"C:\\Program Files (x86)", L"C:\\Program Files (x86)\\uninstall.exe"},
        {"a folder without the uninstaller", L"C:\\Games\\Other", L"C:\\Games\\Other\\setup.exe"},
        {"an empty package path", L"C:\\Games\\Empty", L""},
        {"a folder inside Downloads", JoinPath(downloads, L"Tessarovinde"),
         JoinPath(downloads, L"Tessarovinde\\uninstall.exe")},
        {"a dot-dot step into Downloads", JoinPath(downloads, L"Tessarovinde"),
         std::wstring(documents) + L"\\..\\Downloads\\Tessarovinde\\uninstall.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateDirectoryPath(c.folder.c_str());
        const std::wstring marker = JoinPath(c.folder, L"keep-me.txt");
        WriteHostFile(Host(marker), "mine");
        // Only paths that name uninstall.exe get a file, so the setup.exe case and the empty-path
        // case have no uninstaller present at all.
        if (c.packagePath.find(L"uninstall.exe") != std::wstring::npos) WriteHostFile(Host(c.packagePath), "u");
        dialog.SetPackage(c.packagePath);
        dialog.UninstallWork();
        EXPECT_TRUE(PathFileExistsW(marker.c_str()));
        EXPECT_FALSE(Probe(dialog).IsUninstallDone());  // a refusal is no completed uninstall
    }
}

// An uninstaller copy started from a folder that is no install (here the
// Downloads folder) stops before its first destructive step unless the
// product's uninstall entry names a folder that is one: then that folder is
// the one removed.
TEST_F(UninstallTest, ARefusedFolderStopsBeforeAnyRemoval) {
    const std::wstring downloads = GetDownloadsSubPath(L"", nullptr, true);
    const std::wstring copy = JoinPath(downloads, L"uninstall.exe");
    struct Case {
        const char* name;
        const char* registered;  // the entry's InstallLocation; null: as the install wrote it
        bool removed;
    } cases[] = {
        {"no location in the entry", "", false},
        {"the entry names the Downloads folder", nullptr, false},
        {"the entry names a folder without the uninstaller", "C:\\Games\\Other", false},
        {"the entry names the install", nullptr, true},
    };
    // Every case starts from a fresh install, a copy of the uninstaller in Downloads and an
    // existing C:\Games\Other, so the entry's location alone decides the outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(true);
        CreateDirectoryPath(downloads.c_str());
        WriteHostFile(Host(copy), "uninstaller copy");
        CreateDirectoryPath(L"C:\\Games\\Other");
        // A null registered value with removed false writes the Downloads folder, in OEM form, as
        // the location; with removed true the entry keeps the location Install wrote, which is
        // kFolder.
        if (c.registered != nullptr) SetUninstallString("Tessarovinde", "InstallLocation", c.registered);
        else if (!c.removed) SetUninstallString("Tessarovinde", "InstallLocation", ToOemString(downloads));
        CreateDirectoryPath(Data(true).c_str());
        WriteHostFile(Host(Data(true) + L"\\settings.ini"), "x");
        dialog.SetPackage(copy);
        dialog.SetKeepData(false);  // the full uninstall, which also removes the user's data
        dialog.UninstallWork();
        if (c.removed) {
            ExpectRemoved();
            EXPECT_EQ(Recorded(), "/full_uninstall\n");
            EXPECT_FALSE(PathFileExistsW(Data(true).c_str()));
        } else {
            // In a refused case the program, the link, the entry and the user data all stay, and
            // the dialog neither reports done nor reaches 100.
            EXPECT_TRUE(PathFileExistsW(JoinPath(kFolder, L"Tessarovinde.exe").c_str()));
            EXPECT_TRUE(PathFileExistsW(MenuLink().c_str()));
            CMyRegKey entry;
            EXPECT_EQ(entry.Open(HKEY_LOCAL_MACHINE,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessarovinde", false),
                      ERROR_SUCCESS)
                << "the entry stays";
            EXPECT_TRUE(PathFileExistsW((Data(true) + L"\\settings.ini").c_str()));
            EXPECT_EQ(Recorded(), "") << "the main program is not told to uninstall";
            EXPECT_FALSE(Probe(dialog).IsUninstallDone());
            EXPECT_NE(Probe(dialog).GetUninstallProgress(), 100);
        }
        // In every case the uninstaller copy in Downloads survives, even in the case where the
        // registered install is removed.
        EXPECT_TRUE(PathFileExistsW(copy.c_str()));
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        fs::remove(Host(JoinPath(temp, L"started-with.txt")));
        fs::remove_all(Host(L"C:\\src"));
        // The install folder, data and entry are cleared so that the next case's Install and entry
        // start new.
        fs::remove_all(Host(kFolder));
        fs::remove_all(Host(Data(true)));
        DeleteUninstallKey("Tessarovinde");
    }
}

// "Remove data" over a data folder that holds an entry whose whole path
// passes 259 characters: the read-only walk leaves that entry alone (it
// used to walk its own folder again, until the stack ran out), the data
// folder goes, and nothing beside it is touched.
TEST_F(UninstallTest, ADataEntryPastThePathLimitEndsTheWalkAndRemovesNothingOutside) {
    Install(true);
    const std::wstring data = Data(true);
    // Whatever the data folder's length, "\deep\" plus 220 characters adds 226, so the result only
    // passes 259 characters if the data path is longer than 33; the ASSERT below guards that.
    const std::wstring deep = data + L"\\deep\\" + std::wstring(220, L'n');
    ASSERT_GT(deep.size(), 259u);
    fs::create_directories(Host(deep + L"\\inner"));
    WriteHostFile(Host(deep + L"\\inner\\x.txt"), "x");
    WriteHostFile(Host(data + L"\\settings.ini"), "s");
    SetFileAttributesW((data + L"\\settings.ini").c_str(), FILE_ATTRIBUTE_READONLY);
    wchar_t roaming[MAX_PATH] = {};
    GetAppDataFolder(roaming);
    // A sibling folder and a file in the roaming base itself show that removal stays inside the
    // data folder.
    const std::wstring beside = JoinPath(roaming, L"Other");
    CreateDirectoryPath(beside.c_str());
    WriteHostFile(Host(beside + L"\\keep.txt"), "keep");
    WriteHostFile(Host(std::wstring(roaming) + L"\\keep.txt"), "keep");

    // The log is captured from here on, so the long-path message written during the uninstall can
    // be checked.
    testsupport::LogLines log;
    dialog.SetKeepData(false);
    dialog.UninstallWork();
    ExpectRemoved();
    EXPECT_FALSE(fs::exists(Host(data)));
    EXPECT_EQ(ReadHostFile(Host(beside + L"\\keep.txt")), "keep");
    EXPECT_EQ(ReadHostFile(Host(std::wstring(roaming) + L"\\keep.txt")), "keep");
    EXPECT_TRUE(log.Contains("ClearReadOnlyTree: path longer than 259 characters: " + ToOemString(data) + "\\deep\\" +
                             std::string(220, 'n')))
        << log.Text();
    fs::remove_all(Host(L"C:\\src"));
}

TEST_F(UninstallTest, ReadOnlyClearingStaysInsideTheTree) {
    CreateDirectoryPath(L"C:\\tree\\sub");
    CreateDirectoryPath(L"C:\\outside");
    for (const wchar_t* file : {L"C:\\tree\\a.txt", L"C:\\tree\\sub\\b.txt", L"C:\\outside\\c.txt"}) {
        WriteHostFile(Host(file), "x");
        SetFileAttributesW(file, FILE_ATTRIBUTE_READONLY);
    }
    // The directory link inside the tree points at C:\outside, so c.txt keeping its read-only bit
    // shows the walk did not follow the link, while a.txt and sub\b.txt lost theirs.
    fs::create_directory_symlink(Host(L"C:\\outside"), Host(L"C:\\tree\\link"));
    ClearReadOnlyTree(L"C:\\tree");
    EXPECT_EQ(GetFileAttributesW(L"C:\\tree\\a.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(GetFileAttributesW(L"C:\\tree\\sub\\b.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(GetFileAttributesW(L"C:\\outside\\c.txt") & FILE_ATTRIBUTE_READONLY, 0u);
}

}  // namespace
}  // namespace setuptest
