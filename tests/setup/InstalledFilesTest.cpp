// The record of what an install wrote into its folder and the removal by
// it: the user's files in the folder (there before the install, or put
// there after it) stay, and so does a folder they keep; the install's go; a
// record that names anything outside the folder is no record; nothing is
// removed through a link; a folder past the limits is not recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "setup/package/InstalledFiles.h"
#include "tests/support/FolderSwapper.h"
#include "tests/support/MachineFixture.h"
#include "util/Folders.h"

namespace setuptest {
namespace {

namespace fs = std::filesystem;

const std::wstring kFolder = L"C:\\Users\\User\\Videos\\Tessarovinde clips";

class InstalledFilesTest : public testsupport::MachineTest {
protected:
    void Put(const std::wstring& entry, const std::string& bytes = "x") {
        const std::string host = Host(kFolder + L"\\" + entry);
        fs::create_directories(fs::path(host).parent_path());
        WriteHostFile(host, bytes);
    }
    bool Has(const std::wstring& entry) { return fs::exists(fs::symlink_status(Host(kFolder + L"\\" + entry))); }
    // An install that writes `entries` into the folder, with its record.
    void Install(const std::vector<std::wstring>& entries) {
        const InstalledFiles::Before before = InstalledFiles::Look(kFolder);
        ASSERT_TRUE(before.listed);
        for (const std::wstring& entry : entries) Put(entry);
        ASSERT_TRUE(InstalledFiles::Record(kFolder, before));
    }
    const std::vector<std::wstring> programs{L"Tessarovinde.exe", L"Tessarovinde64.exe"};
};

TEST_F(InstalledFilesTest, TheUninstallRemovesWhatTheInstallWroteAndKeepsTheUsersFiles) {
    Put(L"beach.mp4", "the user's");
    Put(L"sub\\mine.txt");
    Install({L"Tessarovinde.exe", L"bin\\data.bin", L"sub\\c.dat", L"uninstall.exe", L"uninstall.exe.bin"});
    EXPECT_EQ(InstalledFiles::Read(kFolder),
              (std::vector<std::wstring>{L"Tessarovinde.exe", L"bin", L"bin\\data.bin", L"sub\\c.dat", L"uninstall.exe",
                                         L"uninstall.exe.bin"}));
    // Put there after the install: the user's too.
    Put(L"bin\\notes.txt");
    Put(L"later.txt");
    const InstalledFiles::Removal removal = InstalledFiles::Remove(kFolder, programs);
    EXPECT_TRUE(removal.recorded);
    for (const wchar_t* entry : {L"beach.mp4", L"sub\\mine.txt", L"bin\\notes.txt", L"later.txt"})
        EXPECT_TRUE(Has(entry)) << fs::path(entry);
    for (const wchar_t* entry : {L"Tessarovinde.exe", L"bin\\data.bin", L"sub\\c.dat", L"uninstall.exe",
                                 L"uninstall.exe.bin", InstalledFiles::kRecordName})
        EXPECT_FALSE(Has(entry)) << fs::path(entry);
    EXPECT_EQ(ReadHostFile(Host(kFolder + L"\\beach.mp4")), "the user's");
    EXPECT_EQ(removal.kept, 1);  // "bin", which the user's notes keep
    EXPECT_FALSE(removal.folderRemoved);
    EXPECT_TRUE(PathIsDirectoryW(kFolder.c_str()));
}

TEST_F(InstalledFilesTest, AFolderTheUninstallEmptiesGoesAndAReinstallKeepsTheEarlierRecord) {
    Install({L"Tessarovinde.exe", L"old.dll", L"uninstall.exe"});
    // A second install over the first: what the first wrote stays recorded.
    Install({L"Tessarovinde.exe", L"new.dll", L"uninstall.exe"});
    EXPECT_EQ(InstalledFiles::Read(kFolder),
              (std::vector<std::wstring>{L"Tessarovinde.exe", L"new.dll", L"old.dll", L"uninstall.exe"}));
    const InstalledFiles::Removal removal = InstalledFiles::Remove(kFolder, programs);
    EXPECT_EQ(removal.removed, 4);
    EXPECT_EQ(removal.kept, 0);
    EXPECT_TRUE(removal.folderRemoved);
    EXPECT_FALSE(PathFileExistsW(kFolder.c_str()));
}

// A record that names anything but a plain path inside the folder is not
// used at all; without a record only the uninstaller's files and the main
// programs go.
TEST_F(InstalledFilesTest, ARecordNamingAPathOutsideTheFolderIsNoRecord) {
    CreateDirectoryPath(L"C:\\Users\\User\\Videos\\outside");
    WriteHostFile(Host(L"C:\\Users\\User\\Videos\\outside\\victim.txt"), "keep");
    const char* const records[] = {
        "..\\outside\\victim.txt\n",
        "a\\..\\..\\outside\\victim.txt\n",
        "C:\\Users\\User\\Videos\\outside\\victim.txt\n",
        "\\Users\\User\\Videos\\outside\\victim.txt\n",
        "a\\\\b\n",
        "a/../../outside\n",
        "a\\.\\b\n",
        "x\"y\n",
        "mine.txt\n..\n",
        "stream:name\n",
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        Put(L"mine.txt");
        Put(L"Tessarovinde.exe");
        Put(L"uninstall.exe");
        WriteHostFile(Host(kFolder + L"\\" + InstalledFiles::kRecordName), record);
        EXPECT_EQ(InstalledFiles::Read(kFolder), std::nullopt);
        const InstalledFiles::Removal removal = InstalledFiles::Remove(kFolder, programs);
        EXPECT_FALSE(removal.recorded);
        EXPECT_TRUE(Has(L"mine.txt"));
        EXPECT_FALSE(Has(L"Tessarovinde.exe"));
        EXPECT_FALSE(Has(L"uninstall.exe"));
        EXPECT_TRUE(PathFileExistsW(L"C:\\Users\\User\\Videos\\outside\\victim.txt"));
    }
    const struct {
        const wchar_t* entry;
        bool plain;
    } entries[] = {
        {L"a", true},   {L"a\\b c\\d.e", true}, {L"", false},       {L"\\a", false}, {L"a\\", false},
        {L"..", false}, {L"a\\..\\b", false},   {L".\\a", false},   {L"C:a", false}, {L"a/b", false},
        {L"a*", false}, {L"a\nb", false},       {L"a\\\\b", false}, {L"a|b", false},
    };
    for (const auto& c : entries) EXPECT_EQ(InstalledFiles::IsEntry(c.entry), c.plain) << fs::path(c.entry);
}

// A link in the folder is an entry itself: removing it leaves what it
// points to, and nothing is removed through it.
TEST_F(InstalledFilesTest, NothingIsRemovedThroughALink) {
    CreateDirectoryPath(L"C:\\Users\\User\\Videos\\outside");
    WriteHostFile(Host(L"C:\\Users\\User\\Videos\\outside\\victim.txt"), "keep");
    CreateDirectoryPath(kFolder.c_str());
    fs::create_directory_symlink(Host(L"C:\\Users\\User\\Videos\\outside"), Host(kFolder + L"\\link"));
    WriteHostFile(Host(kFolder + L"\\" + InstalledFiles::kRecordName), "link\\victim.txt\n");
    InstalledFiles::Remove(kFolder, programs);
    EXPECT_TRUE(PathFileExistsW(L"C:\\Users\\User\\Videos\\outside\\victim.txt"));
    EXPECT_TRUE(Has(L"link"));
    WriteHostFile(Host(kFolder + L"\\" + InstalledFiles::kRecordName), "link\n");
    InstalledFiles::Remove(kFolder, programs);
    EXPECT_FALSE(Has(L"link"));
    EXPECT_TRUE(PathFileExistsW(L"C:\\Users\\User\\Videos\\outside\\victim.txt"));
    EXPECT_FALSE(PathFileExistsW(kFolder.c_str()));
}

// A folder past the walk's limits (one entry more than it lists, or one
// folder deeper) is not recorded: the uninstall then removes only what it
// knows by name.
TEST_F(InstalledFilesTest, AFolderPastTheLimitsIsNotRecorded) {
    CreateDirectoryPath(kFolder.c_str());
    std::wstring deep;
    for (int depth = 0; depth <= InstalledFiles::kMaxDepth + 1; ++depth) deep += L"d\\";
    Put(deep + L"file");
    EXPECT_EQ(InstalledFiles::List(kFolder), std::nullopt);
    fs::remove_all(Host(kFolder + L"\\d"));
    // The folder "many" and its files: exactly the limit, then one more.
    // (Made on the host side in one folder: each Host() call looks the folder up anew.)
    Put(L"many\\0");
    const std::string many = Host(kFolder + L"\\many");
    for (std::size_t i = 1; i + 1 < InstalledFiles::kMaxEntries; ++i) std::ofstream(many + "/" + std::to_string(i));
    ASSERT_TRUE(InstalledFiles::List(kFolder).has_value());
    EXPECT_EQ(InstalledFiles::List(kFolder)->size(), InstalledFiles::kMaxEntries);
    std::ofstream(many + "/last");
    const InstalledFiles::Before before = InstalledFiles::Look(kFolder);
    EXPECT_FALSE(before.listed);
    EXPECT_FALSE(InstalledFiles::Record(kFolder, before));
    EXPECT_FALSE(PathFileExistsW((kFolder + L"\\" + InstalledFiles::kRecordName).c_str()));
}

// A symbolic or a hard link planted at the record's name is replaced by the
// record, never followed or written through.
TEST_F(InstalledFilesTest, ALinkPlantedAtTheRecordIsReplacedNeverWrittenThrough) {
    const std::wstring victim = L"C:\\Users\\User\\Documents\\thesis.docx";
    WriteHostFile(Host(victim), "four years of work");
    const std::string record = Host(kFolder + L"\\" + InstalledFiles::kRecordName);
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        CreateDirectoryPath(kFolder.c_str());
        const InstalledFiles::Before before = InstalledFiles::Look(kFolder);
        Put(L"Tessarovinde.exe");
        if (hard) fs::create_hard_link(Host(victim), record);
        else fs::create_symlink(Host(victim), record);
        EXPECT_TRUE(InstalledFiles::Record(kFolder, before));
        EXPECT_EQ(ReadHostFile(Host(victim)), "four years of work");
        EXPECT_EQ(fs::hard_link_count(Host(victim)), 1u);
        EXPECT_FALSE(fs::is_symlink(record));
        EXPECT_EQ(InstalledFiles::Read(kFolder), (std::vector<std::wstring>{L"Tessarovinde.exe"}));
        fs::remove_all(Host(kFolder));
    }
}

// What the racers below swap the folders for: a victim's folder holding files
// of the same names as the install's.
class InstalledFilesRaceTest : public InstalledFilesTest {
protected:
    static constexpr int kFiles = 400;
    const std::wstring kVictim = L"C:\\Users\\User\\Videos\\victim";

