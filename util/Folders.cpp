/*
 * Creates chains of folders, deletes folder trees and collects file paths. Every deletion goes
 * through platform::DeleteFolderTree together with a list of protected folders. That list is
 * rebuilt on each call from shell folder ids, environment variables, the profile's Downloads
 * folder and C:\Users. File collection walks folders with FindFirstFileW and does not enter
 * reparse-point folders.
 */
#include "util/Folders.h"

#include <cwchar>

#include "platform/base/CrtStrings.h"
#include "platform/base/Environment.h"
#include "platform/files/FileSystem.h"
#include "platform/files/ShellFolders.h"
#include "platform/files/TreeDeletion.h"

namespace {

constexpr size_t kMaxPath = MAX_PATH;

// Keeps at least three characters, so "C:\" keeps its slash while "C:\Data\\" becomes "C:\Data".
std::wstring WithoutTrailingSlash(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

}  // namespace

// Returns 1 for any non-null path of at most kMaxPath characters, whether or not folders were
// made; _wmkdir failures, such as a folder that already exists, are ignored. For "C:\A\B" it tries
// "C:", "C:\A", then "C:\A\B".
int CreateDirectoryPath(const wchar_t* path) {
    if (path == nullptr) return 0;
    size_t length = std::wcslen(path);
    if (length > kMaxPath) return 0;
    std::wstring text(path, length);
    for (size_t i = 0; i < length; ++i)
        if (text[i] == L'\\' && i > 0) _wmkdir(text.substr(0, i).c_str());
    // A path ending in a backslash already had its last folder made inside the loop.
    if (length > 0 && text.back() != L'\\') _wmkdir(text.c_str());
    return 1;
}

// Only backslashes count. A bare file name returns 1 with nothing made, and "C:\A\f.txt" passes
// "C:\A\" on.
int CreateParentDirectories(const wchar_t* filePath) {
    if (filePath == nullptr) return 0;
    std::wstring text(filePath);
    size_t slash = text.find_last_of(L'\\');
    if (slash == std::wstring::npos) return 1;
    return CreateDirectoryPath(text.substr(0, slash + 1).c_str());
}

namespace {

// The shell folders that folder-tree deletion must never remove, nor any folder that holds one.
std::vector<std::wstring> ProtectedFolders() {
    static const int folders[] = {
        CSIDL_PERSONAL,         CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA,    CSIDL_DESKTOPDIRECTORY,
        CSIDL_PROGRAMS,         CSIDL_STARTMENU,
        CSIDL_COMMON_PROGRAMS,  CSIDL_COMMON_STARTMENU,
        CSIDL_COMMON_APPDATA,   CSIDL_COMMON_DESKTOPDIRECTORY,
        CSIDL_WINDOWS,          CSIDL_SYSTEM,
        CSIDL_SYSTEMX86,        CSIDL_PROGRAM_FILES,
        CSIDL_PROGRAM_FILESX86, CSIDL_PROFILE,
        CSIDL_COMMON_DOCUMENTS,
    };
    std::vector<std::wstring> paths;
    for (int folder : folders) {
        wchar_t known[kMaxPath] = {0};
        // Ids the system cannot resolve, or that resolve to an empty path, are skipped.
        if (SUCCEEDED(SHGetFolderPathW(nullptr, folder, nullptr, 0, known)) && known[0] != 0)
            paths.push_back(WithoutTrailingSlash(known));
    }
    // A 32-bit process sees the 32-bit Program Files under both folder ids; the native folders, where 64-bit
    // products install, come from the environment, as they do on Windows whatever the process's bitness.
    static const wchar_t* const variables[] = {
        L"ProgramW6432", L"ProgramFiles(x86)", L"CommonProgramW6432", L"CommonProgramFiles", L"CommonProgramFiles(x86)",
    };
    for (const wchar_t* variable : variables) {
        wchar_t value[kMaxPath] = {0};
        DWORD length = GetEnvironmentVariableW(variable, value, kMaxPath);
        // 0 means the variable is unset. A length of kMaxPath or more means the buffer was too
        // small, so the value is not used.
        if (length > 0 && length < kMaxPath) paths.push_back(WithoutTrailingSlash(value));
    }
    wchar_t profile[kMaxPath] = {0};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile)) && profile[0] != 0)
        paths.push_back(std::wstring(profile) + L"\\Downloads");
    paths.push_back(L"C:\\Users");
    return paths;
}

}  // namespace

bool IsProtectedFolder(const std::wstring& path) {
    // An empty path counts as protected; otherwise a path is protected when the platform call
    // returns a refusal.
    if (path.empty()) return true;
    return platform::FolderDeletionRefusal(path, ProtectedFolders()) != nullptr;
}

bool DeleteDirectoryTree(const wchar_t* path) {
    if (path == nullptr || *path == 0) return false;
    // True only when the platform reports Done.
    return platform::DeleteFolderTree(path, ProtectedFolders()) == platform::TreeDeletion::Done;
}

bool RemoveTreeByRules(const std::wstring& folder, const platform::TreeDeletionRules& rules) {
    if (folder.empty()) return false;
    bool lastDeleted = false;
    // Success needs both Done and the flag set by the platform call.
    return platform::DeleteFolderTree(folder, ProtectedFolders(), rules, &lastDeleted) ==
               platform::TreeDeletion::Done &&
           lastDeleted;
}

// The result is discarded.
void RemoveFolderTree(const wchar_t* path) { DeleteDirectoryTree(path); }

void DeleteMatchingEntries(const wchar_t* baseFolder, const wchar_t* subFolder, const wchar_t* text) {
    if (baseFolder == nullptr || subFolder == nullptr || text == nullptr) return;
    std::wstring folder(baseFolder);
    if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
    folder += subFolder;
    // Paths whose length plus 3 reaches kMaxPath are left alone, and the deletion's result is
    // discarded.
    if (folder.empty() || folder.size() + 3 >= kMaxPath) return;
    platform::DeleteFolderTree(folder, ProtectedFolders(), text);
}

void CollectFilesRecursive(const std::wstring& folder, std::vector<std::wstring>& files) {
    // folder must end in a separator, because "*.*" and each name are appended directly. Only
    // folders starting with '.' are skipped, which covers "." and "..". Reparse-point folders are
    // never walked into.
    if (folder.size() + 3 >= kMaxPath) return;
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((folder + L"*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!isFolder) {
            files.push_back(folder + entry.cFileName);
        } else if (entry.cFileName[0] != L'.' && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            CollectFilesRecursive(folder + entry.cFileName + L"//", files);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}
