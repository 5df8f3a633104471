#include "util/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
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
// How long an entry waits for its turn; a writer that keeps the turn longer
// (a process stopped in its append) is passed by, and for the while after
// that an entry waits only as long as a live writer's append takes, so that
// a turn given up again is taken (an entry written without the turn beside
// one written with it could land where the other is written).
constexpr DWORD kTurnWaitMs = 2000;
constexpr DWORD kTurnStuckMs = 10000;
constexpr DWORD kTurnStuckWaitMs = 100;
constexpr DWORD kTurnRetryMs = 5;

// Appends the entry in one write at the end of the file as the host places
// it (append mode), so that writers who pass a kept turn never overwrite
// one another; a short write is left as it is, since the end may already
// hold another writer's bytes.
void AppendWithoutTurn(const std::wstring& path, const std::string& text) {
    FILE* stream = nullptr;
    if (_wfopen_s(&stream, path.c_str(), L"ab") != 0 || stream == nullptr) return;
    // Unbuffered: the whole entry reaches the file in one write.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fclose(stream);
}

// Takes the log's turn for one entry, waiting a bounded time; false when
// another writer keeps it (the entry then appends without it) or the lock
// cannot be had at all. `stuck`/`stuckSince` remember a kept turn.
bool TakeTurn(HANDLE file, OVERLAPPED* turn, bool& stuck, DWORD& stuckSince) {
    const DWORD started = GetTickCount();
    const DWORD wait = stuck && started - stuckSince < kTurnStuckMs ? kTurnStuckWaitMs : kTurnWaitMs;
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, turn)) {
            stuck = false;
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
        if (GetTickCount() - started >= wait) {
            if (wait == kTurnWaitMs) {
                stuck = true;
                stuckSince = GetTickCount();
            }
            return false;
        }
        Sleep(kTurnRetryMs);
    }
}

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
    if (!TakeTurn(file, &turn, m_turnStuck, m_turnStuckSince)) {
        CloseHandle(file);
        AppendWithoutTurn(m_path, text);
        return;
    }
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
