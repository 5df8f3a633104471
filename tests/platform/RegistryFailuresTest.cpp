/*
 * Checks how the registry layer keeps HKCU in a hive file in the machine's state folder when
 * reading or saving it goes wrong. The cases are: descriptors running out, a hive too large or
 * that is a folder, damaged hives, a blocked save, links at the lock and temporary names, names
 * the ANSI code page cannot convert, and folder flushes. The fixture's SetText and GetText wrap
 * the ANSI key calls. A folder-sync hook records every flush made during a save, so the test can
 * check its order against the rename. A final test checks how errno values map to Win32 errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/base/LastError.h"
#include "tests/platform/DescriptorLimit.h"
#include "tests/support/MachineFixture.h"

namespace {

namespace fs = std::filesystem;

// A hive with one value, REG_SZ "kept" under HKCU\Software\Kept.
const char kKeptHive[] =
    "WEBINSTALLER-REGISTRY-HIVE 1\n"
    "K\tSoftware\n"
    "K\tSoftware\\Kept\n"
    "V\t1\tName\t6b0065007000740000000000\n"
    "END\n";

class RegistryFailuresTest : public testsupport::MachineTest {
protected:
    // Tests write this file directly to plant sound or damaged contents before they call the API.
    std::string hive = machine.machine().StatePath("registry-HKCU.hive");

    // Creates or opens the key, then stores the text as REG_SZ with its terminating zero. The
    // first failing call's code is returned, and a key that cannot be created stops the call
    // there.
    LONG SetText(HKEY root, const char* path, const char* name, const char* text) {
        HKEY key = nullptr;
        LONG result = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (result != ERROR_SUCCESS) return result;
        result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                static_cast<DWORD>(std::strlen(text) + 1));
        RegCloseKey(key);
        return result;
    }
    // Returns the markers "<no key>" and "<no value>" instead of error codes, so tests can compare
    // plain strings. The buffer is zeroed and one byte is held back, so the text read back always
    // ends in a zero.
    std::string GetText(HKEY root, const char* path, const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
        char buffer[64] = {};
        DWORD size = sizeof buffer - 1;
        LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
    }
    // Any file whose name contains ".damaged", in the same folder as the hive, counts; this covers
    // both the .damaged and .damaged.1 names seen below.
    static bool HasDamagedFile(const std::string& hivePath) {
        fs::path folder = fs::path(hivePath).parent_path();
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".damaged") != std::string::npos) return true;
        return false;
    }
};

// A hive that could not be read just now is no damaged hive: the call fails
// and the next write must not set the sound hive aside.
TEST_F(RegistryFailuresTest, ReadWhileDescriptorsRanOutFailsAndKeepsTheHive) {
    WriteHostFile(hive, kKeptHive);
    {
        // Within this scope no descriptor can be opened, so the read fails. Once the scope ends,
        // the write must load the planted hive rather than treat it as damaged.
        testsupport::DescriptorsRunOut exhausted;
        HKEY key = nullptr;
        EXPECT_EQ(static_cast<LONG>(ERROR_TOO_MANY_OPEN_FILES),
                  RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kept", 0, KEY_READ, &key));
    }
    EXPECT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\New", "Other", "new"));
    EXPECT_FALSE(HasDamagedFile(hive));
    EXPECT_EQ("kept", GetText(HKEY_CURRENT_USER, "Software\\Kept", "Name"));
    EXPECT_EQ("new", GetText(HKEY_CURRENT_USER, "Software\\New", "Other"));
}

// Each case gets a fresh machine. Reads find no key, and the write fails with the case's code. The
// path keeps its type, a file keeps its size, and no .damaged copy is made.
TEST_F(RegistryFailuresTest, UnreadableHiveFailsReadsAndWritesAndStays) {
    struct Case {
        const char* what;
        void (*make)(const std::string& hive);
        LONG expected;
    } cases[] = {
        {"over the size limit",
         [](const std::string& path) {
             WriteHostFile(path, kKeptHive);
             // Extends the file to 65 MiB, past the size limit the case name refers to.
             ASSERT_EQ(0, ::truncate(path.c_str(), 65LL * 1024 * 1024));
         },
         static_cast<LONG>(ERROR_REGISTRY_IO_FAILED)},
        {"a folder", [](const std::string& path) { fs::create_directories(path + "/inner"); },
         static_cast<LONG>(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ScopedMachine fresh;
        std::string path = fresh.machine().StatePath("registry-HKCU.hive");
        c.make(path);
        auto before = fs::status(path).type();
        std::uintmax_t size = fs::is_regular_file(path) ? fs::file_size(path) : 0;
        EXPECT_EQ("<no key>", GetText(HKEY_CURRENT_USER, "Software\\Kept", "Name"));
        EXPECT_EQ(c.expected, SetText(HKEY_CURRENT_USER, "Software\\New", "Other", "new"));
        EXPECT_EQ(before, fs::status(path).type());
        // Size is 0 for the folder case, so the size check applies only to the file.
        if (size != 0) {
            EXPECT_EQ(size, fs::file_size(path));
        }
        EXPECT_FALSE(HasDamagedFile(path));
    }
}

// Two damaged texts in a row are both set aside, the second under .damaged.1, so the first copy is
// not overwritten. Each following write still succeeds.
TEST_F(RegistryFailuresTest, EveryDamagedHiveIsKeptUnderItsOwnName) {
    WriteHostFile(hive, "first damage\n");
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\One", "V", "1"));
    WriteHostFile(hive, "second damage\n");
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Two", "V", "2"));
    EXPECT_EQ("first damage\n", ReadHostFile(hive + ".damaged"));
    EXPECT_EQ("second damage\n", ReadHostFile(hive + ".damaged.1"));
    EXPECT_EQ("2", GetText(HKEY_CURRENT_USER, "Software\\Two", "V"));
}

TEST_F(RegistryFailuresTest, FailedSaveIsNotKeptForALaterWrite) {
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", "First", "1"));
    // A folder in the temporary file's place makes the next save fail.
    fs::create_directories(hive + ".tmp/blocker");
    EXPECT_NE(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", "Lost", "x"));
    EXPECT_EQ("<no value>", GetText(HKEY_CURRENT_USER, "Software\\Demo", "Lost"));
    fs::remove_all(hive + ".tmp");
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", "Later", "2"));
    // The later successful save must not carry the value whose save failed into the file.
    EXPECT_EQ(std::string::npos, ReadHostFile(hive).find("Lost"));
    EXPECT_EQ("1", GetText(HKEY_CURRENT_USER, "Software\\Demo", "First"));
    EXPECT_EQ("2", GetText(HKEY_CURRENT_USER, "Software\\Demo", "Later"));
}

TEST_F(RegistryFailuresTest, LinksAtTheLockAndTemporaryNamesAreNotFollowed) {
    std::string target = Host(L"C:\\planted.txt");
    // A link at .lock must make the write fail without creating the link's target.
    fs::create_symlink(target, hive + ".lock");
    EXPECT_NE(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", "V", "1"));
    EXPECT_FALSE(fs::exists(target));
    fs::remove(hive + ".lock");

    WriteHostFile(target, "untouched");
    // A link at .tmp is not written through: the save succeeds, and the target keeps its text.
    fs::create_symlink(target, hive + ".tmp");
    EXPECT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", "V", "1"));
    EXPECT_EQ("untouched", ReadHostFile(target));
    EXPECT_EQ("1", GetText(HKEY_CURRENT_USER, "Software\\Demo", "V"));
}

// A name the ANSI code page cannot convert must not turn into "" (the key
// itself, or its default value).
TEST_F(RegistryFailuresTest, NameThatCannotBeConvertedFailsTheCall) {
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", "V", "1"));
    machine.profile().ansiCodePage = 12345;  // no converter for it
    HKEY key = nullptr;
    const LONG untranslatable = static_cast<LONG>(ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(untranslatable, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Demo", 0, KEY_ALL_ACCESS, &key));
    EXPECT_EQ(untranslatable, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Demo", 0, nullptr, 0, KEY_ALL_ACCESS,
                                              nullptr, &key, nullptr));
    const BYTE text[] = "x";
    // Both a named value and the empty name fail; the empty name would address the key's default
    // value.
    EXPECT_EQ(untranslatable, RegSetValueExA(HKEY_CURRENT_USER, "Name", 0, REG_SZ, text, sizeof text));
    EXPECT_EQ(untranslatable, RegSetValueExA(HKEY_CURRENT_USER, "", 0, REG_SZ, text, sizeof text));
    EXPECT_EQ(untranslatable, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Demo"));
    machine.profile().ansiCodePage = 1252;
    // Back on code page 1252, the root holds no values and Software\Demo still reads 1, so none of
    // the failed calls changed anything.
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, values);
    EXPECT_EQ("1", GetText(HKEY_CURRENT_USER, "Software\\Demo", "V"));
}

// What the folder-sync hook saw at each call.
struct FolderSync {
    // Whether the flushed descriptor was a directory, with its device and inode for comparison
    // against the state folder.
    bool directory = false;
    dev_t device = 0;
    ino_t inode = 0;
    // The flush result the hook received; -1 until a call sets it.
    int result = -1;
    std::string hiveThen;   // the hive file's text at the moment of the flush
    bool tempThen = false;  // whether the temporary file still existed
};
// One record per hook call; cleared before each case.
std::vector<FolderSync> g_syncs;
// The hive file the hook reads at each flush; it must be set before the hook is installed.
std::string g_syncedHive;

int RecordFolderSync(int folder, int result) {
    FolderSync seen;
    struct stat info {};
    if (::fstat(folder, &info) == 0) {
        seen.directory = S_ISDIR(info.st_mode);
        seen.device = info.st_dev;
        seen.inode = info.st_ino;
    }
    seen.result = result;
    std::ifstream in(g_syncedHive, std::ios::binary);
    seen.hiveThen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    seen.tempThen = fs::exists(g_syncedHive + ".tmp");
    g_syncs.push_back(seen);
    return result;
}

// The device fails the folder flush.
int FailFolderSync(int, int) {
    // Sets errno as a failing device would, so the caller sees an I/O error together with -1.
    errno = EIO;
    return -1;
}

// A save renames the new hive into the state folder and then flushes that
// folder, so the rename itself survives a crash.
TEST_F(RegistryFailuresTest, StateFolderIsFlushedAfterTheRename) {
    struct Case {
        const char* what;
        const char* before;  // the hive file's text before the write, null: none
    } cases[] = {
        {"a new hive", nullptr},
        {"a sound hive", kKeptHive},
        {"a damaged hive set aside", "damaged\n"},
    };
    g_syncedHive = hive;
    struct stat folder {};
    // The state folder's device and inode, for comparison with what each flush saw.
    ASSERT_EQ(0, ::stat(fs::path(hive).parent_path().c_str(), &folder));
    platform::SetRegistryFolderSyncHook(RecordFolderSync);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves the hive absent, so the save creates a new one.
        if (c.before != nullptr) WriteHostFile(hive, c.before);
        g_syncs.clear();
        std::string name = "Synced" + std::to_string(++round);
        ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", name.c_str(), "1"));
        // The last flush must be of the state folder and must succeed. The hive must already hold
        // the new name, and the temporary file must be gone, which shows the flush came after the
        // rename.
        ASSERT_FALSE(g_syncs.empty()) << "the folder was not flushed";
        const FolderSync& last = g_syncs.back();
        EXPECT_TRUE(last.directory);
        EXPECT_EQ(folder.st_dev, last.device);
        EXPECT_EQ(folder.st_ino, last.inode);
        EXPECT_EQ(0, last.result);
        EXPECT_NE(std::string::npos, last.hiveThen.find(name)) << "flushed before the rename";
        EXPECT_FALSE(last.tempThen);
    }
    platform::SetRegistryFolderSyncHook(nullptr);
    // The damaged text planted in the third case was moved to .damaged before the save.
    EXPECT_EQ("damaged\n", ReadHostFile(hive + ".damaged"));
}

// A folder flush that fails after the rename leaves the new hive in place: the call reports the value saved, the
// value reads back, and a later write keeps it (it once reported failure, undid the value in memory only, and the
// next write silently took it off the disk).
TEST_F(RegistryFailuresTest, FailedFolderFlushAfterTheRenameKeepsTheSavedValue) {
    // The flush fails after the rename. The write still reports success and the value reads back.
    // A later write to another key keeps the value in the hive file.
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Demo", "V", "old"));
    platform::SetRegistryFolderSyncHook(FailFolderSync);
    LONG result = SetText(HKEY_CURRENT_USER, "Software\\Demo", "V", "new");
    platform::SetRegistryFolderSyncHook(nullptr);
    EXPECT_EQ(ERROR_SUCCESS, result);
    EXPECT_EQ("new", GetText(HKEY_CURRENT_USER, "Software\\Demo", "V"));
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "Software\\Other", "W", "1"));
    EXPECT_EQ("new", GetText(HKEY_CURRENT_USER, "Software\\Demo", "V"));
    EXPECT_NE(std::string::npos, ReadHostFile(hive).find("6e0065007700")) << "the hive file lost the value";
}

// Failures of the disk itself read as disk errors, not as an unknown function.
TEST(ErrnoMapping, DiskFailuresBecomeDiskErrors) {
    // Disk errors map to disk codes: EIO and ENOSPC to their own codes, EROFS to
    // ERROR_ACCESS_DENIED, and ENOENT to ERROR_FILE_NOT_FOUND.
    struct Case {
        int error;
        DWORD expected;
    } cases[] = {
        {EIO, ERROR_IO_DEVICE},
        {ENOSPC, ERROR_DISK_FULL},
        {EROFS, ERROR_ACCESS_DENIED},
        {ENOENT, ERROR_FILE_NOT_FOUND},
    };
    // The errno value is added to the failure message.
    for (const Case& c : cases) EXPECT_EQ(c.expected, platform::ErrorFromErrno(c.error)) << c.error;
}

}  // namespace
