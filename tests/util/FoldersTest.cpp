/*
 * Exercises the directory helpers and shell path builders on a simulated machine: each C:\-style
 * path is mapped to a real host folder through Host, and tests change the machine profile
 * (bitness, moved Documents, extra drives, free space) before calling the code under test. The
 * deletion tests check that DeleteDirectoryTree refuses drive roots, shell folders and every
 * Program Files and Common Files folder, and that it removes links without following them. The
 * path tests check that every builder returns an empty result, and creates nothing, once the
 * joined path would pass 259 characters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Win32.h"
#include "platform/base/CodePages.h"
#include "tests/support/LogLines.h"
#include "tests/support/MachineFixture.h"
#include "util/Folders.h"
#include "util/ShellPaths.h"

namespace {

namespace fs = std::filesystem;

class FoldersTest : public testsupport::MachineTest {};

TEST_F(FoldersTest, CreateDirectoryPathCreatesEveryPrefixAndRefusesLongPaths) {
    // Every missing directory along the path is made, and 1 reports success.
    EXPECT_EQ(CreateDirectoryPath(L"C:\\a\\b"), 1);
    EXPECT_TRUE(fs::is_directory(Host(L"C:\\a\\b")));
    // A trailing backslash gives the same result as no trailing backslash.
    EXPECT_EQ(CreateDirectoryPath(L"C:\\x\\y\\"), 1);
    EXPECT_TRUE(fs::is_directory(Host(L"C:\\x\\y")));
    // 3 characters of drive and root plus 258 gives 261, past MAX_PATH, so the call returns 0.
    std::wstring longPath = L"C:\\" + std::wstring(258, L'n');
    EXPECT_EQ(longPath.size(), 261u);
    EXPECT_EQ(CreateDirectoryPath(longPath.c_str()), 0);
    // Only the directories above the last name are made; the file itself is not created.
    EXPECT_EQ(CreateParentDirectories(L"C:\\p\\q\\file.txt"), 1);
    EXPECT_TRUE(fs::is_directory(Host(L"C:\\p\\q")));
    EXPECT_FALSE(fs::exists(Host(L"C:\\p\\q\\file.txt")));
    // A bare file name has no directories above it and still counts as success.
    EXPECT_EQ(CreateParentDirectories(L"file.txt"), 1);
}

TEST_F(FoldersTest, DeleteDirectoryTreeRemovesContentsWithOrWithoutTrailingSlash) {
    // The tree is built again in each pass because the pass before deleted it.
    for (const wchar_t* path : {L"C:\\tree", L"C:\\tree\\"}) {
        CreateDirectoryPath(L"C:\\tree\\sub\\deeper");
        WriteHostFile(Host(L"C:\\tree\\a.txt"), "a");
        WriteHostFile(Host(L"C:\\tree\\sub\\deeper\\b.txt"), "b");
        EXPECT_TRUE(DeleteDirectoryTree(path));
        EXPECT_FALSE(fs::exists(Host(L"C:\\tree")));
    }
    // A directory that does not exist cannot be deleted, so the call returns false.
    EXPECT_FALSE(DeleteDirectoryTree(L"C:\\missing"));
}

TEST_F(FoldersTest, DeleteDirectoryTreeRemovesLinksWithoutFollowingThem) {
    CreateDirectoryPath(L"C:\\outside\\keep");
    WriteHostFile(Host(L"C:\\outside\\keep\\precious.txt"), "x");
    CreateDirectoryPath(L"C:\\product");
    // The link in the product folder points outside it, at a folder that must survive.
    fs::create_directory_symlink(Host(L"C:\\outside\\keep"), Host(L"C:\\product") + "/link");
    EXPECT_TRUE(DeleteDirectoryTree(L"C:\\product"));
    EXPECT_FALSE(fs::exists(Host(L"C:\\product")));
    EXPECT_TRUE(fs::exists(Host(L"C:\\outside\\keep\\precious.txt")));
}

TEST_F(FoldersTest, DeleteDirectoryTreeRefusesRootsAndShellFolders) {
    WriteHostFile(Host(L"C:\\Users\\User\\Documents\\mine.txt"), "mine");
    // The list covers an empty path, drive roots written with and without a backslash, case and
    // trailing-slash variants, a relative name, a drive that does not exist, and a ".." path that
    // resolves to Documents.
    for (const wchar_t* path :
         {L"", L"C:\\", L"C:", L"C:\\Users\\User\\Documents", L"c:\\users\\user\\documents\\",
          L"C:\\Program Files (x86)", L"C:\\Windows", L"C:\\Users\\User", L"C:\\Users\\User\\Downloads",
          L"C:\\Users\\User\\AppData\\Roaming", L"C:\\Users\\User\\AppData", L"C:\\Users\\Public", L"Z:\\",
          L"Documents", L"C:\\Temp\\..\\Users\\User\\Documents"})
        EXPECT_FALSE(DeleteDirectoryTree(path)) << std::string(path, path + wcslen(path));
    EXPECT_TRUE(fs::exists(Host(L"C:\\Users\\User\\Documents\\mine.txt")));
}

// On a 64-bit system both Program Files folders and both Common Files folders stay, whatever the bitness of the
// process; the folders of a product inside them may go.
TEST_F(FoldersTest, DeleteDirectoryTreeRefusesEveryProgramFilesFolderForEitherBitness) {
    const wchar_t* const folders[] = {
        L"C:\\Program Files",
        L"C:\\Program Files (x86)",
        L"C:\\Program Files\\Common Files",
        L"C:\\Program Files (x86)\\Common Files",
    };
    for (bool process64Bit : {false, true}) {
        // Both Program Files folders are refused whatever the bitness of the process, so each
        // folder is tried under both settings.
        machine.profile().process64Bit = process64Bit;
        for (const wchar_t* folder : folders) {
            std::wstring product = std::wstring(folder) + L"\\Product";
            CreateDirectoryPath(product.c_str());
            WriteHostFile(Host(product + L"\\app.exe"), "x");
            std::string label =
                std::string(process64Bit ? "64-bit process: " : "32-bit process: ") + platform::Utf16ToUtf8(folder);
            // Each protected folder is refused even though it holds a product, and the product's
            // file is still there afterwards.
            EXPECT_FALSE(DeleteDirectoryTree(folder)) << label;
            EXPECT_TRUE(fs::exists(Host(product + L"\\app.exe"))) << label;
            // A product folder one level below a protected folder can still be deleted.
            EXPECT_TRUE(DeleteDirectoryTree(product.c_str())) << label;
            EXPECT_FALSE(fs::exists(Host(product))) << label;
        }
    }
}

TEST_F(FoldersTest, DeleteMatchingEntriesAndCollectFiles) {
    CreateDirectoryPath(L"C:\\base\\sub\\old_cache");
    WriteHostFile(Host(L"C:\\base\\sub\\old_cache\\x.bin"), "x");
    WriteHostFile(Host(L"C:\\base\\sub\\old_file.txt"), "y");
    WriteHostFile(Host(L"C:\\base\\sub\\keep.txt"), "z");
    std::vector<std::wstring> files;
    // Only files are collected, from every level below the base; a trailing backslash on the base
    // is accepted.
    CollectFilesRecursive(L"C:\\base\\", files);
    EXPECT_EQ(files.size(), 3u);
    // Inside C:\base\sub, both the old_cache directory and the old_file.txt file match "old" and
    // are removed, and keep.txt stays.
    DeleteMatchingEntries(L"C:\\base", L"sub", L"old");
    EXPECT_FALSE(fs::exists(Host(L"C:\\base\\sub\\old_cache")));
    EXPECT_FALSE(fs::exists(Host(L"C:\\base\\sub\\old_file.txt")));
    EXPECT_TRUE(fs::exists(Host(L"C:\\base\\sub\\keep.txt")));
}

class ShellPathsTest : public testsupport::MachineTest {};

TEST_F(ShellPathsTest, DocumentsAndDownloadsPaths) {
    // With its last argument true, the folder below Documents is made on disk.
    EXPECT_EQ(GetDocumentsSubPath(L"Company\\Product\\Log\\", L"install.log", true),
              L"C:\\Users\\User\\Documents\\Company\\Product\\Log\\install.log");
    EXPECT_TRUE(fs::is_directory(Host(L"C:\\Users\\User\\Documents\\Company\\Product\\Log")));
    EXPECT_EQ(GetDownloadsSubPath(L"Product", L"setup.exe", false), L"C:\\Users\\User\\Downloads\\Product\\setup.exe");
    // A moved Documents folder takes Downloads along to its new parent.
    machine.profile().documentsFolder = L"D:\\Moved\\Docs";
    machine.profile().extraDrives.push_back(L'D');
    // With no sub-folder and no file name, only the folder itself is returned.
    EXPECT_EQ(GetDownloadsSubPath(nullptr, nullptr, false), L"D:\\Moved\\Downloads");
    wchar_t appData[MAX_PATH] = {0};
    // The Roaming application data folder is written into the caller's buffer, and 1 reports
    // success.
    EXPECT_EQ(GetAppDataFolder(appData), 1);
    EXPECT_STREQ(appData, L"C:\\Users\\User\\AppData\\Roaming");
}

TEST_F(ShellPathsTest, ProgramFilesFollowsTheProductBitness) {
    wchar_t path[MAX_PATH] = {0};
    // The last argument picks the 64-bit folder when true and the (x86) folder when false.
    MakeProgramFilesPath(path, L"Product", false, true);
    EXPECT_STREQ(path, L"C:\\Program Files\\Product");
    MakeProgramFilesPath(path, L"Product", false, false);
    EXPECT_STREQ(path, L"C:\\Program Files (x86)\\Product");
    // On a 32-bit system there is only one Program Files folder, and with the third argument true
    // that folder is also made on disk.
    machine.profile().os64Bit = false;
    MakeProgramFilesPath(path, L"Product", true, true);
    EXPECT_STREQ(path, L"C:\\Program Files\\Product");
    EXPECT_TRUE(fs::is_directory(Host(L"C:\\Program Files\\Product")));
    EXPECT_EQ(GetSystemFolder(true), L"C:\\Windows\\System32");
}

TEST_F(ShellPathsTest, JoinResourcesAndFreeSpace) {
    EXPECT_EQ(JoinPath(L"C:\\a", L"b\\c.txt"), L"C:\\a\\b\\c.txt");
    // A trailing separator on the first part is not doubled.
    EXPECT_EQ(JoinPathA("C:\\a\\", "b"), "C:\\a\\b");
    std::string text = "unchanged";
    // A resource that is not found leaves the output string as it was.
    EXPECT_FALSE(LoadResourceData(999, L"xml", text));
    EXPECT_EQ(text, "unchanged");
    // The data holds a NUL after "<a/>", and the loaded text stops there; the resource type also
    // matches when written in other case.
    platform::OverrideResource(L"xml", MAKEINTRESOURCEW(501), std::string("<a/>\0tail", 9));
    EXPECT_TRUE(LoadResourceData(501, L"XML", text));
    EXPECT_EQ(text, "<a/>");
    // 5 MiB plus 1000 bytes gives 5, so the free space is counted down to whole megabytes; a drive
    // the machine does not have gives 0.
    machine.profile().freeBytes[L'C'] = 5ULL * 1024 * 1024 + 1000;
    EXPECT_EQ(GetDiskFreeMB('C'), 5u);
    EXPECT_EQ(GetDiskFreeMB('R'), 0u);
}

// A path that does not fit in MAX_PATH - 1 characters is no path at all
// (empty), never its first part or a cut copy: a caller that deleted "the
// temporary folder below the install folder" would otherwise delete the
// install folder.
TEST_F(ShellPathsTest, APathThatDoesNotFitIsEmptyNeverAShorterPath) {
    // 3 characters of drive and root plus 246 makes 249, so joining with one separator and 9
    // characters gives 259, the longest result kept.
    const std::wstring base = L"C:\\" + std::wstring(246, L'b');  // 249 characters
    const struct {
        std::wstring first, second, expected;
    } joins[] = {
        {base, L"123456789", base + L"\\123456789"},  // 259: fits
        {base, L"1234567890", L""},                   // 260
        {base + L"\\", L"1234567890", L""},
        {base, L"InstallerTemp", L""},
        {L"C:\\" + std::wstring(300, L'x'), L"a", L""},  // the first part alone does not fit
        {L"C:\\" + std::wstring(300, L'x'), L"", L""},
        {L"C:\\a", L"", L"C:\\a"},
    };
    for (const auto& c : joins) {
        SCOPED_TRACE(std::to_string(c.first.size()) + " + " + std::to_string(c.second.size()));
        EXPECT_EQ(JoinPath(c.first, c.second), c.expected);
        // Every path here is plain ASCII, so copying each character keeps the narrow strings equal
        // to the wide ones.
        const std::string narrowFirst(c.first.begin(), c.first.end()), narrowSecond(c.second.begin(), c.second.end());
        EXPECT_EQ(JoinPathA(narrowFirst, narrowSecond), std::string(c.expected.begin(), c.expected.end()));
    }
    {
        testsupport::LogLines log;
        // 249+1+13=263 is too long, so the result is empty and the log line names the caller and
        // the whole path that did not fit.
        EXPECT_EQ(JoinPathOrLog("Caller", base, L"InstallerTemp"), L"");
        EXPECT_NE(log.Text().find("Caller: path longer than 259 characters: C:\\" + std::string(246, 'b') +
                                  "\\InstallerTemp"),
                  std::string::npos)
            << log.Text();
    }

    // The shell folders' sub-paths: none, and nothing made, when they do not fit.
    const std::wstring longSub = std::wstring(240, L's');
    // A 240-character name below the Documents folder does not fit, whether it is given as the
    // sub-folder or as the file name.
    EXPECT_EQ(GetDocumentsSubPath(longSub.c_str(), nullptr, true), L"");
    EXPECT_EQ(GetDocumentsSubPath(L"Log", longSub.c_str(), true), L"");
    EXPECT_EQ(GetDownloadsSubPath(longSub.c_str(), L"setup.exe", true), L"");
    wchar_t path[MAX_PATH] = {0};
    // The call returns 0 and leaves the buffer empty rather than holding a shortened path.
    EXPECT_EQ(MakeProgramFilesPath(path, longSub.c_str(), true, false), 0);
    EXPECT_STREQ(path, L"");
}

}  // namespace
