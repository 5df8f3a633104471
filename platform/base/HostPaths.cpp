#include "platform/base/HostPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <cwchar>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/BoundedLocks.h"
#include "platform/base/CodePages.h"
#include "platform/base/Machine.h"
#include "platform/base/ThreadSafety.h"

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

// A descriptor closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// The name locks of the machine: one file in its state folder holds a table
// of slots, one per folder by device and inode (folders that share a slot
// share its lock). A slot is locked with an open-file-description lock of
// its eight bytes while a name is created in its folder, and the bytes count
// the names created so far, so that a name index can tell that the folder
// changed even within one tick of the host's file times. Only this one file
// exists, however many folders are looked into.
constexpr char kNameLockFile[] = "names.lock";
constexpr std::uint64_t kNameSlots = 4096;
// A slot is held for one create at a time, so a longer wait means a holder
// that stalls (a process stopped in its create).
constexpr auto kNameLockWait = std::chrono::seconds(5);

std::uint64_t SlotOf(const FolderStamp& stamp) {
    std::uint64_t key = static_cast<std::uint64_t>(stamp.device) * 0x9E3779B97F4A7C15ull;
    key ^= static_cast<std::uint64_t>(stamp.inode) + 0x7F4A7C159E3779B9ull + (key << 6) + (key >> 2);
    key ^= key >> 29;
    return key % kNameSlots;
}

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

// This thread's descriptor of the current machine's name lock file, opened
// again when the machine changes. Each thread has its own, so that the lock
// of one thread keeps out the other threads of its process as well.
struct NameLockFile {
    std::string path;
    Descriptor fd;
    FileId id;
};

