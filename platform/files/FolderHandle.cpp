/*
 * Opens a drive's folders as host directory descriptors and acts on their entries (open, list,
 * make, remove, delete, rename, create then name a file) relative to them, so that no symbolic
 * link is followed and, except on Z:, no mount is crossed. Open maps a full Windows path to a host
 * path below the drive's root and walks it with OpenBeneath. Each FolderHandle shares a
 * reference-counted Held (descriptor and drive letter) with its copies, so the descriptor closes
 * when the last copy goes. HostNameOf turns a Windows name into a host name, trying the exact
 * spelling before a case-blind search. NewFile builds a file unnamed (O_TMPFILE) or under a random
 * temporary name and names it only at a commit; renames and commits take a name lock on the target
 * and retry for 250 ms while the shared rename reports a lock violation.
 */
#include "platform/files/FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/base/CodePages.h"
#include "platform/base/HostPaths.h"
#include "platform/base/LastError.h"
#include "platform/base/Machine.h"
#include "platform/base/PathLimits.h"
#include "platform/base/Random.h"
#include "platform/files/FileSystem.h"
#include "platform/files/detail/DriveSpace.h"
#include "platform/files/detail/EntryRenames.h"
#include "platform/files/detail/ShareMarks.h"
#include "platform/kernel/KernelObjects.h"

namespace platform::files {

// The open folder and its drive letter, owned through a shared pointer by every FolderHandle
// copied from the one Adopt filled; -1 means no descriptor, and the destructor closes it once,
// when the last copy lets go.
struct FolderHandle::Held {
    int descriptor = -1;
    wchar_t drive = L'\0';
    ~Held() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

namespace {

// Set by SetFolderKernelForms: with openat2 off every OpenBeneath walks step by step; with unnamed
// files off StartFile always makes a named temporary.
std::atomic<bool> g_useOpenat2{true};
std::atomic<bool> g_useUnnamedFiles{true};
// Never cleared, so once a kernel has answered ENOSYS every later OpenBeneath goes straight to the
// step walk.
std::atomic<bool> g_kernelLacksOpenat2{false};  // set by the first ENOSYS

// Flags of every step but the last: a read-only folder open that fails with ELOOP on a link and
// ENOTDIR on anything not a folder.
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Closes the descriptor held now before taking the other's; assigning an object to itself
    // changes nothing.
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    // Hands the descriptor over and leaves -1, so the destructor no longer closes it.
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Where an open object lies: its device and, where statx gives one, its
// mount (a bind mount of the same file system has the device of its source).
struct Place {
    dev_t device = 0;
    std::uint64_t mount = 0;  // 0: unknown

