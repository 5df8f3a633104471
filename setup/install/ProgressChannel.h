// The package's progress channel: a named 4096-byte shared mapping holding
// the text "pos:" and a number from 0 to 1000. The installer creates it and
// reads it every 500 ms; a package started with "/output_progress:" opens it
// and writes its own progress there.
//
// One channel at a time per object. The worker creates and closes it while
// the dialog's thread reads it on a timer, so every call takes the lock.
#pragma once

#include <mutex>
#include <string>

#include "platform/base/Win32Types.h"

// The channel's mapping size, and the longest text read from it.
constexpr DWORD kProgressChannelSize = 4096;

class ProgressChannel {
public:
    ProgressChannel() = default;
    ProgressChannel(const ProgressChannel&) = delete;
    ProgressChannel& operator=(const ProgressChannel&) = delete;
    // Unmaps the view and closes the mapping when still open.
    ~ProgressChannel();

    // The channel's name: the upper-case hex MD5 of the product name.
    static std::wstring Name(const std::string& productName);
    // A name of this run's own when the product's is taken: the product's
    // name, "_" and a fresh GUID text.
    static std::wstring OwnName(const std::string& productName);
    // "pos:<n>": true with n when the text is two pieces around ":" and the
    // second begins (after blanks) with a digit; n may still be above 1000.
    static bool Parse(const std::string& text, unsigned& value);

    // True when a channel of that name exists (its creator holds it open).
    static bool Exists(const std::wstring& name);

    // Creator side: a new zeroed mapping; false when one is open already or
    // nothing could be made. A mapping of that name that exists already is
    // another run's: it is neither zeroed nor kept, `taken` (when given) is
    // set, and the result is false.
    bool Create(const std::wstring& name, bool* taken = nullptr);
    // Package side: opens the parent's channel.
    bool Open(const std::wstring& name);
    // The text (at most 4095 characters), "" when no view is mapped.
    std::string Read();
    // The text and its terminator, cut to the mapping; nothing without a view.
    void Write(const std::string& text);
    void Close();
    bool IsOpen();

private:
    std::mutex m_lock;
    HANDLE m_handle = nullptr;
    void* m_view = nullptr;
};
