// One way to act on files under a folder: the folder is opened once and
// every create, open, delete, rename and walk below it is made relative to
// the held descriptor with the kernel's atomic forms, so that nothing is
// checked by path and then acted on by the same path.
//
// Opening. FolderHandle::Open takes an absolute Windows path ("C:\..."),
// opens the drive's host folder (the machine's own, see Machine::DriveRoot)
// and from there the path beneath it in one openat2 call with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV: no step on the way
// in may be a link, and the folder lies on the drive's own mount (on Z:, the
// host's root, the way in may cross the host's mount points; links are still
// refused). Where the kernel lacks openat2 (ENOSYS) every step is opened with
// O_NOFOLLOW | O_DIRECTORY and its mount compared with its parent's (by mount
// id where statx gives one, else by device). Names are matched without
// regard to case as the rest of the layer does (HostPaths' lookup, run over
// the held descriptor itself), exact names first.
//
// What a link meets: a link at a name is never followed. Opening a folder or
// file through one fails with ERROR_STOPPED_ON_SYMLINK; Delete removes the
// link itself; a NewFile committed over it and Rename onto it replace the
// link, never what it points to.
// What a mount point meets: a folder or file mounted at a name belongs to
// another drive, as on Windows: opening or walking into it fails with
// ERROR_NOT_SAME_DEVICE, and removing it fails.
// What a hard link meets: a name is one name. Delete and a replacing
// Commit or Rename remove or replace that name only; the file's other names
// keep their content, and nothing is written through the name (a NewFile is a
// new file). Share modes are the file's, so they bind every name of it: a
// deletion or replacement is refused while a handle of any of its names
// forbids deleting (detail/ShareMarks.h).
//
// Ownership and threads: a FolderHandle owns one host descriptor, shared by
// its copies and closed with the last of them; a NewFile holds its folder's
// descriptor too. Every call may run on any thread, also on one handle at
// once. A handle keeps holding its folder when the folder is renamed, moved
// or swapped for a link by its path: its calls still act in the folder it
// opened.
//
// Waits: creating a name takes the folder's name lock (HostPaths'
// NameCreation), waited for a bounded time only (a holder stopped by a
// debugger is met as ERROR_SHARING_VIOLATION after that bound); a deletion or
// replacement holds the file's share marks through the unlink or rename
// (detail/ShareMarks.h), and one of the same file under way elsewhere is
// waited for a short bound with the name lock let go. Nothing that can wait
// runs under the name lock. A FIFO, socket or device among the entries is
// never opened for a check: OpenFile refuses it with ERROR_ACCESS_DENIED,
// Delete removes its name.
//
// Errors are Win32 error codes: ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND /
// ERROR_PATH_NOT_FOUND, ERROR_STOPPED_ON_SYMLINK, ERROR_NOT_SAME_DEVICE,
// ERROR_DIRECTORY_NAME_INVALID (not a folder), ERROR_INVALID_NAME (a name
// that cannot be a Windows name, a "." or "..", or a name with a separator),
// ERROR_FILENAME_EXCED_RANGE (a full path of MAX_PATH characters or more),
// ERROR_FILE_EXISTS / ERROR_ALREADY_EXISTS, ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION, or the host error's Win32 code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Win32Types.h"

namespace platform::files {

// An entry of a held folder as FolderHandle::List reads it.
struct FolderEntry {
    enum class Kind {
        File,
        Folder,
        Link,   // a symbolic link, whatever it points to
        Other,  // a FIFO, socket or device
    };
    std::string hostName;  // the entry's name on the host, as the calls taking an entry use it
    std::wstring name;     // its Windows name; empty when the host name cannot be one
    Kind kind = Kind::File;
    bool readOnly = false;    // a file without the owner's write bit (FILE_ATTRIBUTE_READONLY)
    bool folderLink = false;  // a link that leads to a folder when it is listed
    std::uint64_t inode = 0;  // what the name stood for when it was listed
};

class FolderHandle {
public:
    FolderHandle() = default;  // holds no folder: every call fails with ERROR_INVALID_HANDLE

    // Opens the folder at an absolute Windows path (see the top of this file).
    static DWORD Open(const std::wstring& path, FolderHandle& folder);
    // Opens the folder at `path` and the folder that holds it: the folder is
    // then `entry` of `parent`, which can remove it once it is empty. For a
    // drive root `parent` holds nothing and `entry` is empty.
    static DWORD OpenWithParent(const std::wstring& path, FolderHandle& parent, FolderHandle& folder,
                                FolderEntry& entry);

    bool held() const { return m_held != nullptr; }
    // The folder's full Windows path as it was opened (its names as the host has them).
    const std::wstring& path() const { return m_path; }
    // The held folder's device and inode.
    std::pair<std::uint64_t, std::uint64_t> id() const;

    // The entries of the folder, without "." and "..".
    DWORD List(std::vector<FolderEntry>& entries) const;

    // Opens the sub-folder at `relative` ("a" or "a\b\c"), each step relative
    // to the one before, no link followed and on this folder's mount.
    DWORD OpenFolder(const std::wstring& relative, FolderHandle& folder) const;
    DWORD OpenFolder(const FolderEntry& entry, FolderHandle& folder) const;
    // Opens the sub-folder at `relative`, making every step that is missing.
    DWORD MakeFolders(const std::wstring& relative, FolderHandle& folder) const;
    // Makes the sub-folder `name`, which the caller knows to be new in every
    // letter case (from a listing of its own that it keeps up to date), under
    // no name lock, and opens it: for callers that fill a tree with many
    // names. Anything at exactly that name refuses it with
    // ERROR_ALREADY_EXISTS; a name another process makes in another case at
    // the same moment is not seen (MakeFolders sees it).
    DWORD MakeNewFolder(const std::wstring& name, FolderHandle& folder) const;
    // Removes the empty sub-folder `name` (or the entry's); a link there stays.
    DWORD RemoveFolder(const std::wstring& name) const;
    DWORD RemoveFolder(const FolderEntry& entry) const;

