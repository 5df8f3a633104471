#include "formats/zip/EntryTarget.h"

#include <atomic>
#include <cwchar>

#include "platform/base/Environment.h"
#include "platform/base/LastError.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FileTimes.h"
#include "platform/kernel/KernelObjects.h"

namespace {

constexpr int kNameAttempts = 16;

// "~unzip-<process>-<count>.tmp": unique within the machine unless a file of
// that name is there already, which the exclusive create then meets.
std::wstring TemporaryName() {
    static std::atomic<unsigned> counter{0};
    wchar_t name[48];
    std::swprintf(name, sizeof name / sizeof name[0], L"~unzip-%lx-%x.tmp",
                  static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1) + 1);
    return name;
}

}  // namespace

EntryTarget::~EntryTarget() { Discard(); }

ZRESULT EntryTarget::Create(const std::wstring& path) {
    Discard();
    std::size_t separator = path.find_last_of(L'\\');
    if (separator == std::wstring::npos) return ZR_NOFILE;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::wstring temporary = path.substr(0, separator + 1) + TemporaryName();
        HANDLE file =
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_target = path;
            m_temporary = temporary;
            m_file = file;
            return ZR_OK;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return ZR_NOFILE;
}

ZRESULT EntryTarget::Commit(const FILETIME& creation, const FILETIME& access, const FILETIME& write, bool readOnly) {
    if (m_file == nullptr) return ZR_NOFILE;
    SetFileTime(m_file, &creation, &access, &write);
    CloseHandle(m_file);
    m_file = nullptr;
    // What Windows would not replace stays: a read-only file, a folder.
    DWORD standing = GetFileAttributesW(m_target.c_str());
    bool kept = standing != INVALID_FILE_ATTRIBUTES && (standing & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                (standing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
    if (kept || !MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        Discard();
        return ZR_NOFILE;
    }
    m_temporary.clear();
    if (readOnly) SetFileAttributesW(m_target.c_str(), FILE_ATTRIBUTE_READONLY);
    return ZR_OK;
}

void EntryTarget::Discard() {
    if (m_file != nullptr) CloseHandle(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) DeleteFileW(m_temporary.c_str());
    m_temporary.clear();
}
