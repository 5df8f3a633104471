// Folder-tree deletion that walks the host tree itself.
//
// Reading host names back as Windows paths is unsafe for a deletion: a host
// name may hold "\" or end in a dot, and as a Windows path it names another
// file. This walk goes through folder handles (FolderHandle.h): every folder
// is opened once relative to its parent, no link followed and no mount point
// crossed, entries are removed by name relative to their folder, and every
// host name that cannot be a Windows name is left alone.
//
// Links: a link is removed itself and never followed. Hard links: each name
// inside the tree is removed as a name; a file that also has a name outside
// keeps it, with its content (a read-only attribute that the rules clear is
// the file's, so it goes for every name, as on Windows). Mount points: a folder
// mounted inside the tree belongs to another drive, as on Windows, which does
// not descend into a mounted folder: it is neither entered nor removed, so
// the folders that hold it stay and the deletion reports its last removal
// failed.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class TreeDeletion {
    Done,     // the walk ran; entries that could not be removed stay behind
    Refused,  // nothing removed: the path is not a tree the caller may delete
    Missing,  // nothing removed: no folder can be opened at the path
};

// Why a folder may not be deleted, or nullptr when it may. Refused are paths
// that are not absolute drive paths ("C:\..."), paths outside the machine's
// drive folders (Z: and anything a link leads out to), a link as the folder
// itself, a drive root, and any folder that equals or holds one of
// `protectedFolders` (Windows paths). The comparison is by device and inode of
// the resolved host folders, so aliases ("Z:" forms, links, case) are caught.
const char* FolderDeletionRefusal(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders);

// What a folder-tree deletion removes below the folder.
struct TreeDeletionRules {
    // Only the folder's direct entries whose names contain this text
    // (case-sensitive) are removed, each with its content; null: all.
    const wchar_t* nameFilter = nullptr;
    bool files = true;    // files and links to files go
    bool folders = true;  // folders (once empty), links to folders and the folder itself go
    // Read-only files lose the attribute and go too; else they stay, as
    // DeleteFileW leaves them, and so do the folders that hold them.
    bool readOnlyFiles = false;
};

// Deletes `folder` and everything below it, unless FolderDeletionRefusal
// refuses it. With a name filter, only the matching direct entries go; then
// the folder itself is removed when it has become empty. A file another
// handle holds without FILE_SHARE_DELETE, or that a running program runs
// from, stays, as DeleteFileW leaves it. Single failures are ignored. A
// folder inside the tree that equals or holds a protected folder is never
// entered. The walk opens every folder by descriptor, relative to its parent
// and without following links, so a folder swapped for a link while the walk
// runs leads nowhere; a path with a link on the way to the folder, or a
// folder that is itself mounted, is refused. `lastDeleted` (when given) receives whether the last
// removal the walk tried succeeded (true when it tried none).
TreeDeletion DeleteFolderTree(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders,
                              const TreeDeletionRules& rules, bool* lastDeleted = nullptr);
TreeDeletion DeleteFolderTree(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders,
                              const wchar_t* nameFilter = nullptr);

}  // namespace platform
