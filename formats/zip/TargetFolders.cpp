/*
 * Turns each extraction target into an open folder and a file name, making folders on the way.
 * FolderNames holds one folder's names keyed by their folded form, so lookups ignore case.
 * TargetFolders resolves absolute targets from their drive's root. Relative targets are normalised
 * and walked from the base folder through Held folders cached by folded path, at most 64 at a
 * time, and the least recently used is dropped when full. A folder's listing is read lazily, only
 * before a name is looked up or claimed in it, and names made later are added to it.
 */
#include "formats/zip/TargetFolders.h"

#include <algorithm>
#include <vector>

#include "formats/zip/EntryNames.h"
#include "platform/base/CodePages.h"
#include "platform/base/HostPaths.h"
#include "platform/base/LastError.h"

using platform::files::FolderEntry;
using platform::files::FolderHandle;

namespace {

ZRESULT FolderResult(DWORD error) {
    // A link or a mount point met on the way becomes ZR_UNSAFENAME; every other error becomes
    // ZR_NOFILE.
    return error == ERROR_STOPPED_ON_SYMLINK || error == ERROR_NOT_SAME_DEVICE ? ZR_UNSAFENAME : ZR_NOFILE;
}

// The names of a relative path (either separator) as Windows takes them:
// trailing dots and blanks dropped, and a name that is left empty with them.
std::vector<std::wstring> WindowsNames(const std::wstring& relative) {
    std::vector<std::wstring> names;
    std::wstring name;
    // Running one past the end treats the end as a last separator, so the final name is flushed.
    // For example "a. /b../ /c" gives "a", "b", "c"; the blank name is dropped, and so are the
    // empty ones between doubled separators.
    for (std::size_t at = 0; at <= relative.size(); ++at) {
        if (at < relative.size() && relative[at] != L'\\' && relative[at] != L'/') {
            name.push_back(relative[at]);
            continue;
        }
        while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
        if (!name.empty()) names.push_back(name);
        name.clear();
    }
    return names;
}

}  // namespace

bool FolderNames::Read(const FolderHandle& folder) {
    // Cleared first, so a failed listing leaves no names.
    m_names.clear();
    std::vector<FolderEntry> entries;
    if (folder.List(entries) != ERROR_SUCCESS) return false;
    // Doubled to leave room for the names the extraction adds later.
    m_names.reserve(entries.size() * 2);
    // A host name that is no Windows name equals no name given here; of two
    // names that differ only in case the first listed stands for both.
    for (FolderEntry& entry : entries) {
        if (entry.name.empty()) continue;
        // A listed name keeps its host spelling and no name of its own; Describe uses that host
        // name.
        m_names.emplace(platform::FoldedName(entry.name),
                        Name{std::move(entry.hostName), std::wstring(), entry.kind == FolderEntry::Kind::Folder});
    }
    return true;
}

namespace {

// The entry the calls on a listed name take: its host name and kind.
void Describe(const std::string& hostName, const std::wstring& name, bool folder, FolderEntry* entry) {
    // A name made during the extraction has no host name stored, so its UTF-8 form serves as one.
    entry->hostName = hostName.empty() ? platform::Utf16ToUtf8(name) : hostName;
    entry->kind = folder ? FolderEntry::Kind::Folder : FolderEntry::Kind::File;
}

}  // namespace

bool FolderNames::Find(const std::wstring& name, FolderEntry* entry) const {
    auto found = m_names.find(platform::FoldedName(name));
    if (found == m_names.end()) return false;
    Describe(found->second.hostName, found->second.name, found->second.folder, entry);
    return true;
}

void FolderNames::Add(const std::wstring& name, bool folder) {
    // emplace never replaces: adding a name already listed keeps the listed entry and its host
    // name.
    m_names.emplace(platform::FoldedName(name), Name{std::string(), name, folder});
}

bool FolderNames::Claim(const std::wstring& name, FolderEntry* entry) {
    // try_emplace inserts only when the folded name is absent. With "Readme.TXT" listed,
    // Claim("README.txt") returns true with the listed host name; otherwise the name is now
    // reserved as a file and false is returned.
    auto [at, taken] = m_names.try_emplace(platform::FoldedName(name), Name{std::string(), name, false});
    if (taken) return false;
    Describe(at->second.hostName, at->second.name, at->second.folder, entry);
    return true;
}

// EntryTarget calls this only for a name its own Claim took.
void FolderNames::Release(const std::wstring& name) { m_names.erase(platform::FoldedName(name)); }

void TargetFolders::SetBase(const std::wstring& base) {
    m_base = base;
    // The root is reset so the next Walk opens the new base, and the cached folders are dropped
    // because their keys were relative to the old one.
    m_root = Held();
    m_held.clear();
}