    // Opens the existing regular file `name` as CreateFileW's OPEN_EXISTING
    // does, with its share modes and the drive's accounting; the handle goes
    // with CloseHandle.
    DWORD OpenFile(const std::wstring& name, DWORD access, DWORD share, HANDLE& file) const;

    // Removes the file, link, FIFO or socket `name` (or the entry's): not a
    // folder; not a file that a handle holds without FILE_SHARE_DELETE or a
    // running program runs from; a read-only file only with `evenReadOnly`,
    // which clears the attribute first, as a Windows caller does with
    // SetFileAttributesW, through a descriptor of that very file (the
    // attribute is the file's: its other names lose it too, as on Windows).
    DWORD Delete(const std::wstring& name, bool evenReadOnly = false) const;
    DWORD Delete(const FolderEntry& entry, bool evenReadOnly = false) const;

    // Renames the entry `from` of this folder to `to` in `target` (this
    // folder or another on the same drive). Without `replace` an entry at
    // `to`, also one whose name differs only in case, refuses the rename
    // atomically (ERROR_ALREADY_EXISTS); with it a file or link there is
    // replaced as one step. A name that differs from `from` only in case
    // renames it to that case.
    DWORD Rename(const std::wstring& from, const FolderHandle& target, const std::wstring& to, bool replace) const;

    // A file written whole and then put in place: see NewFile.
    class NewFile;
    // Starts a new file in the folder: write it through file(), then
    // Commit() it under its name. `share` is the handle's share mode for
    // reading and writing; it always shares deleting, which its own commit,
    // a rename, needs.
    DWORD BeginFile(NewFile& file, DWORD share = 0) const;
    // The same for callers that keep a listing of the folder of their own
    // (see MakeNewFolder), that give the file its name with CommitNew or
    // CommitOver as their last act on it and close it at once: a temporary
    // name, where one is needed, is made under no name lock (its random
    // digits are no name another caller spells), and an unnamed file carries
    // no share marks, since no other handle can reach it before its commit.
    DWORD BeginNewFile(NewFile& file) const;

private:
    struct Held;
    std::shared_ptr<const Held> m_held;
    std::wstring m_path;

    static DWORD Adopt(int descriptor, wchar_t drive, std::wstring path, FolderHandle& folder);
    DWORD HostNameOf(const std::wstring& name, std::string& hostName) const;
    DWORD OpenHostPath(const std::string& relative, FolderHandle& folder) const;
    DWORD StartFile(NewFile& file, DWORD share, bool nameLock) const;
    DWORD DeleteHost(const std::string& hostName, bool evenReadOnly) const;
};

// A file that is written under no name of the folder, or under a temporary
// one, and renamed into place only when it is whole: a failure or an
// abandoned file leaves what stood at the name as it was, and what stands
// there at the commit (a file, or a link, which is replaced and never
// followed) is replaced as one step. The file is unnamed (O_TMPFILE) where
// the host file system allows it, so a process killed while writing leaves
// nothing behind; elsewhere it has a temporary name ("~wi" and hex digits,
// ".tmp") created with O_CREAT | O_EXCL | O_NOFOLLOW.
// Destroying an uncommitted file removes it; file() stays open until the
// object goes or Close() is called.
class FolderHandle::NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // A kernel file handle (read and write) for ReadFile, WriteFile,
    // SetFileTime and the like; owned by this object.
    HANDLE file() const { return m_file; }
    // Gives the file the name `name` in its folder: with `replace` whatever
    // file or link stands there is replaced (ERROR_ACCESS_DENIED for a
    // folder or a read-only file, ERROR_SHARING_VIOLATION while a handle
    // holds it without FILE_SHARE_DELETE); without it an existing entry,
    // also in another case, refuses with ERROR_FILE_EXISTS.
    DWORD Commit(const std::wstring& name, bool replace);
    // The same for callers that keep a listing of the folder of their own
    // (see MakeNewFolder), under no name lock. CommitNew gives a name new in
    // every letter case, as one link that never replaces: ERROR_FILE_EXISTS
    // when anything stands at exactly that name, which is left as it is.
    // CommitOver replaces the listed file or link `entry` under its own name
    // as Commit with replace does: ERROR_FILE_NOT_FOUND when nothing stands
    // there any more.
    DWORD CommitNew(const std::wstring& name);
    DWORD CommitOver(const FolderEntry& entry);
    // Gives the file the read-only attribute (FILE_ATTRIBUTE_READONLY)
    // through its own descriptor; the handle keeps writing.
    DWORD MakeReadOnly();
    // Closes file(); an uncommitted file is removed.
    void Close();

private:
    friend class FolderHandle;
    FolderHandle m_folder;
    HANDLE m_file = nullptr;
    int m_descriptor = -1;    // the file's host descriptor (file() owns it)
    std::string m_temporary;  // the temporary name; empty for an unnamed file
    bool m_committed = false;
};

// The kernel forms the handles use, all on by default. Tests turn one off to
// run the fallback that a kernel or file system without it takes.
struct FolderKernelForms {
    bool openat2 = true;       // else the per-step O_NOFOLLOW walk
    bool unnamedFiles = true;  // else NewFile takes a temporary name
};
void SetFolderKernelForms(FolderKernelForms forms);

}  // namespace platform::files
