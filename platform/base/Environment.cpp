/*
 * Answers Windows environment-variable calls. Values set through SetEnvironmentVariableW go into a
 * map keyed by the case-folded name and tied to the machine that was current when they were set. A
 * lookup checks that map first and otherwise falls back to defaults built from the current
 * machine's profile and folders, with proxy variables read from the host environment. Thread and
 * process ids come from the host, debug output goes to an optional capture string, and the UI
 * language comes from the profile or the host's locale variables.
 */
#include "platform/base/Environment.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/base/CodePages.h"
#include "platform/base/HostPaths.h"
#include "platform/base/LastError.h"
#include "platform/base/Machine.h"

namespace {

std::mutex g_environmentLock;
std::map<std::wstring, std::wstring>* g_setValues = nullptr;  // changes made by SetEnvironmentVariableW
// The set values apply only while this machine is current; under another machine lookups skip
// them, and the next set replaces the map.
const platform::Machine* g_setOwner = nullptr;

// Keys are folded, so names compare without regard to case.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = platform::FoldCase(c);
    return text;
}

// The host session's proxy settings pass through (either letter case, the
// lower-case name first, as curl reads them).
bool HostProxyValue(const std::wstring& upperName, std::wstring& value) {
    // Only the four proxy names reach here, all ASCII, so copying each wide character into a char
    // keeps them.
    std::string upper(upperName.begin(), upperName.end());
    std::string lower = upper;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A variable that is set but empty counts as absent, and the next spelling is tried.
    for (const std::string& name : {lower, upper}) {
        const char* text = std::getenv(name.c_str());
        if (text != nullptr && *text != '\0') {
            value = platform::Utf8ToUtf16(text);
            return true;
        }
    }
    return false;
}

bool DefaultValue(const std::wstring& upperName, std::wstring& value) {
    const platform::Machine& machine = platform::Machine::Current();
    const platform::MachineProfile& profile = machine.Profile();
    // A 32-bit process on a 64-bit OS. Example: os64Bit true and process64Bit false give
    // PROGRAMFILES the "(x86)" folder, PROCESSOR_ARCHITECTURE "x86" and PROCESSOR_ARCHITEW6432
    // "AMD64". On a 32-bit OS the 64-bit-only names fall through to the final else and count as
    // not found.
    bool wow64 = profile.os64Bit && !profile.process64Bit;
    if (upperName == L"USERPROFILE") value = machine.UserProfileFolder();
    else if (upperName == L"APPDATA") value = machine.AppDataFolder();
    else if (upperName == L"LOCALAPPDATA") value = machine.LocalAppDataFolder();
    else if (upperName == L"TEMP" || upperName == L"TMP") value = machine.TempFolder();
    else if (upperName == L"SYSTEMROOT" || upperName == L"WINDIR") value = machine.WindowsFolder();
    else if (upperName == L"SYSTEMDRIVE") value = L"C:";
    else if (upperName == L"USERNAME") value = profile.userName;
    else if (upperName == L"COMPUTERNAME") value = profile.computerName;
    else if (upperName == L"PROGRAMDATA" || upperName == L"ALLUSERSPROFILE") value = L"C:\\ProgramData";
    else if (upperName == L"PUBLIC") value = L"C:\\Users\\Public";
    else if (upperName == L"PROGRAMFILES") value = wow64 ? L"C:\\Program Files (x86)" : L"C:\\Program Files";
    else if (upperName == L"PROGRAMFILES(X86)" && profile.os64Bit) value = L"C:\\Program Files (x86)";
    else if (upperName == L"PROGRAMW6432" && profile.os64Bit) value = L"C:\\Program Files";
    else if (upperName == L"COMMONPROGRAMFILES")
        value = wow64 ? L"C:\\Program Files (x86)\\Common Files" : L"C:\\Program Files\\Common Files";
    else if (upperName == L"COMMONPROGRAMFILES(X86)" && profile.os64Bit)
        value = L"C:\\Program Files (x86)\\Common Files";
    else if (upperName == L"COMMONPROGRAMW6432" && profile.os64Bit) value = L"C:\\Program Files\\Common Files";
    else if (upperName == L"PROCESSOR_ARCHITECTURE")
        value = (profile.os64Bit && profile.process64Bit) ? L"AMD64" : L"x86";
    else if (upperName == L"PROCESSOR_ARCHITEW6432" && wow64) value = L"AMD64";
    else if (upperName == L"HTTP_PROXY" || upperName == L"HTTPS_PROXY" || upperName == L"ALL_PROXY" ||
             upperName == L"NO_PROXY")
        return HostProxyValue(upperName, value);
    else return false;
    return true;
}