ZRESULT TargetFolders::Resolve(const std::wstring& target, bool folder, Place& place, std::wstring& name) {
    // Both outputs are reset first, so a failed call returns them empty.
    place = Place();
    name.clear();
    if (target.empty()) return ZR_ARGS;
    const bool absolute = IsAbsoluteTarget(target);
    std::wstring full;
    std::wstring relative;
    if (absolute) {
        full = platform::FullWindowsPath(target);
        // The first three characters of the full path are taken as the drive's root, so a shorter
        // path cannot be split.
        if (full.size() < 3) return ZR_NOFILE;
        relative = full.substr(3);
    } else if (!NormaliseEntryName(target, &relative)) {
        return ZR_UNSAFENAME;
    }
    std::vector<std::wstring> names = WindowsNames(relative);
    // A folder target that is only a drive root succeeds without opening anything, and its place
    // stays empty.
    if (names.empty()) return absolute && folder ? ZR_OK : ZR_NOFILE;
    if (!folder) {
        name = names.back();
        names.pop_back();
    }
    std::wstring steps;
    for (const std::wstring& step : names) steps += (steps.empty() ? L"" : L"\\") + step;
    if (absolute) {
        // An absolute target's folders are made below its drive's root, the
        // way that finds names in any case.
        FolderHandle root;
        DWORD error = FolderHandle::Open(full.substr(0, 3), root);
        // With no folders to make, the root itself is the place.
        if (error == ERROR_SUCCESS && steps.empty()) place.folder = root;
        else if (error == ERROR_SUCCESS) error = root.MakeFolders(steps, place.folder);
        return error == ERROR_SUCCESS ? ZR_OK : FolderResult(error);
    }
    Held* held = nullptr;
    ZRESULT walked = Walk(steps, held);
    // A folder target needs no listing: its folders are made and its place stays empty.
    if (walked != ZR_OK || folder) return walked;
    if (ZRESULT listed = Listed(*held); listed != ZR_OK) return listed;
    place.folder = held->folder;
    place.names = &held->names;
    return ZR_OK;
}

ZRESULT TargetFolders::Walk(const std::wstring& steps, Held*& held) {
    // The base is opened lazily, on the first walk after SetBase.
    if (!m_root.folder.held()) {
        if (DWORD error = FolderHandle::Open(m_base, m_root.folder)) return FolderResult(error);
    }
    Held* current = &m_root;
    std::wstring key;
    for (std::size_t start = 0; start < steps.size();) {
        std::size_t end = steps.find(L'\\', start);
        if (end == std::wstring::npos) end = steps.size();
        const std::wstring step = steps.substr(start, end - start);
        start = end + 1;
        // The key grows by folded step, so "A\b" gives the key of "A" and then that of "A\b", each
        // matching any spelling in case.
        key += (key.empty() ? L"" : L"\\") + platform::FoldedName(step);
        // A folder held already is the right one, whatever its path leads to now.
        auto found = m_held.find(key);
        if (found != m_held.end()) {
            current = &found->second;
            current->used = ++m_clock;
            continue;
        }
        // The folder must be listed before its names are searched, so an existing name in another
        // case is found.
        if (ZRESULT listed = Listed(*current); listed != ZR_OK) return listed;
        Held next;
        DWORD error = ERROR_SUCCESS;
        FolderEntry listed;
        if (current->names.Find(step, &listed)) {
            // An existing name is opened under its listed host name.
            error = current->folder.OpenFolder(listed, next.folder);
        } else {
            error = current->folder.MakeNewFolder(step, next.folder);
            // Made meanwhile by another: taken as the handle finds it, in any case.
            if (error == ERROR_ALREADY_EXISTS) error = current->folder.MakeFolders(step, next.folder);
            // Only a folder actually made is added to the listing.
            if (error == ERROR_SUCCESS) current->names.Add(step, true);
        }
        if (error != ERROR_SUCCESS) return FolderResult(error);
        // Elements of an unordered_map keep their address across inserts, so the pointer stays
        // valid until that entry is evicted; the root is never in the map and never evicted.
        current = Keep(key, std::move(next));
    }
    held = current;
    return ZR_OK;
}

ZRESULT TargetFolders::Listed(Held& held) {
    if (!held.listed) {
        // On failure `listed` stays false, so the next call tries the listing again.
        if (!held.names.Read(held.folder)) return ZR_NOFILE;
        held.listed = true;
    }
    return ZR_OK;
}

TargetFolders::Held* TargetFolders::Keep(const std::wstring& key, Held&& held) {
    if (m_held.size() >= kHeldFolders) {
        // A linear search for the lowest clock value; the map never grows past kHeldFolders.
        auto oldest = std::min_element(m_held.begin(), m_held.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        m_held.erase(oldest);
    }
    held.used = ++m_clock;
    // insert_or_assign replaces any folder held under the same key.
    return &m_held.insert_or_assign(key, std::move(held)).first->second;
}
