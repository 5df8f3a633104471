// Attributes, folders, deletion, listing and free space over the host file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/base/CodePages.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Volumes.h"
#include "platform/files/detail/DriveSpace.h"
#include "platform/files/detail/EntryRenames.h"
#include "platform/files/detail/ShareMarks.h"
#include "platform/base/HostPaths.h"
#include "platform/kernel/KernelObjects.h"
#include "platform/base/LastError.h"
#include "platform/base/Machine.h"
#include "platform/base/PathLimits.h"
#include "platform/registry/Registry.h"

namespace {

// Converts in two passes over the ANSI code page. The first call, given a length of -1, counts the
// units the text needs including its terminator, and the second fills them. A null pointer or a
// failed count gives an empty string.
std::wstring AnsiToWide(const char* text) {
    if (text == nullptr) return {};
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
    // Drops the terminator that the count included: "ab" counts 3 units and leaves a string of 2.
    wide.resize(static_cast<size_t>(units - 1));
    return wide;
}

// The reverse of AnsiToWide, in the same two passes. An empty input returns before any conversion
// is tried.
std::string WideToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(bytes - 1));
    return narrow;
}

// Host path of a wide path, failing with ERROR_PATH_NOT_FOUND when it names no drive.
bool HostOf(LPCWSTR path, std::string& host, size_t limit = platform::kMaxPathChars) {
    // The checks run in this order and the first one that fails sets the error: no path gives
    // ERROR_PATH_NOT_FOUND, a path that cannot be made full gives ERROR_BAD_PATHNAME, then the
    // length, then the names, then the drive.
    if (path == nullptr || *path == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::wstring full = platform::FullWindowsPath(path);
    if (full.empty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    // The limit is measured on the full path, so a short relative path can still exceed it once it
    // is made absolute. A path of exactly `limit` characters is refused. CreateDirectoryW passes
    // the smaller folder limit.
    if (full.size() >= limit) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (!platform::HasOnlyWindowsNames(full)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::optional<std::string> mapped = platform::ToHostPath(full);
    if (!mapped) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    host = *mapped;
    return true;
}

// Only the owner's write bit decides FILE_ATTRIBUTE_READONLY; the group and other bits play no
// part.
DWORD AttributesOf(const struct stat& info, bool link) {
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (link) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    // A writable plain file, which would otherwise carry no bit at all, reports
    // FILE_ATTRIBUTE_ARCHIVE, so the result is never zero.
    if (attributes == 0) attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    return attributes;
}

// Attributes of a host path: a link reports its target's kind plus the reparse bit.
DWORD HostAttributes(const std::string& host) {
    struct stat linkInfo {};
    // lstat comes first so that a link whose target is gone still exists. On failure, errno is
    // left as lstat set it for GetFileAttributesW to read.
    if (::lstat(host.c_str(), &linkInfo) != 0) return INVALID_FILE_ATTRIBUTES;
    bool link = S_ISLNK(linkInfo.st_mode);
    struct stat info = linkInfo;
    // A link whose target cannot be reached keeps the link's own information, so it is reported as
    // no folder, with the reparse bit set.
    if (link && ::stat(host.c_str(), &info) != 0) info = linkInfo;
    return AttributesOf(info, link);
}

FILETIME ToFileTime(const struct timespec& time) {
    // 100-ns intervals since 1601-01-01.
    ULONGLONG ticks = (static_cast<ULONGLONG>(time.tv_sec) + 11644473600ULL) * 10000000ULL +
                      static_cast<ULONGLONG>(time.tv_nsec) / 100;
    // Splits the 64-bit tick count into the low and high DWORDs. Nanoseconds are cut to whole
    // ticks, so a tv_nsec of 250 adds 2.
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Matches a Windows wildcard by recursion. '*' tries every split point from `n` to the end,
// including the empty one. '?' takes exactly one character, and any other character must equal the
// name's after case folding. For "*.txt" against "a.TXT", the split at 0 fails on 'a', and the
// split at 1 matches ".txt" with ".TXT".
bool MatchesPattern(const std::wstring& name, const std::wstring& pattern, size_t n = 0, size_t p = 0) {
    while (p < pattern.size()) {
        wchar_t c = pattern[p];
        if (c == L'*') {
            for (size_t k = n; k <= name.size(); ++k)
                if (MatchesPattern(name, pattern, k, p + 1)) return true;
            return false;
        }
        if (n >= name.size()) return false;
        if (c != L'?' && platform::FoldCase(c) != platform::FoldCase(name[n])) return false;
        ++n;
        ++p;
    }
    // The match succeeds only when name and pattern are used up together, so "a" against "ab"
    // fails here.
    return n == name.size();
}

// A snapshot of one entry, taken when the search starts; later changes to the folder do not reach
// it.
struct FoundEntry {
    std::wstring name;
    DWORD attributes;
    ULONGLONG size;
    FILETIME created;
    FILETIME accessed;
    FILETIME written;
};

// The state behind a find handle. The listing is filled once, and `next` indexes the entry the
// following call hands out.
class FindObject : public platform::KernelObject {
public:
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

// Splits the pattern path at its last backslash, opens that folder by its host path and keeps each
// readable entry whose name matches, with its attributes, size and times.
bool ListMatches(const std::wstring& patternPath, std::vector<FoundEntry>& entries) {
    std::wstring full = platform::FullWindowsPath(patternPath);
    if (full.empty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    size_t slash = full.find_last_of(L'\\');
    std::wstring folder = full.substr(0, slash + 1);
    // The folder keeps its trailing backslash, so "C:\dir\*.txt" gives "C:\dir\" and "*.txt".
    std::wstring pattern = full.substr(slash + 1);
    // "*.*" becomes "*" so that names without a dot match as well.
    if (pattern == L"*.*") pattern = L"*";
    std::optional<std::string> host = platform::ToHostPath(folder);
    if (!host) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DIR* dir = ::opendir(host->c_str());
    if (dir == nullptr) {
        SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY_NAME_INVALID : ERROR_PATH_NOT_FOUND);
        return false;
    }
    // A three-character folder such as "C:\" is a drive root, and a root's listing leaves out "."
    // and "..".
    bool driveRoot = folder.size() == 3;
    while (dirent* entry = ::readdir(dir)) {
        std::string hostName = entry->d_name;
        if (driveRoot && (hostName == "." || hostName == "..")) continue;
        std::wstring name = platform::Utf8ToUtf16(hostName);
        // A host name that Windows could not hold ("a\\b", "a.", "nul") is not
        // listed: read back as a Windows path it would name another file.
        bool dots = name == L"." || name == L"..";
        // Besides the names Windows cannot hold, this drops host names whose bytes do not come
        // back unchanged from a round trip through UTF-16.
        if (!dots && (!platform::IsWindowsName(name) || platform::Utf16ToUtf8(name) != hostName)) continue;
        if (!MatchesPattern(name, pattern)) continue;
        // Avoids a doubled slash when the host folder already ends in '/'.
        std::string child = *host + (host->back() == '/' ? "" : "/") + hostName;
        struct stat info {};
        struct stat linkInfo {};
        // An entry removed between readdir and lstat is skipped rather than listed with empty
        // data.
        if (::lstat(child.c_str(), &linkInfo) != 0) continue;
        bool link = S_ISLNK(linkInfo.st_mode);
        info = linkInfo;
        if (link && ::stat(child.c_str(), &info) != 0) info = linkInfo;
        // Folders report size 0, and the host's st_ctim fills the creation time.
        entries.push_back(FoundEntry{name, AttributesOf(info, link),
                                     S_ISDIR(info.st_mode) ? 0 : static_cast<ULONGLONG>(info.st_size),
                                     ToFileTime(info.st_ctim), ToFileTime(info.st_atim), ToFileTime(info.st_mtim)});
    }
    ::closedir(dir);
    // "." and ".." come first, as NTFS lists them.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const FoundEntry& e) { return e.name == L"." || e.name == L".."; });
    // Emptiness is judged after filtering, so a pattern that matches nothing fails. Outside a
    // drive root, "*" always matches "." and so never fails here.
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

// Zeroing the whole structure leaves every field not filled here at zero. It also terminates the
// name, which is cut to MAX_PATH - 1 characters so that a zero remains after it.
void FillFindData(const FoundEntry& entry, WIN32_FIND_DATAW* data) {
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = entry.attributes;
    data->ftCreationTime = entry.created;
    data->ftLastAccessTime = entry.accessed;
    data->ftLastWriteTime = entry.written;
    data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.size);
    size_t count = std::min(entry.name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::copy(entry.name.begin(), entry.name.begin() + static_cast<std::ptrdiff_t>(count), data->cFileName);
}

}  // namespace

// Existence is judged by lstat, so a link whose target is gone still counts. A failed lookup sets
// no error of its own.
BOOL PathFileExistsW(LPCWSTR path) {
    std::string host;
    return (HostOf(path, host) && HostAttributes(host) != INVALID_FILE_ATTRIBUTES) ? TRUE : FALSE;
}

// A null pointer gives FALSE before any conversion.
BOOL PathFileExistsA(LPCSTR path) { return path != nullptr && PathFileExistsW(AnsiToWide(path).c_str()); }

// A link to a folder counts as a folder, since the attributes report the target's kind.
BOOL PathIsDirectoryW(LPCWSTR path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    std::string host;
    if (!HostOf(path, host)) return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = HostAttributes(host);
    // Reads the errno that HostAttributes' lstat left behind.
    if (attributes == INVALID_FILE_ATTRIBUTES) SetLastError(platform::ErrorFromErrno(errno));
    return attributes;
}

// A null pointer becomes an empty string, which HostOf refuses with ERROR_PATH_NOT_FOUND.
DWORD GetFileAttributesA(LPCSTR path) { return GetFileAttributesW(AnsiToWide(path).c_str()); }

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    std::string host;
    if (!HostOf(path, host)) return FALSE;
    struct stat info {};
    // stat follows links, so a link's target is the one that changes.
    if (::stat(host.c_str(), &info) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, which
    // chmod does not take.
    mode_t mode = info.st_mode & 07777;
    // Only FILE_ATTRIBUTE_READONLY is acted on. Setting it clears all three write bits, while
    // clearing it restores only the owner's, so 0664 becomes 0444 and then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                                  : (mode | S_IWUSR);
    if (::chmod(host.c_str(), mode) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    std::string host;
    if (!HostOf(path, host, platform::kMaxDirectoryChars)) return FALSE;
    // A name that exists in another case meanwhile is met as existing.
    platform::NameCreation creation(host);
    // The folder's name lock could not be had within its bound, so the call answers as a busy
    // name.
    if (!creation.held()) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // Makes the folder at the host path that the creation object gives, not at `host` directly.
    if (::mkdir(creation.host().c_str(), 0755) != 0) {
        // ENOENT means a folder on the way is missing, which Windows reports as
        // ERROR_PATH_NOT_FOUND.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platform::ErrorFromErrno(errno));
        return FALSE;
    }
    // Marked only after mkdir succeeded; a failure leaves the creation unmarked.
    creation.Created();
    return TRUE;
}

int _wmkdir(const wchar_t* path) {
    if (CreateDirectoryW(path, nullptr)) return 0;
    DWORD error = GetLastError();
    // Only two Win32 errors have their own errno. Every other failure, a sharing violation
    // included, becomes ENOENT.
    errno = error == ERROR_ALREADY_EXISTS ? EEXIST : error == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return -1;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string host;
    if (!HostOf(path, host)) return FALSE;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    struct stat info {};
    if (::lstat(host.c_str(), &info) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    // A link to a folder is removed itself; its target stays.
    int result = S_ISLNK(info.st_mode) ? ::unlink(host.c_str()) : ::rmdir(host.c_str());
    if (result != 0) {
        // rmdir on something that is not a folder gives ENOTDIR, reported as
        // ERROR_DIRECTORY_NAME_INVALID.
        SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY_NAME_INVALID : platform::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    std::string host;
    if (!HostOf(path, host)) return FALSE;
    struct stat info {};
    if (::lstat(host.c_str(), &info) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    // Folders, and plain files without the owner's write bit, are refused. A link is removed
    // whatever its own bits.
    if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A nonzero result is the Win32 reason the share marks refused the unlink, and it is passed on
    // unchanged.
    if (DWORD refused = platform::files::UnlinkShared(AT_FDCWD, host.c_str())) {
        SetLastError(refused);
        return FALSE;
    }
    // The drive letter is the first character of the full path. The stat data taken before the
    // unlink says how large the removed file was.
    platform::files::FileDeleted(platform::FullWindowsPath(path)[0], info);  // its bytes come back to a filling drive
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) { return DeleteFileW(AnsiToWide(path).c_str()); }

namespace {

// Appends one source/target pair to the restart-time operations.
BOOL ScheduleMoveAtRestart(LPCWSTR from, LPCWSTR to) {
    // Adds one source and target pair to the session manager's multi-string value, which is read,
    // extended and written back whole. Only an elevated profile may do this.
    if (from == nullptr || *from == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!platform::Machine::Current().Profile().elevated) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    HKEY key = nullptr;
    LONG opened = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(opened));
        return FALSE;
    }
    std::vector<wchar_t> list;
    DWORD type = 0;
    DWORD size = 0;
    // The first query learns the value's size. A missing value, another type or an empty value
    // starts a new list.
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size >= sizeof(wchar_t)) {
        list.resize(size / sizeof(wchar_t));
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<LPBYTE>(list.data()),
                         &size);
        // Shrinks the list to the size the second read actually returned.
        list.resize(size / sizeof(wchar_t));
        while (!list.empty() && list.back() == 0) list.pop_back();
        // Trailing zeros are trimmed and one separator is put back. "A\0B\0\0" becomes "A\0B\0",
        // and the new pair follows it.
        if (!list.empty()) list.push_back(0);
    }
    for (const std::wstring& path :
         {L"\\??\\" + platform::FullWindowsPath(from),
          to != nullptr && *to != 0 ? L"\\??\\" + platform::FullWindowsPath(to) : std::wstring()}) {
        list.insert(list.end(), path.begin(), path.end());
        list.push_back(0);
    }
    // The extra zero closes the multi-string after the last pair's own terminator.
    list.push_back(0);
    LONG set =
        RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                       static_cast<DWORD>(list.size() * sizeof(wchar_t)));
    // The key is closed before the result is checked, so a failed write does not keep it open.
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(set));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

namespace {

// The host folder that holds `host` and the entry's name in it.
void SplitHost(const std::string& host, std::string& folder, std::string& name) {
    std::string path = host;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    folder = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A rename relative to the two folders, as one step under the target
// folder's name lock: without MOVEFILE_REPLACE_EXISTING an existing target,
// also one whose name differs only in case, refuses it atomically; a target
// that is the source in another case renames the source to that case.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    // A delayed move is only recorded for the next restart; nothing is moved now.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return ScheduleMoveAtRestart(from, to);
    std::string hostFrom;
    std::string hostTo;
    // Both paths must map to a drive before anything is opened.
    if (!HostOf(from, hostFrom) || !HostOf(to, hostTo)) return FALSE;
    std::string fromFolder;
    std::string fromName;
    std::string toFolder;
    std::string resolvedTo;
    SplitHost(hostFrom, fromFolder, fromName);
    SplitHost(hostTo, toFolder, resolvedTo);
    // The target's name as the caller gave it, in its case.
    std::wstring given = platform::FullWindowsPath(to);
    while (given.size() > 3 && given.back() == L'\\') given.pop_back();
    // For a drive root, "C:\" keeps its three characters, so the text after its last backslash is
    // empty.
    given = given.substr(given.rfind(L'\\') + 1);
    if (given.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);  // a drive root
        return FALSE;
    }
    // Both parent folders are opened once by their host paths. If either cannot be opened, the
    // call reports ERROR_PATH_NOT_FOUND without trying the rename.
    const int fromDescriptor = ::open(fromFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int toDescriptor = ::open(toFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const DWORD error =
        fromDescriptor < 0 || toDescriptor < 0
            ? ERROR_PATH_NOT_FOUND
            : platform::files::RenameEntryAt(fromDescriptor, fromName, toDescriptor, platform::Utf16ToUtf8(given),
                                             (flags & MOVEFILE_REPLACE_EXISTING) != 0);
    // Each descriptor that was opened is closed, whether or not the other one opened.
    if (fromDescriptor >= 0) ::close(fromDescriptor);
    if (toDescriptor >= 0) ::close(toDescriptor);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Through the file handles, so that the copy meets the share modes of both
// files and the free bytes of the target's drive. A copy that fails leaves
// no partial target behind. A file copied onto itself (the same device and
// inode, whatever the spelling: another case, a ".." path, a hard link) is
// refused with ERROR_SHARING_VIOLATION, as Windows refuses it, before the
// target is cut.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    std::string hostFrom;
    std::string hostTo;
    if (!HostOf(from, hostFrom) || !HostOf(to, hostTo)) return FALSE;
    // The source shares reading, writing and deleting, so it does not block other handles on it.
    HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return FALSE;
    // An existing target is opened as it is and cut only once it is known
    // not to be the source.
    HANDLE out =
        CreateFileW(to, GENERIC_WRITE, FILE_SHARE_READ, nullptr, failIfExists ? CREATE_NEW : OPEN_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(in);
        SetLastError(error);
        return FALSE;
    }
    // Read straight after CreateFileW, where OPEN_ALWAYS reports an existing file this way.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    struct stat source {};
    struct stat target {};
    const bool same = ::fstat(platform::HostDescriptorOfHandle(in), &source) == 0 &&
                      ::fstat(platform::HostDescriptorOfHandle(out), &target) == 0 && source.st_dev == target.st_dev &&
                      source.st_ino == target.st_ino;
    LARGE_INTEGER size{};
    DWORD error = same ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
    // An existing target that is not empty is cut to zero at the position of the handle just
    // opened, which is the start of the file.
    if (error == ERROR_SUCCESS && existed && (!GetFileSizeEx(out, &size) || (size.QuadPart > 0 && !SetEndOfFile(out))))
        error = GetLastError();
    if (error != ERROR_SUCCESS) {
        CloseHandle(in);
        CloseHandle(out);
        SetLastError(error);
        return FALSE;
    }
    // The copy runs in 64 KiB pieces until a read returns nothing.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            error = GetLastError();
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
            // A short write that left no error code is counted as a full disk.
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL;
            break;
        }
    }
    CloseHandle(in);
    CloseHandle(out);
    if (error != ERROR_SUCCESS) {
        // Both handles are closed first so the target can be removed. A target that existed and
        // was already cut is removed as well.
        DeleteFileW(to);
        SetLastError(error);
        return FALSE;
    }
    // Success is set explicitly, replacing the ERROR_ALREADY_EXISTS that opening an existing
    // target left.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    // The whole matching listing is read here, once. Later calls only step through it.
    if (!ListMatches(pattern, find->entries)) return INVALID_HANDLE_VALUE;
    FillFindData(find->entries[0], data);
    find->next = 1;
    // The first entry has already been handed out, so the handle starts at entry 1.
    return platform::RegisterHandle(find);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
    std::shared_ptr<FindObject> find = platform::LookupHandle<FindObject>(handle);
    if (!find || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Once the listing is used up, each further call fails with ERROR_NO_MORE_FILES.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    FillFindData(find->entries[find->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    // Handles of any other kind are refused rather than closed.
    if (!platform::LookupHandle<FindObject>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}

namespace {
void FillFindData(const FoundEntry& entry, _finddata64i32_t* data) {
    std::memset(data, 0, sizeof(*data));
    // Only the folder and read-only bits carry over into the C runtime's attributes.
    data->attrib = ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? _A_SUBDIR : 0) |
                   ((entry.attributes & FILE_ATTRIBUTE_READONLY) ? _A_RDONLY : 0);
    // The size is kept to its low 32 bits.
    data->size = static_cast<std::uint32_t>(entry.size);
    std::string name = WideToAnsi(entry.name);
    // The name goes through the ANSI code page. The zeroing above keeps a terminator after
    // MAX_PATH - 1 bytes.
    std::strncpy(data->name, name.c_str(), MAX_PATH - 1);
}
}  // namespace

intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* data) {
    if (pattern == nullptr || data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    auto find = std::make_shared<FindObject>();
    if (!ListMatches(AnsiToWide(pattern), find->entries)) {
        // Any listing failure, a missing folder included, becomes ENOENT.
        errno = ENOENT;
        return -1;
    }
    FillFindData(find->entries[0], data);
    find->next = 1;
    return reinterpret_cast<intptr_t>(platform::RegisterHandle(find));
}

int _findnext64i32(intptr_t handle, _finddata64i32_t* data) {
    std::shared_ptr<FindObject> find = platform::LookupHandle<FindObject>(reinterpret_cast<HANDLE>(handle));
    // An unknown handle, a null buffer and the end of the listing all give ENOENT.
    if (!find || data == nullptr || find->next >= find->entries.size()) {
        errno = ENOENT;
        return -1;
    }
    FillFindData(find->entries[find->next++], data);
    return 0;
}

int _findclose(intptr_t handle) { return FindClose(reinterpret_cast<HANDLE>(handle)) ? 0 : -1; }

BOOL GetDiskFreeSpaceExW(LPCWSTR root, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
    // A null root becomes "\", the root of the current drive.
    std::wstring full = platform::FullWindowsPath(root != nullptr ? root : L"\\");
    platform::Machine& machine = platform::Machine::Current();
    std::string driveRoot = full.empty() ? std::string() : machine.DriveRoot(full[0]);
    if (driveRoot.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A drive without media fails with the error that the media check set.
    if (!platform::DriveMediaPresent(full[0])) return FALSE;
    struct statvfs info {};
    if (::statvfs(driveRoot.c_str(), &info) != 0) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // Block counts are multiplied by the fragment size, which statvfs counts them in.
    ULONGLONG available = static_cast<ULONGLONG>(info.f_bavail) * info.f_frsize;
    ULONGLONG free = static_cast<ULONGLONG>(info.f_bfree) * info.f_frsize;
    ULONGLONG size = static_cast<ULONGLONG>(info.f_blocks) * info.f_frsize;
    ULONGLONG profileFree = 0;
    // Free bytes from the profile override both the free and the available counts. The total is
    // raised to at least the free count, so 100 GB of disk with 150 GB free reports a total of 150
    // GB.
    if (machine.ProfileFreeBytes(full[0], &profileFree)) {
        available = free = profileFree;
        size = std::max(size, free);
    }
    // Each output that is null is skipped.
    if (freeToCaller) freeToCaller->QuadPart = available;
    if (total) total->QuadPart = size;
    if (totalFree) totalFree->QuadPart = free;
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
    std::wstring wide = AnsiToWide(root);
    // A null root stays null so that the wide form falls back to the current drive.
    return GetDiskFreeSpaceExW(root != nullptr ? wide.c_str() : nullptr, freeToCaller, total, totalFree);
}

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    std::wstring full = path != nullptr ? platform::FullWindowsPath(path) : std::wstring();
    if (full.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // Too small a buffer, or none, gets the size it needs counting the terminator. For
    // "C:\a\b.txt", a size of 10 returns 11.
    if (buffer == nullptr || size <= full.size()) return static_cast<DWORD>(full.size() + 1);
    std::wmemcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) {
        size_t slash = full.find_last_of(L'\\');
        *filePart = (slash == std::wstring::npos || slash + 1 == full.size()) ? nullptr : buffer + slash + 1;
    }
    return static_cast<DWORD>(full.size());
}
