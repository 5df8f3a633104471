// The install log: the one plain-text file every subsystem appends to.
//
// One process-wide ILog, created on first use and kept until exit. Each entry
// is "YYYY-MM-DD hh:mm:ss : " + the text + a line feed when the text lacks one,
// appended to the file in text mode (line feeds stored as CR LF). Every start
// opens a block with a separator and "00:00:00 : Init Log OK.". Any thread of
// any process may log, and none waits for another: each entry is one append
// that the system places at the end of the file as it is written, so no entry
// is ever written where an earlier look found the end, and a writer stopped
// at any point (a debugger, Ctrl+Z) overwrites nobody when it goes on. An
// entry the drive takes only in part (a full drive) has the end of its part
// turned into a line end, in place, so the next line starts whole whoever
// appends it (should that fail, this process's next entry starts with a line
// end); the bytes of others are never cut or written over. An entry that
// could not be written whole is counted, and the next one that is written is
// preceded by a line saying how many were lost.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/base/Win32Types.h"

// Sink that receives every logged text (without time stamp); its result is ignored.
using LogCallback = int (*)(const char* text);

class ILog {
public:
    static ILog* Instance();
    // Deletes the singleton; returns 1.
    static int Release();

    virtual ~ILog() = default;

    // Stores the path and start tick and appends the block opener. Always 1.
    int Init(const wchar_t* path);
    // Appends one entry, then hands the unchanged text to the callback.
    void WriteLine(const char* text);
    void SetCallback(LogCallback callback);
    // The prefix of the current local time, "%04d-%02d-%02d %02d:%02d:%02d : ".
    std::string GetTimeStamp();

private:
    ILog() = default;
    // Appends bytes to the log file as one append; nothing before Init.
    void Append(const std::string& bytes);

    std::atomic<LogCallback> m_callback{nullptr};
    // Guards the fields below; never held while the file is opened or written.
    std::mutex m_lock;
    std::wstring m_path;
    DWORD m_startTick = 0;
    unsigned m_lost = 0;      // entries not written whole since the last one that was
    bool m_lineOpen = false;  // a part entry's line could not be ended: the next entry starts a line
};

ILog* GetLog();

// printf-style entry; the text is cut at 12,999 characters.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