    // An install of kFiles files in the folder and kFiles in its sub-folder,
    // and a victim folder with the same names.
    void Prepare() {
        CreateDirectoryPath(kFolder.c_str());
        const InstalledFiles::Before before = InstalledFiles::Look(kFolder);
        for (const std::wstring& folder : {kFolder, kVictim}) {
            fs::create_directories(Host(folder) + "/sub");
            for (int i = 0; i < kFiles; ++i) {
                WriteHostFile(Host(folder) + "/f" + std::to_string(i), "x");
                WriteHostFile(Host(folder) + "/sub/g" + std::to_string(i), "x");
            }
        }
        ASSERT_TRUE(InstalledFiles::Record(kFolder, before));
    }
    // The victim's files that are gone.
    int VictimLost() {
        int lost = 0;
        for (int i = 0; i < kFiles; ++i) {
            lost += fs::exists(Host(kVictim) + "/f" + std::to_string(i)) ? 0 : 1;
            lost += fs::exists(Host(kVictim) + "/sub/g" + std::to_string(i)) ? 0 : 1;
        }
        return lost;
    }
    void CleanUp() {
        std::error_code error;
        fs::remove(Host(kFolder), error);  // the link, when it is one
        fs::remove_all(Host(kFolder), error);
        fs::remove_all(Host(kVictim), error);
        fs::remove_all(Host(kFolder) + ".aside", error);
    }
};

// Another process renames the install folder away once the uninstall has
// removed its first entry and puts a link to the victim's folder in its
// place: the uninstall goes on in the folder it opened, and the victim keeps
// every file.
TEST_F(InstalledFilesRaceTest, TheInstallFolderSwappedForALinkByAnotherProcessRemovesNothingOutside) {
    int lost = 0;
    int swapped = 0;
    for (int round = 0; round < 5; ++round) {
        Prepare();
        // The racer's paths, made before the fork: the child only calls the kernel.
        const std::string folder = Host(kFolder);
        const std::string first = folder + "/sub/g0";  // the deepest entries go first
        const std::string aside = folder + ".aside";
        const std::string victim = Host(kVictim);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t racer = ::fork();
        if (racer == 0) {
            struct stat info {};
            if (::write(ready[1], "r", 1) != 1) ::_exit(2);
            for (long spins = 0; ::lstat(first.c_str(), &info) == 0 && spins < 2000000000L; ++spins) {
            }
            const bool done =
                ::rename(folder.c_str(), aside.c_str()) == 0 && ::symlink(victim.c_str(), folder.c_str()) == 0;
            ::_exit(done ? 0 : 1);
        }
        ASSERT_GT(racer, 0);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // spinning: the removal may start
        ::close(ready[0]);
        ::close(ready[1]);
        const InstalledFiles::Removal removal = InstalledFiles::Remove(kFolder, programs);
        int status = 0;
        ::waitpid(racer, &status, 0);
        // A racer that a loaded machine kept waiting until the removal had ended swapped nothing.
        swapped += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        EXPECT_GT(removal.removed, 0);
        lost += VictimLost();
        CleanUp();
    }
    EXPECT_EQ(lost, 0) << "victim files deleted in 5 rounds of " << 2 * kFiles;
    EXPECT_GT(swapped, 0) << "the racer never swapped the folder";
}

// A thread swaps a recorded sub-folder for a link to the victim's folder and
// back, again and again, during the uninstall: nothing outside goes.
TEST_F(InstalledFilesRaceTest, ARecordedSubFolderSwappedForALinkBackAndForthRemovesNothingOutside) {
    int lost = 0;
    for (int round = 0; round < 20; ++round) {
        Prepare();
        {
            const fs::path sub = fs::path(Host(kFolder)) / "sub";
            testsupport::FolderSwapper racer({{sub, sub.parent_path() / "aside"}}, Host(kVictim) + "/sub",
                                             std::chrono::microseconds(100));
            InstalledFiles::Remove(kFolder, programs);
        }
        lost += VictimLost();
        CleanUp();
    }
    EXPECT_EQ(lost, 0) << "victim files deleted in 20 rounds";
}

}  // namespace
}  // namespace setuptest
