#include "setup/package/InstalledFiles.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/Win32.h"
#include "platform/files/FolderHandle.h"
#include "util/Log.h"
#include "util/StringConvert.h"

namespace {

using platform::files::FolderEntry;
using platform::files::FolderHandle;

// The longest record read: every entry a full path in UTF-8 and its line end.
constexpr std::size_t kMaxRecordBytes = InstalledFiles::kMaxEntries * (MAX_PATH * 3 + 1);

// The folder and an entry under it; empty when the path does not fit.
std::wstring Under(const std::wstring& folder, const std::wstring& entry) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += entry;
    return path.size() <= MAX_PATH - 1 ? path : std::wstring();
}

int Depth(const std::wstring& entry) { return static_cast<int>(std::count(entry.begin(), entry.end(), L'\\')); }

// Adds the entries of the held folder (at `prefix` in `folder`, "" for the
// folder itself) and below; false past the limits. A sub-folder is opened
// relative to its parent, no link followed and on the same drive.
bool ListInto(const std::wstring& folder, const FolderHandle& held, const std::wstring& prefix, int depth,
              std::set<std::wstring>& entries) {
    if (depth > InstalledFiles::kMaxDepth) return false;
    if (Under(folder, prefix.empty() ? L"*" : prefix + L"\\*").empty()) return true;  // nothing below can be named
    std::vector<FolderEntry> listed;
    if (held.List(listed) != ERROR_SUCCESS) return true;
    for (const FolderEntry& found : listed) {
        if (found.name.empty()) continue;  // a host name that is no Windows name: the record could not name it
        const std::wstring entry = prefix.empty() ? found.name : prefix + L"\\" + found.name;
        if (Under(folder, entry).empty()) continue;
        entries.insert(entry);
        if (entries.size() > InstalledFiles::kMaxEntries) return false;
        FolderHandle sub;
        if (found.kind == FolderEntry::Kind::Folder && held.OpenFolder(found, sub) == ERROR_SUCCESS &&
            !ListInto(folder, sub, entry, depth + 1, entries))
            return false;
    }
    return true;
}

// The record in the held folder; nothing when there is none or it is none.
std::optional<std::vector<std::wstring>> ReadRecord(const FolderHandle& held, const std::wstring& folder) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (held.OpenFile(InstalledFiles::kRecordName, GENERIC_READ, FILE_SHARE_READ, file) != ERROR_SUCCESS)
        return std::nullopt;
    LARGE_INTEGER size{};
    std::string bytes;
    bool read = GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
                static_cast<unsigned long long>(size.QuadPart) <= kMaxRecordBytes;
    if (read) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        read = bytes.empty() ||
               (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(file);
    if (!read) {
        WriteLog("InstalledFiles: the record of %s cannot be read.\n", ToOemString(folder).c_str());
        return std::nullopt;
    }
    std::vector<std::wstring> entries;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::wstring entry = Utf8TextToWide(bytes.substr(start, end - start));
        // One entry that is not a plain path inside the folder, and the
        // record as a whole is not trusted.
        if (!InstalledFiles::IsEntry(entry) || entries.size() >= InstalledFiles::kMaxEntries) {
            WriteLog("InstalledFiles: the record of %s holds an entry that is no path inside it; not used.\n",
                     ToOemString(folder).c_str());
            return std::nullopt;
        }
        entries.push_back(entry);
        start = end + 1;
    }
    return entries;
}

// Removes the entry `name` of the held folder: a file or link (a link goes
// itself, never what it points to), or a folder once it is empty.
DWORD RemoveEntry(const FolderHandle& held, const std::wstring& name) {
    const DWORD error = held.Delete(name, true);
    return error == ERROR_ACCESS_DENIED ? held.RemoveFolder(name) : error;
}

// The sub-folder `relative` of the install folder, opened relative to it
// once (no link followed): the same folder for every entry in it, whatever
// its path leads to meanwhile.
class HeldFolders {
public:
    explicit HeldFolders(const FolderHandle& root) { m_opened[L""] = {ERROR_SUCCESS, root}; }
    DWORD Open(const std::wstring& relative, const FolderHandle*& folder) {
        auto found = m_opened.find(relative);
        if (found == m_opened.end()) {
            FolderHandle opened;
            const DWORD error = m_opened[L""].second.OpenFolder(relative, opened);
            found = m_opened.emplace(relative, std::make_pair(error, std::move(opened))).first;
        }
        folder = &found->second.second;
        return found->second.first;
    }

private:
    std::map<std::wstring, std::pair<DWORD, FolderHandle>> m_opened;
};

}  // namespace

bool InstalledFiles::IsEntry(const std::wstring& entry) {
    if (entry.empty() || entry.size() > MAX_PATH - 1) return false;
    for (wchar_t c : entry) {
        if (c < 0x20 || c == 0x7F || c == L'/' || c == L':' || c == L'"' || c == L'*' || c == L'?' || c == L'<' ||
            c == L'>' || c == L'|')
            return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(entry.find(L'\\', start), entry.size());
        const std::wstring step = entry.substr(start, end - start);
        if (step.empty() || step == L"." || step == L"..") return false;
        if (end == entry.size()) return true;
        start = end + 1;
    }
}