const NameLockFile& ThreadNameLockFile() {
    thread_local NameLockFile file;
    std::string path = Machine::Current().StatePath(kNameLockFile);
    if (path != file.path) {
        file.path = std::move(path);
        file.fd = Descriptor(::open(file.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        struct stat info {};
        file.id =
            file.fd.get() >= 0 && ::fstat(file.fd.get(), &info) == 0 ? FileId{info.st_dev, info.st_ino} : FileId{};
    }
    return file;
}

std::uint64_t ReadGeneration(int fd, std::uint64_t slot) {
    std::uint64_t generation = 0;
    if (fd < 0 || ::pread(fd, &generation, sizeof generation, static_cast<off_t>(slot * sizeof generation)) !=
                      static_cast<ssize_t>(sizeof generation))
        return 0;
    return generation;
}

// A folder's slot: its eight bytes of the name lock file.
long long SlotOffset(std::uint64_t slot) { return static_cast<long long>(slot * sizeof(std::uint64_t)); }
constexpr long long kSlotBytes = sizeof(std::uint64_t);

std::atomic<std::uint64_t> g_folderReads{0};

}  // namespace

// The case-folded index of one host folder, so that a name that is not
// there costs a hash lookup instead of a read of the whole folder (which made
// filling one folder with n files cost n^2). An index is used only while its
// folder's stamp and its slot's count are unchanged: every process of the
// machine creates names under the slot's lock (NameCreation), which counts
// them, and the stamp catches other programs. Names created through
// NameCreation join the index without a new read, since the lock shows that
// nobody else of the machine changed the folder meanwhile. A name the index
// holds is checked on the disk before it is used, so removed names cost
// nothing. The host's file times advance in clock ticks, so a folder read in
// the tick of its last change may change again unseen: such an index is read
// again at its next use. The one gap left: a program outside the machine
// adding a name within the same tick as a name added here.
struct NameIndex {
    AnnotatedMutex lock;  // never held while waiting for another process
    bool read GUARDED_BY(lock) = false;
    FolderStamp stamp GUARDED_BY(lock);
    bool unsettled GUARDED_BY(lock) = false;  // read in the clock tick of the folder's last change
    std::unordered_map<std::wstring, std::string> names GUARDED_BY(lock);  // folded name -> name on the host
    FileId lockFile GUARDED_BY(lock);                                      // the name lock file its count was read from
    std::uint64_t generation GUARDED_BY(lock) = 0;                         // the slot's count when the names were read
    std::atomic<std::size_t> size{0};                                      // names.size(), for the bound of all indexes
};

namespace {

// The indexes of the folders looked into. The map's lock is held only to
// find or add an index; each index has a lock of its own, so a folder being
// read keeps no lookup of another folder waiting.
class FolderIndexes {
public:
    // `folderExists` (when given) tells whether `folder` is a folder at all.
    std::optional<std::string> Find(const std::string& folder, const std::wstring& name, bool* folderExists = nullptr) {
        std::optional<FolderStamp> stamp = StampOf(folder.empty() ? "/" : folder);
        if (folderExists != nullptr) *folderExists = stamp.has_value();
        if (!stamp) return std::nullopt;
        std::shared_ptr<NameIndex> index = Entry(folder);
        MutexLock guard(index->lock);
        return FindLocked(*index, folder, name, *stamp);
    }

    // The index of `folder`, made empty when it is new.
    std::shared_ptr<NameIndex> Entry(const std::string& folder) EXCLUDES(m_mapLock) {
        MutexLock guard(m_mapLock);
        auto found = m_indexes.find(folder);
        if (found == m_indexes.end()) {
            TrimLocked();
            found = m_indexes.emplace(folder, Used{std::make_shared<NameIndex>(), 0}).first;
        }
        found->second.lastUse = ++m_clock;
        return found->second.index;
    }

    // Looks `name` up in the index (read again when it is not current);
    // with its lock held.
    std::optional<std::string> FindLocked(NameIndex& index, const std::string& folder, const std::wstring& name,
                                          const FolderStamp& stamp) REQUIRES(index.lock) {
        if (!Current(index, stamp) && !Read(index, folder, stamp)) return std::nullopt;
        auto found = index.names.find(FoldedName(name));
        if (found == index.names.end()) return std::nullopt;
        std::string path = folder;
        path.append(1, '/').append(found->second);
        if (HostExists(path)) return found->second;
        // Removed since the index was read: read the folder again.
        if (!Read(index, folder, stamp)) return std::nullopt;
        found = index.names.find(FoldedName(name));
        if (found == index.names.end()) return std::nullopt;
        return found->second;
    }

    // The create of `name` in `folder` succeeded under the slot's lock (at
    // `slot` of `lockFile`), with the index's lock held and the index current.
    void CreatedLocked(NameIndex& index, const std::string& folder, const std::string& name,
                       const NameLockFile& lockFile, std::uint64_t slot) REQUIRES(index.lock) {
        std::optional<FolderStamp> stamp = StampOf(folder.empty() ? "/" : folder);
        // Counted for every process; the index takes the name and the new
        // stamp, since it was current under the lock before the create.
        std::uint64_t generation = ReadGeneration(lockFile.fd.get(), slot) + 1;
        if (!stamp || !index.read ||
            ::pwrite(lockFile.fd.get(), &generation, sizeof generation, static_cast<off_t>(slot * sizeof generation)) !=
                static_cast<ssize_t>(sizeof generation)) {
            index.read = false;
            return;
        }
        index.names.emplace(FoldedName(Utf8ToUtf16(name)), name);
        index.size = index.names.size();
        index.stamp = *stamp;
        index.generation = generation;
        index.unsettled = false;
    }

private:
    // Bounds the memory: the folders and the names of all indexes together.
    // The least recently used index goes first; one in use stays alive with
    // its user.
    static constexpr std::size_t kMaxFolders = 1024;
    static constexpr std::size_t kMaxNames = 1u << 20;

    void TrimLocked() REQUIRES(m_mapLock) {
        for (;;) {
            std::size_t names = 0;
            auto oldest = m_indexes.end();
            for (auto it = m_indexes.begin(); it != m_indexes.end(); ++it) {
                names += it->second.index->size;
                if (oldest == m_indexes.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
            }
            if (oldest == m_indexes.end() || (m_indexes.size() < kMaxFolders && names <= kMaxNames)) return;
            m_indexes.erase(oldest);
        }
    }

    static bool Current(const NameIndex& index, const FolderStamp& stamp) REQUIRES(index.lock) {
        if (!index.read || !(index.stamp == stamp) || index.unsettled) return false;
        const NameLockFile& lockFile = ThreadNameLockFile();
        return index.lockFile == lockFile.id && ReadGeneration(lockFile.fd.get(), SlotOf(stamp)) == index.generation;
    }

    static bool Read(NameIndex& index, const std::string& folder, const FolderStamp& stamp) REQUIRES(index.lock) {
        const NameLockFile& lockFile = ThreadNameLockFile();
        index.read = false;
        index.names.clear();
        index.size = 0;
        // The count first: a name created after it was read makes it differ.
        index.lockFile = lockFile.id;
        index.generation = ReadGeneration(lockFile.fd.get(), SlotOf(stamp));
        DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
        if (dir == nullptr) return false;
        g_folderReads.fetch_add(1, std::memory_order_relaxed);
        while (dirent* entry = ::readdir(dir)) {
            // The first of several names that differ only in case wins, as a scan would find it.
            index.names.emplace(FoldedName(Utf8ToUtf16(entry->d_name)), entry->d_name);
        }
        ::closedir(dir);
        index.stamp = stamp;
        index.unsettled = InLastTick(stamp);
        index.size = index.names.size();
        index.read = true;
        return true;
    }

    // A folder's index and when it was last used.
    struct Used {
        std::shared_ptr<NameIndex> index;
        std::uint64_t lastUse = 0;
    };
    AnnotatedMutex m_mapLock;
    std::unordered_map<std::string, Used> m_indexes GUARDED_BY(m_mapLock);
    std::uint64_t m_clock GUARDED_BY(m_mapLock) = 0;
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

std::wstring FoldedName(const std::wstring& name) {
    std::wstring folded = name;
    for (wchar_t& c : folded) c = FoldCase(c);
    return folded;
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

// While m_locked, the index's lock is held from the constructor to the
// destructor: a hold that the analysis does not follow across functions.
NameCreation::NameCreation(const std::string& hostPath) NO_THREAD_SAFETY_ANALYSIS : m_host(hostPath) {
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size()) return;
    m_folder = path.substr(0, slash);
    m_name = path.substr(slash + 1);
    const std::string folder = m_folder.empty() ? "/" : m_folder;
    if (!StampOf(folder)) return;  // no folder: the create fails by itself
    const NameLockFile& lockFile = ThreadNameLockFile();
    std::optional<std::string> found;
    if (lockFile.fd.get() < 0) {
        // Without a lock file (no state folder) the create runs as a plain one.
        found = Indexes().Find(m_folder, Utf8ToUtf16(m_name));
    } else {
        // The slot first, waited for with no lock of this process held;
        // then the index, whose lock is never held across such a wait.
        std::optional<FolderStamp> stamp = StampOf(folder);
        for (int attempt = 0; stamp && !m_locked && attempt < 3; ++attempt) {
            m_slot = SlotOf(*stamp);
            if (!LockRangeWithin(lockFile.fd.get(), SlotOffset(m_slot), kSlotBytes, kNameLockWait)) break;
            // Looked at again under the lock: the folder may have changed
            // while it was waited for, or another folder taken its path.
            stamp = StampOf(folder);
            if (stamp && SlotOf(*stamp) == m_slot) m_locked = true;
            else UnlockRange(lockFile.fd.get(), SlotOffset(m_slot), kSlotBytes);
        }
        if (!m_locked) {
            m_held = !stamp.has_value();  // a folder gone meanwhile: the create fails by itself
            return;
        }
        m_index = Indexes().Entry(m_folder);
        m_index->lock.lock();
        found = Indexes().FindLocked(*m_index, m_folder, Utf8ToUtf16(m_name), *stamp);
    }
    if (found) m_host = m_folder + "/" + *found;
}

NameCreation::~NameCreation() NO_THREAD_SAFETY_ANALYSIS {
    if (!m_locked) return;
    m_index->lock.unlock();
    UnlockRange(ThreadNameLockFile().fd.get(), SlotOffset(m_slot), kSlotBytes);
}

void NameCreation::Created() NO_THREAD_SAFETY_ANALYSIS {
    if (!m_locked) return;
    const std::size_t slash = m_host.rfind('/');
    if (slash != std::string::npos)
        Indexes().CreatedLocked(*m_index, m_folder, m_host.substr(slash + 1), ThreadNameLockFile(), m_slot);
}

std::optional<std::string> FindNameNoCase(const std::string& hostFolder, const std::wstring& name) {
    return FindNoCase(hostFolder, name);
}

std::uint64_t FolderIndexReads() { return g_folderReads.load(std::memory_order_relaxed); }

std::optional<std::uint64_t> NameLockSlot(const std::string& hostFolder) {
    std::optional<FolderStamp> stamp = StampOf(hostFolder);
    if (!stamp) return std::nullopt;
    return SlotOf(*stamp);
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
