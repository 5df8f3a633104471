/*
 * Keeps a Windows-style last-error code per thread and translates host errno values into Windows
 * error codes, so failures of host calls can be reported in Windows terms.
 */
#include "platform/base/LastError.h"

#include <cerrno>

namespace {
// thread_local, so each thread reads back only what it set itself; a thread that never set a code
// reads 0.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace platform {

// Several errno values share one code (EACCES, EPERM, EROFS and EISDIR all give
// ERROR_ACCESS_DENIED), and any errno not listed, for example EAGAIN, becomes
// ERROR_INVALID_FUNCTION.
DWORD ErrorFromErrno(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;  // writing to a running program's image
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EIO: return ERROR_IO_DEVICE;  // the device failed the read or write
        default: return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace platform
