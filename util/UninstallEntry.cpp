/*
 * Reads and writes the product's uninstall entry, a RunOnce command and a file association under
 * HKEY_LOCAL_MACHINE. Each function opens its own CMyRegKey and lets go of it before returning, so
 * the functions share no state and need no call order. Writes always use the kUninstall path.
 * Reads go through OpenForReading, which falls back to the WOW6432Node copy. The version check
 * parses both texts with the two helpers in the anonymous namespace.
 */
#include "util/UninstallEntry.h"

#include <algorithm>
#include <vector>

#include "util/RegKey.h"

namespace {

const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kUninstall32[] = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The longest path text read back (UTF-16 units); a longer value is no path.
constexpr DWORD kMaxPathText = 32767;
const char kRunOnce[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";

std::string GetUninstallKeyPath(const std::string& productKey) { return kUninstall + productKey; }

bool OpenForReading(CMyRegKey& key, const std::string& productKey) {
    // The direct path is tried first, and the 32-bit view only when that open fails, so an entry
    // under both paths is read from the first.
    if (key.Open(HKEY_LOCAL_MACHINE, GetUninstallKeyPath(productKey).c_str(), false) == ERROR_SUCCESS) return true;
    return key.Open(HKEY_LOCAL_MACHINE, (kUninstall32 + productKey).c_str(), false) == ERROR_SUCCESS;
}

// The numbers of a dotted version text.
std::vector<unsigned long> VersionParts(const std::string& text) {
    std::vector<unsigned long> parts;
    // Non-digit characters other than dots are skipped, so "1..2" gives {1, 0, 2} and an empty
    // text gives {0}.
    unsigned long value = 0;
    for (char c : text) {
        if (c == '.') {
            parts.push_back(value);
            value = 0;
        } else if (c >= '0' && c <= '9' && value < 100000000ul) {
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
    }
    parts.push_back(value);
    return parts;
}

// The digits of a version text without its dots and leading zeros: the dotless
// form in which "1.0.7.2" is written "1072".
std::string VersionDigits(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
    return digits;
}

}  // namespace

bool SetRunOnceValue(const std::string& name, const std::string& command) {
    CMyRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kRunOnce, true) != ERROR_SUCCESS) return false;
    return key.SetString(name.c_str(), command.c_str()) == ERROR_SUCCESS;
}

bool SetUninstallString(const std::string& productKey, const std::string& name, const std::string& text) {
    CMyRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, GetUninstallKeyPath(productKey).c_str(), true) != ERROR_SUCCESS) return false;
    return key.SetString(name.c_str(), text.c_str()) == ERROR_SUCCESS;
}

bool SetUninstallPath(const std::string& productKey, const std::string& name, const std::wstring& text) {
    CMyRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, GetUninstallKeyPath(productKey).c_str(), true) != ERROR_SUCCESS) return false;
    // Each byte of the name becomes one wide character.
    const std::wstring valueName(name.begin(), name.end());
    // The size counts the terminating null: a 5-character path takes (5 + 1) * 2 = 12 bytes.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.Handle(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool SetUninstallDword(const std::string& productKey, const std::string& name, unsigned value) {
    CMyRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, GetUninstallKeyPath(productKey).c_str(), true) != ERROR_SUCCESS) return false;
    return key.SetDword(name.c_str(), value) == ERROR_SUCCESS;
}

bool GetUninstallDword(const std::string& productKey, const std::string& name, int& out) {
    CMyRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, GetUninstallKeyPath(productKey).c_str(), true) != ERROR_SUCCESS) return false;
    key.QueryDword(name.c_str(), out);
    return true;
}

bool DeleteUninstallKey(const std::string& productKey) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, GetUninstallKeyPath(productKey).c_str());
    return true;
}

bool GetInstallLocation(const std::string& productKey, std::string& out) {
    CMyRegKey key;
    if (!OpenForReading(key, productKey)) return false;
    key.QueryString("InstallLocation", out);
    key.Close();
    return !out.empty();
}

bool GetInstallLocation(const std::string& productKey, std::wstring& out) {
    CMyRegKey key;
    if (!OpenForReading(key, productKey)) return false;
    DWORD type = 0, size = 0;
    // This first query passes no buffer and only learns the type and size. Anything other than a
    // string, or longer than 32768 units (65536 bytes), is refused.
    if (RegQueryValueExW(key.Handle(), L"InstallLocation", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > (kMaxPathText + 1) * sizeof(wchar_t))
        return false;
    // One unit more than reported, so a value stored without its terminating null still ends in
    // one: 10 bytes give 6 units.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.Handle(), L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &read) != ERROR_SUCCESS)
        return false;
    // The length is cut to what was read and then at the first null, which drops the terminator
    // and anything after it.
    text.resize(std::min<std::size_t>(text.size(), read / sizeof(wchar_t)));
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    out = text;
    return !out.empty();
}

bool IsInstalledVersionNewer(const std::string& productKey, const std::string& version) {
    CMyRegKey key;
    if (!OpenForReading(key, productKey)) return false;
    std::string installed;
    if (key.QueryString("Version", installed) != ERROR_SUCCESS || installed.empty()) return false;
    // The dotted comparison needs a dot in both texts. If either text lacks one, both are compared
    // as digit strings.
    bool dotted = installed.find('.') != std::string::npos && version.find('.') != std::string::npos;
    if (!dotted) {
        // A dotless text is the version's digits: both compare as whole numbers, so "10.0" (100) is above "9".
        std::string mine = VersionDigits(installed);
        std::string given = VersionDigits(version);
        // With leading zeros gone, the longer digit string is the larger number, so "1072" beats
        // "999".
        if (mine.size() != given.size()) return given.size() < mine.size();
        return given < mine;
    }
    std::vector<unsigned long> mine = VersionParts(installed);
    std::vector<unsigned long> given = VersionParts(version);
    // Zero padding makes "1.2" equal to "1.2.0". The vectors then compare element by element: {1,
    // 9} is below {1, 10}.
    size_t count = std::max(mine.size(), given.size());
    mine.resize(count, 0);
    given.resize(count, 0);
    return given < mine;
}

bool RegisterFileAssociation(const std::string& name, const std::string& iconPath, const std::string& command) {
    const std::string classes = "SOFTWARE\\Classes\\";
    const std::string typeName = name + "file";
    CMyRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, (classes + "." + name).c_str(), true) != ERROR_SUCCESS) return false;
    // The empty value name writes the key's default value. For name "abc", ".abc" points to
    // "abcfile".
    key.SetString("", typeName.c_str());
    key.Close();
    if (key.Open(HKEY_LOCAL_MACHINE, (classes + typeName).c_str(), true) != ERROR_SUCCESS) return false;
    key.Close();
    if (key.Open(HKEY_LOCAL_MACHINE, (classes + typeName + "\\DefaultIcon").c_str(), true) != ERROR_SUCCESS)
        return false;
    key.SetString("", iconPath.c_str());
    key.Close();
    if (key.Open(HKEY_LOCAL_MACHINE, (classes + typeName + "\\shell\\open\\command").c_str(), true) != ERROR_SUCCESS)
        return false;
    // " %1" makes the shell pass the opened file's path to the command.
    key.SetString("", (command + " %1").c_str());
    key.Close();
    return true;
}