    // A mount of 0 stands for unknown and matches any mount, so then only the devices are
    // compared: device equal with mounts 12 and 0 is the same place, with mounts 12 and 15 it is
    // not.
    bool Same(const Place& other) const {
        return device == other.device && (mount == 0 || other.mount == 0 || mount == other.mount);
    }
};

// statx on the descriptor itself (empty path); the mount id is taken only when the kernel set
// STATX_MNT_ID in the returned mask. Where statx fails, fstat gives the device alone with mount 0;
// nullopt only when both fail.
std::optional<Place> PlaceOf(int fd) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) == 0)
        return Place{makedev(info.stx_dev_major, info.stx_dev_minor),
                     (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0};
    struct stat plain {};
    if (::fstat(fd, &plain) != 0) return std::nullopt;
    return Place{plain.st_dev, 0};
}

// Error of a folder's open or walk.
DWORD FolderError(int error) {
    switch (error) {
        case ELOOP: return ERROR_STOPPED_ON_SYMLINK;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case ENOTDIR: return ERROR_DIRECTORY_NAME_INVALID;
        default: return ErrorFromErrno(error);
    }
}

// Error of an act on a file or link entry.
DWORD EntryError(int error) {
    switch (error) {
        case ELOOP: return ERROR_STOPPED_ON_SYMLINK;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case ENXIO: return ERROR_ACCESS_DENIED;  // a socket, or a FIFO without a reader
        default: return ErrorFromErrno(error);
    }
}

// The text after the last '/': "a/b/c" gives "c", a path without a slash comes back whole.
std::string LastName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The steps of a relative Windows path ("a\b\c", either separator); false
// when one of them cannot be a Windows name ("", ".", "..", a bad character).
bool SplitRelative(const std::wstring& relative, std::vector<std::wstring>& steps) {
    steps.clear();
    std::wstring step;
    // Runs one past the end so that the last step is checked as well: "a\b/c" gives a, b, c, while
    // "a\\b" (an empty step), a trailing separator or an empty string fails.
    for (std::size_t at = 0; at <= relative.size(); ++at) {
        if (at == relative.size() || relative[at] == L'\\' || relative[at] == L'/') {
            if (!IsWindowsName(step)) return false;
            steps.push_back(step);
            step.clear();
        } else {
            step.push_back(relative[at]);
        }
    }
    return true;
}

// -1 with errno for a failed open of `relative` below `folder`: O_DIRECTORY
// meets a link at the last step as "not a folder", which says too little.
int NamedFailure(int folder, const std::string& relative) {
    // errno is saved first, since the fstatat below may overwrite it.
    const int error = errno;
    struct stat info {};
    // Only ENOTDIR on a name that is itself a link becomes ELOOP, which FolderError turns into
    // ERROR_STOPPED_ON_SYMLINK; every other error passes unchanged.
    const bool link = error == ENOTDIR && ::fstatat(folder, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(info.st_mode);
    errno = link ? ELOOP : error;
    return -1;
}

// Opens `relative` (host names joined by "/") below the folder open at
// `folder`, no link followed, and, with `sameMount`, no mount crossed:
// openat2 where the kernel has it, else step by step. `flags` are those of
// the last step. The descriptor, or -1 with errno.
int OpenBeneath(int folder, const std::string& relative, int flags, bool sameMount) {
    // O_NOFOLLOW makes a link at the last step fail too, and O_NOCTTY keeps a terminal device from
    // becoming the process's controlling terminal.
    flags |= O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    if (g_useOpenat2.load() && !g_kernelLacksOpenat2.load()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        // RESOLVE_BENEATH refuses any step out of `folder` (absolute names, ".." above it),
        // RESOLVE_NO_SYMLINKS any link on the way, RESOLVE_NO_XDEV any mount crossing.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | (sameMount ? RESOLVE_NO_XDEV : 0);
        // EAGAIN: a rename or mount elsewhere in the system ran during the lookup.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno == EAGAIN || errno == EINTR) continue;
            // Any failure but ENOSYS is final; if all eight tries are interrupted the step walk
            // below is used instead.
            if (errno != ENOSYS) return NamedFailure(folder, relative);
            g_kernelLacksOpenat2 = true;
            break;
        }
    }
    // Holds the folder reached so far; the first step starts from `folder`, which stays the
    // caller's and is never closed here.
    Descriptor current;
    std::size_t start = 0;
    for (;;) {
        // For "a/b/c" the steps "a" and "b" are opened with kWalkFlags and "c" with `flags`.
        const std::size_t slash = relative.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string step = relative.substr(start, last ? std::string::npos : slash - start);
        const int at = current.get() >= 0 ? current.get() : folder;
        // The place of the folder a step starts from is compared with the place of what the step
        // opened; when it cannot be read the call fails with fstat's errno.
        std::optional<Place> place = sameMount ? PlaceOf(at) : std::nullopt;
        if (sameMount && !place) return -1;
        Descriptor next(::openat(at, step.c_str(), last ? flags : kWalkFlags));
        if (next.get() < 0) return NamedFailure(at, step);
        if (sameMount) {
            std::optional<Place> reached = PlaceOf(next.get());
            // A step that lands on another device or mount fails with EXDEV, and its descriptor
            // closes with `next`.
            if (!reached || !reached->Same(*place)) {
                errno = EXDEV;
                return -1;
            }
        }
        if (last) return next.release();
        // The move closes the previous step's folder as the next one takes its place.
        current = Descriptor(next.release());
        start = slash + 1;
    }
}

// Eight random bytes as sixteen hex digits between "~wi" and ".tmp", 23 characters, which fit the
// 32-byte buffer with its terminator.
std::string TemporaryName() {
    unsigned char bytes[8] = {};
    BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    char name[32];
    std::snprintf(name, sizeof name, "~wi%02x%02x%02x%02x%02x%02x%02x%02x.tmp", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5], bytes[6], bytes[7]);
    return name;
}

