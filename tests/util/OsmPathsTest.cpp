/*
 * Tests the path, folder and file helpers of OsmPaths. The pure string helpers run as plain tests.
 * Everything that touches disk runs on the simulated machine from MachineTest, whose drive paths
 * Host() turns into host paths that std::filesystem can reach, so links, mounts and raw files can
 * be set up behind the helpers' backs. The machine profile (elevation, OS version) is set before a
 * call and decides whether a deletion or move is done at once, scheduled in the registry, or
 * written to wininit.ini. The tree tests build links, racing swaps and bind mounts around a tree
 * and then check which files outside the tree survived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "tests/support/FolderSwapper.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/PrivateMounts.h"
#include "util/OsmPaths.h"

namespace {

using namespace libutilosm;

// Adds nothing of its own; the MachineTest base supplies the machine, its profile and Host().
class OsmPathsTest : public testsupport::MachineTest {};

// Each row gives the expected directory part and file name part, and each call must return the
// length of what it wrote: "a/b/c" gives "a/b/" with 4 and "c" with 1, and the empty path gives
// two empty parts with 0.
TEST(OsmPathParts, DirectoryAndFileNamePartsFollowTheTables) {
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
    } cases[] = {
        {"a/b/c", "a/b/", "c"}, {"a\\b", "a\\", "a\\b"},        {"abc", "", "abc"},
        {"a/b/", "a/b/", ""},   {"C:/x\\y/z", "C:/x\\y/", "z"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        // Prefilled so that a call that writes nothing would leave "untouched" and fail the string
        // check.
        char buffer[MAX_PATH] = "untouched";
        EXPECT_EQ(GetDirectoryPart(c.path, buffer, MAX_PATH), static_cast<int>(std::strlen(c.directory))) << c.path;
        EXPECT_STREQ(buffer, c.directory) << c.path;
        EXPECT_EQ(GetFileNamePart(c.path, buffer, MAX_PATH), static_cast<int>(std::strlen(c.fileName))) << c.path;
        EXPECT_STREQ(buffer, c.fileName) << c.path;
    }
    // A buffer too small gets nothing, and the length still comes back.
    char small[3] = "xy";
    // The directory part "a/b/" is 4 characters and needs 5 bytes with its terminator, so a 3-byte
    // buffer stays "xy" while 4 is still returned for sizing a retry.
    EXPECT_EQ(GetDirectoryPart("a/b/c", small, 3), 4);
    EXPECT_STREQ(small, "xy");

    std::string text = "a/b\\c/d";
    // Rewrites in place and returns how many forward slashes it turned; "a/b\\c/d" has two, and
    // the backslash already there is not counted.
    EXPECT_EQ(ToBackslashes(text), 2);
    EXPECT_EQ(text, "a\\b\\c\\d");
    EXPECT_EQ(ToForwardSlashes("a\\b\\c"), "a/b/c");
    std::string joined;
    // Onto an empty string the part goes in with no separator; onto "x" a '/' is added; a trailing
    // backslash already present serves as the separator and no second one is added.
    EXPECT_EQ(AppendPathPart(joined, "x"), "x");
    EXPECT_EQ(AppendPathPart(joined, "y"), "x/y");
    std::string ending = "x\\";
    EXPECT_EQ(AppendPathPart(ending, "y"), "x\\y");
    // A leading space before the drive still counts as absolute, as do UNC forms with either slash
    // pair; a drive-relative "C:x", a single leading "/" and the mixed "\\/" do not.
    for (const char* absolute : {"C:\\x", " C:/x", "\\\\server\\share", "//host"})
        EXPECT_TRUE(IsAbsolutePath(absolute)) << absolute;
    for (const char* relative : {"x\\y", "C:x", "\\/x", "/x"}) EXPECT_FALSE(IsAbsolutePath(relative)) << relative;
    char name[MAX_PATH];
    char extension[MAX_PATH];
    // Only the last dot splits, so the dot in the folder "a.b" and the inner ".tar" stay with the
    // name.
    EXPECT_EQ(SplitNameAndExtension("C:/a.b/file.tar.gz", name, extension), 0);
    EXPECT_STREQ(name, "file.tar");
    EXPECT_STREQ(extension, ".gz");
}

// Both separators count, and each part keeps the separators as written.
TEST(OsmPathParts, FileNameFolderExtensionAndStemReadBothSeparators) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* extension;
        const char* stem;
    } cases[] = {
        {"C:\\dir\\file.txt", "file.txt", "C:\\dir", ".txt", "file"},
        {"dir\\sub/file.tar.gz", "file.tar.gz", "dir\\sub", ".gz", "file.tar"},
        {"C:/dir/\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", "C:/dir", ".txt", "\xC3\xA9t\xC3\xA9"},
        {"C:\\file.txt", "file.txt", "C:\\", ".txt", "file"},
        {"a\\b.d\\noext", "noext", "a\\b.d", "", "noext"},
        {"a/b.txt", "b.txt", "a", ".txt", "b"},
        {"name.txt", "name.txt", "", ".txt", "name"},
        {"..", "..", "", "", ".."},
    };
    // Each path goes through all three helpers, so the name/folder split and the extension/stem
    // split must agree: a root keeps its separator ("C:\\"), other folders lose it, a dot in a
    // folder name gives no extension, and ".." is its own stem.
    for (const Case& c : cases) {
        std::string name;
        std::string folder;
        SplitFileNameUtf8(c.path, &name, &folder);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(GetExtensionUtf8(c.path), c.extension) << c.path;
        EXPECT_EQ(GetStemUtf8(c.path), c.stem) << c.path;
    }
}

// A folder is made for each separator met, so a last piece with no trailing separator ("y") is
// never created, while a path ending in a separator creates every piece.
TEST_F(OsmPathsTest, FoldersAreCreatedBeforeEachSeparatorOnly) {
    EXPECT_TRUE(CreateFolderPath("C:/x/y"));
    EXPECT_TRUE(IsFolder("C:/x"));
    EXPECT_TRUE(IsFolder("C:/x/"));
    EXPECT_FALSE(PathExists("C:/x/y"));
    EXPECT_TRUE(CreateFolderPath("C:\\x\\y\\z\\"));
    EXPECT_TRUE(IsFolder("C:/x/y/z"));
    EXPECT_TRUE(CreateFolder("C:/x"));  // existing counts as success
    // A single 300-character component makes the whole call report failure.
    EXPECT_FALSE(CreateFolderPath(("C:/" + std::string(300, 'a') + "/").c_str()));
    // A bare drive counts as a folder; a relative name with no such folder does not.
    EXPECT_TRUE(IsFolder("C:"));
    EXPECT_FALSE(IsFolder("x"));
    EXPECT_FALSE(IsFolder("xy"));
    EXPECT_TRUE(CreateFolderUtf8("C:/\xC3\xA9t\xC3\xA9"));
    // Checked through the wide API, so the UTF-8 name must reach the file system as the same text.
    EXPECT_TRUE(PathIsDirectoryW(L"C:\\\u00e9t\u00e9"));
    EXPECT_TRUE(WriteBufferToFile(std::string(100, 'w').data(), 100, "C:/x/data.bin"));
    EXPECT_EQ(GetFileSize32("C:/x/data.bin"), 100u);
    // A missing file gives the all-ones 64-bit value rather than 0, so 0 stays a valid size.
    EXPECT_EQ(GetFileSize64("C:/x/none.bin"), ~0ULL);
    EXPECT_TRUE(CanOpenFile("C:/x/data.bin"));
    // Writing creates no missing parent folders.
    EXPECT_FALSE(WriteBufferToFile("x", 1, "C:/missing/folder/data.bin"));
    FILE* stream = OpenFileUtf8("C:/\xC3\xA9t\xC3\xA9/f.txt", "wb");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    // A null path yields a null stream.
    EXPECT_EQ(OpenFileUtf8(nullptr, "r"), nullptr);
    std::vector<std::string> found;
    WriteBufferToFile("a", 1, "C:/x/b.txt");
    // Of the two files only b.txt matches; with the flag set as here the match comes back as a
    // full path written with backslashes.
    EXPECT_EQ(ListMatchingFiles("C:/x/*.txt", found, true), 1);
    EXPECT_EQ(found.at(0), "C:\\x\\b.txt");
}

// Sixteen threads ask for a temp folder at the same moment; after sorting, std::unique finding no
// equal neighbours shows that every name is distinct.
TEST_F(OsmPathsTest, TempFoldersAreFreshEvenWhenManyAreMadeAtOnce) {
    std::vector<std::string> made(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < made.size(); ++i) {
        threads.emplace_back([&made, i] {
            char buffer[MAX_PATH];
            // A failed call leaves the slot empty, which the checks below then report.
            if (MakeTempFolder(buffer)) made[i] = buffer;
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
    for (const std::string& folder : made) {
        ASSERT_FALSE(folder.empty());
        // Each folder must end in '/', exist, and hold no files.
        EXPECT_EQ(folder.back(), '/');
        EXPECT_TRUE(IsFolder(folder.c_str())) << folder;
        EXPECT_TRUE(IsTreeWithoutFiles(folder.c_str()));
    }
}

// A directory link inside the tree points at C:/keep, which holds a file; the emptiness check, the
// copy and the removal must each treat the link as a link and never reach that file.
TEST_F(OsmPathsTest, TreeWalksNeverFollowLinks) {
    ASSERT_TRUE(CreateFolderPath("C:/keep/inner/"));
    WriteBufferToFile("precious", 8, "C:/keep/inner/file.txt");
    ASSERT_TRUE(CreateFolderPath("C:/tree/sub/"));
    WriteBufferToFile("a", 1, "C:/tree/sub/a.txt");
    std::filesystem::create_directory_symlink(Host(L"C:\\keep"), Host(L"C:\\tree\\link"));
    EXPECT_FALSE(IsTreeWithoutFiles("C:/tree/"));
    ASSERT_TRUE(CreateFolderPath("C:/copy/"));
    EXPECT_TRUE(CopyFolderTree("C:/tree/", "C:/copy/", false));
    EXPECT_TRUE(PathExists("C:/copy/sub/a.txt"));
    // The copy reproduces the real sub-folder and its file and leaves the link out entirely.
    EXPECT_FALSE(PathExists("C:/copy/link"));
    // Mode 0 removes files and folders; the link goes with the tree while its target keeps its
    // file.
    EXPECT_TRUE(RemoveTree("C:/tree/", 0));
    EXPECT_FALSE(PathExists("C:/tree"));
    EXPECT_TRUE(PathExists("C:/keep/inner/file.txt"));
    ASSERT_TRUE(CreateFolderPath("C:/empty/a/b/"));
    EXPECT_TRUE(IsTreeWithoutFiles("C:/empty/"));
    // The tree holds only empty folders, so mode 2, which removes folders only, takes all of it,
    // root included.
    EXPECT_TRUE(RemoveTreeUtf8("C:/empty/", 2));
    EXPECT_FALSE(PathExists("C:/empty"));
}

// The second library's tree removal refuses what the first library's folder-tree deletion refuses.
TEST_F(OsmPathsTest, RemoveTreeRefusesRootsShellFoldersAndHostPaths) {
    // Files and a folder are planted inside the refused locations so that the checks after the
    // loop can show nothing was removed.
    WriteBufferToFile("root", 4, "C:/root.txt");
    WriteBufferToFile("mine", 4, "C:/Users/User/Documents/mine.txt");
    ASSERT_TRUE(CreateFolderPath("C:/Program Files/Product/"));
    // A host folder outside the machine's drives (in the machine's own folder), reached through Z: (the host root).
    std::filesystem::path outside =
        std::filesystem::path(Host(L"C:\\Users")).parent_path().parent_path().parent_path() / "outside";
    std::filesystem::create_directories(outside);
    WriteHostFile((outside / "host.txt").string(), "host");
    // Z: is the host root, so prefixing the host path with "Z:" names the same outside folder from
    // inside the machine.
    std::string zPath = "Z:" + outside.string() + "/";
    // Each must be refused in all three modes by both forms: drive roots in either slash, the
    // Documents folder in lower case, program and system folders, the host path through Z:, and a
    // relative "Documents/".
    for (const std::string& folder :
         {std::string("C:/"), std::string("C:\\"), std::string("c:/users/user/documents/"),
          std::string("C:/Program Files/"), std::string("C:/Program Files (x86)/"), std::string("C:/Users/"),
          std::string("C:/Windows/"), zPath, std::string("Documents/")}) {
        for (int mode : {0, 1, 2}) {
            EXPECT_FALSE(RemoveTree(folder.c_str(), mode)) << folder << " mode " << mode;
            EXPECT_FALSE(RemoveTreeUtf8(folder.c_str(), mode)) << folder << " mode " << mode;
        }
    }
    // Modes 0 and 1 remove files, so these files still being present shows that no call got past
    // its refusal.
    EXPECT_TRUE(PathExists("C:/root.txt"));
    EXPECT_TRUE(PathExists("C:/Users/User/Documents/mine.txt"));
    EXPECT_TRUE(IsFolder("C:/Program Files/Product"));
    EXPECT_TRUE(std::filesystem::exists(outside / "host.txt"));
}

// Mode 2 removes folders only: a link to a file stays like a file, a link to a folder goes like a folder; mode 1
// the other way round. Neither touches what the links point at.
TEST_F(OsmPathsTest, RemoveTreeTreatsLinksAsTheEntriesTheyStandFor) {
    ASSERT_TRUE(CreateFolderPath("C:/keep/inner/"));
    WriteBufferToFile("precious", 8, "C:/keep/file.txt");
    // Each mode starts from a fresh C:/tree holding one file link and one folder link, both aimed
    // into C:/keep.
    for (int mode : {1, 2}) {
        ASSERT_TRUE(CreateFolderPath("C:/tree/"));
        std::filesystem::create_symlink(Host(L"C:\\keep\\file.txt"), Host(L"C:\\tree\\file link"));
        std::filesystem::create_directory_symlink(Host(L"C:\\keep\\inner"), Host(L"C:\\tree\\folder link"));
        RemoveTree("C:/tree/", mode);
        bool fileLinkStays = mode == 2;
        EXPECT_EQ(std::filesystem::is_symlink(Host(L"C:\\tree\\file link")), fileLinkStays) << "mode " << mode;
        EXPECT_EQ(std::filesystem::is_symlink(Host(L"C:\\tree\\folder link")), !fileLinkStays) << "mode " << mode;
        EXPECT_TRUE(PathExists("C:/keep/file.txt"));
        EXPECT_TRUE(IsFolder("C:/keep/inner"));
        // Mode 0 clears whichever link the mode left, so the next round starts with no tree.
        EXPECT_TRUE(RemoveTree("C:/tree/", 0));
        EXPECT_FALSE(PathExists("C:/tree"));
    }
}

// A thread swaps a sub-folder of the tree for a link to an outside folder
// and back, again and again, while the tree is removed: round after round,
// the outside folder keeps every file.
TEST_F(OsmPathsTest, RemoveTreeNeverFollowsASubFolderSwappedForALink) {
    namespace fs = std::filesystem;
    // The swapper links the sub-folder's place to outside and is handed aside along with the
    // sub-folder; both host folders are cleared at the end of each round.
    const fs::path outside = Host(L"C:\\Outside");
    const fs::path aside = Host(L"C:\\Aside");
    fs::create_directories(outside);
    constexpr int kFiles = 30;
    int roundsThatFollowed = 0;
    // Forty rounds of 30 files each; a round counts as followed when the outside folder ends with
    // fewer than 30 regular files.
    for (int round = 0; round < 40; ++round) {
        // Rewritten every round so that a loss in one round cannot carry into the next round's
        // count.
        for (int i = 0; i < kFiles; ++i) WriteHostFile((outside / ("keep" + std::to_string(i))).string(), "keep");
        ASSERT_TRUE(CreateFolderPath("C:/Victim/sub/"));
        const fs::path sub = fs::path(Host(L"C:\\Victim")) / "sub";
        for (int i = 0; i < kFiles; ++i) WriteHostFile((sub / ("file" + std::to_string(i))).string(), "go");
        // Files beside the sub-folder make the walk take a while between reading the folder and reaching it.
        for (int i = 0; i < 200; ++i) WriteHostFile((sub.parent_path() / ("beside" + std::to_string(i))).string(), "");
        {
            // Scoped to this block, so its destructor runs before the outside folder is counted.
            testsupport::FolderSwapper racer({{sub, aside}}, outside, std::chrono::microseconds(200));
            // Both forms, files and folders and files only.
            if (round % 2 == 0) RemoveTree("C:/Victim/", 0);
            else RemoveTreeUtf8("C:/Victim/", 1);
        }
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(outside)) kept += entry.is_regular_file() ? 1 : 0;
        roundsThatFollowed += kept < kFiles ? 1 : 0;
        // The error_code overloads keep cleanup from throwing, whatever mix of link and folder the
        // race left behind.
        std::error_code error;
        fs::remove_all(Host(L"C:\\Victim"), error);
        fs::remove_all(aside, error);
    }
    EXPECT_EQ(roundsThatFollowed, 0);
}

// A folder tree copied onto itself, in any spelling, keeps every byte: each
// copy of a file onto itself is refused.
TEST_F(OsmPathsTest, AFolderTreeCopiedOntoItselfKeepsEveryByte) {
    namespace fs = std::filesystem;
    // Two 100000-byte files, one per level, so any copy that truncated or rewrote a file onto
    // itself would change its bytes.
    ASSERT_TRUE(CreateFolderPath("C:/Tree/sub/"));
    const std::string bytes(100000, 'v');
    WriteHostFile(Host(L"C:\\Tree\\a.bin"), bytes);
    WriteHostFile(Host(L"C:\\Tree\\sub\\b.bin"), bytes);
    // The same folder in three spellings, exact, another case, and through "sub/..", and each must
    // be recognised as the source itself.
    for (const char* target : {"C:/Tree/", "c:/TREE/", "C:/Tree/sub/../"}) {
        // The copy reports failure, and the reads after it show both files unchanged.
        EXPECT_FALSE(CopyFolderTree("C:/Tree/", target, false)) << target;
        EXPECT_TRUE(ReadHostFile(Host(L"C:\\Tree\\a.bin")) == bytes) << target;
        EXPECT_TRUE(ReadHostFile(Host(L"C:\\Tree\\sub\\b.bin")) == bytes) << target;
    }
}

// A folder from outside the drives mounted inside the tree belongs to
// another drive, and Windows does not descend into a mounted folder: the
// deletion takes everything else and leaves every file of the mount.
TEST_F(OsmPathsTest, RemoveTreeNeverCrossesAMountPoint) {
    namespace fs = std::filesystem;
    // The outside folder sits in the machine's root on the host, not under the drive that holds
    // the tree.
    const std::string outside = machine.machine().Root() + "/outside";
    fs::create_directories(outside + "/inner");
    for (int i = 0; i < 20; ++i) WriteHostFile(outside + "/file" + std::to_string(i), "outside");
    WriteHostFile(outside + "/inner/deep.txt", "outside");
    const std::string tree = Host(L"C:\\Tree");
    fs::create_directories(tree + "/mnt");
    fs::create_directories(tree + "/sub");
    WriteHostFile(tree + "/a.txt", "tree");
    WriteHostFile(tree + "/sub/b.txt", "tree");
    std::string why;
    // Mounts outside onto tree/mnt, runs the lambda and gives back its value, or no value with a
    // reason in why when no private mount namespace is available.
    const std::optional<int> removed = testsupport::RunWithBindMount(
        outside, tree + "/mnt",
        [] {
            // Both forms: files and folders, and files only.
            return (RemoveTree("C:/Tree/", 1) ? 1 : 0) | (RemoveTree("C:/Tree/", 0) ? 2 : 0);
        },
        why);
    if (!removed) GTEST_SKIP() << "no private mount namespace here: " << why;
    // Files only: every file of the tree went. Files and folders: the mount
    // point stays, and with it the tree's root, and the removal says so.
    EXPECT_EQ(*removed, 1);
    std::size_t kept = 0;
    for (const auto& entry : fs::recursive_directory_iterator(outside)) kept += entry.is_regular_file() ? 1 : 0;
    // 21 regular files: the 20 at the top plus inner/deep.txt, all still there after both
    // removals.
    EXPECT_EQ(kept, 21u);
    EXPECT_TRUE(fs::is_directory(outside + "/inner"));
    EXPECT_FALSE(fs::exists(tree + "/a.txt"));
    EXPECT_FALSE(fs::exists(tree + "/sub"));
    // The surviving mount point keeps the tree's root, so mode 0 reports failure and only the mode
    // 1 bit is set in the result (1).
    EXPECT_TRUE(fs::is_directory(tree + "/mnt"));
}

// Without the Windows 98 profile, what cannot be done now is scheduled through the Session
// Manager's PendingFileRenameOperations value, and only when the process is elevated.
TEST_F(OsmPathsTest, DeletionsAndMovesAreDoneOrScheduled) {
    // A missing file is a failure for the narrow form, while the wide form reports it as done.
    EXPECT_EQ(DeleteFileOrSchedule("C:/missing.txt"), kFileOpFailed);
    EXPECT_EQ(DeleteFileOrScheduleW(L"C:\\missing.txt"), kFileOpDone);
    WriteBufferToFile("x", 1, "C:/a.txt");
    EXPECT_EQ(DeleteFileOrSchedule("C:/a.txt"), kFileOpDone);
    EXPECT_FALSE(PathExists("C:/a.txt"));
    WriteBufferToFile("x", 1, "C:/b.txt");
    EXPECT_EQ(MoveFileOrSchedule("C:/b.txt", "C:/c.txt"), kFileOpDone);
    EXPECT_TRUE(PathExists("C:/c.txt"));
    // A read-only file cannot be deleted now: an elevated process schedules it.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\c.txt", FILE_ATTRIBUTE_READONLY));
    // Not elevated: the read-only file can be neither deleted nor scheduled.
    EXPECT_EQ(DeleteFileOrSchedule("C:/c.txt"), kFileOpFailed);
    machine.profile().elevated = true;
    // Now the deletion is scheduled, so the file is still present.
    EXPECT_EQ(DeleteFileOrSchedule("C:/c.txt"), kFileOpScheduled);
    EXPECT_TRUE(PathExists("C:/c.txt"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    wchar_t list[512] = {};
    DWORD type = 0;
    DWORD size = sizeof(list);
    EXPECT_EQ(RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<LPBYTE>(list),
                               &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_STREQ(list, L"\\??\\C:\\c.txt");
}

TEST_F(OsmPathsTest, DiscFoldersAreDetectedByNameOrBySubFolder) {
    // Returns 0 for VIDEO_TS, 2 for BDMV and -1 for neither. When the path itself names the disc
    // folder (any case), name gets the folder above it, empty at a drive root, and cut trims the
    // path back to the separator before it. When a sub-folder is found instead, no cut appends its
    // name in the caller's slash style ("C:/Movies/Disc/" becomes "C:/Movies/Disc/BDMV/"), and cut
    // leaves the path unchanged.
    struct Case {
        const char* path;
        bool cut;
        int expected;
        const char* pathAfter;
        const char* name;
    } cases[] = {
        {"C:/Movies/Film/VIDEO_TS/", true, 0, "C:/Movies/Film/", "Film"},
        {"C:/Movies/Film/video_ts", false, 0, "C:/Movies/Film/video_ts", "Film"},
        {"D:/BDMV", true, 2, "D:/", ""},
        {"C:/Movies/Disc", false, 2, "C:/Movies/Disc/BDMV", ""},
        {"C:/Movies/Disc/", false, 2, "C:/Movies/Disc/BDMV/", ""},
        {"C:/Movies/Dvd", false, 0, "C:/Movies/Dvd/VIDEO_TS", ""},
        {"C:/Movies/Plain", false, -1, "C:/Movies/Plain", ""},
        // By name: the cut keeps the separator before the disc folder.
        {"C:/Movies/Film/VIDEO_TS", true, 0, "C:/Movies/Film/", "Film"},
        {"D:/VIDEO_TS/", true, 0, "D:/", ""},
        {"D:/Video_Ts", false, 0, "D:/Video_Ts", ""},
        {"C:/Movies/Film/VIDEO_TSX", false, -1, "C:/Movies/Film/VIDEO_TSX", ""},
        {"C:/Movies/Film/XVIDEO_TS", false, -1, "C:/Movies/Film/XVIDEO_TS", ""},
        // By sub-folder: the cut flag keeps the path; Blu-ray wins over DVD.
        {"C:/Movies/Dvd/", false, 0, "C:/Movies/Dvd/VIDEO_TS/", ""},
        {"C:/Movies/Dvd", true, 0, "C:/Movies/Dvd", ""},
        {"C:/Movies/Both", false, 2, "C:/Movies/Both/BDMV", ""},
        {"C:/Movies/Dvd/VIDEO_TS/VTS_01_1.VOB", false, -1, "C:/Movies/Dvd/VIDEO_TS/VTS_01_1.VOB", ""},
    };
    // Both holds both sub-folders so the table can show BDMV taking precedence; Plain holds
    // neither.
    ASSERT_TRUE(CreateFolderPath("C:/Movies/Both/BDMV/"));
    ASSERT_TRUE(CreateFolderPath("C:/Movies/Both/VIDEO_TS/"));
    ASSERT_TRUE(CreateFolderPath("C:/Movies/Disc/BDMV/"));
    ASSERT_TRUE(CreateFolderPath("C:/Movies/Dvd/VIDEO_TS/"));
    ASSERT_TRUE(CreateFolderPath("C:/Movies/Plain/"));
    for (const Case& c : cases) {
        char path[MAX_PATH];
        std::strcpy(path, c.path);
        char name[MAX_PATH] = "";
        EXPECT_EQ(DetectDiscFolder(path, c.cut, name), c.expected) << c.path;
        EXPECT_STREQ(path, c.pathAfter) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    // A probe that would pass 260 characters finds nothing and changes nothing.
    char longPath[MAX_PATH];
    // 3 + 252 = 255 characters; appending "/VIDEO_TS" would make 264, past MAX_PATH, so the probe
    // must return -1 and leave the buffer unchanged.
    std::string base = "C:/" + std::string(MAX_PATH - 8, 'd');
    std::strcpy(longPath, base.c_str());
    EXPECT_EQ(DetectDiscFolder(longPath, false, nullptr), -1);
    EXPECT_EQ(std::string(longPath), base);
}

// Windows 98: what cannot be done now goes into wininit.ini's [rename] section.
class OsmPathsWin98Test : public OsmPathsTest {
protected:
    // Platform 1, version 4.10, build 2222; under this profile the scheduling tests below expect
    // wininit.ini entries, not registry ones.
    void SetUp() override {
        machine.profile().osPlatformId = 1;
        machine.profile().osMajor = 4;
        machine.profile().osMinor = 10;
        machine.profile().osBuild = 2222;
    }
    // Read straight from the host, so the checks see the exact bytes, CRLF line ends included.
    std::string Wininit() { return ReadHostFile(Host(L"C:\\Windows\\wininit.ini")); }
};

TEST_F(OsmPathsWin98Test, DeletionsAndMovesAreRecordedInWininit) {
    EXPECT_EQ(DeleteFileOrSchedule("C:/missing.txt"), kFileOpFailed);
    WriteBufferToFile("x", 1, "C:/a.txt");
    EXPECT_EQ(DeleteFileOrSchedule("C:/a.txt"), kFileOpDone);
    EXPECT_FALSE(PathExists("C:/a.txt"));
    // A deletion done at once writes nothing, so wininit.ini is not even created.
    EXPECT_FALSE(PathExists("C:/Windows/wininit.ini"));

    ASSERT_TRUE(CreateFolderPath("C:/App/"));
    WriteBufferToFile("x", 1, "C:/App/locked.dll");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\App\\locked.dll", FILE_ATTRIBUTE_READONLY));
    // With elevation left unset the read-only file is still scheduled, as NUL=path: target before
    // the '=', source after it.
    EXPECT_EQ(DeleteFileOrSchedule("C:/App/locked.dll"), kFileOpScheduled);
    EXPECT_TRUE(PathExists("C:/App/locked.dll"));
    EXPECT_EQ(Wininit(), "[rename]\r\nNUL=C:\\App\\locked.dll\r\n");

    // A move onto an existing file is left to the next start.
    WriteBufferToFile("new", 3, "C:/App/new.dll");
    WriteBufferToFile("old", 3, "C:/App/old.dll");
    // Written as target=source and appended after the earlier entry in the same section.
    EXPECT_EQ(MoveFileOrSchedule("C:/App/new.dll", "C:/App/old.dll"), kFileOpScheduled);
    EXPECT_EQ(Wininit(), "[rename]\r\nNUL=C:\\App\\locked.dll\r\nC:\\App\\old.dll=C:\\App\\new.dll\r\n");
    // With no file at the target, the same move is done at once.
    EXPECT_EQ(MoveFileOrSchedule("C:/App/new.dll", "C:/App/moved.dll"), kFileOpDone);
}

// The section is found in any case and sits before another section; the new entry goes right after
// its last entry, before the blank line, and the rest of the file is kept byte for byte.
TEST_F(OsmPathsWin98Test, EntriesJoinTheRenameSectionWhereverItIs) {
    ASSERT_TRUE(CreateFolderPath("C:/Windows/"));
    WriteHostFile(Host(L"C:\\Windows\\wininit.ini"), "[Rename]\r\nNUL=C:\\first.tmp\r\n\r\n[CombineVAR]\r\nKey=1\r\n");
    WriteBufferToFile("x", 1, "C:/b.txt");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\b.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(DeleteFileOrSchedule("C:/b.txt"), kFileOpScheduled);
    EXPECT_EQ(Wininit(), "[Rename]\r\nNUL=C:\\first.tmp\r\nNUL=C:\\b.txt\r\n\r\n[CombineVAR]\r\nKey=1\r\n");
}

TEST_F(OsmPathsTest, ModulePathsUseSlashes) {
    char path[MAX_PATH];
    ASSERT_TRUE(GetModuleFileNameSlashes(nullptr, path, MAX_PATH));
    EXPECT_EQ(std::string(path).find('\\'), std::string::npos);
    char folder[MAX_PATH];
    ASSERT_TRUE(GetModuleDirectory(folder, MAX_PATH));
    // rfind at position 0 is a starts-with check: the module's folder must be a prefix of its full
    // path.
    EXPECT_EQ(std::string(path).rfind(folder, 0), 0u);
    EXPECT_EQ(folder[std::strlen(folder) - 1], '/');
    char utf8[MAX_PATH];
    ASSERT_TRUE(GetModulePathUtf8(utf8, MAX_PATH));
    EXPECT_EQ(std::string(utf8).find('\\'), std::string::npos);
    char tooSmall[4];
    // A 4-byte buffer cannot hold the path, so the call fails and leaves an empty string rather
    // than a partial one.
    EXPECT_FALSE(GetModuleFileNameSlashes(nullptr, tooSmall, 4));
    EXPECT_STREQ(tooSmall, "");
    char documents[MAX_PATH];
    GetDocumentsDataFolder("Product", documents);
    // The Documents folder, then the given name and a trailing '/'.
    EXPECT_STREQ(documents, "C:/Users/User/Documents/Product/");
}

}  // namespace
