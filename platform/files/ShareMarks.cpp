#include "platform/files/detail/ShareMarks.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/files/FileSystem.h"
#include "platform/files/ImageMarks.h"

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
    kMarkDeletes = 5,  // a deletion or rename of the file is under way
    kMarkRunning = 6,  // the image of a running program
    kMarkCount = 7,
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

bool SetMarks(int fd, unsigned marks, short type) {
    return ForEachRun(marks, [fd, type](unsigned first, unsigned count) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = kMarkBase + first;
        lock.l_len = count;
        return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    });
}

bool PutMarks(int fd, unsigned marks) { return SetMarks(fd, marks, F_RDLCK); }
void TakeBackMarks(int fd, unsigned marks) { SetMarks(fd, marks, F_UNLCK); }

// A short random pause, so that two sides that met each other's fresh marks
// do not meet again.
void StepBack() {
    thread_local std::minstd_rand random(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ reinterpret_cast<std::uintptr_t>(&random)));
    std::this_thread::sleep_for(std::chrono::microseconds(20 + random() % 200));
}

// How often an open marks and looks again after meeting a conflicting mark.
constexpr int kMarkTries = 3;
// How long a deletion or rename waits for another one of the same file: it
// takes one system call, so a longer one means a process stopped in it.
constexpr auto kRemovalWait = std::chrono::milliseconds(250);
// How often the names are opened again when they changed under the check.
constexpr int kRemovalTries = 8;

// One file that a deletion or rename removes a name of.
struct Removal {
    int folder;
    const char* name;
    bool runningImageCounts;
    int fd = -1;           // open while checked; -1 for what takes part in no check
    bool present = false;  // what the name named when it was opened
    dev_t device = 0;
    ino_t inode = 0;

    ~Removal() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void Open() {
        Close();
        struct stat info {};
        present = ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        device = info.st_dev;
        inode = info.st_ino;
        // Missing, a link, another host object or unreadable: the act itself meets what is wrong.
        if (!present || !S_ISREG(info.st_mode)) return;
        fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) Close();
        device = info.st_dev;
        inode = info.st_ino;
    }
    bool SameFile(const Removal& other) const {
        return present && other.present && device == other.device && inode == other.inode;
    }
    // True when the name no longer names what it named when opened.
    bool Moved() const {
        struct stat now {};
        const bool exists = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
        return exists != present || (exists && (now.st_dev != device || now.st_ino != inode));
    }
};

// Marks every file of `removals` as being removed, each checked as a
// deletion, and keeps the marks until the removals close. ERROR_SUCCESS;
// the refusal; or ERROR_LOCK_VIOLATION while another removal of one of the
// files is under way and `wait` is false or the wait ran out.
template <size_t N>
DWORD HoldRemovals(Removal (&removals)[N], bool wait) {
    const auto deadline = std::chrono::steady_clock::now() + kRemovalWait;
    for (int opened = 0; opened < kRemovalTries;) {
        for (size_t i = 0; i < N; ++i) {
            if (removals[i].fd >= 0) continue;
            removals[i].Open();
            // Two names of one file (a rename onto its own hard link) are checked once.
            for (size_t j = 0; j < i; ++j)
                if (removals[i].SameFile(removals[j])) removals[i].Close();
        }
        bool busy = false;
        for (Removal& removal : removals) {
            if (removal.fd < 0) continue;
            if (!PutMarks(removal.fd, Bit(kMarkDeletes))) return platform::ErrorFromErrno(errno);
            busy = busy || HeldByOthers(removal.fd, Bit(kMarkDeletes));
        }
        if (busy) {
            for (Removal& removal : removals)
                if (removal.fd >= 0) TakeBackMarks(removal.fd, Bit(kMarkDeletes));
            if (!wait || std::chrono::steady_clock::now() >= deadline) return ERROR_LOCK_VIOLATION;
            StepBack();
            continue;
        }
        // Only now is the name sure to stay with the file until the act:
        // every other removal of it waits for the mark.
        bool moved = false;
        for (Removal& removal : removals) moved = moved || removal.Moved();
        if (moved) {
            for (Removal& removal : removals) removal.Close();
            ++opened;
            continue;
        }
        for (Removal& removal : removals) {
            if (removal.fd < 0) continue;
            if (removal.runningImageCounts && HeldByOthers(removal.fd, Bit(kMarkRunning))) return ERROR_ACCESS_DENIED;
            if (HeldByOthers(removal.fd, Bit(kMarkDeniesDelete))) return ERROR_SHARING_VIOLATION;
        }
        return ERROR_SUCCESS;
    }
    return ERROR_SHARING_VIOLATION;
}

}  // namespace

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
    if ((share & FILE_SHARE_DELETE) == 0) {
        checks |= Bit(kMarkDeletes);
        marks |= Bit(kMarkDeniesDelete);
    }
    for (int attempt = 0;; ++attempt) {
        if (!PutMarks(fd, marks)) {
            const DWORD error = platform::ErrorFromErrno(errno);
            TakeBackMarks(fd, marks);
            return error;
        }
        if (!HeldByOthers(fd, checks)) return ERROR_SUCCESS;
        TakeBackMarks(fd, marks);
        if (attempt + 1 >= kMarkTries) return ERROR_SHARING_VIOLATION;
        StepBack();
    }
}

bool StillNamed(int fd, int folder, const char* name, bool followLinks) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name, &named, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

DWORD UnlinkShared(int folder, const char* name) {
    Removal removals[] = {{folder, name, true}};
    if (DWORD refused = HoldRemovals(removals, true))
        return refused == ERROR_LOCK_VIOLATION ? ERROR_SHARING_VIOLATION : refused;
    if (::unlinkat(folder, name, 0) != 0) return platform::ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

DWORD RenameShared(int fromFolder, const char* fromName, int toFolder, const char* toName, bool replace, bool wait) {
    Removal removals[] = {{fromFolder, fromName, false}, {toFolder, toName, true}};
    if (DWORD refused = HoldRemovals(removals, wait))
        return refused == ERROR_LOCK_VIOLATION && wait ? ERROR_SHARING_VIOLATION : refused;
    if (::renameat2(fromFolder, fromName, toFolder, toName, replace ? 0 : RENAME_NOREPLACE) != 0)
        return platform::ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

int MarkRunningImage(const std::string& hostPath, DWORD& error) {
    error = ERROR_SUCCESS;
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // The image reads and forbids writing; only a writer refuses the start.
    for (int attempt = 0; ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode); ++attempt) {
        const unsigned marks = Bit(kMarkRunning) | Bit(kMarkDeniesWrite);
        if (!PutMarks(fd, marks)) break;
        if (!HeldByOthers(fd, Bit(kMarkWrites))) return fd;
        TakeBackMarks(fd, marks);
        if (attempt + 1 >= kMarkTries) {
            error = ERROR_SHARING_VIOLATION;
            break;
        }
        StepBack();
    }
    ::close(fd);
    return -1;
}

}  // namespace platform::files
