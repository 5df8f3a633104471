#include "platform/files/TreeDeletion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "platform/base/CodePages.h"
#include "platform/base/HostPaths.h"
#include "platform/base/Machine.h"
#include "platform/files/detail/ShareMarks.h"

namespace platform {

namespace {

// Windows paths stop at MAX_PATH, so a deeper host tree is left alone.
constexpr int kMaxDepth = 128;

using FileId = std::pair<dev_t, ino_t>;

FileId IdOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

std::optional<FileId> IdOfPath(const std::string& host) {
    struct stat info {};
    if (::stat(host.c_str(), &info) != 0) return std::nullopt;
    return IdOf(info);
}

std::optional<std::string> RealPath(const std::string& host) {
    char* real = ::realpath(host.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string result(real);
    std::free(real);
    return result;
}

// The host folders of a real path from itself up to "/".
std::vector<std::string> SelfAndAncestors(std::string real) {
    std::vector<std::string> chain;
    for (;;) {
        chain.push_back(real);
        if (real == "/") break;
        size_t slash = real.find_last_of('/');
        real = slash == 0 ? std::string("/") : real.substr(0, slash);
    }
    return chain;
}

std::set<FileId> DriveRootIds() {
    std::set<FileId> roots;
    const Machine& machine = Machine::Current();
    for (wchar_t letter = L'A'; letter < L'Z'; ++letter) {
        std::string root = machine.DriveRoot(letter);
        if (root.empty()) continue;
        if (std::optional<FileId> id = IdOfPath(root)) roots.insert(*id);
    }
    return roots;
}

// Every protected folder and each of its ancestors: deleting any of them would take a protected folder along.
std::set<FileId> GuardedIds(const std::vector<std::wstring>& protectedFolders) {
    std::set<FileId> guarded;
    for (const std::wstring& folder : protectedFolders) {
        std::optional<std::string> host = ToHostPath(folder);
        std::optional<std::string> real = host ? RealPath(*host) : std::nullopt;
        if (!real) continue;
        for (const std::string& path : SelfAndAncestors(*real))
            if (std::optional<FileId> id = IdOfPath(path)) guarded.insert(*id);
    }
    return guarded;
}

bool IsAbsoluteDrivePath(std::wstring text) {
    if (text.rfind(L"\\\\?\\", 0) == 0) text = text.substr(4);
    if (text.size() < 3 || text[1] != L':' || (text[2] != L'\\' && text[2] != L'/')) return false;
    wchar_t letter = FoldCase(text[0]);
    return letter >= L'A' && letter <= L'Z';
}

struct CheckedFolder {
    std::string host;
    FileId id{};
};

// The refusal checks; on success `checked` holds the host path and identity of the folder.
const char* Check(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders, bool wholeFolder,
                  std::optional<CheckedFolder>& checked, std::set<FileId>& guarded) {
    checked.reset();
    if (!IsAbsoluteDrivePath(folder)) return "not an absolute drive path";
    std::wstring full = FullWindowsPath(folder);
    if (full.empty()) return "not a drive path";
    if (FoldCase(full[0]) == L'Z') return "outside the machine's drives";
    std::optional<std::string> host = ToHostPath(full);
    if (!host) return "no such drive or not a Windows name";
    while (host->size() > 1 && host->back() == '/') host->pop_back();
    struct stat info {};
    if (::lstat(host->c_str(), &info) != 0) return nullptr;  // missing: nothing to refuse
    if (S_ISLNK(info.st_mode)) return "a link";
    std::optional<std::string> real = RealPath(*host);
    if (!real) return nullptr;
    std::set<FileId> roots = DriveRootIds();
    std::vector<std::string> chain = SelfAndAncestors(*real);
    std::optional<FileId> self = IdOfPath(chain.front());
    if (!self) return nullptr;
    if (roots.count(*self) != 0) return "a drive root";
    bool inside = false;
    for (size_t i = 1; i < chain.size() && !inside; ++i) {
        std::optional<FileId> id = IdOfPath(chain[i]);
        inside = id && roots.count(*id) != 0;
    }
    if (!inside) return "outside the machine's drives";
    guarded = GuardedIds(protectedFolders);
    if (wholeFolder && guarded.count(*self) != 0) return "a protected folder or one that holds it";
    checked = CheckedFolder{*host, *self};
    return nullptr;
}

bool IsWindowsHostName(const std::string& hostName, std::wstring& name) {
    name = Utf8ToUtf16(hostName);
    return IsWindowsName(name) && Utf16ToUtf8(name) == hostName;
}

// One walk's rules and the outcome of its last removal.
struct Walk {
    const std::set<FileId>& guarded;
    const TreeDeletionRules& rules;
    bool lastDeleted = true;

    void Removed(bool done) { lastDeleted = done; }
};

// Removes one file or link `name` of the folder open at `folder`, as the rules say.
void RemoveFileEntry(int folder, const std::string& name, const struct stat& info, Walk& walk) {
    if (S_ISLNK(info.st_mode)) {
        // A link goes as the kind of entry it stands for; its target stays.
        struct stat target {};
        bool folderLink = ::fstatat(folder, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        if (folderLink ? walk.rules.folders : walk.rules.files) walk.Removed(::unlinkat(folder, name.c_str(), 0) == 0);
        return;
    }
    if (!walk.rules.files) return;
    if ((info.st_mode & S_IWUSR) == 0) {
        if (!walk.rules.readOnlyFiles) return;
        // Through a descriptor of the very file, so that a name swapped for a link changes nothing elsewhere.
        int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened {};
        if (file >= 0 && ::fstat(file, &opened) == 0 && IdOf(opened) == IdOf(info))
            ::fchmod(file, (opened.st_mode & 07777) | S_IWUSR);
        if (file >= 0) ::close(file);
    }
    walk.Removed(files::UnlinkShared(folder, name.c_str()) == ERROR_SUCCESS);
}

// Empties the folder open at `descriptor` (which this call closes).
void EmptyFolder(int descriptor, Walk& walk, const wchar_t* nameFilter, int depth) {
    DIR* dir = ::fdopendir(descriptor);
    if (dir == nullptr) {
        ::close(descriptor);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string hostName = entry->d_name;
        std::wstring name;
        if (!IsWindowsHostName(hostName, name)) continue;  // also skips "." and ".."
        if (nameFilter != nullptr && name.find(nameFilter) == std::wstring::npos) continue;
        names.push_back(hostName);
    }
    int folder = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(info.st_mode)) {
            RemoveFileEntry(folder, name, info, walk);
            continue;
        }
        if (walk.guarded.count(IdOf(info)) != 0 || depth >= kMaxDepth) continue;
        int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        struct stat opened {};
        // The name may have been swapped for another folder since the fstatat.
        if (::fstat(child, &opened) != 0 || IdOf(opened) != IdOf(info)) {
            ::close(child);
            continue;
        }
        EmptyFolder(child, walk, nullptr, depth + 1);
        if (walk.rules.folders) walk.Removed(::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0);
    }
    ::closedir(dir);
}

}  // namespace

const char* FolderDeletionRefusal(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders) {
    std::optional<CheckedFolder> checked;
    std::set<FileId> guarded;
    return Check(folder, protectedFolders, true, checked, guarded);
}

TreeDeletion DeleteFolderTree(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders,
                              const TreeDeletionRules& rules, bool* lastDeleted) {
    std::optional<CheckedFolder> checked;
    std::set<FileId> guarded;
    bool wholeFolder = rules.nameFilter == nullptr;
    if (Check(folder, protectedFolders, wholeFolder, checked, guarded) != nullptr) return TreeDeletion::Refused;
    if (!checked) return TreeDeletion::Missing;
    int descriptor = ::open(checked->host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return TreeDeletion::Missing;
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || IdOf(opened) != checked->id) {
        ::close(descriptor);
        return TreeDeletion::Refused;
    }
    Walk walk{guarded, rules};
    EmptyFolder(descriptor, walk, rules.nameFilter, 0);
    if (rules.folders && guarded.count(checked->id) == 0) walk.Removed(::rmdir(checked->host.c_str()) == 0);
    if (lastDeleted != nullptr) *lastDeleted = walk.lastDeleted;
    return TreeDeletion::Done;
}

TreeDeletion DeleteFolderTree(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders,
                              const wchar_t* nameFilter) {
    TreeDeletionRules rules;
    rules.nameFilter = nameFilter;
    return DeleteFolderTree(folder, protectedFolders, rules);
}

}  // namespace platform
