#include "platform/files/TreeDeletion.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "platform/base/HostPaths.h"
#include "platform/base/Machine.h"
#include "platform/files/FolderHandle.h"

namespace platform {

namespace {

// Windows paths stop at MAX_PATH, so a deeper host tree is left alone.
constexpr int kMaxDepth = 128;

using FileId = std::pair<std::uint64_t, std::uint64_t>;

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

// One walk's rules and the outcome of its last removal.
struct Walk {
    const std::set<FileId>& guarded;
    const TreeDeletionRules& rules;
    bool lastDeleted = true;

    void Removed(bool done) { lastDeleted = done; }
};

using files::FolderEntry;
using files::FolderHandle;

// Removes one file, link, FIFO or socket of the held folder, as the rules say.
void RemoveFileEntry(const FolderHandle& folder, const FolderEntry& entry, Walk& walk) {
    if (entry.kind == FolderEntry::Kind::Link) {
        // A link goes as the kind of entry it stands for; its target stays.
        if (entry.folderLink ? walk.rules.folders : walk.rules.files) walk.Removed(folder.Delete(entry) == 0);
        return;
    }
    if (!walk.rules.files || (entry.readOnly && !walk.rules.readOnlyFiles)) return;
    walk.Removed(folder.Delete(entry, walk.rules.readOnlyFiles) == 0);
}

// Empties the held folder; only its entries whose Windows names hold
// `nameFilter` when one is given.
void EmptyFolder(const FolderHandle& folder, Walk& walk, const wchar_t* nameFilter, int depth) {
    std::vector<FolderEntry> entries;
    if (folder.List(entries) != 0) return;
    for (const FolderEntry& entry : entries) {
        if (entry.name.empty()) continue;  // a host name that is no Windows name stays
        if (nameFilter != nullptr && entry.name.find(nameFilter) == std::wstring::npos) continue;
        if (entry.kind != FolderEntry::Kind::Folder) {
            RemoveFileEntry(folder, entry, walk);
            continue;
        }
        if (depth >= kMaxDepth) continue;
        FolderHandle child;
        const DWORD opened = folder.OpenFolder(entry, child);
        if (opened == ERROR_NOT_SAME_DEVICE) {
            // A mounted folder belongs to another drive: never entered, and
            // it stays where folders were to go.
            if (walk.rules.folders) walk.Removed(false);
            continue;
        }
        // A folder swapped for a link or another folder since the listing is left alone.
        if (opened != 0 || child.id().second != entry.inode || walk.guarded.count(child.id()) != 0) continue;
        EmptyFolder(child, walk, nullptr, depth + 1);
        if (walk.rules.folders) walk.Removed(folder.RemoveFolder(entry) == 0);
    }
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
    // The folder is held from here on: opened once through its parent, no
    // link on the way in, and still the folder the checks saw.
    FolderHandle parent;
    FolderHandle root;
    FolderEntry entry;
    const DWORD opened = FolderHandle::OpenWithParent(folder, parent, root, entry);
    if (opened == ERROR_STOPPED_ON_SYMLINK || opened == ERROR_NOT_SAME_DEVICE) return TreeDeletion::Refused;
    if (opened != 0) return TreeDeletion::Missing;
    if (root.id() != checked->id) return TreeDeletion::Refused;
    Walk walk{guarded, rules};
    EmptyFolder(root, walk, rules.nameFilter, 0);
    if (rules.folders && guarded.count(checked->id) == 0) walk.Removed(parent.RemoveFolder(entry) == 0);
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