bool Lookup(const std::wstring& name, std::wstring& value) {
    std::wstring upper = Upper(name);
    {
        std::lock_guard<std::mutex> guard(g_environmentLock);
        // The lock is released before DefaultValue runs, and it guards only the set map.
        if (g_setValues != nullptr && g_setOwner == &platform::Machine::Current()) {
            auto it = g_setValues->find(upper);
            if (it != g_setValues->end()) {
                // An empty value stored by a set hides the default as well.
                if (it->second.empty()) return false;  // removed
                value = it->second;
                return true;
            }
        }
    }
    return DefaultValue(upper, value);
}

std::string* g_debugCapture = nullptr;
std::mutex g_debugLock;

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::wstring value;
    if (name == nullptr || !Lookup(name, value)) {
        SetLastError(203);  // ERROR_ENVVAR_NOT_FOUND
        return 0;
    }
    // Following the Windows convention, a buffer that is too small gets the needed size including
    // the terminator, while success returns the length without it. Example: for "C:", size 2
    // returns 3, and size 3 copies three characters and returns 2.
    if (buffer == nullptr || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
    std::wmemcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (name == nullptr) return 0;
    std::wstring value;
    // The array is zeroed and at most 255 elements are converted into it, so its last element
    // stays a terminator.
    wchar_t wideName[256] = {0};
    MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 255);
    if (!Lookup(wideName, value)) {
        SetLastError(203);
        return 0;
    }
    // Passing -1 as the length makes `bytes` include the terminator, which is why success returns
    // bytes - 1.
    int bytes = WideCharToMultiByte(CP_ACP, 0, value.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (buffer == nullptr || size < static_cast<DWORD>(bytes)) return static_cast<DWORD>(bytes);
    WideCharToMultiByte(CP_ACP, 0, value.c_str(), -1, buffer, static_cast<int>(size), nullptr, nullptr);
    return static_cast<DWORD>(bytes - 1);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (name == nullptr || *name == 0) return FALSE;
    std::lock_guard<std::mutex> guard(g_environmentLock);
    const platform::Machine* current = &platform::Machine::Current();
    // The first set, or the first set under a different machine, drops the old map along with any
    // values set under the other machine.
    if (g_setValues == nullptr || g_setOwner != current) {
        delete g_setValues;
        g_setValues = new std::map<std::wstring, std::wstring>();
        g_setOwner = current;
    }
    (*g_setValues)[Upper(name)] = value != nullptr ? value : L"";
    return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void OutputDebugStringA(LPCSTR text) {
    std::lock_guard<std::mutex> guard(g_debugLock);
    if (g_debugCapture != nullptr && text != nullptr) g_debugCapture->append(text);
}

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr) return;
    // The first call measures the length including the terminator, and the second fills the
    // buffer.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), bytes, nullptr, nullptr);
    OutputDebugStringA(narrow.c_str());
}

LANGID GetUserDefaultUILanguage() {
    LANGID configured = platform::Machine::Current().Profile().userLanguage;
    // A language set in the profile wins. Otherwise the first set locale variable that is not "C"
    // or "POSIX" decides, and failing both the fixed fallback is returned.
    if (configured != 0) return configured;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0' && std::strcmp(value, "C") != 0 && std::strcmp(value, "POSIX") != 0)
            return platform::LangIdFromLocaleName(value);
    }
    return 0x0409;
}

LANGID GetUserDefaultLangID() { return GetUserDefaultUILanguage(); }
LANGID GetSystemDefaultLangID() { return GetUserDefaultUILanguage(); }

namespace platform {
void SetDebugOutputCapture(std::string* capture) {
    std::lock_guard<std::mutex> guard(g_debugLock);
    // The pointer is stored as given. OutputDebugStringA appends to it until another call replaces
    // it, and a null pointer stops the capture.
    g_debugCapture = capture;
}
}  // namespace platform
