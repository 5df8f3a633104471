// Share modes of kernel file handles, as Windows keeps them, for every
// process of the machine.
//
// Each handle of a regular file marks what it does and what it forbids with
// shared byte-range locks (open file description locks, so two handles of one
// process count as two) on bytes far beyond any real data of the file; the
// marks go with the descriptor, so a handle closed or a process ended forbids
// nothing more. A new open is refused when a mark of another handle forbids
// it; a deletion or a replacement when a handle does not share deleting.
//
// No call here waits for a lock of another process, and none takes a lock
// that another program could hold (a host program's flock of the file means
// nothing here). Each side puts its own marks first and only then looks for
// the marks of others: of two handles that conflict, the later one always
// sees the earlier, and two that meet each other's fresh marks both step
// back and try again. A deletion or a rename marks the file it removes a
// name of, checks it and acts while the mark stands, so an open that does
// not share deleting is refused, or it finds that the name no longer names
// its file and opens again (StillNamed). Deletions and renames of one file
// take turns through the same mark. Other host objects (folders, FIFOs,
// devices, links) take part in no share check.
#pragma once

#include "platform/base/Win32Types.h"

namespace platform::files {

// The share marks lie from this offset on; byte-range locks stay below it.
constexpr long long kFirstShareMark = 0x7FFFFFFFFFFFFF00;

// Checks a new handle of the regular file open at `fd` (the handle's own
// descriptor, open for reading) against the marks of every other handle and
// marks it. ERROR_SUCCESS, or ERROR_SHARING_VIOLATION on a conflict (the
// descriptor then carries no marks).
DWORD MarkShares(int fd, bool reads, bool writes, DWORD share);

// True when `name` of the folder open at `folder` (AT_FDCWD: a path) still
// names the file open at `fd`. An open that does not share deleting asks it
// after MarkShares: when false, a deletion or a replacement came first, and
// the open starts again.
bool StillNamed(int fd, int folder, const char* name, bool followLinks);

// Deletes the entry `name` of the folder open at `folder` (AT_FDCWD: a path)
// as Windows decides it, with the check held through the unlink:
// ERROR_ACCESS_DENIED while it is the image of a running program,
// ERROR_SHARING_VIOLATION while a handle of any process holds it without
// FILE_SHARE_DELETE (or another deletion of it stays under way past a short
// bound), else the unlink's own result. Links, folders and other host
// objects are unlinked without a check (a folder then fails).
DWORD UnlinkShared(int folder, const char* name);

// Renames `fromName` of `fromFolder` to `toName` of `toFolder`, checked as
// above and held through the rename: the source as a file whose name goes
// (a running program's image may be renamed, as on Windows), a replaced
// target as a deletion. Without `replace` an existing target refuses it
// atomically (ERROR_ALREADY_EXISTS). Without `wait`, a deletion or rename of
// one of the files under way elsewhere ends the call at once with
// ERROR_LOCK_VIOLATION, so that a caller holding a lock of its own can let go
// of it before it tries again.
DWORD RenameShared(int fromFolder, const char* fromName, int toFolder, const char* toName, bool replace,
                   bool wait = true);

}  // namespace platform::files
