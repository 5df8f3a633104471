// The rename of one entry between two open host folders, shared by
// FolderHandle::Rename and MoveFileExW.
#pragma once

#include <string>

#include "platform/base/Win32Types.h"

namespace platform::files {

// Renames the entry `fromName` (its host name) of the folder open at
// `fromFolder` to `toName` (the name as the caller gave it) in the folder
// open at `toFolder`, under the target folder's name lock. The target is the
// entry whose name equals `toName` without regard to case, when there is one.
// Without `replace` an existing target refuses the rename atomically
// (renameat2 with RENAME_NOREPLACE): ERROR_ALREADY_EXISTS. With it a file or
// link there is replaced in one step unless a handle holds it without
// FILE_SHARE_DELETE or it is a running program's image; a folder is never
// replaced (ERROR_ACCESS_DENIED). When the target is the source itself
// under another case, the entry takes the case of `toName`; when it is
// another name of the same file (a hard link), the source's name goes with
// `replace` and the rename is refused without it. The source must be shared
// for deleting by every handle (a running image may be renamed).
DWORD RenameEntryAt(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName, bool replace);

// The path that names the folder open at `descriptor` for the host's path
// calls (the name index and the name lock of HostPaths).
std::string DescriptorPath(int descriptor);

}  // namespace platform::files
