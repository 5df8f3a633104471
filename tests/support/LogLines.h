// The install log's lines as a test sees them: while a LogLines lives, every
// logged text is kept (the log's callback), and Text() returns them joined.
// One at a time: the callback is the log's only sink.
#pragma once

#include <mutex>
#include <string>

#include "util/Log.h"

namespace testsupport {

class LogLines {
public:
    LogLines() {
        Take();
        GetLog()->SetCallback(&LogLines::Keep);
    }
    ~LogLines() { GetLog()->SetCallback(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Every line logged so far, each ending in a line feed.
    std::string Text() const {
        std::lock_guard<std::mutex> guard(Lock());
        return Kept();
    }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
    // The lines so far, which are then forgotten.
    std::string Take() {
        std::lock_guard<std::mutex> guard(Lock());
        std::string lines;
        lines.swap(Kept());
        return lines;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::string& Kept() {
        static std::string lines;
        return lines;
    }
    static int Keep(const char* text) {
        std::lock_guard<std::mutex> guard(Lock());
        Kept() += text;
        if (Kept().empty() || Kept().back() != '\n') Kept() += '\n';
        return 0;
    }
};

}  // namespace testsupport
