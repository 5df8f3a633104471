// Mapping between the Windows-form paths the system holds and host paths.
//
// Drive letters map to folders of the current machine (Z: is the host root).
// Either separator is accepted; "." and ".." are resolved as Windows does, and
// names are matched case-insensitively against the host's case-sensitive
// folders, so "c:\users\USER\documents" finds "C:\Users\User\Documents".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Absolute form with "\" separators, "." and ".." resolved and trailing dots
// and blanks of each name dropped; a relative path is taken against the
// process's current folder. Empty for a path that names no drive (UNC, also
// in its "\\?\UNC\" form, or "").
std::wstring FullWindowsPath(const std::wstring& path);

// Host path of a Windows path; nullopt when its drive does not exist or a
// name of it cannot be a Windows name (see IsWindowsName).
std::optional<std::string> ToHostPath(const std::wstring& windowsPath);

struct NameIndex;

// Makes a new name in a host folder as one step with the case-insensitive
// lookup, for every process of the machine. While the object lives it holds
// the folder's name lock (a lock of the machine's name lock file, which no
// other thread or process holds meanwhile), the last name of `hostPath` has
// been looked up again under it, and host() names what to create: the entry
// that differs from the name only in case when there is one, else the name
// as given. Call Created() once the entry is made (a file, folder or link),
// so that the folder's name index takes it without reading the folder again.
// Only calls that cannot wait may run while the object lives (an exclusive
// create, a mkdir, a rename, a link). The lock is waited for a bounded time,
// with no other lock of this process held; held() is false when another
// holder kept it past the bound (a process stopped in its create): then
// nothing may be created. Opening a name that exists needs no such object.
class NameCreation {
public:
    explicit NameCreation(const std::string& hostPath);
    ~NameCreation();
    NameCreation(const NameCreation&) = delete;
    NameCreation& operator=(const NameCreation&) = delete;
    bool held() const { return m_held; }
    const std::string& host() const { return m_host; }
    void Created();

private:
    std::string m_folder;
    std::string m_name;
    std::string m_host;
    bool m_held = true;
    bool m_locked = false;  // the folder's name lock and its index are held
    std::uint64_t m_slot = 0;
    std::shared_ptr<NameIndex> m_index;
};

// The entry of the host folder `hostFolder` whose name equals `name`
// without regard to case (the folder's name index above); nullopt when it
// has none. The exact name is the caller's to try first.
std::optional<std::string> FindNameNoCase(const std::string& hostFolder, const std::wstring& name);

// How many times this process has read a folder into its name index (a
// measure of the index's cost for tests).
std::uint64_t FolderIndexReads();

// The slot of the machine's name lock file that `hostFolder` uses (folders
// that share a slot invalidate each other's indexes), or nothing when it is
// not a folder. For tests that need folders of their own slots.
std::optional<std::uint64_t> NameLockSlot(const std::string& hostFolder);

// Windows form of a host path: inside a drive folder of the machine as that
// drive, anything else through Z:.
std::wstring FromHostPath(const std::string& hostPath);

// True when `name` (one path component) can exist on Windows: no control
// characters or any of \ / : * ? " < > |, no trailing dot or blank, not a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an
// extension). "." and ".." are not names.
bool IsWindowsName(const std::wstring& name);
// True when every name of a full Windows path (as FullWindowsPath gives it) is a Windows name.
bool HasOnlyWindowsNames(const std::wstring& fullPath);

// Case-insensitive comparison of two names (ASCII, Latin-1, Greek and Cyrillic letters).
bool NamesEqualNoCase(const std::wstring& a, const std::wstring& b);
wchar_t FoldCase(wchar_t c);
// The name with each letter folded so, for lookups without regard to case.
std::wstring FoldedName(const std::wstring& name);

}  // namespace platform
