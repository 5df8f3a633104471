#include "util/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>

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

// Text mode: line feeds are stored as CR LF.
std::string InTextMode(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() + 16);
    for (char c : bytes) {
        if (c == '\n') text.push_back('\r');
        text.push_back(c);
    }
    return text;
}

// The line that tells of entries lost before the one it precedes.
std::string LostLine(unsigned lost) {
    return lost == 1 ? std::string("ILog: 1 earlier log entry could not be written whole.\n")
                     : "ILog: " + std::to_string(lost) + " earlier log entries could not be written whole.\n";
}

// The bytes of an append that reached the file, and whether their line ends.
struct Appended {
    size_t bytes = 0;
    bool lineEnded = true;
};

// The log, open for one entry: made (with its folders) when it is missing.
// An existing log is opened as such; only a new one is created, which may
// wait for others creating names in its folder.
class LogFile {
public:
    explicit LogFile(const std::wstring& path) {
        m_handle = Open(path, OPEN_EXISTING);
        if (m_handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
            m_handle = Open(path, OPEN_ALWAYS);
        if (m_handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
            CreateParentDirectories(path.c_str());
            m_handle = Open(path, OPEN_ALWAYS);
        }
    }
    ~LogFile() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

    // Appends `text` at the end of the log in one write, placed by the
    // system where the file ends as it writes: all of it, or the part a full
    // drive took, its line ended in place.
    Appended Append(const std::string& text) {
        OVERLAPPED end{};
        end.Offset = end.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        WriteFile(m_handle, text.data(), static_cast<DWORD>(text.size()), &written, &end);
        Appended appended;
        appended.bytes = written;
        if (written > 0 && written < text.size()) appended.lineEnded = EndPartLine(text, written);
        return appended;
    }

private:
    static HANDLE Open(const std::wstring& path, DWORD creation) {
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // The drive took only the first `written` bytes of the append `text`:
    // its last line's last one or two bytes become a line end, in place, so
    // that this line ends wherever others append after it. Those bytes are
    // this append's own: the system placed them, and nobody else writes
    // there. The part is not cut off: other writers append without any lock,
    // so a cut decided from where the file ends could take an entry appended
    // between the look and the cut (by a writer stopped in between, for as
    // long as it likes).
    bool EndPartLine(const std::string& text, size_t written) {
        const size_t lastFeed = text.rfind('\n', written - 1);
        const size_t lineStart = lastFeed == std::string::npos ? 0 : lastFeed + 1;
        if (lineStart == written) return true;  // the part ends with a whole line
        const DWORD count = written - lineStart >= 2 ? 2 : 1;
        LARGE_INTEGER zero{};
        LARGE_INTEGER after{};  // the append leaves the file pointer after its bytes
        LARGE_INTEGER size{};
        if (!SetFilePointerEx(m_handle, zero, &after, FILE_CURRENT) || !GetFileSizeEx(m_handle, &size) ||
            after.QuadPart < static_cast<LONGLONG>(written) || size.QuadPart < after.QuadPart)
            return false;  // the file was cut meanwhile: nothing is written past its end
        OVERLAPPED at{};
        const ULONGLONG start = static_cast<ULONGLONG>(after.QuadPart) - count;
        at.Offset = static_cast<DWORD>(start);
        at.OffsetHigh = static_cast<DWORD>(start >> 32);
        DWORD put = 0;
        return WriteFile(m_handle, count == 2 ? "\r\n" : "\n", count, &put, &at) && put == count;
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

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
    std::wstring path;
    unsigned lost = 0;
    bool lineOpen = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_path.empty()) return;
        path = m_path;
        lost = std::exchange(m_lost, 0);
        lineOpen = std::exchange(m_lineOpen, false);
    }
    std::string text = lineOpen ? "\r\n" : "";
    if (lost > 0) text += InTextMode(GetTimeStamp() + LostLine(lost));
    const size_t told = text.size();
    text += InTextMode(bytes);
    LogFile file(path);
    const Appended appended = file.IsOpen() ? file.Append(text) : Appended{0, false};
    if (appended.bytes == text.size()) return;
    // Counted for the next entry to tell, with the ones this one was to tell
    // of when its line did not get through whole.
    std::lock_guard<std::mutex> guard(m_lock);
    m_lost += (appended.bytes >= told ? 0 : lost) + 1;
    m_lineOpen = m_lineOpen || (appended.bytes > 0 ? !appended.lineEnded : lineOpen);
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
