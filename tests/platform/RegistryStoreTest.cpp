/*
 * Tests the emulated registry through the Win32 registry calls: typed values and buffer sizes,
 * ANSI and Unicode views, enumeration and deletion, 32/64-bit redirection, elevation limits, stale
 * handles, a child process reading what this one wrote, the hive file surviving a killed writer or
 * damage, and network adapter keys seeded from the machine profile. Each test runs on the machine
 * set up by testsupport::MachineTest. Tests set fields of machine.profile() before the registry
 * call they steer, because the calls read those fields when they run. Some tests read or replace
 * the hive files under the machine's state path directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/HostPaths.h"
#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"

namespace {

// Adds three registry helpers to the machine fixture. None of them fails the test fatally: a
// failed create gives a null key and a failed open gives false, so the test goes on and reports
// later checks too.
class RegistryStoreTest : public testsupport::MachineTest {
protected:
    // A view flag such as KEY_WOW64_64KEY travels inside `access`. On failure the path is reported
    // as a non-fatal expectation and nullptr is returned. The caller owns the key and must close
    // it.
    HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr)) << path;
        return key;
    }
    // The key is closed at once. Any failure, an access denial included, counts as absent, so
    // false alone does not prove the key is missing.
    bool Exists(HKEY root, const char* path, REGSAM access = KEY_READ) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, access, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    static std::string ReadText(HKEY key, const char* name) {
        char buffer[512] = {};
        // One byte short of the zeroed buffer, so a value stored without a terminator still reads
        // as a terminated string. Any error, including ERROR_MORE_DATA for values longer than 511
        // bytes, gives "<missing>".
        DWORD size = sizeof buffer - 1;
        if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
            return "<missing>";
        return buffer;
    }
};

TEST_F(RegistryStoreTest, TypedValuesReadBackWithTypeAndSize) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Typed");
    const DWORD number = 0x12345678;
    const BYTE binary[] = {0, 1, 2, 0xFF};
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"Text", REG_SZ, {'a', 'b', 'c', 0}},
        {"Expand", REG_EXPAND_SZ, {'%', 'T', '%', 0}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
        {"Number", REG_DWORD,
         std::vector<BYTE>(reinterpret_cast<const BYTE*>(&number), reinterpret_cast<const BYTE*>(&number) + 4)},
        {"Blob", REG_BINARY, std::vector<BYTE>(binary, binary + sizeof binary)},
        {"", REG_SZ, {'d', 'e', 'f', 0}},  // the default value
    };
    // Every value is written before any is read, so each read also shows that later writes left
    // earlier values intact.
    for (const Case& c : cases)
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, c.name, 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = 0, size = 0;
        // With a null data pointer, the query reports only the type and the needed size. The size
        // must equal the written length exactly: 6 for the multi-string, 4 for the blob.
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size));
        EXPECT_EQ(c.type, type);
        ASSERT_EQ(c.bytes.size(), size);
        std::vector<BYTE> read(size);
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, &type, read.data(), &size));
        EXPECT_EQ(c.bytes, read);
    }
    // Names are case-insensitive; the wide view of a text counts wchar_t bytes.
    EXPECT_EQ("abc", ReadText(key, "TEXT"));
    // "abc" in UTF-16 is 3 characters plus a terminator, so the wide size is 4 * sizeof(wchar_t),
    // twice the 4 bytes stored through the A call.
    wchar_t wide[8] = {};
    DWORD wideSize = sizeof wide;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key, L"text", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &wideSize));
    EXPECT_EQ(4 * sizeof(wchar_t), wideSize);
    EXPECT_STREQ(L"abc", wide);
    // With null type, data and size pointers, the call only checks whether the value exists.
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

TEST_F(RegistryStoreTest, BufferSizeRulesAndAnsiConversion) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sizes");
    struct Case {
        size_t characters;  // without the terminator
        DWORD buffer;
        LONG expected;
    } cases[] = {{199, 200, ERROR_SUCCESS},
                 {200, 200, static_cast<LONG>(ERROR_MORE_DATA)},
                 {299, 200, static_cast<LONG>(ERROR_MORE_DATA)},
                 {0, 200, ERROR_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        std::string text(c.characters, 'x');
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                static_cast<DWORD>(text.size() + 1)));
        // The buffer is filled with 0xEE so that a refused read that still copied bytes would
        // show.
        std::vector<BYTE> buffer(c.buffer, 0xEE);
        DWORD size = c.buffer;
        EXPECT_EQ(c.expected, RegQueryValueExA(key, "V", nullptr, nullptr, buffer.data(), &size));
        // For example, 299 characters need 300 bytes. That size comes back with ERROR_MORE_DATA
        // just as it does on success, and the empty string needs 1.
        EXPECT_EQ(c.characters + 1, size);  // the needed size either way
        if (c.expected != ERROR_SUCCESS) {
            EXPECT_EQ(0xEE, buffer[0]) << "no data on ERROR_MORE_DATA";
        }
    }
    // Code page 1252 text is held as Unicode and given back in the code page.
    const char latin[] = "caf\xE9";
    // The length 5 counts the four characters and the terminator.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Latin", 0, REG_SZ, reinterpret_cast<const BYTE*>(latin), 5));
    wchar_t wide[8] = {};
    DWORD wideSize = sizeof wide;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key, L"Latin", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &wideSize));
    EXPECT_EQ(std::wstring(L"caf\u00E9"), wide);
    // Reading back through the A call turns the stored Unicode into the same bytes that were
    // written.
    EXPECT_EQ(latin, ReadText(key, "Latin"));
    RegCloseKey(key);
}

TEST_F(RegistryStoreTest, EnumerationDeletionAndDefaultValues) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Tree");
    // Creating the two-level path also creates "beta" as an intermediate key.
    RegCloseKey(Create(key, "beta\\inner"));
    RegCloseKey(Create(key, "Alpha"));
    char name[64];
    // "Alpha" was created after "beta" yet comes first: the order follows the names, not the order
    // of creation.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyA(key, 0, name, sizeof name));
    EXPECT_STREQ("Alpha", name);  // sorted without regard to case, case kept
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyA(key, 1, name, sizeof name));
    EXPECT_STREQ("beta", name);
    EXPECT_EQ(static_cast<LONG>(ERROR_NO_MORE_ITEMS), RegEnumKeyA(key, 2, name, sizeof name));
    // A 5-byte buffer cannot hold "Alpha" and its terminator, which need 6.
    EXPECT_EQ(static_cast<LONG>(ERROR_MORE_DATA), RegEnumKeyA(key, 0, name, 5));

    DWORD subKeys = 0, values = 0, longest = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, &values,
                                              nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(2u, subKeys);
    // This is the longest sub-key name, counted without its terminator: "Alpha" has 5 characters.
    EXPECT_EQ(5u, longest);
    // Values of sub-keys are not counted here, and this key has none of its own.
    EXPECT_EQ(0u, values);

    // A key with sub-keys cannot be deleted; a leaf can; a missing one is not found.
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), RegDeleteKeyA(key, "beta"));
    // A nested path can be deleted in one call. After this, "beta" is a leaf.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "beta\\inner"));
    // Names match without regard to case, so "BETA" deletes "beta".
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "BETA"));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), RegDeleteKeyA(key, "beta"));

    // RegSetValueA stores the text with its terminator whatever size it is given.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(key, "Shell\\open", REG_SZ, "cmd", 3));
    // RegSetValueA created the "Shell\\open" sub-key and stored the text as its default value.
    char text[16] = {};
    // RegQueryValueA takes a LONG size, both in and out. It comes back as 4, "cmd" plus the
    // terminator, although 3 was written.
    LONG size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(key, "Shell\\open", text, &size));
    EXPECT_STREQ("cmd", text);
    EXPECT_EQ(4, size);
    size = sizeof text;
    // The call succeeds although no default value was ever set.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(key, "Alpha", text, &size));  // no default value: empty text
    EXPECT_STREQ("", text);
    RegCloseKey(key);
}

TEST_F(RegistryStoreTest, WowRedirectionBothWays) {
    // Writes under HKEY_LOCAL_MACHINE need elevation, as the unelevated test below shows.
    machine.profile().elevated = true;
    struct Case {
        bool process64;
        REGSAM view;
        const char* written;  // where "Software\Vendor" lands
    } cases[] = {
        {false, 0, "SOFTWARE\\WOW6432Node\\Vendor"},
        {false, KEY_WOW64_64KEY, "SOFTWARE\\Vendor"},
        {true, 0, "SOFTWARE\\Vendor"},
        {true, KEY_WOW64_32KEY, "SOFTWARE\\WOW6432Node\\Vendor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Redirection is decided at call time from the process bitness, so it is set before each
        // create.
        machine.profile().process64Bit = c.process64;
        // A view flag overrides the process default. A 32-bit process asking for KEY_WOW64_64KEY
        // lands in SOFTWARE\Vendor, and a 64-bit one asking for KEY_WOW64_32KEY lands under
        // WOW6432Node.
        HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_ALL_ACCESS | c.view);
        RegCloseKey(key);
        // Switching back before checking makes Exists look at the path as written, unredirected.
        machine.profile().process64Bit = true;  // the 64-bit view sees the real layout
        EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, c.written));
        HKEY parent = nullptr;
        std::string path = c.written;
        // The parent is the written path without its last part, for example
        // "SOFTWARE\\WOW6432Node". Vendor is deleted there so that the next case starts without
        // it.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.substr(0, path.rfind('\\')).c_str(), 0,
                                               KEY_ALL_ACCESS, &parent));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent, "Vendor"));
        RegCloseKey(parent);
    }
    // A 32-bit system has one view; SYSTEM is never redirected.
    machine.profile().os64Bit = false;
    machine.profile().process64Bit = false;
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Plain"));
    machine.profile().os64Bit = true;
    machine.profile().process64Bit = true;
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Plain"));
    machine.profile().process64Bit = false;
    // A 32-bit process writing under SYSTEM lands at the same path the 64-bit view sees.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SYSTEM\\Shared"));
    machine.profile().process64Bit = true;
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "SYSTEM\\Shared"));
}

TEST_F(RegistryStoreTest, UnelevatedMachineWritesAreRefused) {
    machine.profile().elevated = true;
    // The key is created while elevated, so that an existing key is there to open later.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Existing"));
    machine.profile().elevated = false;
    HKEY key = nullptr;
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr,
                                                                      0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED),
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Existing", 0, KEY_ALL_ACCESS, &key));
    // A missing key reports not found rather than access denied, even unelevated.
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Missing", 0, KEY_ALL_ACCESS, &key));
    // The most allowed is read access: reads work, writes and deletes do not.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Existing", &key));
    const BYTE text[] = "x";
    // An unelevated open through RegOpenKeyA gives a handle that can only read.
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), RegSetValueExA(key, "V", 0, REG_SZ, text, 2));
    // The refused write stored no value.
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Existing"));
    // The refused create also left no key behind.
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "Software\\New"));
    // The user's own hive stays writable.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Mine"));
}

TEST_F(RegistryStoreTest, StaleHandlesFailCleanly) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Gone");
    // The key is deleted by path while its handle stays open.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Gone"));
    const BYTE text[] = "x";
    // The handle itself still works, but a write through it reports that its key was deleted.
    EXPECT_EQ(static_cast<LONG>(ERROR_KEY_DELETED), RegSetValueExA(key, "V", 0, REG_SZ, text, 2));
    // Closing such a handle succeeds once. A second close, or any use after the close, finds no
    // handle.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(static_cast<LONG>(ERROR_INVALID_HANDLE), RegCloseKey(key));
    EXPECT_EQ(static_cast<LONG>(ERROR_INVALID_HANDLE), RegSetValueExA(key, "V", 0, REG_SZ, text, 2));
}

TEST_F(RegistryStoreTest, AnotherProcessReadsWhatWasWritten) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Persist");
    const char text[] = "kept across processes";
    // sizeof includes the terminator, so the stored value is a terminated string.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    RegCloseKey(key);

    std::wstring child = platform::FromHostPath(PLATFORM_TEST_CHILD);
    // The child gets the host path of the machine's C:\regget.txt, converted to UTF-16, and is
    // expected to write the value's text there.
    std::string outHost = Host(L"C:\\regget.txt");
    // The arguments are the command word "regget", then the key path, the value name and the
    // output path.
    std::wstring command =
        L"\"" + child + L"\" regget Software\\Persist Value \"" + platform::Utf8ToUtf16(outHost) + L"\"";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 10000));
    // The code starts nonzero, so a failed GetExitCodeProcess cannot pass as a clean exit.
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(text, ReadHostFile(outHost));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST_F(RegistryStoreTest, HiveSurvivesAWriterKilledMidWrite) {
    std::wstring child = platform::FromHostPath(PLATFORM_TEST_CHILD);
    // The test expects this child to keep rewriting a 64 KiB "Block" value under
    // Software\LoopTest, with every byte of each write the same.
    std::wstring command = L"\"" + child + L"\" regloop";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    std::string hive = machine.machine().StatePath("registry-HKCU.hive");
    // Let it rewrite the hive several times (each rewrite renames a new file
    // over it), then end it wherever it is.
    std::set<std::pair<ino_t, long long>> versions;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each distinct (inode, modification time) pair counts as one rewrite, since a renamed-over
    // file has a new inode or time. Files under 65536 bytes are skipped because they cannot hold
    // the block yet.
    while (versions.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        struct stat info {};
        // The time is taken in nanoseconds, seconds * 1e9 + nanoseconds: for example, 2 s and 5 ns
        // give 2000000005.
        if (::stat(hive.c_str(), &info) == 0 && info.st_size >= 65536)
            versions.emplace(info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
        std::this_thread::yield();
    }
    EXPECT_GE(versions.size(), 6u);
    // Exit code 9 is checked afterwards to show that the child was killed, not that it ended on
    // its own.
    ASSERT_TRUE(TerminateProcess(info.hProcess, 9));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 10000));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(9u, code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);

    // The file must end in the "END\n" line, so the kill left a complete hive in place and not a
    // half-written one.
    std::string text = ReadHostFile(hive);
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ("END\n", text.substr(text.size() - 4));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\LoopTest", 0, KEY_READ, &key));
    std::vector<BYTE> block(65536);
    DWORD size = static_cast<DWORD>(block.size());
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Block", nullptr, nullptr, block.data(), &size));
    ASSERT_EQ(65536u, size);
    // A block with two different byte values would mean parts of two writes were mixed.
    for (BYTE b : block) ASSERT_EQ(block[0], b) << "a block from two different writes";
    RegCloseKey(key);
    // The next write goes through over whatever temporary file the writer left.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\After"));
    // The create after the kill must have been stored and be visible.
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\After"));
}

TEST_F(RegistryStoreTest, DamagedHiveIsSetAsideNotOverwritten) {
    // The first sample lacks the header line the others start with. The second has no closing END
    // line. The third is expected to fail to load despite its END line.
    const char* samples[] = {"garbage\n", "WEBINSTALLER-REGISTRY-HIVE 1\nK\tSoftware\n",
                             "WEBINSTALLER-REGISTRY-HIVE 1\nV\t1\tname\tzz\nEND\n"};
    for (const char* sample : samples) {
        SCOPED_TRACE(sample);
        // Each sample gets its own machine, and its damaged hive is written before any registry
        // call loads it.
        platform::ScopedMachine fresh;
        std::string hive = fresh.machine().StatePath("registry-HKCU.hive");
        WriteHostFile(hive, sample);
        // A damaged hive loads as empty, so not even "Software" exists.
        EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software"));
        RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Fresh"));
        // The first write moves the damaged file aside byte for byte, under the ".damaged" suffix,
        // instead of writing over it.
        EXPECT_EQ(sample, ReadHostFile(hive + ".damaged"));
        EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\Fresh"));
    }
}

TEST_F(RegistryStoreTest, MachineHiveIsSeededWithTheAdapterKeys) {
    // The adapter list is set before the first HKEY_LOCAL_MACHINE call, which builds the keys from
    // it.
    machine.profile().networkAdapters = std::vector<platform::NetworkAdapterEntry>{
        {"{AAAA}", "Wired", {0x1c, 1, 2, 3, 4, 5}, true},
        {"{BBBB}", "Virtual", {0x00, 0x50, 0x56, 1, 2, 3}, false},
    };
    HKEY key = nullptr;
    // Sub-keys are numbered in list order from 0000, so 0001 belongs to the second adapter,
    // {BBBB}.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                           "{4D36E972-E325-11CE-BFC1-08002bE10318}\\0001",
                                           0, KEY_READ, &key));
    EXPECT_EQ("{BBBB}", ReadText(key, "NetCfgInstanceId"));
    DWORD flags = 0, size = 4;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "Characteristics", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size));
    // Bit 0x4 of Characteristics follows the adapter's last field: it is clear here for {BBBB},
    // which has false.
    EXPECT_EQ(0u, flags & 0x4);
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           "SYSTEM\\CurrentControlSet\\Control\\Network\\"
                                           "{4D36E972-E325-11CE-BFC1-08002BE10318}\\{AAAA}\\Connection",
                                           0, KEY_READ, &key));
    // rfind with position 0 returns 0 only when the text starts with "PCI\".
    EXPECT_EQ(0u, ReadText(key, "PnpInstanceID").rfind("PCI\\", 0));
    RegCloseKey(key);
}

// Within one process too: adapters that change while the hive stays loaded
// change the keys at the next call.
TEST_F(RegistryStoreTest, AdapterKeysFollowAdaptersThatChangeWhileTheHiveIsLoaded) {
    const char* classKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}\\0000";
    struct Case {
        std::vector<platform::NetworkAdapterEntry> adapters;
        const char* firstAdapter;  // null: none
    } cases[] = {
        {{{"{AAAA}", "Wired", {0x1c, 1, 2, 3, 4, 5}, true}}, "{AAAA}"},
        {{{"{BBBB}", "Wireless", {0x1c, 9, 9, 9, 9, 9}, true}}, "{BBBB}"},
        {{}, nullptr},
        {{{"{AAAA}", "Wired", {0x1c, 1, 2, 3, 4, 5}, false}}, "{AAAA}"},
    };
    for (const Case& c : cases) {
        // The list changes between calls while the hive stays loaded, and the next open must see
        // the new list.
        machine.profile().networkAdapters = c.adapters;
        HKEY key = nullptr;
        LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, classKey, 0, KEY_READ, &key);
        if (c.firstAdapter == nullptr) {
            // With no adapters, the 0000 class key does not exist.
            EXPECT_NE(opened, ERROR_SUCCESS);
            continue;
        }
        ASSERT_EQ(opened, ERROR_SUCCESS) << c.firstAdapter;
        EXPECT_EQ(ReadText(key, "NetCfgInstanceId"), c.firstAdapter);
        DWORD flags = 0, size = 4;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryValueExA(key, "Characteristics", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size));
        // The last case keeps {AAAA} but turns its last field false, so the flag must follow even
        // when the id stays the same.
        EXPECT_EQ((flags & 0x4) != 0, c.adapters.front().pci) << c.firstAdapter;
        RegCloseKey(key);
    }
}

// The adapter keys follow the host's adapters from one start to the next: a hive file written while an adapter
// was present must not make a later start's physical adapter count as unknown (and so as virtual).
TEST_F(RegistryStoreTest, AdapterKeysFollowTheAdaptersOfEachStart) {
    // Elevation is needed so that the create below can write the machine hive to its file.
    machine.profile().elevated = true;
    machine.profile().networkAdapters = std::vector<platform::NetworkAdapterEntry>{
        {"{AAAA}", "Old wired", {0x1c, 1, 2, 3, 4, 5}, true},
    };
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Saved"));  // the hive file now holds {AAAA}
    machine.profile().networkAdapters = std::vector<platform::NetworkAdapterEntry>{
        {"{CCCC}", "New wired", {0x1c, 9, 9, 9, 9, 9}, true},
    };
    // A new start reads the file afresh (here: the same text under a new file, as another process's save leaves it).
    std::string hive = machine.machine().StatePath("registry-HKLM.hive");
    // The copy renamed over the hive gives a new file holding the same text, which the next call
    // must read afresh.
    WriteHostFile(hive + ".copy", ReadHostFile(hive));
    std::filesystem::rename(hive + ".copy", hive);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                           "{4D36E972-E325-11CE-BFC1-08002bE10318}\\0000",
                                           0, KEY_READ, &key));
    EXPECT_EQ("{CCCC}", ReadText(key, "NetCfgInstanceId"));
    RegCloseKey(key);
    // The network key of {AAAA} saved in the file is gone, while {CCCC} has one and the saved
    // SOFTWARE key is kept.
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE,
                        "SYSTEM\\CurrentControlSet\\Control\\Network\\"
                        "{4D36E972-E325-11CE-BFC1-08002BE10318}\\{AAAA}"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE,
                       "SYSTEM\\CurrentControlSet\\Control\\Network\\"
                       "{4D36E972-E325-11CE-BFC1-08002BE10318}\\{CCCC}\\Connection"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Saved"));
}

}  // namespace
