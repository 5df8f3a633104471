/*
 * Holds the unpack step's two process-wide results and gives its error codes their report names.
 * The last error is an atomic int, so any thread reads or stores it without a lock. The install
 * path is a wstring, so a mutex guards it and readers get a copy taken under that lock.
 * GetUnpackErrorName looks a code up in a fixed table and otherwise falls back to the code's
 * decimal text.
 */
#include "setup/package/SetupInfoErrors.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_lastError{kUnpackNoError};
std::mutex g_pathLock;
std::wstring g_installPath;

struct ErrorName {
    int code;
    const char* name;
};

// The names as the install report sends them (10003's spelling included).
constexpr ErrorName kErrorNames[] = {
    {kUnpackNoError, "NoError"},
    {kUnpackPointNull, "PointNull"},
    {kUnpackSetupFileError, "SetupFileError"},
    {kUnpackDirWriteError, "DirWriteError"},
    {kUnpackMallocError, "MallocBrror"},
    {kUnpackInstallFileError, "InstallFileError"},
    {kUnpackOpenFileError, "OpenFileError"},
    {kUnpackOffsetError, "OffsetError"},
    {kUnpackReadFileError, "ReadFileError"},
    {kUnpackUnzipFileError, "UnzipFileError"},
};

}  // namespace

int GetUnpackLastError() { return g_lastError.load(); }

// Linear search over the fixed table; a code with no entry, such as -1 or a file layer's open
// error, comes back as its number, for example "-1".
std::string GetUnpackErrorName(int code) {
    for (const ErrorName& entry : kErrorNames)
        if (entry.code == code) return entry.name;
    return std::to_string(code);
}

std::string GetUnpackErrorName() { return GetUnpackErrorName(GetUnpackLastError()); }

std::wstring GetUnpackedInstallPath() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    return g_installPath;
}

void SetUnpackLastError(int code) { g_lastError.store(code); }

void SetUnpackedInstallPath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_installPath = path;
}