// True when both descriptors are of one folder by device and inode, even if opened through
// different names; false when either fstat fails.
bool SameFolder(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

// Changes only later calls; it does not reset g_kernelLacksOpenat2, so turning openat2 back on
// after an ENOSYS has no effect.
void SetFolderKernelForms(FolderKernelForms forms) {
    g_useOpenat2 = forms.openat2;
    g_useUnnamedFiles = forms.unnamedFiles;
}

// Descriptor 7 gives "/proc/self/fd/7", a host path that reaches the open object itself; it keys
// the name locks, feeds case-blind lookups and serves as a link source.
std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

DWORD RenameEntryAt(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                    bool replace) {
    struct stat source {};
    // The source is checked before any lock, so a missing source fails at once with its own error.
    if (::fstatat(fromFolder, fromName.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) return EntryError(errno);
    const std::string lookupFolder = DescriptorPath(toFolder);
    // A rename or deletion of one of the files under way elsewhere is waited
    // for with the name lock let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (;;) {
        DWORD result = ERROR_SUCCESS;
        {
            // The name lock is keyed by the target folder's descriptor path and the name as given;
            // when it cannot be held the call fails at once, without the retry below.
            NameCreation creation(lookupFolder + "/" + toName);
            if (!creation.held()) return ERROR_SHARING_VIOLATION;
            // The target is the last name of the lock's host path, which may differ in case from
            // toName.
            std::string target = LastName(creation.host());
            bool replaces = replace;
            struct stat existing {};
            if (::fstatat(toFolder, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                // The entry at the target is the source file itself (same device and inode).
                if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) {
                    if (target != fromName || !SameFolder(fromFolder, toFolder)) {
                        // Two names of one file, which rename(2) would leave both:
                        // as after a replacing rename, only the target's name stays.
                        if (!replace) return ERROR_ALREADY_EXISTS;
                        return S_ISDIR(source.st_mode) ? ERROR_ACCESS_DENIED
                                                       : UnlinkShared(fromFolder, fromName.c_str());
                    }
                    // The source itself under another case: it takes the new one.
                    if (toName == fromName) return ERROR_SUCCESS;
                    target = toName;
                    replaces = false;
                } else if (!replace) {
                    return ERROR_ALREADY_EXISTS;  // whatever holds it: nothing would be removed
                } else if (S_ISDIR(existing.st_mode)) {
                    return ERROR_ACCESS_DENIED;  // a folder is never replaced
                }
            }
            // Created is called only after a successful rename; on failure the block ends, which
            // lets the name lock go before any sleep.
            result = RenameShared(fromFolder, fromName.c_str(), toFolder, target.c_str(), replaces, false);
            if (result == ERROR_SUCCESS) {
                creation.Created();
                return ERROR_SUCCESS;
            }
        }
        // Only ERROR_LOCK_VIOLATION is retried, every 100 microseconds until the 250 ms deadline,
        // after which it is reported as ERROR_SHARING_VIOLATION; every other failure is returned
        // as it is.
        if (result != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline)
            return result == ERROR_LOCK_VIOLATION ? ERROR_SHARING_VIOLATION : result;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Takes ownership of `descriptor` and replaces whatever `folder` held, letting go of its share of
// the earlier Held; it always succeeds.
DWORD FolderHandle::Adopt(int descriptor, wchar_t drive, std::wstring path, FolderHandle& folder) {
    auto held = std::make_shared<Held>();
    held->descriptor = descriptor;
    held->drive = drive;
    folder.m_held = std::move(held);
    folder.m_path = std::move(path);
    return ERROR_SUCCESS;
}

DWORD FolderHandle::Open(const std::wstring& path, FolderHandle& folder) {
    // Reset first, so that every failure leaves an empty handle.
    folder = FolderHandle();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    std::wstring full = FullWindowsPath(path);
    if (full.empty()) return ERROR_BAD_PATHNAME;
    // A full path of 260 characters or more fails here, as the header states.
    if (full.size() >= kMaxPathChars) return ERROR_FILENAME_EXCED_RANGE;
    if (!HasOnlyWindowsNames(full)) return ERROR_INVALID_NAME;
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    const wchar_t drive = full[0];
    // An empty root means the letter is not a drive of the machine.
    const std::string root = Machine::Current().DriveRoot(drive);
    if (root.empty()) return ERROR_PATH_NOT_FOUND;
    // The names in the host's case (HostPaths' lookup); the open below
    // refuses any link that lookup went through.
    std::optional<std::string> host = ToHostPath(full);
    // With a root of "/" every host path matches; with root "/srv/c" and host path
    // "/srv/c/Windows/Temp" the relative part is "Windows/Temp".
    const std::string prefix = root == "/" ? std::string() : root;
    if (!host || host->compare(0, prefix.size(), prefix) != 0) return ERROR_PATH_NOT_FOUND;
    std::string relative = host->substr(prefix.size());
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    // Only the drive root is opened by its host path; every name below it goes through
    // OpenBeneath.
    Descriptor rootFolder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFolder.get() < 0) return FolderError(errno);
    std::wstring opened = full.substr(0, 3);
    if (relative.empty()) return Adopt(rootFolder.release(), drive, opened, folder);
    // Z: is the host's own root, whose folders lie on many mounts.
    const bool sameMount = FoldCase(drive) != L'Z';
    const int fd = OpenBeneath(rootFolder.get(), relative, O_RDONLY | O_DIRECTORY, sameMount);
    if (fd < 0) return FolderError(errno);
    // The handle's path is rebuilt from the host names: "c:\windows\temp" found as "Windows/Temp"
    // is kept as "c:\Windows\Temp", in the host's case.
    std::wstring names = Utf8ToUtf16(relative);
    for (wchar_t& c : names)
        if (c == L'/') c = L'\\';
    return Adopt(fd, drive, opened + names, folder);
}

DWORD FolderHandle::OpenWithParent(const std::wstring& path, FolderHandle& parent, FolderHandle& folder,
                                   FolderEntry& entry) {
    parent = FolderHandle();
    folder = FolderHandle();
    entry = FolderEntry();
    std::wstring full = FullWindowsPath(path);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    // A drive root has no parent: only `folder` is opened and `parent` and `entry` stay empty.
    if (full.size() <= 3) return Open(path, folder);
    if (full.size() >= kMaxPathChars) return ERROR_FILENAME_EXCED_RANGE;
    const std::size_t slash = full.rfind(L'\\');
    // The last backslash at index 2 means the parent is the root: "C:\a" opens "C:\" with entry
    // "a", while "C:\a\b" opens "C:\a" with entry "b".
    DWORD error = Open(full.substr(0, slash == 2 ? 3 : slash), parent);
    if (error != ERROR_SUCCESS) return error;
    entry.name = full.substr(slash + 1);
    if ((error = parent.HostNameOf(entry.name, entry.hostName)) != ERROR_SUCCESS) return error;
    entry.kind = FolderEntry::Kind::Folder;
    if ((error = parent.OpenHostPath(entry.hostName, folder)) != ERROR_SUCCESS) return error;
    // The inode comes from the folder actually opened, the second half of its id.
    entry.inode = folder.id().second;
    return ERROR_SUCCESS;
}

// The device and inode of the open folder, or {0, 0} for an empty handle or a failed fstat.
std::pair<std::uint64_t, std::uint64_t> FolderHandle::id() const {
    struct stat info {};
    if (!m_held || ::fstat(m_held->descriptor, &info) != 0) return {0, 0};
    return {info.st_dev, info.st_ino};
}

DWORD FolderHandle::HostNameOf(const std::wstring& name, std::string& hostName) const {
    if (!m_held) return ERROR_INVALID_HANDLE;
    if (!IsWindowsName(name)) return ERROR_INVALID_NAME;
    hostName = Utf16ToUtf8(name);
    struct stat info {};
    // The exact spelling is kept when it exists or when the lookup fails for any reason but
    // ENOENT, so that error appears at the real operation.
    if (::fstatat(m_held->descriptor, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return ERROR_SUCCESS;
    // Only a missing name is searched for case-blind; when none matches, the exact spelling stays,
    // so a later creation uses the caller's case.
    if (std::optional<std::string> found = FindNameNoCase(DescriptorPath(m_held->descriptor), name)) hostName = *found;
    return ERROR_SUCCESS;
}

// `relative` is host names joined by '/'; the open never crosses a mount, and a backslash is added
// to the path unless it already ends in one: "C:\" with "a/b" gives "C:\a\b", "C:\x" with "y"
// gives "C:\x\y".
DWORD FolderHandle::OpenHostPath(const std::string& relative, FolderHandle& folder) const {
    const int fd = OpenBeneath(m_held->descriptor, relative, O_RDONLY | O_DIRECTORY, true);
    if (fd < 0) return FolderError(errno);
    std::wstring names = Utf8ToUtf16(relative);
    for (wchar_t& c : names)
        if (c == L'/') c = L'\\';
    return Adopt(fd, m_held->drive, m_path + (m_path.back() == L'\\' ? L"" : L"\\") + names, folder);
}

DWORD FolderHandle::List(std::vector<FolderEntry>& entries) const {
    entries.clear();
    if (!m_held) return ERROR_INVALID_HANDLE;
    // A description of its own, so that listings on other threads keep their places.
    const int fd = ::openat(m_held->descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        const DWORD error = FolderError(errno);
        if (fd >= 0) ::close(fd);
        return error;
    }
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        // readdir returns null both at the end and on an error; errno, cleared before each call,
        // tells the two apart.
        errno = 0;
        dirent* read = ::readdir(dir);
        if (read == nullptr) {
            if (errno != 0) error = ErrorFromErrno(errno);
            break;
        }
        FolderEntry entry;
        entry.hostName = read->d_name;
        if (entry.hostName == "." || entry.hostName == "..") continue;
        struct stat info {};
        if (::fstatat(m_held->descriptor, read->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        const std::wstring name = Utf8ToUtf16(entry.hostName);
        // The name stays empty when the host name is no Windows name or does not come back
        // unchanged through UTF-16, as with invalid UTF-8 bytes; the entry is listed anyway with
        // its host name.
        if (IsWindowsName(name) && Utf16ToUtf8(name) == entry.hostName) entry.name = name;
        entry.inode = info.st_ino;
        if (S_ISREG(info.st_mode)) {
            entry.kind = FolderEntry::Kind::File;
            // A file is read-only when its owner's write bit is cleared, the rule the deletions
            // and opens below keep.
            entry.readOnly = (info.st_mode & S_IWUSR) == 0;
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = FolderEntry::Kind::Folder;
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = FolderEntry::Kind::Link;
            struct stat target {};
            // The link is followed here only to tell whether it leads to a folder; a dangling link
            // gives false.
            entry.folderLink = ::fstatat(m_held->descriptor, read->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        } else {
            entry.kind = FolderEntry::Kind::Other;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return error;
}

DWORD FolderHandle::OpenFolder(const std::wstring& relative, FolderHandle& folder) const {
    folder = FolderHandle();
    if (!m_held) return ERROR_INVALID_HANDLE;
    std::vector<std::wstring> steps;
    if (!SplitRelative(relative, steps)) return ERROR_INVALID_NAME;
    // The names as given, in one call: the common case.
    std::string exact;
    // Steps {"a", "b"} give "a/b".
    for (const std::wstring& step : steps) exact += (exact.empty() ? "" : "/") + Utf16ToUtf8(step);
    DWORD error = OpenHostPath(exact, folder);
    // Anything but a missing path, a link or another device included, ends the call.
    if (error != ERROR_PATH_NOT_FOUND) return error;
    // A step in another case: one step at a time.
    FolderHandle current = *this;
    for (const std::wstring& step : steps) {
        std::string hostName;
        FolderHandle next;
        if ((error = current.HostNameOf(step, hostName)) != ERROR_SUCCESS ||
            (error = current.OpenHostPath(hostName, next)) != ERROR_SUCCESS)
            return error;
        current = std::move(next);
    }
    folder = std::move(current);
    return ERROR_SUCCESS;
}

DWORD FolderHandle::OpenFolder(const FolderEntry& entry, FolderHandle& folder) const {
    folder = FolderHandle();
    if (!m_held) return ERROR_INVALID_HANDLE;
    // Only a single host name is accepted, never a path or a step to the folder itself or above
    // it.
    if (entry.hostName.empty() || entry.hostName.find('/') != std::string::npos || entry.hostName == "." ||
        entry.hostName == "..")
        return ERROR_INVALID_NAME;
    return OpenHostPath(entry.hostName, folder);
}

DWORD FolderHandle::MakeFolders(const std::wstring& relative, FolderHandle& folder) const {
    folder = FolderHandle();
    if (!m_held) return ERROR_INVALID_HANDLE;
    std::vector<std::wstring> steps;
    if (!SplitRelative(relative, steps)) return ERROR_INVALID_NAME;
    // The folder's path, a separator and the whole relative path together must stay under
    // kMaxDirectoryChars.
    if (m_path.size() + 1 + relative.size() >= kMaxDirectoryChars) return ERROR_FILENAME_EXCED_RANGE;
    FolderHandle current = *this;
    for (const std::wstring& step : steps) {
        std::string hostName;
        DWORD error = current.HostNameOf(step, hostName);
        if (error != ERROR_SUCCESS) return error;
        FolderHandle next;
        error = current.OpenHostPath(hostName, next);
        // Only a missing step is made; any other error is returned, and a step that exists as a
        // file fails at the open with ERROR_DIRECTORY_NAME_INVALID.
        if (error == ERROR_PATH_NOT_FOUND) {
            {
                // A name made in another case meanwhile is taken as it is.
                NameCreation creation(DescriptorPath(current.m_held->descriptor) + "/" + hostName);
                if (!creation.held()) return ERROR_SHARING_VIOLATION;
                hostName = LastName(creation.host());
                // EEXIST means the folder was made meanwhile, so it is simply opened below.
                if (::mkdirat(current.m_held->descriptor, hostName.c_str(), 0755) == 0) creation.Created();
                else if (errno != EEXIST) return FolderError(errno);
            }
            error = current.OpenHostPath(hostName, next);
        }
        if (error != ERROR_SUCCESS) return error;
        current = std::move(next);
    }
    folder = std::move(current);
    return ERROR_SUCCESS;
}

// Unlike MakeFolders, the name is made exactly as spelt, without case lookup or name lock, and a
// taken name fails with ERROR_ALREADY_EXISTS.
DWORD FolderHandle::MakeNewFolder(const std::wstring& name, FolderHandle& folder) const {
    folder = FolderHandle();
    if (!m_held) return ERROR_INVALID_HANDLE;
    if (!IsWindowsName(name)) return ERROR_INVALID_NAME;
    if (m_path.size() + 1 + name.size() >= kMaxDirectoryChars) return ERROR_FILENAME_EXCED_RANGE;
    const std::string hostName = Utf16ToUtf8(name);
    if (::mkdirat(m_held->descriptor, hostName.c_str(), 0755) != 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : FolderError(errno);
    return OpenHostPath(hostName, folder);
}

DWORD FolderHandle::RemoveFolder(const std::wstring& name) const {
    std::string hostName;
    // Any nonzero result of the lookup is an error and is returned.
    if (DWORD error = HostNameOf(name, hostName)) return error;
    FolderEntry entry;
    entry.hostName = hostName;
    return RemoveFolder(entry);
}

DWORD FolderHandle::RemoveFolder(const FolderEntry& entry) const {
    if (!m_held) return ERROR_INVALID_HANDLE;
    if (entry.hostName.empty() || entry.hostName.find('/') != std::string::npos) return ERROR_INVALID_NAME;
    // AT_REMOVEDIR removes only an empty folder: one with entries fails with ErrorFromErrno's
    // mapping of ENOTEMPTY, a file with ERROR_DIRECTORY_NAME_INVALID.
    if (::unlinkat(m_held->descriptor, entry.hostName.c_str(), AT_REMOVEDIR) != 0) return FolderError(errno);
    return ERROR_SUCCESS;
}

DWORD FolderHandle::OpenFile(const std::wstring& name, DWORD access, DWORD share, HANDLE& file) const {
    file = INVALID_HANDLE_VALUE;
    std::string hostName;
    if (DWORD error = HostNameOf(name, hostName)) return error;
    // Only a regular file is opened at all: a FIFO or device is refused by
    // its listing, and by the open's own check should one be swapped in.
    struct stat info {};
    if (::fstatat(m_held->descriptor, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name is a missing file here, not a missing path.
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : EntryError(errno);
    }
    if (S_ISLNK(info.st_mode)) return ERROR_STOPPED_ON_SYMLINK;
    if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    // O_NONBLOCK keeps the open from waiting should a FIFO or device replace the file between the
    // check above and this open.
    Descriptor fd(OpenBeneath(m_held->descriptor, hostName, (writes ? O_RDWR : O_RDONLY) | O_NONBLOCK, true));
    if (fd.get() < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : EntryError(errno);
    if (::fstat(fd.get(), &info) != 0) return ErrorFromErrno(errno);
    // Checked again on the opened descriptor, so a swapped object or a read-only file opened for
    // writing is refused even for root.
    if (!S_ISREG(info.st_mode) || (writes && (info.st_mode & S_IWUSR) == 0)) return ERROR_ACCESS_DENIED;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Nonblocking mode is cleared again, so reads and writes of the regular file behave as on any
    // other.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return ErrorFromErrno(errno);
    if (DWORD refused = MarkShares(fd.get(), reads, writes, share)) return refused;
    // A handle that forbids deleting holds the file its name still names.
    if ((share & FILE_SHARE_DELETE) == 0 && !StillNamed(fd.get(), m_held->descriptor, hostName.c_str(), false))
        return ERROR_SHARING_VIOLATION;
    // The new handle takes over the descriptor; from here on the drive's free bytes count its
    // writes.
    file = AdoptDriveFile(fd.release(), reads, writes, m_held->drive);
    return ERROR_SUCCESS;
}

// The Windows name is resolved case-blind first; the FolderEntry form below uses a listed host
// name as it stands.
DWORD FolderHandle::Delete(const std::wstring& name, bool evenReadOnly) const {
    std::string hostName;
    if (DWORD error = HostNameOf(name, hostName)) return error;
    return DeleteHost(hostName, evenReadOnly);
}

DWORD FolderHandle::Delete(const FolderEntry& entry, bool evenReadOnly) const {
    if (!m_held) return ERROR_INVALID_HANDLE;
    if (entry.hostName.empty() || entry.hostName.find('/') != std::string::npos || entry.hostName == "." ||
        entry.hostName == "..")
        return ERROR_INVALID_NAME;
    return DeleteHost(entry.hostName, evenReadOnly);
}

DWORD FolderHandle::DeleteHost(const std::string& hostName, bool evenReadOnly) const {
    const int folder = m_held->descriptor;
    struct stat info {};
    if (::fstatat(folder, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : EntryError(errno);
    // A folder is never deleted here; RemoveFolder removes an empty one.
    if (S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
    // The layer's read-only attribute (the owner's write bit) refuses a deletion, as on Windows.
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        if (!evenReadOnly) return ERROR_ACCESS_DENIED;
        // Through a descriptor of the very file, so that a name swapped meanwhile changes nothing elsewhere.
        Descriptor file(::openat(folder, hostName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        // The opened object must be the very file checked above (same device and inode) before its
        // owner write bit is added back, the other mode bits kept.
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || opened.st_dev != info.st_dev ||
            opened.st_ino != info.st_ino || ::fchmod(file.get(), (opened.st_mode & 07777) | S_IWUSR) != 0)
            return ERROR_ACCESS_DENIED;
    }
    // The stat taken before the unlink tells FileDeleted the size that leaves the drive.
    const DWORD result = UnlinkShared(folder, hostName.c_str());
    if (result != ERROR_SUCCESS) return result;
    FileDeleted(m_held->drive, info);  // its bytes come back to a filling drive
    return ERROR_SUCCESS;
}

DWORD FolderHandle::Rename(const std::wstring& from, const FolderHandle& target, const std::wstring& to,
                           bool replace) const {
    if (!m_held || !target.m_held) return ERROR_INVALID_HANDLE;
    std::string fromName;
    // The source name is resolved case-blind; `to` is passed as spelt and RenameEntryAt's name
    // lock decides its case.
    if (DWORD error = HostNameOf(from, fromName)) return error;
    if (!IsWindowsName(to)) return ERROR_INVALID_NAME;
    // The length limit is checked against the target folder's path, where the new name will live.
    if (target.m_path.size() + 1 + to.size() >= kMaxPathChars) return ERROR_FILENAME_EXCED_RANGE;
    return RenameEntryAt(m_held->descriptor, fromName, target.m_held->descriptor, Utf16ToUtf8(to), replace);
}

// BeginFile takes a name lock for its temporary and marks the caller's sharing; BeginNewFile does
// neither and passes no sharing of its own.
DWORD FolderHandle::BeginFile(NewFile& file, DWORD share) const { return StartFile(file, share, true); }

DWORD FolderHandle::BeginNewFile(NewFile& file) const { return StartFile(file, 0, false); }

DWORD FolderHandle::StartFile(NewFile& file, DWORD share, bool nameLock) const {
    // Any file begun earlier on `file` is closed first, removing its temporary if it was never
    // committed.
    file.Close();
    if (!m_held) return ERROR_INVALID_HANDLE;
    const int folder = m_held->descriptor;
    Descriptor fd;
    std::string temporary;
    if (g_useUnnamedFiles.load()) {
        // An unnamed file in this folder, mode 0644 before the umask, which has no name until a
        // commit links it.
        fd = Descriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
        // A file system without unnamed files says so in one of these.
        if (fd.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return ErrorFromErrno(errno);
    }
    // The named fallback tries up to eight random names; EEXIST leads to a new name, any other
    // failure ends the call.
    for (int attempt = 0; fd.get() < 0 && attempt < 8; ++attempt) {
        temporary = TemporaryName();
        std::optional<NameCreation> creation;
        if (nameLock) {
            creation.emplace(DescriptorPath(folder) + "/" + temporary);
            if (!creation->held()) return ERROR_SHARING_VIOLATION;
        }
        fd = Descriptor(::openat(folder, temporary.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0644));
        if (fd.get() >= 0 && creation) creation->Created();
        else if (fd.get() < 0 && errno != EEXIST) return ErrorFromErrno(errno);
    }
    // Eight taken names in a row end in ERROR_FILE_EXISTS.
    if (fd.get() < 0) return ERROR_FILE_EXISTS;
    // An unnamed file of BeginNewFile is reached by no other handle before
    // its commit, after which its caller only closes it.
    const DWORD refused =
        nameLock || !temporary.empty() ? MarkShares(fd.get(), true, true, share | FILE_SHARE_DELETE) : ERROR_SUCCESS;
    if (refused != ERROR_SUCCESS) {
        // A named temporary is removed; an unnamed file vanishes when its descriptor closes with
        // `fd`.
        if (!temporary.empty()) ::unlinkat(folder, temporary.c_str(), 0);
        return refused;
    }
    file.m_folder = *this;
    file.m_temporary = temporary;
    // The raw descriptor is kept beside the handle for the commits' links and for fchmod; the
    // handle owns it.
    file.m_descriptor = fd.get();
    file.m_file = AdoptDriveFile(fd.release(), true, true, m_held->drive);
    return ERROR_SUCCESS;
}

// Close runs here too, so a NewFile dropped without a commit leaves no temporary behind.
FolderHandle::NewFile::~NewFile() { Close(); }

void FolderHandle::NewFile::Close() {
    // Closing the handle closes the descriptor, so an unnamed file that was never committed
    // disappears with it.
    if (m_file != nullptr) CloseHandle(m_file);
    if (!m_committed && !m_temporary.empty() && m_folder.held())
        ::unlinkat(m_folder.m_held->descriptor, m_temporary.c_str(), 0);
    m_file = nullptr;
    m_descriptor = -1;
    m_temporary.clear();
    m_committed = false;
    // Every field is reset, so the same NewFile can be begun again.
    m_folder = FolderHandle();
}

namespace {

// Links the unnamed file open at `fd` as `name` of `folder`: from the
// descriptor itself where this process may (CAP_DAC_READ_SEARCH), which
// spares the walk through /proc, else through /proc/self/fd.
int LinkUnnamed(int fd, int folder, const char* name) {
    // One setting for all threads of the process: after the first refusal every call goes through
    // /proc.
    static std::atomic<bool> fromDescriptor{true};
    if (fromDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return -1;
        fromDescriptor = false;  // refused for want of the capability
    }
    // AT_SYMLINK_FOLLOW links the file behind /proc's descriptor link, not the link itself.
    return ::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

// Never replaces: an unnamed file is linked, which fails on a taken name, and a named one is moved
// with RENAME_NOREPLACE; either way EEXIST is ERROR_FILE_EXISTS. No name lock is taken and the
// name is used as spelt.
DWORD FolderHandle::NewFile::CommitNew(const std::wstring& name) {
    if (m_file == nullptr || m_committed || !m_folder.held()) return ERROR_INVALID_HANDLE;
    if (!IsWindowsName(name)) return ERROR_INVALID_NAME;
    if (m_folder.m_path.size() + 1 + name.size() >= kMaxPathChars) return ERROR_FILENAME_EXCED_RANGE;
    const int folder = m_folder.m_held->descriptor;
    const std::string target = Utf16ToUtf8(name);
    const int result = m_temporary.empty()
                           ? LinkUnnamed(m_descriptor, folder, target.c_str())
                           : ::renameat2(folder, m_temporary.c_str(), folder, target.c_str(), RENAME_NOREPLACE);
    if (result != 0) return errno == EEXIST ? ERROR_FILE_EXISTS : EntryError(errno);
    m_committed = true;
    m_temporary.clear();
    return ERROR_SUCCESS;
}

// Replaces an entry the caller already holds by host name, such as one from List; a missing entry,
// a folder or a read-only file is refused.
DWORD FolderHandle::NewFile::CommitOver(const FolderEntry& entry) {
    if (m_file == nullptr || m_committed || !m_folder.held()) return ERROR_INVALID_HANDLE;
    if (entry.hostName.empty() || entry.hostName.find('/') != std::string::npos || entry.hostName == "." ||
        entry.hostName == "..")
        return ERROR_INVALID_NAME;
    const int folder = m_folder.m_held->descriptor;
    struct stat existing {};
    if (::fstatat(folder, entry.hostName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : EntryError(errno);
    if (S_ISDIR(existing.st_mode) || (S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0))
        return ERROR_ACCESS_DENIED;
    // An unnamed file is first linked under a temporary name, since the replacing rename needs a
    // source name.
    if (m_temporary.empty()) {
        const std::string temporary = TemporaryName();
        if (::linkat(AT_FDCWD, DescriptorPath(m_descriptor).c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return EntryError(errno);
        m_temporary = temporary;
    }
    // No lock of this caller is held: the share check may wait its bound.
    const DWORD result = RenameShared(folder, m_temporary.c_str(), folder, entry.hostName.c_str(), true);
    // On failure m_temporary stays set, so Close removes the temporary.
    if (result != ERROR_SUCCESS) return result == ERROR_LOCK_VIOLATION ? ERROR_SHARING_VIOLATION : result;
    FileDeleted(m_folder.m_held->drive, existing);  // its bytes come back to a filling drive
    m_committed = true;
    m_temporary.clear();
    return ERROR_SUCCESS;
}

DWORD FolderHandle::NewFile::MakeReadOnly() {
    if (m_file == nullptr) return ERROR_INVALID_HANDLE;
    struct stat info {};
    // All three write bits are cleared and every other bit kept; the open handle still writes,
    // since permissions are checked when a file is opened.
    if (::fstat(m_descriptor, &info) != 0 ||
        ::fchmod(m_descriptor, info.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
        return ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

// Names the file `name`, replacing a writable file there only when `replace` is set, under a name
// lock and with the same 250 ms retry of lock violations as RenameEntryAt.
DWORD FolderHandle::NewFile::Commit(const std::wstring& name, bool replace) {
    if (m_file == nullptr || m_committed || !m_folder.held()) return ERROR_INVALID_HANDLE;
    if (!IsWindowsName(name)) return ERROR_INVALID_NAME;
    if (m_folder.m_path.size() + 1 + name.size() >= kMaxPathChars) return ERROR_FILENAME_EXCED_RANGE;
    const int folder = m_folder.m_held->descriptor;
    const std::string given = Utf16ToUtf8(name);
    // A deletion or rename of the replaced file under way elsewhere is
    // waited for with the name lock let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (;;) {
        DWORD result = ERROR_SUCCESS;
        {
            NameCreation creation(DescriptorPath(folder) + "/" + given);
            if (!creation.held()) return ERROR_SHARING_VIOLATION;
            // The lock's host name decides the case of the target: an existing name in another
            // case is the one replaced.
            const std::string target = LastName(creation.host());
            struct stat existing {};
            const bool exists = ::fstatat(folder, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
            if (exists && !replace) return ERROR_FILE_EXISTS;
            // Neither a folder nor a read-only file is ever replaced.
            if (exists &&
                (S_ISDIR(existing.st_mode) || (S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0)))
                return ERROR_ACCESS_DENIED;
            if (m_temporary.empty()) {
                // An unnamed file gets its first name by a link, which never
                // replaces: in place when the name is free, else under a
                // temporary name, from which it is then renamed like a named one.
                const std::string self = DescriptorPath(m_descriptor);
                // EEXIST from the link means the name was made meanwhile; with `replace` the file
                // goes on through a temporary name.
                if (!exists) {
                    if (::linkat(AT_FDCWD, self.c_str(), folder, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                        creation.Created();
                        m_committed = true;
                        return ERROR_SUCCESS;
                    }
                    if (errno != EEXIST) return EntryError(errno);
                    if (!replace) return ERROR_FILE_EXISTS;
                }
                const std::string temporary = TemporaryName();
                if (::linkat(AT_FDCWD, self.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0)
                    return EntryError(errno);
                // Set before the rename, so a retry renames this temporary instead of linking the
                // file again.
                m_temporary = temporary;
            }
            result = RenameShared(folder, m_temporary.c_str(), folder, target.c_str(), replace, false);
            if (result == ERROR_SUCCESS) {
                creation.Created();
                if (exists) FileDeleted(m_folder.m_held->drive, existing);  // its bytes come back to a filling drive
                m_committed = true;
                m_temporary.clear();
                return ERROR_SUCCESS;
            }
        }
        // A non-replacing rename that found the name taken is reported as ERROR_FILE_EXISTS, like
        // the checks above.
        if (result == ERROR_ALREADY_EXISTS) return ERROR_FILE_EXISTS;
        // Only a lock violation before the deadline is retried, every 100 microseconds; after it
        // the violation becomes ERROR_SHARING_VIOLATION.
        if (result != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline)
            return result == ERROR_LOCK_VIOLATION ? ERROR_SHARING_VIOLATION : result;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace platform::files
