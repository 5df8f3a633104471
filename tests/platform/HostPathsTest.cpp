/*
 * Tests how Windows-style paths map to and from host paths. Two plain tests cover path
 * normalization and the name rules. Fixture tests run against a `MachineTest` machine. They check
 * that forbidden names are refused by the file calls and leave nothing behind on the host, and
 * that drive letters map to host folders with case-insensitive name matching. They also check that
 * a folder's name index follows names added or removed after a miss, and that an extra drive
 * exists only once it is configured.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/base/CodePages.h"
#include "platform/base/HostPaths.h"
#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"

namespace {

using testsupport::MachineTest;

// Forward slashes become backslashes and the drive letter is upper-cased. "." and ".." collapse,
// and ".." above the root stays at the root. Trailing dots and spaces of components are dropped, a
// bare "C:" becomes its root and a "\\?\" prefix is stripped. UNC forms, with or without the
// prefix, give an empty string, as does empty input. "UNC" after a drive is an ordinary folder.
TEST(FullWindowsPath, ResolvesAsWindowsDoes) {
    struct Case {
        const wchar_t* input;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\a\\b", L"C:\\a\\b"},
        {L"c:/a/b", L"C:\\a\\b"},
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
        {L"C:\\..\\..\\a", L"C:\\a"},
        {L"C:\\a\\b.\\c ", L"C:\\a\\b\\c"},
        {L"C:\\a\\", L"C:\\a\\"},
        {L"C:", L"C:\\"},
        {L"\\\\?\\C:\\x", L"C:\\x"},
        {L"\\\\server\\share", L""},
        {L"\\\\?\\UNC\\server\\share\\f", L""},
        {L"\\\\?\\unc", L""},
        {L"\\\\?\\C:\\UNC\\x", L"C:\\UNC\\x"},
        {L"", L""},
    };
    // Streaming the input labels whichever case fails.
    for (const Case& c : cases) EXPECT_EQ(platform::FullWindowsPath(c.input), c.expected) << c.input;
}

// Device names are refused only as exact names, with any case or extension ("Nul.txt", "aux
// .log"). Near misses such as "con1", "COM0" and "LPT10" pass. Separators, wildcards, quotes,
// angle brackets, pipes, control characters, a trailing dot or space, and "", "." and ".." are
// refused.
TEST(IsWindowsName, RefusesWhatWindowsRefuses) {
    for (const wchar_t* name : {L"a.txt", L"a b", L".hidden", L"con1", L"COM0", L"nulx.txt", L"LPT10", L"\u0416"})
        EXPECT_TRUE(platform::IsWindowsName(name)) << name;
    for (const wchar_t* name :
         {L"",    L".",    L"..", L"a\\b", L"a/b", L"a:b", L"a*",      L"a?",       L"a\"b", L"a<b",      L"a>b",
          L"a|b", L"a\tb", L"a.", L"a ",   L"CON", L"nul", L"Nul.txt", L"aux .log", L"COM1", L"lpt9.dat", L"CONOUT$"})
        EXPECT_FALSE(platform::IsWindowsName(name)) << name;
}

class HostPathsTest : public MachineTest {};

// Each path has a forbidden name in some component. The mapping gives no value, and each of the
// three file calls fails with its own error.
TEST_F(HostPathsTest, ForbiddenNamesAreRefusedByTheFileCalls) {
    for (const wchar_t* path : {L"C:\\a<b", L"C:\\x\\nul", L"C:\\con.txt", L"C:\\a|b\\c", L"C:\\q?"}) {
        EXPECT_FALSE(platform::ToHostPath(path).has_value());
        // Cleared so the checked error can only come from CreateFileW.
        SetLastError(0);
        EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(CreateDirectoryW(path, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        FILE* stream = nullptr;
        EXPECT_EQ(_wfopen_s(&stream, path, L"wb"), EINVAL);
    }
    // Checking "x" shows that no parent folder was made on the host for "C:\x\nul" either.
    std::string drive = machine.machine().DriveRoot(L'C');
    for (const char* name : {"a<b", "x", "con.txt", "q?"}) EXPECT_FALSE(std::filesystem::exists(drive + "/" + name));
}

// Names that do not exist yet keep the case given and are appended below the matched folder. "Z:"
// maps to the host root, and an unconfigured drive such as "Q:" maps to nothing.
TEST_F(HostPathsTest, MapsDrivesAndMatchesNamesWithoutCase) {
    std::string documents = Host(L"C:\\Users\\User\\Documents");
    EXPECT_TRUE(std::filesystem::is_directory(documents));
    EXPECT_EQ(Host(L"c:\\USERS\\user\\documents"), documents);
    EXPECT_EQ(Host(L"C:\\Users\\User\\Documents\\New\\File.txt"), documents + "/New/File.txt");
    EXPECT_EQ(Host(L"Z:\\tmp"), "/tmp");
    EXPECT_FALSE(platform::ToHostPath(L"Q:\\nothing").has_value());
    EXPECT_EQ(platform::FromHostPath(documents), L"C:\\Users\\User\\Documents");
    EXPECT_EQ(platform::FromHostPath("/usr/bin"), L"Z:\\usr\\bin");
}

// A folder's names are indexed after the first miss; every way a name can
// appear afterwards (this process's calls, another writer on the host) and
// disappear must still be seen by the case-insensitive match.
TEST_F(HostPathsTest, NamesAddedOrRemovedAfterAMissAreMatchedWithoutCase) {
    // Each case first asks for the upper-cased name while it is absent, then adds it by one means
    // and asks again. The first case writes directly on the host, before this process has touched
    // the folder's contents.
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Fill", nullptr));
    std::string folder = Host(L"C:\\Fill");
    struct Case {
        const char* name;
        std::function<void()> add;
    } cases[] = {
        // Another writer on the host first: the folder's index is read after it changed.
        {"Outside.txt", [&folder] { std::ofstream(folder + "/Outside.txt") << "x"; }},
        {"Handle.txt",
         [] {
             HANDLE file = CreateFileW(L"C:\\Fill\\Handle.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             ASSERT_NE(file, INVALID_HANDLE_VALUE);
             CloseHandle(file);
         }},
        {"Stream.txt",
         [] {
             FILE* stream = nullptr;
             ASSERT_EQ(_wfopen_s(&stream, L"C:\\Fill\\Stream.txt", L"wb"), 0);
             std::fclose(stream);
         }},
        {"Folder", [] { ASSERT_TRUE(CreateDirectoryW(L"C:\\Fill\\Folder", nullptr)); }},
        {"Moved.txt", [] { ASSERT_TRUE(MoveFileExW(L"C:\\Fill\\Stream.txt", L"C:\\Fill\\Moved.txt", 0)); }},
        {"Copied.txt", [] { ASSERT_TRUE(CopyFileW(L"C:\\Fill\\Handle.txt", L"C:\\Fill\\Copied.txt", TRUE)); }},
    };
    for (const Case& c : cases) {
        std::wstring upper;
        // Names are ASCII, so widening each char to wchar_t before folding is exact.
        for (const char* p = c.name; *p != 0; ++p) upper.push_back(platform::FoldCase(static_cast<wchar_t>(*p)));
        // A miss first, so the folder's index exists before the name appears.
        EXPECT_EQ(Host(L"C:\\Fill\\" + upper), folder + "/" + platform::Utf16ToUtf8(upper)) << c.name;
        // After the add, the same upper-cased query must resolve to the name as stored, e.g.
        // "HANDLE.TXT" to ".../Handle.txt".
        c.add();
        EXPECT_EQ(Host(L"C:\\Fill\\" + upper), folder + "/" + c.name) << c.name;
    }
    // A removed name is no longer matched: the name stays as given.
    std::filesystem::remove(folder + "/Outside.txt");
    // The file was removed on the host, not through the Windows calls, so the index must notice
    // the removal.
    EXPECT_EQ(Host(L"C:\\Fill\\OUTSIDE.TXT"), folder + "/OUTSIDE.TXT");
}

// Adding to `extraDrives` takes effect at once, without building a new machine.
TEST_F(HostPathsTest, ExtraDrivesExistOnlyWhenConfigured) {
    EXPECT_FALSE(PathFileExistsW(L"D:\\"));
    machine.profile().extraDrives.push_back(L'D');
    EXPECT_TRUE(PathFileExistsW(L"D:\\"));
}

}  // namespace
