/*
 * Checks DeleteFolderTree and FolderDeletionRefusal on a test machine whose Windows paths map to
 * host folders through Host(). Each test builds files on the host side, runs a deletion against
 * the fixture's protected folders, then checks on the host which files are left. The cases cover
 * host names that read as other Windows paths, a name filter with links, read-only files, refused
 * path spellings, a protected folder inside the tree, and a racer that swaps folders for links
 * during deletion.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "platform/Win32.h"
#include "platform/files/FolderHandle.h"
#include "platform/files/TreeDeletion.h"
#include "tests/support/FolderSwapper.h"
#include "tests/support/MachineFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::TreeDeletion;

class TreeDeletionTest : public testsupport::MachineTest {
protected:
    // Every call gets this list; a test that needs another protected folder extends a copy
    // (guarded), so this list stays as it is.
    std::vector<std::wstring> protectedFolders = {L"C:\\Users\\User\\Documents", L"C:\\Users\\User\\AppData\\Roaming",
                                                  L"C:\\Users\\Public\\Desktop"};

    // Creates the folder and its parents on the host, then writes the file under its raw host
    // name, so names that Windows rules would reject can still be made.
    void MakeFile(const std::wstring& folder, const std::string& hostName, const std::string& bytes = "x") {
        fs::create_directories(Host(folder));
        WriteHostFile(Host(folder) + "/" + hostName, bytes);
    }
};

// Host names that read back as Windows paths would name files outside the
// tree, or other files inside it; none of those files may go.
TEST_F(TreeDeletionTest, HostileHostNamesNeverReachOtherFiles) {
    MakeFile(L"C:\\victim", "keep.txt");
    MakeFile(L"C:\\Temp\\job", "other.txt");
    MakeFile(L"C:\\Temp\\job", "a");
    MakeFile(L"C:\\Temp\\job", "a.");
    MakeFile(L"C:\\Temp\\job", "b ");
    MakeFile(L"C:\\Temp\\job", "nul");
    MakeFile(L"C:\\Temp\\job", "what?");
    // One host folder whose name holds backslashes and dots: read as a Windows path, it would
    // climb out of job to C:\victim.
    fs::create_directories(Host(L"C:\\Temp\\job") + "/..\\..\\..\\..\\..\\..\\victim");
    WriteHostFile(Host(L"C:\\Temp\\job") + "/..\\..\\..\\..\\..\\..\\victim/keep.txt", "inner");
    // Read as a Windows path, this host name would resolve to job\other.txt.
    MakeFile(L"C:\\Temp\\job\\inner", "..\\other.txt");
    MakeFile(L"C:\\Temp\\job\\inner", "plain.txt");

    // Done even though entries remain: entries left behind do not turn the result into a failure.
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\Temp\\job", protectedFolders), TreeDeletion::Done);
    EXPECT_TRUE(fs::exists(Host(L"C:\\victim\\keep.txt")));
    // Ordinary entries went; the hostile names stay, so their folders do too.
    std::string job = Host(L"C:\\Temp\\job");
    EXPECT_FALSE(fs::exists(job + "/other.txt"));
    EXPECT_FALSE(fs::exists(job + "/a"));
    EXPECT_FALSE(fs::exists(job + "/inner/plain.txt"));
    for (const char* name :
         {"a.", "b ", "nul", "what?", "..\\..\\..\\..\\..\\..\\victim/keep.txt", "inner/..\\other.txt"})
        EXPECT_TRUE(fs::exists(job + "/" + name)) << name;
}

TEST_F(TreeDeletionTest, MatchingEntriesOnlyAndLinksRemovedNotFollowed) {
    MakeFile(L"C:\\outside", "precious.txt");
    MakeFile(L"C:\\base\\sub\\old_cache", "x.bin");
    MakeFile(L"C:\\base\\sub", "old_file.txt");
    MakeFile(L"C:\\base\\sub", "keep.txt");
    fs::create_directory_symlink(Host(L"C:\\outside"), Host(L"C:\\base\\sub") + "/old_link");
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\base\\sub", protectedFolders, L"old"), TreeDeletion::Done);
    EXPECT_FALSE(fs::exists(Host(L"C:\\base\\sub\\old_cache")));
    EXPECT_FALSE(fs::exists(Host(L"C:\\base\\sub\\old_file.txt")));
    // exists would follow the link to outside, so only is_symlink shows that the link itself went;
    // precious.txt staying shows it was not followed.
    EXPECT_FALSE(fs::is_symlink(Host(L"C:\\base\\sub") + "/old_link"));
    EXPECT_TRUE(fs::exists(Host(L"C:\\base\\sub\\keep.txt")));
    EXPECT_TRUE(fs::exists(Host(L"C:\\outside\\precious.txt")));
}

TEST_F(TreeDeletionTest, ReadOnlyFilesAndTheirFoldersStay) {
    MakeFile(L"C:\\tree\\locked", "ro.txt");
    MakeFile(L"C:\\tree\\free", "rw.txt");
    ::chmod((Host(L"C:\\tree\\locked") + "/ro.txt").c_str(), 0444);
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\tree", protectedFolders), TreeDeletion::Done);
    EXPECT_TRUE(fs::exists(Host(L"C:\\tree\\locked\\ro.txt")));
    EXPECT_FALSE(fs::exists(Host(L"C:\\tree\\free")));
    // A folder that does not exist gives Missing, not Done or Refused.
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\missing", protectedFolders), TreeDeletion::Missing);
}

// Every spelling of a folder that is, holds or lies outside what may be deleted.
TEST_F(TreeDeletionTest, RefusalsCompareResolvedFolders) {
    MakeFile(L"C:\\Users\\User\\Documents", "mine.txt");
    MakeFile(L"C:\\Users\\Public\\Desktop", "shared.lnk");
    // Lies next to the C: root on the host, reachable only through toplink or a Z: spelling.
    std::string outside = Host(L"C:\\") + "/../outside-tree";
    fs::create_directories(outside);
    WriteHostFile(outside + "/host.txt", "host");
    fs::create_directory_symlink(outside, Host(L"C:\\") + "/toplink");
    fs::create_directory_symlink(Host(L"C:\\Users\\User"), Host(L"C:\\") + "/profile");
    // Spells a host path on drive Z: by prefixing "Z:" and turning slashes into backslashes, so
    // "/tmp/x" becomes "Z:\tmp\x".
    auto onZ = [](const std::string& host) {
        std::wstring path = L"Z:" + std::wstring(host.begin(), host.end());
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
        return path;
    };
    std::wstring documentsOnZ = onZ(Host(L"C:\\Users\\User\\Documents"));

    // Roots, case and trailing-separator variants, Documents through Z:, ancestors of protected
    // folders, links into protected or outside folders, ".." segments, relative and drive-relative
    // forms, and UNC forms.
    const std::wstring refused[] = {
        L"C:\\",
        L"c:",
        L"C:\\Users\\User\\Documents",
        L"c:\\USERS\\user\\documents\\",
        documentsOnZ,
        L"C:\\Users\\User\\AppData",
        L"C:\\Users\\User",
        L"C:\\Users",
        L"C:\\Users\\Public",
        L"C:\\profile\\Documents",
        L"C:\\toplink",
        L"C:\\toplink\\",
        L"C:\\Temp\\..\\Users\\User",
        L"Z:\\",
        L"Z:\\tmp",
        onZ(outside),
        L"Documents",
        L"Users\\User",
        L"\\Users\\User\\Documents",
        L"C:Users",
        L"\\\\?\\UNC\\server\\share\\f",
        L"\\\\server\\share",
        L"C:\\Users\\User\\Documents\\..\\Documents",
    };
    for (const std::wstring& path : refused) {
        // The check and the deletion must agree on each path; the exists checks after the loop
        // confirm that nothing went.
        EXPECT_NE(platform::FolderDeletionRefusal(path, protectedFolders), nullptr)
            << std::string(path.begin(), path.end());
        EXPECT_EQ(platform::DeleteFolderTree(path, protectedFolders), TreeDeletion::Refused)
            << std::string(path.begin(), path.end());
    }
    EXPECT_TRUE(fs::exists(Host(L"C:\\Users\\User\\Documents\\mine.txt")));
    EXPECT_TRUE(fs::exists(Host(L"C:\\Users\\Public\\Desktop\\shared.lnk")));
    EXPECT_TRUE(fs::exists(outside + "/host.txt"));

    // A folder beside the protected ones is fine, also through \\?\.
    MakeFile(L"C:\\Users\\User\\AppData\\Local\\Product", "cache.bin");
    EXPECT_EQ(platform::FolderDeletionRefusal(L"\\\\?\\C:\\Users\\User\\AppData\\Local\\Product", protectedFolders),
              nullptr);
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\Users\\User\\AppData\\Local\\Product", protectedFolders),
              TreeDeletion::Done);
    EXPECT_FALSE(fs::exists(Host(L"C:\\Users\\User\\AppData\\Local\\Product")));
}

// A protected folder inside the tree is never entered, also when only matching entries go.
TEST_F(TreeDeletionTest, ProtectedFolderInsideTheTreeIsNotEntered) {
    MakeFile(L"C:\\Product\\Data", "data.bin");
    MakeFile(L"C:\\Product", "app.exe");
    std::vector<std::wstring> guarded = protectedFolders;
    guarded.push_back(L"C:\\Product\\Data");
    // Without a filter the whole tree would include the protected Data, so the deletion is
    // refused; with L"a", app.exe goes and Data is not entered.
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\Product", guarded), TreeDeletion::Refused);
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\Product", guarded, L"a"), TreeDeletion::Done);
    EXPECT_TRUE(fs::exists(Host(L"C:\\Product\\Data\\data.bin")));
    EXPECT_FALSE(fs::exists(Host(L"C:\\Product\\app.exe")));
}

// A racer swaps the folders of the tree for links to an outside folder at
// every depth, back and forth, while the tree is deleted, with openat2 and
// with the per-step walk: the outside folder keeps every file.
TEST_F(TreeDeletionTest, FoldersSwappedForLinksAtEveryDepthLeadNowhere) {
    const fs::path outside = Host(L"C:\\Outside");
    constexpr int kDepth = 5;
    constexpr int kFiles = 20;
    int lost = 0;
    for (int round = 0; round < 24; ++round) {
        platform::files::SetFolderKernelForms({round % 2 == 0, true});
        for (int i = 0; i < kFiles; ++i) MakeFile(L"C:\\Outside", "f" + std::to_string(i), "keep");
        std::vector<testsupport::FolderSwapper::Swap> levels;
        fs::path level = Host(L"C:\\Victim");
        for (int depth = 0; depth < kDepth; ++depth) {
            level /= "d";
            // Pairs each level with an "aside" sibling, where the racer can move the folder while
            // a link to outside takes its place.
            levels.push_back({level, level.parent_path() / "aside"});
            fs::create_directories(level);
            for (int i = 0; i < kFiles; ++i) WriteHostFile((level / ("f" + std::to_string(i))).string(), "go");
        }
        {
            // The racer lives only for this block, so its swapping has ended before the outside
            // files are counted.
            testsupport::FolderSwapper racer(levels, outside, std::chrono::microseconds(50), round);
            platform::DeleteFolderTree(L"C:\\Victim", protectedFolders);
        }
        // Counts every outside file missing after the round; a loss in any of the 24 rounds fails
        // the test.
        for (int i = 0; i < kFiles; ++i) lost += fs::exists(outside / ("f" + std::to_string(i))) ? 0 : 1;
        std::error_code error;
        // Clears what is left of Victim, swapped-in links included, without throwing, so each
        // round starts from a fresh tree.
        fs::remove_all(Host(L"C:\\Victim"), error);
    }
    platform::files::SetFolderKernelForms({});
    EXPECT_EQ(lost, 0);
}

}  // namespace
