#include "setup/package/InstalledFiles.h"

#include <algorithm>

#include "platform/Win32.h"
#include "util/Log.h"
#include "util/StringConvert.h"

namespace {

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

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Adds the entries below `prefix` (relative, "" for the folder itself);
// false past the limits.
bool ListInto(const std::wstring& folder, const std::wstring& prefix, int depth, std::set<std::wstring>& entries) {
    if (depth > InstalledFiles::kMaxDepth) return false;
    const std::wstring pattern = Under(folder, prefix.empty() ? L"*" : prefix + L"\\*");
    if (pattern.empty()) return true;  // nothing below can be named, nor removed
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return true;
    bool complete = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring entry = prefix.empty() ? name : prefix + L"\\" + name;
        if (Under(folder, entry).empty()) continue;
        entries.insert(entry);
        if (entries.size() > InstalledFiles::kMaxEntries) {
            complete = false;
            break;
        }
        if (IsFolder(data.dwFileAttributes) && !IsLink(data.dwFileAttributes) &&
            !ListInto(folder, entry, depth + 1, entries)) {
            complete = false;
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return complete;
}

// True when no step above the entry (inside the folder) is a link, so that
// the entry lies in the folder itself and not where a link points.
bool NoLinkAbove(const std::wstring& folder, const std::wstring& entry) {
    for (std::size_t at = entry.find(L'\\'); at != std::wstring::npos; at = entry.find(L'\\', at + 1)) {
        const DWORD attributes = GetFileAttributesW(Under(folder, entry.substr(0, at)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes) || !IsFolder(attributes)) return false;
    }
    return true;
}

bool RemoveFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A link's attributes are its target's: they are left as they are.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !IsLink(attributes))
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(path.c_str()) != FALSE;
}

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
    if (!ListInto(folder, L"", 0, entries)) return std::nullopt;
    return entries;
}

std::optional<std::vector<std::wstring>> InstalledFiles::Read(const std::wstring& folder) {
    const std::wstring path = Under(folder, kRecordName);
    if (path.empty()) return std::nullopt;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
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
        if (!IsEntry(entry) || entries.size() >= kMaxEntries) {
            WriteLog("InstalledFiles: the record of %s holds an entry that is no path inside it; not used.\n",
                     ToOemString(folder).c_str());
            return std::nullopt;
        }
        entries.push_back(entry);
        start = end + 1;
    }
    return entries;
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
    const std::optional<std::set<std::wstring>> now = List(folder);
    if (!before.listed || !now) {
        WriteLog("InstalledFiles: %s holds more than %d entries or folders deeper than %d; nothing recorded.\n",
                 ToOemString(folder).c_str(), static_cast<int>(kMaxEntries), kMaxDepth);
        return false;
    }
    std::set<std::wstring> written;
    for (const std::wstring& entry : *now)
        if (before.entries.count(entry) == 0) written.insert(entry);
    for (const std::wstring& entry : before.recorded)
        if (now->count(entry) != 0) written.insert(entry);
    written.erase(kRecordName);
    std::string text;
    for (const std::wstring& entry : written) {
        if (!IsEntry(entry)) continue;  // a name the record could not give back
        text += WideToUtf8Text(entry) + "\n";
    }
    const std::wstring path = Under(folder, kRecordName);
    HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    const bool ok = file != INVALID_HANDLE_VALUE &&
                    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    WriteLog("InstalledFiles: %d entries of %s recorded%s.\n", static_cast<int>(written.size()),
             ToOemString(folder).c_str(), ok ? "" : " (the record cannot be written)");
    return ok;
}

InstalledFiles::Removal InstalledFiles::Remove(const std::wstring& folder, const std::vector<std::wstring>& programs) {
    Removal removal;
    std::optional<std::vector<std::wstring>> entries = Read(folder);
    removal.recorded = entries.has_value();
    // Without a record only the files the uninstall knows by name go.
    std::vector<std::wstring> names = entries ? *entries : programs;
    // The deepest first: a folder's entries go before the folder.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::wstring& a, const std::wstring& b) { return Depth(a) > Depth(b); });
    for (const std::wstring& entry : names) {
        const std::wstring path = Under(folder, entry);
        const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // gone already
        bool gone = false;
        if (NoLinkAbove(folder, entry)) {
            // A link goes itself, never what it points to; a folder only empty.
            if (IsFolder(attributes) && !IsLink(attributes)) gone = RemoveDirectoryW(path.c_str()) != FALSE;
            else gone = RemoveFile(path) || (IsFolder(attributes) && RemoveDirectoryW(path.c_str()));
        }
        if (gone) ++removal.removed;
        else ++removal.kept;
    }
    for (const wchar_t* own : {L"uninstall.exe", L"uninstall.exe.bin", kRecordName}) {
        const std::wstring path = Under(folder, own);
        if (!path.empty()) RemoveFile(path);
    }
    removal.folderRemoved = RemoveDirectoryW(folder.c_str()) != FALSE;
    WriteLog("InstalledFiles: %d entries of %s removed, %d kept; the folder %s.\n", removal.removed,
             ToOemString(folder).c_str(), removal.kept, removal.folderRemoved ? "is removed" : "stays");
    return removal;
}
