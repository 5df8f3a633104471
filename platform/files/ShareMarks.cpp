#include "platform/files/detail/ShareMarks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Machine.h"
#include "platform/files/FileSystem.h"

namespace platform::files {

namespace {

// Each open handle marks what it does and what it forbids with shared
// byte-range locks (open file description locks, so two handles of one
// process count as two) on four bytes far beyond any real data of the file.
// A new open is refused when a mark of another handle forbids it; the marks
// go with the descriptor, so a handle closed or a process ended forbids
// nothing more. The test and the marking run under the machine's share lock
// file.
constexpr off_t kMarkBase = 0x7FFFFFFFFFFFFF00;
enum ShareMark : off_t { kMarkReads = 0, kMarkWrites = 1, kMarkDeniesRead = 2, kMarkDeniesWrite = 3 };

bool MarkHeldByOthers(int fd, ShareMark mark) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kMarkBase + mark;
    probe.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool PutMark(int fd, ShareMark mark) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkBase + mark;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

ShareGuard::ShareGuard() {
    std::string path = platform::Machine::Current().StatePath("file-shares.lock");
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

ShareGuard::~ShareGuard() {
    if (m_fd >= 0) ::close(m_fd);
}

bool MarkShares(int fd, bool reads, bool writes, DWORD share, int& marks) {
    marks = -1;
    if (!reads && !writes) return true;
    const bool sharesRead = (share & FILE_SHARE_READ) != 0;
    const bool sharesWrite = (share & FILE_SHARE_WRITE) != 0;
    // A descriptor of the same open file that can hold read locks whatever the handle's access.
    marks = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (marks < 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return false;
    }
    bool conflict =
        (reads && MarkHeldByOthers(marks, kMarkDeniesRead)) || (writes && MarkHeldByOthers(marks, kMarkDeniesWrite)) ||
        (!sharesRead && MarkHeldByOthers(marks, kMarkReads)) || (!sharesWrite && MarkHeldByOthers(marks, kMarkWrites));
    bool marked = !conflict && (!reads || PutMark(marks, kMarkReads)) && (!writes || PutMark(marks, kMarkWrites)) &&
                  (sharesRead || PutMark(marks, kMarkDeniesRead)) && (sharesWrite || PutMark(marks, kMarkDeniesWrite));
    if (!marked) {
        SetLastError(conflict ? ERROR_SHARING_VIOLATION : platform::ErrorFromErrno(errno));
        ::close(marks);
        marks = -1;
        return false;
    }
    return true;
}

}  // namespace platform::files
