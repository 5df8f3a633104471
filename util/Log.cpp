#include "util/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/base/Clock.h"
#include "platform/files/FileSystem.h"
#include "platform/kernel/KernelObjects.h"
#include "util/Folders.h"

namespace {

std::mutex g_instanceLock;
ILog* g_instance = nullptr;

constexpr char kBlockOpener[] = "\n\n----------------------------------------\n";
constexpr char kInitLine[] = "00:00:00 : Init Log OK.\n";
constexpr size_t kFormatBuffer = 13000;
// The byte the log's writers lock in turn (no data ever reaches it).
constexpr unsigned long long kTurnOffset = 0x7FFFFFFF00000000ull;

}  // namespace

ILog* ILog::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_instance == nullptr) g_instance = new ILog();
    return g_instance;
}

int ILog::Release() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
    return 1;
}

int ILog::Init(const wchar_t* path) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_path = path != nullptr ? path : L"";
        m_startTick = GetTickCount();
    }
    Append(std::string(kBlockOpener) + kInitLine);
    return 1;
}

void ILog::Append(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_path.empty()) return;
    // Text mode: line feeds are stored as CR LF.
    std::string text;
    text.reserve(bytes.size() + 16);
    for (char c : bytes) {
        if (c == '\n') text.push_back('\r');
        text.push_back(c);
    }
    if (!PathFileExistsW(m_path.c_str())) CreateParentDirectories(m_path.c_str());
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // The writers of every process take turns on one byte far beyond the
    // log's data: between finding the end and cutting back a short write,
    // nobody else appends, so the cut never takes another writer's bytes.
    OVERLAPPED turn{};
    turn.Offset = kTurnOffset & 0xFFFFFFFFu;
    turn.OffsetHigh = static_cast<DWORD>(kTurnOffset >> 32);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn)) {
        LARGE_INTEGER zero{};
        LARGE_INTEGER end{};
        if (SetFilePointerEx(file, zero, &end, FILE_END)) {
            DWORD written = 0;
            const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            // A write the disk did not take whole is taken back: the log never
            // ends in part of an entry.
            if (!ok || written < text.size()) {
                SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
                SetEndOfFile(file);
            }
        }
        UnlockFileEx(file, 0, 1, 0, &turn);
    }
    CloseHandle(file);
}

void ILog::WriteLine(const char* text) {
    if (text == nullptr) text = "";
    std::string entry = GetTimeStamp();
    entry += text;
    if (!entry.empty() && text[0] != '\0' && entry.back() != '\n') entry.push_back('\n');
    Append(entry);
    LogCallback callback = m_callback.load();
    if (callback != nullptr) callback(text);
}

void ILog::SetCallback(LogCallback callback) { m_callback.store(callback); }

std::string ILog::GetTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char buffer[64] = {0};  // 22 characters for every valid time
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d : ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

ILog* GetLog() { return ILog::Instance(); }

void WriteLog(const char* format, ...) {
    if (format == nullptr) return;
    char buffer[kFormatBuffer] = {0};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    GetLog()->WriteLine(buffer);
}