std::optional<std::set<std::wstring>> InstalledFiles::List(const std::wstring& folder) {
    std::set<std::wstring> entries;
    FolderHandle held;
    if (FolderHandle::Open(folder, held) == ERROR_SUCCESS && !ListInto(folder, held, L"", 0, entries))
        return std::nullopt;
    return entries;
}

std::optional<std::vector<std::wstring>> InstalledFiles::Read(const std::wstring& folder) {
    FolderHandle held;
    if (FolderHandle::Open(folder, held) != ERROR_SUCCESS) return std::nullopt;
    return ReadRecord(held, folder);
}

InstalledFiles::Before InstalledFiles::Look(const std::wstring& folder) {
    Before before;
    std::optional<std::set<std::wstring>> entries = List(folder);
    before.listed = entries.has_value();
    if (entries) before.entries = std::move(*entries);
    if (std::optional<std::vector<std::wstring>> recorded = Read(folder)) before.recorded = std::move(*recorded);
    return before;
}

bool InstalledFiles::Record(const std::wstring& folder, const Before& before) {
    // One folder from the listing to the record's rename, whatever its path leads to meanwhile.
    FolderHandle held;
    const DWORD opened = FolderHandle::Open(folder, held);
    std::set<std::wstring> now;
    if (opened == ERROR_SUCCESS && (!before.listed || !ListInto(folder, held, L"", 0, now))) {
        WriteLog("InstalledFiles: %s holds more than %d entries or folders deeper than %d; nothing recorded.\n",
                 ToOemString(folder).c_str(), static_cast<int>(kMaxEntries), kMaxDepth);
        return false;
    }
    std::set<std::wstring> written;
    for (const std::wstring& entry : now)
        if (before.entries.count(entry) == 0) written.insert(entry);
    for (const std::wstring& entry : before.recorded)
        if (now.count(entry) != 0) written.insert(entry);
    written.erase(kRecordName);
    std::string text;
    for (const std::wstring& entry : written) {
        if (!IsEntry(entry)) continue;  // a name the record could not give back
        text += WideToUtf8Text(entry) + "\n";
    }
    // Written whole under no name and renamed into place: whatever stands at
    // the record's name, a link to another file or another name of one, is
    // replaced, never followed or written through.
    FolderHandle::NewFile file;
    DWORD put = 0;
    const bool ok = opened == ERROR_SUCCESS && !Under(folder, kRecordName).empty() &&
                    held.BeginFile(file) == ERROR_SUCCESS &&
                    WriteFile(file.file(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                    put == text.size() && file.Commit(kRecordName, true) == ERROR_SUCCESS;
    WriteLog("InstalledFiles: %d entries of %s recorded%s.\n", static_cast<int>(written.size()),
             ToOemString(folder).c_str(), ok ? "" : " (the record cannot be written)");
    return ok;
}

InstalledFiles::Removal InstalledFiles::Remove(const std::wstring& folder, const std::vector<std::wstring>& programs) {
    Removal removal;
    // The install folder is opened once, through the folder that holds it,
    // and every entry is removed relative to it: a folder swapped for a link
    // by its path, before or during the removal, leads nowhere.
    FolderHandle parent;
    FolderHandle root;
    FolderEntry self;
    const DWORD opened = FolderHandle::OpenWithParent(folder, parent, root, self);
    if (opened != ERROR_SUCCESS) {
        WriteLog("InstalledFiles: %s cannot be opened without a link on the way (%lu); nothing removed.\n",
                 ToOemString(folder).c_str(), static_cast<unsigned long>(opened));
        return removal;
    }
    std::optional<std::vector<std::wstring>> entries = ReadRecord(root, folder);
    removal.recorded = entries.has_value();
    // Without a record only the files the uninstall knows by name go.
    std::vector<std::wstring> names = entries ? *entries : programs;
    // The deepest first: a folder's entries go before the folder.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::wstring& a, const std::wstring& b) { return Depth(a) > Depth(b); });
    HeldFolders folders(root);
    for (const std::wstring& entry : names) {
        if (Under(folder, entry).empty() || !IsEntry(entry)) continue;
        const std::size_t slash = entry.rfind(L'\\');
        const FolderHandle* held = nullptr;
        DWORD result = folders.Open(slash == std::wstring::npos ? L"" : entry.substr(0, slash), held);
        if (result == ERROR_SUCCESS) result = RemoveEntry(*held, entry.substr(slash + 1));
        if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) continue;  // gone already
        if (result == ERROR_SUCCESS) ++removal.removed;
        else ++removal.kept;
    }
    for (const wchar_t* own : {L"uninstall.exe", L"uninstall.exe.bin", kRecordName}) root.Delete(own, true);
    removal.folderRemoved = parent.held() && parent.RemoveFolder(self) == ERROR_SUCCESS;
    WriteLog("InstalledFiles: %d entries of %s removed, %d kept; the folder %s.\n", removal.removed,
             ToOemString(folder).c_str(), removal.kept, removal.folderRemoved ? "is removed" : "stays");
    return removal;
}
