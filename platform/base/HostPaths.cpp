#include "platform/base/HostPaths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/CodePages.h"
#include "platform/base/Machine.h"

namespace platform {

namespace {

std::vector<std::wstring> SplitNames(const std::wstring& text) {
    std::vector<std::wstring> names;
    std::wstring current;
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'/') {
            names.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    names.push_back(current);
    return names;
}

std::wstring HostCurrentDirectory() {
    std::vector<char> buffer(4096);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return L"Z:\\";
    return FromHostPath(buffer.data());
}

bool HostExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::wstring FoldedName(const std::wstring& name) {
    std::wstring folded = name;
    for (wchar_t& c : folded) c = FoldCase(c);
    return folded;
}

// What identifies one state of a host folder: a name added or removed by
// anyone changes its modification or change time.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    off_t size = 0;

    bool operator==(const FolderStamp& other) const {
        return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec && size == other.size;
    }
};

std::optional<FolderStamp> StampOf(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderStamp{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size};
}

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// True when a change made now could leave the folder's times as they are.
bool InLastTick(const FolderStamp& stamp) {
    timespec now{};
    timespec tick{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return true;
    std::int64_t newest = std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed));
    return Nanoseconds(now) < newest + 2 * Nanoseconds(tick);
}

// Case-folded indexes of the folders looked into, so that a name that is not
// there costs a hash lookup instead of a read of the whole folder (which made
// filling one folder with n files cost n^2). An index is used only while its
// folder's stamp is unchanged; names this process adds through the file calls
// are added to it (NoteHostEntryAdded) so that they do not force a new read.
// A name the index holds is checked on the disk before it is used, so removed
// names cost nothing. The host's file times advance in clock ticks, so a
// folder read in the tick of its last change may change again unseen: such an
// index is read again at its next miss. The one gap left: another process
// adding a name in the same tick as a name added here is seen only at the
// folder's next change.
class FolderIndexes {
public:
    // `folderExists` (when given) tells whether `folder` is a folder at all.
    std::optional<std::string> Find(const std::string& folder, const std::wstring& name, bool* folderExists = nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::optional<FolderStamp> stamp = StampOf(folder.empty() ? "/" : folder);
        if (folderExists != nullptr) *folderExists = stamp.has_value();
        if (!stamp) return std::nullopt;
        auto index = m_indexes.find(folder);
        if (index == m_indexes.end() || !(index->second.stamp == *stamp) || index->second.unsettled) {
            index = Read(folder, *stamp);
            if (index == m_indexes.end()) return std::nullopt;
        }
        auto found = index->second.names.find(FoldedName(name));
        if (found == index->second.names.end()) return std::nullopt;
        std::string path = folder;
        path.append(1, '/').append(found->second);
        if (HostExists(path)) return found->second;
        // Removed since the index was read: read the folder again.
        index = Read(folder, *stamp);
        if (index == m_indexes.end()) return std::nullopt;
        found = index->second.names.find(FoldedName(name));
        if (found == index->second.names.end()) return std::nullopt;
        return found->second;
    }

    void Added(const std::string& folder, const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto index = m_indexes.find(folder);
        if (index == m_indexes.end()) return;
        std::optional<FolderStamp> stamp = StampOf(folder.empty() ? "/" : folder);
        if (!stamp) {
            m_indexes.erase(index);
            return;
        }
        index->second.names.emplace(FoldedName(Utf8ToUtf16(name)), name);
        index->second.stamp = *stamp;
        index->second.unsettled = false;
    }

private:
    struct Index {
        FolderStamp stamp;
        bool unsettled = false;                               // read in the clock tick of the folder's last change
        std::unordered_map<std::wstring, std::string> names;  // folded name -> name on the host
    };
    // Bounds the memory: a few folders are filled at a time.
    static constexpr std::size_t kMaxFolders = 16;

    std::unordered_map<std::string, Index>::iterator Read(const std::string& folder, const FolderStamp& stamp) {
        m_indexes.erase(folder);
        DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
        if (dir == nullptr) return m_indexes.end();
        Index index;
        index.stamp = stamp;
        while (dirent* entry = ::readdir(dir)) {
            // The first of several names that differ only in case wins, as a scan would find it.
            index.names.emplace(FoldedName(Utf8ToUtf16(entry->d_name)), entry->d_name);
        }
        ::closedir(dir);
        index.unsettled = InLastTick(stamp);
        if (m_indexes.size() >= kMaxFolders) m_indexes.clear();
        return m_indexes.emplace(folder, std::move(index)).first;
    }

    std::mutex m_mutex;
    std::unordered_map<std::string, Index> m_indexes;
};

FolderIndexes& Indexes() {
    static FolderIndexes* indexes = new FolderIndexes();  // lives to the end of the process
    return *indexes;
}

// Finds the entry of `folder` whose name equals `name` without regard to case.
std::optional<std::string> FindNoCase(const std::string& folder, const std::wstring& name) {
    return Indexes().Find(folder, name);
}

}  // namespace

wchar_t FoldCase(wchar_t c) {
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 32);
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<wchar_t>(c - 32);
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<wchar_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<wchar_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<wchar_t>(c - 80);
    return c;
}

bool NamesEqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

bool IsWindowsName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"\\/:*?\"<>|", c) != nullptr) return false;
    if (name.back() == L'.' || name.back() == L' ') return false;
    // Device names stay devices whatever extension follows ("nul.txt").
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (wchar_t& c : stem) c = FoldCase(c);
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : devices)
        if (stem == device) return false;
    if (stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) && stem[3] >= L'1' &&
        stem[3] <= L'9')
        return false;
    return true;
}

