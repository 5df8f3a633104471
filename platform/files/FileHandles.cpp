// Kernel file handles (CreateFileW and friends) over host descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/files/FileTimes.h"
#include "platform/files/detail/DriveSpace.h"
#include "platform/files/detail/ShareMarks.h"
#include "platform/files/detail/SharedOpen.h"
#include "platform/files/Volumes.h"
#include "platform/base/HostPaths.h"
#include "platform/base/Machine.h"
#include "platform/kernel/KernelObjects.h"
#include "platform/base/LastError.h"
#include "platform/base/PathLimits.h"

namespace {

class FileObject : public platform::KernelObject {
public:
    // `before`: the file before the open cut it (its bytes come back to the drive).
    FileObject(int fd, bool reads, bool writes, wchar_t drive = L'\0', const struct stat* before = nullptr)
        : fd(fd), reads(reads), writes(writes), space(drive, fd, before) {}
    ~FileObject() override { ::close(fd); }
    int fd;                             // also holds the handle's share-mode marks (detail/ShareMarks.h)
    bool reads;                         // GENERIC_READ
    bool writes;                        // GENERIC_WRITE
    platform::files::DriveSpace space;  // the file's bytes on a filling drive of the machine
};

// Opens the host file as CreateFileW's disposition asks, without the share
// check and without cutting it: the descriptor, or -1 with errno set;
// `created` tells whether this call made the file and `target` names what
// was opened. An existing file is opened as it is, without the folder's name
// lock (its open may wait: a FIFO); only a missing name is made, as one step
// with the case-insensitive lookup (NameCreation).
int OpenHostFile(const std::string& host, int flags, DWORD creation, bool& created, std::string& target,
                 DWORD& lockError) {
    created = false;
    lockError = ERROR_SUCCESS;
    target = host;
    flags |= O_CLOEXEC | O_NOCTTY;
    const bool creates = creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    if (!creates) return ::open(host.c_str(), flags);
    if (creation != CREATE_NEW) {
        int fd = ::open(host.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = -1;
        int error = 0;
        {
            platform::NameCreation name(host);
            if (!name.held()) {
                lockError = ERROR_SHARING_VIOLATION;
                return -1;
            }
            target = name.host();
            fd = ::open(target.c_str(), flags | O_CREAT | O_EXCL, 0644);
            error = errno;
            if (fd >= 0) name.Created();
        }
        if (fd >= 0) {
            created = true;
            return fd;
        }
        errno = error;
        if (error != EEXIST || creation == CREATE_NEW) return -1;
        fd = ::open(target.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd;  // gone again meanwhile: create it once more
    }
    return -1;
}

// How often an open starts again when a deletion or replacement of its file
// came first (see StillNamed).
constexpr int kOpenTries = 8;

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    std::shared_ptr<FileObject> file = platform::LookupHandle<FileObject>(handle);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (HANDLE volume = platform::OpenVolumeDevice(path)) return volume;  // "\\.\X:" and "\\?\X:"
    std::wstring full = platform::FullWindowsPath(path);
    if (!full.empty() && !platform::HasOnlyWindowsNames(full)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    std::optional<std::string> host = full.size() < platform::kMaxPathChars ? platform::ToHostPath(full) : std::nullopt;
    if (full.empty() || !host) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    platform::files::OpenedFile file = platform::files::OpenSharedFile(*host, reads, writes, share, creation);
    if (file.fd < 0) {
        SetLastError(file.error);
        return INVALID_HANDLE_VALUE;
    }
    // As on Windows, CREATE_ALWAYS and OPEN_ALWAYS report an existing file.
    SetLastError(!file.created && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : 0);
    return platform::RegisterHandle(
        std::make_shared<FileObject>(file.fd, reads, writes, full[0], file.cut ? &file.before : nullptr));
}

platform::files::OpenedFile platform::files::OpenSharedFile(const std::string& host, bool reads, bool writes,
                                                            DWORD share, DWORD creation, int extraFlags) {
    OpenedFile result;
    // A writer's descriptor can also read, so that it can hold the share
    // marks; ReadFile still refuses a handle without GENERIC_READ. The open
    // runs under no lock: a FIFO or a device that waits keeps only this caller.
    const int flags = (writes ? O_RDWR : O_RDONLY) | extraFlags;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        bool created = false;
        std::string target;
        DWORD lockError = ERROR_SUCCESS;
        int fd = OpenHostFile(host, flags, creation, created, target, lockError);
        if (fd < 0) {
            result.hostError = lockError != ERROR_SUCCESS ? 0 : errno;
            result.error = lockError != ERROR_SUCCESS ? lockError
                           : errno == EEXIST          ? ERROR_FILE_EXISTS
                           : errno == ENOENT && creation != OPEN_EXISTING && creation != TRUNCATE_EXISTING
                               ? ERROR_PATH_NOT_FOUND
                               : platform::ErrorFromErrno(errno);
            return result;
        }
        struct stat info {};
        DWORD error = ::fstat(fd, &info) != 0 ? platform::ErrorFromErrno(errno) : ERROR_SUCCESS;
        if (error == ERROR_SUCCESS && (S_ISDIR(info.st_mode) || (writes && !created && (info.st_mode & S_IWUSR) == 0)))
            error = ERROR_ACCESS_DENIED;
        if (error == ERROR_SUCCESS && S_ISREG(info.st_mode)) {
            error = MarkShares(fd, reads, writes, share);
            // A handle that forbids deleting holds the file its name still
            // names: when a deletion or a replacement came first, open again.
            if (error == ERROR_SUCCESS && (share & FILE_SHARE_DELETE) == 0 &&
                !StillNamed(fd, AT_FDCWD, target.c_str(), true)) {
                ::close(fd);
                continue;
            }
        }
        // Only a file with data is cut: cutting an empty one still marks it as
        // replaced on some file systems (ext4), whose close then flushes every
        // byte written since, which would stall the close of a fresh download.
        // The cut waits for the share check: a refused open changes nothing.
        const bool cuts = error == ERROR_SUCCESS && !created &&
                          (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING) && S_ISREG(info.st_mode) &&
                          (::fstat(fd, &info) != 0 || info.st_size > 0);
        if (cuts && ::ftruncate(fd, 0) != 0) error = platform::ErrorFromErrno(errno);
        if (error != ERROR_SUCCESS) {
            ::close(fd);
            result.error = error;
            return result;
        }
        result.fd = fd;
        result.created = created;
        result.cut = cuts;
        if (cuts) result.before = info;
        return result;
    }
    result.error = ERROR_SHARING_VIOLATION;
    return result;
}

int platform::HostDescriptorOfHandle(HANDLE file) {
    std::shared_ptr<FileObject> object = platform::LookupHandle<FileObject>(file);
    return object ? object->fd : -1;
}

HANDLE platform::AdoptDriveFile(int descriptor, bool reads, bool writes, wchar_t drive) {
    return platform::RegisterHandle(std::make_shared<FileObject>(descriptor, reads, writes, drive));
}

HANDLE platform::DuplicateHostDescriptor(int descriptor) {
    int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    return platform::RegisterHandle(std::make_shared<FileObject>(fd, true, true));
}

namespace {
off64_t OverlappedOffset(const OVERLAPPED* overlapped) {
    return static_cast<off64_t>((static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}
}  // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (bytesRead) *bytesRead = 0;
    if (!file) return FALSE;
    if (!file->reads) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    size_t done = 0;
    while (done < bytesToRead) {
        char* at = static_cast<char*>(buffer) + done;
        ssize_t got = overlapped ? ::pread64(file->fd, at, bytesToRead - done,
                                             OverlappedOffset(overlapped) + static_cast<off64_t>(done))
                                 : ::read(file->fd, at, bytesToRead - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            SetLastError(platform::ErrorFromErrno(errno));
            return FALSE;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    if (bytesRead) *bytesRead = static_cast<DWORD>(done);
    return TRUE;
}

namespace {

// An OVERLAPPED offset of all ones asks for a write at the end of the file.
bool AppendsAtEnd(const OVERLAPPED* overlapped) {
    return overlapped != nullptr && overlapped->Offset == 0xFFFFFFFFu && overlapped->OffsetHigh == 0xFFFFFFFFu;
}

// One append the kernel places at the end of the file, whoever else writes
// it meanwhile; the descriptor's position then stands after it. A short
// count is not continued: the rest would land after another writer's bytes.
ssize_t AppendOnce(int fd, const void* data, size_t size) {
    iovec piece{const_cast<void*>(data), size};
    ssize_t put;
    do {
        put = ::pwritev2(fd, &piece, 1, -1, RWF_APPEND);
    } while (put < 0 && errno == EINTR);
    return put;
}

}  // namespace

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (bytesWritten) *bytesWritten = 0;
    if (!file) return FALSE;
    if (!file->writes) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A drive the machine lets fill takes no more than its free bytes for
    // the bytes by which the write extends the file; the room of bytes a
    // failed write did not put is given back.
    const bool appends = AppendsAtEnd(overlapped);
    std::optional<off64_t> offset;
    if (!appends) offset = overlapped ? OverlappedOffset(overlapped) : ::lseek64(file->fd, 0, SEEK_CUR);
    const platform::WriteRoom room = file->space.TakeForWrite(file->fd, offset, bytesToWrite);
    const DWORD allowed = static_cast<DWORD>(room.bytes);
    size_t done = 0;
    if (appends && allowed > 0) {
        const ssize_t put = AppendOnce(file->fd, buffer, allowed);
        if (put < 0) {
            SetLastError(platform::ErrorFromErrno(errno));
            file->space.Settle(room, 0);
            return FALSE;
        }
        done = static_cast<size_t>(put);
    }
    while (!appends && done < allowed) {
        const char* at = static_cast<const char*>(buffer) + done;
        ssize_t put = overlapped ? ::pwrite64(file->fd, at, allowed - done,
                                              OverlappedOffset(overlapped) + static_cast<off64_t>(done))
                                 : ::write(file->fd, at, allowed - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            SetLastError(platform::ErrorFromErrno(errno));
            file->space.Settle(room, done);
            if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
            return FALSE;
        }
        done += static_cast<size_t>(put);
    }
    file->space.Settle(room, done);
    if (bytesWritten) *bytesWritten = static_cast<DWORD>(done);
    if (done < bytesToWrite) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off64_t result = ::lseek64(file->fd, distance.QuadPart, whence);
    if (result < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (newPosition) newPosition->QuadPart = result;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file || size == nullptr) return FALSE;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    size->QuadPart = info.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL SetEndOfFile(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    off64_t position = ::lseek64(file->fd, 0, SEEK_CUR);
    if (position < 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    // A longer file takes the room it grows by from a filling drive, a
    // shorter one gives back what it loses.
    if (!file->space.TakeForEnd(file->fd, position)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    const int cut = ::ftruncate64(file->fd, position);
    const int error = errno;
    file->space.Cut(file->fd);
    if (cut != 0) {
        SetLastError(platform::ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    return ::fsync(file->fd) == 0 ? TRUE : FALSE;
}

namespace {

// Sets or clears one byte-range lock of a handle; see LockFileEx.
BOOL ChangeRangeLock(HANDLE handle, short type, bool wait, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    const std::uint64_t offset = overlapped != nullptr ? static_cast<std::uint64_t>(OverlappedOffset(overlapped)) : 0;
    std::uint64_t length = (static_cast<std::uint64_t>(bytesHigh) << 32) | bytesLow;
    const std::uint64_t limit = static_cast<std::uint64_t>(platform::files::kFirstShareMark);
    if (overlapped == nullptr || length == 0 || offset >= limit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (length > limit - offset) length = limit - offset;
    if ((type == F_WRLCK && !file->writes) || (type == F_RDLCK && !file->reads && !file->writes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    int result;
    do {
        result = ::fcntl(file->fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : platform::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
    const short type = (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0 ? F_WRLCK : F_RDLCK;
    return ChangeRangeLock(file, type, (flags & LOCKFILE_FAIL_IMMEDIATELY) == 0, bytesLow, bytesHigh, overlapped);
}

BOOL UnlockFileEx(HANDLE file, DWORD, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
    return ChangeRangeLock(file, F_UNLCK, false, bytesLow, bytesHigh, overlapped);
}

namespace {

FILETIME FileTimeOf(const struct timespec& time) {
    ULONGLONG units = (static_cast<ULONGLONG>(time.tv_sec) + 11644473600ULL) * 10000000ULL +
                      static_cast<ULONGLONG>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

struct timespec TimespecOf(const FILETIME* time) {
    if (time == nullptr) return timespec{0, UTIME_OMIT};
    ULONGLONG units = (static_cast<ULONGLONG>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
    LONGLONG seconds = static_cast<LONGLONG>(units / 10000000ULL) - 11644473600LL;
    return timespec{static_cast<time_t>(seconds), static_cast<long>(units % 10000000ULL) * 100};
}

}  // namespace

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    if (creation) *creation = FileTimeOf(info.st_ctim);
    if (lastAccess) *lastAccess = FileTimeOf(info.st_atim);
    if (lastWrite) *lastWrite = FileTimeOf(info.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    struct timespec times[2] = {TimespecOf(lastAccess), TimespecOf(lastWrite)};
    if (::futimens(file->fd, times) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
