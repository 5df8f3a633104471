#include "platform/files/detail/ShareMarks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/files/FileSystem.h"

namespace platform::files {

namespace {

// The marks, one byte each from kMarkBase. The order puts the marks and the
// checks of the common handles (a reader sharing reading, a writer sharing
// nothing) next to each other, so that one lock call covers each run.
constexpr off_t kMarkBase = kFirstShareMark;
enum ShareMark : unsigned {
    kMarkReads = 0,
    kMarkDeniesWrite = 1,
    kMarkDeniesDelete = 2,
    kMarkWrites = 3,
    kMarkDeniesRead = 4,
    kMarkCount = 5,
};
constexpr unsigned Bit(ShareMark mark) { return 1u << mark; }

// Calls `run(first, count)` for every run of set bits in `marks`; false when one call fails.
template <typename Run>
bool ForEachRun(unsigned marks, Run run) {
    for (unsigned at = 0; at < kMarkCount;) {
        if ((marks & (1u << at)) == 0) {
            ++at;
            continue;
        }
        unsigned end = at;
        while (end < kMarkCount && (marks & (1u << end)) != 0) ++end;
        if (!run(at, end - at)) return false;
        at = end;
    }
    return true;
}

// True when a handle other than the one open at `fd` holds one of `marks`.
bool HeldByOthers(int fd, unsigned marks) {
    bool held = false;
    ForEachRun(marks, [&](unsigned first, unsigned count) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = kMarkBase + first;
        probe.l_len = count;
        held = ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
        return !held;
    });
    return held;
}

bool PutMarks(int fd, unsigned marks) {
    return ForEachRun(marks, [fd](unsigned first, unsigned count) {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kMarkBase + first;
        lock.l_len = count;
        return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    });
}

// A gate is held for microseconds; a wait this long means a holder that is not ours.
constexpr auto kGateWait = std::chrono::seconds(5);

}  // namespace

ShareGate::ShareGate(int fd) : m_fd(fd) {
    const auto deadline = std::chrono::steady_clock::now() + kGateWait;
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(2)) pause *= 2;
    }
}

ShareGate::~ShareGate() {
    if (m_held) ::flock(m_fd, LOCK_UN);
}

DWORD MarkShares(int fd, bool reads, bool writes, DWORD share) {
    unsigned checks = 0;
    unsigned marks = 0;
    if (reads) {
        checks |= Bit(kMarkDeniesRead);
        marks |= Bit(kMarkReads);
    }
    if (writes) {
        checks |= Bit(kMarkDeniesWrite);
        marks |= Bit(kMarkWrites);
    }
    // A handle without data access forbids nothing but deleting, as on Windows.
    if (reads || writes) {
        if ((share & FILE_SHARE_READ) == 0) {
            checks |= Bit(kMarkReads);
            marks |= Bit(kMarkDeniesRead);
        }
        if ((share & FILE_SHARE_WRITE) == 0) {
            checks |= Bit(kMarkWrites);
            marks |= Bit(kMarkDeniesWrite);
        }
    }
    if ((share & FILE_SHARE_DELETE) == 0) marks |= Bit(kMarkDeniesDelete);
    ShareGate gate(fd);
    if (!gate.held()) return ERROR_SHARING_VIOLATION;
    if (HeldByOthers(fd, checks)) return ERROR_SHARING_VIOLATION;
    if (!PutMarks(fd, marks)) return platform::ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

DWORD CheckDeletable(const std::string& hostPath, bool runningImageCounts) {
    return CheckDeletableAt(AT_FDCWD, hostPath.c_str(), runningImageCounts);
}

DWORD CheckDeletableAt(int folder, const char* name, bool runningImageCounts) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return ERROR_SUCCESS;
    // The kernel refuses writing to the image of a running program: opening
    // for writing tells whether it runs. Nothing is written.
    int fd = ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ETXTBSY) {
        if (runningImageCounts) return ERROR_ACCESS_DENIED;
        fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0 && errno == EACCES) fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ERROR_SUCCESS;  // nothing to check: the caller's own call meets what is wrong
    struct stat opened {};
    DWORD result = ERROR_SUCCESS;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        ShareGate gate(fd);
        if (!gate.held() || HeldByOthers(fd, Bit(kMarkDeniesDelete))) result = ERROR_SHARING_VIOLATION;
    }
    ::close(fd);
    return result;
}

}  // namespace platform::files