bool HasOnlyWindowsNames(const std::wstring& fullPath) {
    if (fullPath.size() < 3) return false;
    for (const std::wstring& name : SplitNames(fullPath.substr(3)))
        if (!name.empty() && !IsWindowsName(name)) return false;
    return true;
}

std::wstring FullWindowsPath(const std::wstring& path) {
    if (path.empty()) return {};
    std::wstring text = path;
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    if (text.rfind(L"\\\\?\\", 0) == 0) {
        text = text.substr(4);
        // "\\?\UNC\server\share" is a share, not a relative "UNC" folder.
        if (text.size() >= 3 && NamesEqualNoCase(text.substr(0, 3), L"UNC") && (text.size() == 3 || text[3] == L'\\'))
            return {};
    }
    if (text.rfind(L"\\\\", 0) == 0) return {};  // UNC shares are not part of the machine
    std::wstring drive;
    std::wstring rest;
    if (text.size() >= 2 && text[1] == L':') {
        wchar_t letter = FoldCase(text[0]);
        if (letter < L'A' || letter > L'Z') return {};
        drive = std::wstring(1, letter) + L":";
        rest = text.substr(2);
        if (rest.empty() || rest[0] != L'\\') {
            // "C:name" is relative to the drive's current folder; the root stands in for it.
            rest = L"\\" + rest;
        }
    } else if (text[0] == L'\\') {
        drive = HostCurrentDirectory().substr(0, 2);
        rest = text;
    } else {
        std::wstring current = HostCurrentDirectory();
        drive = current.substr(0, 2);
        rest = current.substr(2) + L"\\" + text;
    }
    std::vector<std::wstring> resolved;
    std::vector<std::wstring> names = SplitNames(rest);
    for (size_t i = 0; i < names.size(); ++i) {
        std::wstring name = names[i];
        bool last = i + 1 == names.size();
        if (name == L".") continue;
        if (name == L"..") {
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        // Windows drops trailing dots and blanks of a name ("a." is "a").
        while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
        if (name.empty()) {
            if (last && !resolved.empty()) resolved.push_back(L"");  // keeps a trailing backslash
            continue;
        }
        resolved.push_back(name);
    }
    std::wstring full = drive;
    if (resolved.empty()) return full + L"\\";
    for (const std::wstring& name : resolved) full += L"\\" + name;
    return full;
}

std::optional<std::string> ToHostPath(const std::wstring& windowsPath) {
    std::wstring full = FullWindowsPath(windowsPath);
    if (full.empty()) return std::nullopt;
    if (!HasOnlyWindowsNames(full)) return std::nullopt;
    std::string root = Machine::Current().DriveRoot(full[0]);
    if (root.empty()) return std::nullopt;
    std::string host = root == "/" ? std::string() : root;
    bool matching = true;
    std::vector<std::wstring> names = SplitNames(full.substr(3));
    // Most paths are given in the host's own case: when the whole path, or all
    // but its last name, exists as given, that is the answer the walk below
    // would find, at one or two calls instead of one per name.
    std::vector<std::string> hostNames;
    std::wstring lastName;
    for (const std::wstring& name : names) {
        if (name.empty()) continue;
        hostNames.push_back(Utf16ToUtf8(name));
        lastName = name;
    }
    if (!hostNames.empty()) {
        std::string parent = host;
        for (std::size_t i = 0; i + 1 < hostNames.size(); ++i) parent.append(1, '/').append(hostNames[i]);
        std::string exact = parent;
        exact.append(1, '/').append(hostNames.back());
        if (HostExists(exact)) return exact;
        bool parentExists = false;
        std::optional<std::string> found = Indexes().Find(parent, lastName, &parentExists);
        if (found) return parent.append(1, '/').append(*found);
        if (parentExists) return exact;
    }
    for (const std::wstring& name : names) {
        if (name.empty()) continue;
        std::string exact = Utf16ToUtf8(name);
        std::string next = host + "/" + exact;
        if (matching && !HostExists(next)) {
            std::optional<std::string> found = FindNoCase(host, name);
            if (found) {
                next = host + "/" + *found;
            } else {
                matching = false;  // the rest does not exist; keep the names as given
            }
        }
        host = next;
    }
    if (host.empty()) return std::string(1, '/');
    return host;
}

void NoteHostEntryAdded(const std::string& hostPath) {
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size()) return;
    Indexes().Added(path.substr(0, slash), path.substr(slash + 1));
}

std::wstring FromHostPath(const std::string& hostPath) {
    const Machine& machine = Machine::Current();
    std::string drives = machine.Root() + "/drives/";
    std::wstring result;
    if (hostPath.rfind(drives, 0) == 0 && hostPath.size() > drives.size()) {
        std::string rest = hostPath.substr(drives.size());
        result = std::wstring(1, static_cast<wchar_t>(rest[0])) + L":";
        std::wstring tail = Utf8ToUtf16(rest.substr(1));
        result += tail.empty() ? L"\\" : tail;
    } else {
        result = L"Z:" + Utf8ToUtf16(hostPath.empty() ? std::string("/") : hostPath);
    }
    for (wchar_t& c : result)
        if (c == L'/') c = L'\\';
    return result;
}

}  // namespace platform
