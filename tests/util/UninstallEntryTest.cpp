/*
 * Tests the helpers that write and read a program's uninstall registry entry, a RunOnce value and
 * a file association on the simulated machine. The profile's elevated and process64Bit flags
 * decide what each call may do: writes need elevation, a 32-bit process's entry lands under
 * WOW6432Node, and a 64-bit process still finds it there. Values are written through the helpers
 * and checked either through them or through the raw registry API and the CMyRegKey wrapper.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"
#include "util/RegKey.h"
#include "util/UninstallEntry.h"

namespace {

class UninstallEntryTest : public testsupport::MachineTest {
protected:
    // Opens and closes an HKLM key only to test whether it exists; view adds a registry view flag
    // such as KEY_WOW64_64KEY, or 0 for the default view.
    bool MachineKeyExists(const char* path, REGSAM view = 0) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
};

TEST_F(UninstallEntryTest, ElevatedWritesAndReadsBack) {
    machine.profile().elevated = true;
    ASSERT_TRUE(SetUninstallString("Product", "InstallLocation", "C:\\Program Files\\Product"));
    ASSERT_TRUE(SetUninstallDword("Product", "cfg_flag", 5));
    int flags = 0;
    EXPECT_TRUE(GetUninstallDword("Product", "cfg_flag", flags));
    EXPECT_EQ(5, flags);
    std::string location;
    EXPECT_TRUE(GetInstallLocation("Product", location));
    EXPECT_EQ("C:\\Program Files\\Product", location);
    // A 32-bit process writes through the 32-bit view.
    EXPECT_TRUE(MachineKeyExists("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Product",
                                 KEY_WOW64_64KEY));
    ASSERT_TRUE(SetRunOnceValue("Product_Once", "C:\\package.exe"));
    // Read through the raw key wrapper, so the value must be in the machine-wide RunOnce key, not
    // in the uninstall entry.
    CMyRegKey runOnce;
    ASSERT_EQ(ERROR_SUCCESS,
              runOnce.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false));
    std::string command;
    EXPECT_EQ(ERROR_SUCCESS, runOnce.QueryString("Product_Once", command));
    EXPECT_EQ("C:\\package.exe", command);
    runOnce.Close();
    EXPECT_TRUE(DeleteUninstallKey("Product"));
    // The assignment empties location first, so after the deletion a stale value cannot make the
    // check pass.
    EXPECT_FALSE(GetInstallLocation("Product", location = ""));
}

// The entry is written while elevated; once elevation is dropped, even reading the DWORD fails and
// flags keeps -7.
TEST_F(UninstallEntryTest, UnelevatedProcessCannotOpenTheEntryForWriting) {
    machine.profile().elevated = true;
    ASSERT_TRUE(SetUninstallDword("Product", "cfg_flag", 3));
    machine.profile().elevated = false;
    int flags = -7;
    EXPECT_FALSE(GetUninstallDword("Product", "cfg_flag", flags));
    EXPECT_EQ(-7, flags);
    EXPECT_FALSE(SetUninstallString("Product", "Version", "1.0"));
    EXPECT_FALSE(SetRunOnceValue("Product_Once", "x"));
    std::string location;
    EXPECT_FALSE(GetInstallLocation("Product", location)) << "no InstallLocation value";
    EXPECT_TRUE(location.empty());
}

TEST_F(UninstallEntryTest, InstallLocationMissingOrEmpty) {
    std::string location;
    EXPECT_FALSE(GetInstallLocation("Nothing", location));
    EXPECT_FALSE(MachineKeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nothing"));
    machine.profile().elevated = true;
    // An empty InstallLocation counts as absent: the lookup fails and leaves location empty.
    ASSERT_TRUE(SetUninstallString("Empty", "InstallLocation", ""));
    EXPECT_FALSE(GetInstallLocation("Empty", location));
    EXPECT_TRUE(location.empty());
    // A 64-bit process finds an entry of the 32-bit view through the alternative path.
    ASSERT_TRUE(SetUninstallString("Old", "InstallLocation", "C:\\Old"));
    // Written as a 32-bit process, read as a 64-bit one.
    machine.profile().process64Bit = true;
    EXPECT_TRUE(GetInstallLocation("Old", location));
    EXPECT_EQ("C:\\Old", location);
}

// A path written as UTF-16 comes back whole from the wide read, whatever
// its letters and its length; the ANSI read gives the same text in the ANSI
// code page (as far as that page holds its letters).
TEST_F(UninstallEntryTest, APathIsReadBackAsItWasWritten) {
    // Each path is written wide; the wide overload must return it exactly, and the narrow one the
    // same text in the ANSI code page, where a letter the page lacks becomes '?'.
    machine.profile().elevated = true;
    struct Case {
        const wchar_t* path;
        const char* ansi;  // the ANSI read; null: not readable that way (too long)
    } cases[] = {
        {L"C:\\Jeux vid\u00e9o\\Product", "C:\\Jeux vid\xe9o\\Product"},
        {L"C:\\Jogos\\Instala\u00e7\u00e3o Product", "C:\\Jogos\\Instala\xe7\xe3o Product"},
        {L"C:\\\u30b2\u30fc\u30e0\\Product", "C:\\??\?\\Product"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetUninstallPath("Product", "InstallLocation", c.path));
        std::wstring wide;
        EXPECT_TRUE(GetInstallLocation("Product", wide));
        EXPECT_EQ(wide, c.path);
        std::string ansi;
        EXPECT_TRUE(GetInstallLocation("Product", ansi));
        EXPECT_EQ(ansi, c.ansi);
    }
    // Past the ANSI read's 200 bytes the wide read still has it all.
    const std::wstring longPath = L"C:\\" + std::wstring(250, L'\u00e9');
    // Only the wide read is checked at this length.
    ASSERT_TRUE(SetUninstallPath("Product", "InstallLocation", longPath));
    std::wstring wide;
    EXPECT_TRUE(GetInstallLocation("Product", wide));
    EXPECT_EQ(wide, longPath);
}

TEST_F(UninstallEntryTest, InstalledVersionComparesNumerically) {
    machine.profile().elevated = true;
    struct Case {
        const char* installed;
        const char* given;
        bool newer;
    } cases[] = {
        {"2.0.10.1", "2.0.9.9", true},
        {"2.0.9.9", "2.0.10.1", false},
        {"1.0.7.2", "1.0.7.2", false},
        {"1.0.7.3", "1.0.7.2", true},
        {"2.0", "1.9.9", true},
        {"1.0.7.2", "1072", false},
        {"1.0.7.3", "1072", true},
        {"", "1.0", false},
        {"10.0", "9", true},
        {"9", "10.0", false},
        {"10", "9", true},
        {"1.0.10", "109", true},
    };
    for (const Case& c : cases) {
        // Labels any failure with the pair being compared.
        SCOPED_TRACE(std::string(c.installed) + " vs " + c.given);
        ASSERT_TRUE(SetUninstallString("Versioned", "Version", c.installed));
        EXPECT_EQ(c.newer, IsInstalledVersionNewer("Versioned", c.given));
    }
    // An entry that does not exist is never newer.
    EXPECT_FALSE(IsInstalledVersionNewer("Absent", "1.0"));
}

// Registering "qov" must set .qov's default value to the class "qovfile", whose open command is
// the given command followed by " %1"; without elevation the call fails.
TEST_F(UninstallEntryTest, FileAssociationKeys) {
    machine.profile().elevated = true;
    ASSERT_TRUE(RegisterFileAssociation("qov", "C:\\App\\app.ico", "\"C:\\App\\app.exe\""));
    char text[64] = {};
    LONG size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, "qovfile\\shell\\open\\command", text, &size));
    EXPECT_STREQ("\"C:\\App\\app.exe\" %1", text);
    // RegQueryValueA overwrites size with the bytes used, so it is reset before the second query.
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, ".qov", text, &size));
    EXPECT_STREQ("qovfile", text);
    machine.profile().elevated = false;
    EXPECT_FALSE(RegisterFileAssociation("other", "i", "c"));
}

}  // namespace
