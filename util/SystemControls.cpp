#include "util/SystemControls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/Environment.h"
#include "platform/files/FileSystem.h"
#include "platform/registry/Registry.h"
#include "platform/kernel/DynamicLibraries.h"
#include "platform/kernel/KernelObjects.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Security.h"
#include "platform/system/Power.h"
#include "platform/system/SystemInfo.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"

namespace {

std::wstring Swapped(std::wstring text, wchar_t from, wchar_t to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

struct VersionFlags {
    bool nt = false;
    bool major6 = false;
};

const VersionFlags& Versions() {
    static const VersionFlags flags = [] {
        VersionFlags result;
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (GetVersionExW(&info)) {
            result.nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
            result.major6 = info.dwMajorVersion == 6;
        }
        return result;
    }();
    return flags;
}

// "host:port" of a proxy URL such as "http://user:secret@proxy:3128/".
std::string ProxyAddress(std::string url) {
    std::size_t scheme = url.find("://");
    if (scheme != std::string::npos) url = url.substr(scheme + 3);
    url = url.substr(0, url.find('/'));
    std::size_t at = url.rfind('@');
    return at == std::string::npos ? url : url.substr(at + 1);
}

std::string EnvironmentValue(const char* name) {
    char value[1024];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? ProxyAddress(value) : std::string();
}

// The proxy the usual environment variables name, in ProxyServer's form.
std::string EnvironmentProxy() {
    std::string all = EnvironmentValue("ALL_PROXY");
    std::string http = EnvironmentValue("HTTP_PROXY");
    std::string https = EnvironmentValue("HTTPS_PROXY");
    if (http.empty()) http = all;
    if (https.empty()) https = all;
    if (http.empty() || https.empty() || http == https) return http.empty() ? https : http;
    return "http=" + http + ";https=" + https;
}

}  // namespace

std::string ToBackslashPathUtf8(const char* path) {
    return WideToUtf8(Swapped(Utf8ToWide(path != nullptr ? path : ""), L'/', L'\\'));
}

std::string ToSlashPathUtf8(std::string& path) {
    path = WideToUtf8(Swapped(Utf8ToWide(path), L'\\', L'/'));
    return path;
}

void ToForwardSlashesAnsi(const char* text, std::string& out) {
    out = WideToAnsiString(Swapped(AnsiToWideString(text != nullptr ? text : ""), L'\\', L'/'));
}

bool IsDirectoryUtf8(const char* path) {
    if (path == nullptr) return false;
    size_t length = std::strlen(path);
    if (length <= 1 || length > MAX_PATH) return false;
    std::string copy(path, length);
    if (length == 2) {
        bool letter = (copy[0] >= 'A' && copy[0] <= 'Z') || (copy[0] >= 'a' && copy[0] <= 'z');
        if (!letter || copy[1] != ':') return false;
        copy += '/';
    } else if (copy.back() == '/' && !(length == 3 && copy[1] == ':')) {
        copy.pop_back();
    }
    DWORD attributes = GetFileAttributesUtf8(copy.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CanOpenUtf8(const char* path) {
    if (path == nullptr) return false;
    HANDLE file = CreateFileUtf8(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool PathExistsUtf8(const char* path) {
    return path != nullptr && GetFileAttributesUtf8(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsNtPlatform() { return Versions().nt; }
bool IsMajorVersion6() { return Versions().major6; }

bool IsWow64() {
    using IsWow64ProcessFunction = BOOL (*)(HANDLE, BOOL*);
    static const auto function =
        reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(LoadLibraryW(L"kernel32"), "IsWow64Process"));
    BOOL wow64 = FALSE;
    return function != nullptr && function(GetCurrentProcess(), &wow64) && wow64;
}

bool SetPrivilege(HANDLE process, const wchar_t* privilegeName, bool enable) {
    if (privilegeName == nullptr) return false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    bool ok = LookupPrivilegeValueW(nullptr, privilegeName, &privileges.Privileges[0].Luid) != FALSE;
    if (ok) {
        SetLastError(0);
        AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
        ok = GetLastError() == 0;  // ERROR_NOT_ALL_ASSIGNED counts as failure
    }
    CloseHandle(token);
    return ok;
}

bool EnableShutdownPrivilege() { return SetPrivilege(GetCurrentProcess(), SE_SHUTDOWN_NAME, true); }

BOOL ShutdownOrReboot(int shutdown) {
    if (IsNtPlatform()) EnableShutdownPrivilege();
    return ExitWindowsEx(shutdown ? (EWX_SHUTDOWN | EWX_FORCE) : (EWX_REBOOT | EWX_FORCE), 0);
}

int SuspendSystem(int hibernate, int force, int disableWakeEvents) {
    int code = GetOsNameAndCodeB(nullptr);
    if (code < 10) return code;
    if (IsNtPlatform()) EnableShutdownPrivilege();
    return SetSuspendState(hibernate != 0, force != 0, disableWakeEvents != 0);
}

int Hibernate() { return SuspendSystem(1, 1, 0); }

int GetIeProxySetting(std::string* proxyServer) {
    if (proxyServer != nullptr) proxyServer->clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t value[129] = {};
        DWORD size = 256;
        DWORD type = 0;
        LONG read = RegQueryValueExW(key, L"ProxyServer", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
        RegCloseKey(key);
        if (proxyServer != nullptr && read == ERROR_SUCCESS && type == REG_SZ) *proxyServer = WideToAnsiString(value);
        return 1;
    }
    // The machine keeps no Internet Settings of its own: a Linux session
    // names its proxy in the environment instead.
    std::string fromEnvironment = EnvironmentProxy();
    if (fromEnvironment.empty()) return 0;
    if (proxyServer != nullptr) *proxyServer = fromEnvironment;
    return 1;
}

void RemoveLineBreaks(char* text) {
    if (text == nullptr) return;
    char* out = text;
    for (const char* in = text; *in != 0; ++in)
        if (*in != '\r' && *in != '\n') *out++ = *in;
    *out = 0;
}

void SleepMs(DWORD milliseconds) { Sleep(milliseconds); }

int AlwaysTrue() { return 1; }
