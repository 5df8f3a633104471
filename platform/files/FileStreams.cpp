// C runtime streams over host files, with Windows text-mode line ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/CodePages.h"
#include "platform/files/FileSystem.h"
#include "platform/files/detail/DriveSpace.h"
#include "platform/files/detail/SharedOpen.h"
#include "platform/base/HostPaths.h"
#include "platform/base/Machine.h"
#include "platform/base/PathLimits.h"

namespace {

// State of a stream over a host file. Every write takes the bytes by which it
// extends the file from the free bytes of the file's drive (DriveSpace), so a
// drive that fills cuts it short as it cuts WriteFile.
//
// A binary stream passes bytes through and is buffered by the C library. A
// text-mode stream is unbuffered, so that the C library never holds
// translated bytes whose file offsets it would count wrongly; its cookie
// reads the file in blocks instead and knows the file offset of the next
// byte it hands out, which is the stream's position as Windows reports it
// (CR LF counts two bytes).
struct StreamCookie {
    int fd = -1;
    bool text = true;
    bool appends = false;                              // opened in append mode: every write lands at the end
    std::optional<platform::files::DriveSpace> space;  // the file's bytes on a filling drive of the machine
    std::vector<char> block;                           // file bytes read ahead, from `blockStart`
    off64_t blockStart = 0;
    size_t next = 0;         // index in `block` of the next byte to hand out
    bool readAhead = false;  // the fd position is past the position below
    bool failed = false;     // the last read of the file failed

    off64_t Position() const { return blockStart + static_cast<off64_t>(next); }
    // Puts the descriptor back at the stream's position and drops the block.
    bool Settle() {
        if (readAhead && ::lseek64(fd, Position(), SEEK_SET) < 0) return false;
        blockStart = Position();
        block.clear();
        next = 0;
        readAhead = false;
        return true;
    }
    // Reads more file bytes after the block; false at the end or on an error (then `failed`).
    bool Refill() {
        if (next > 0) {
            block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(next));
            blockStart += static_cast<off64_t>(next);
            next = 0;
        }
        if (!readAhead) {
            off64_t at = ::lseek64(fd, 0, SEEK_CUR);
            if (at >= 0) blockStart = at - static_cast<off64_t>(block.size());
        }
        size_t kept = block.size();
        block.resize(kept + 65536);
        ssize_t got;
        do {
            got = ::read(fd, block.data() + kept, 65536);
        } while (got < 0 && errno == EINTR);
        block.resize(kept + static_cast<size_t>(got > 0 ? got : 0));
        readAhead = true;
        failed = got < 0;
        return got > 0;
    }
};

std::mutex g_textLock;
std::map<FILE*, StreamCookie*>* g_textStreams = nullptr;  // lives to exit

StreamCookie* TextCookieOf(FILE* stream) {
    std::lock_guard<std::mutex> guard(g_textLock);
    if (g_textStreams == nullptr) return nullptr;
    auto it = g_textStreams->find(stream);
    return it == g_textStreams->end() ? nullptr : it->second;
}

ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
    auto* text = static_cast<StreamCookie*>(cookie);
    if (!text->text) {
        ssize_t got;
        do {
            got = ::read(text->fd, buffer, size);
        } while (got < 0 && errno == EINTR);
        return got;
    }
    size_t produced = 0;
    while (produced < size) {
        if (text->next >= text->block.size()) {
            // Only wait for more data when nothing is ready, so pipes do not block.
            if (produced > 0 || !text->Refill()) break;
        }
        char byte = text->block[text->next];
        if (byte == '\r') {
            if (text->next + 1 >= text->block.size()) text->Refill();
            if (text->next + 1 < text->block.size() && text->block[text->next + 1] == '\n') {
                text->next += 2;
                buffer[produced++] = '\n';
                continue;
            }
        }
        ++text->next;
        buffer[produced++] = byte;
    }
    if (produced == 0 && text->failed) return -1;
    return static_cast<ssize_t>(produced);
}

// Writes what the file's drive has room for; the bytes written.
size_t WriteAll(StreamCookie& stream, const char* data, size_t size) {
    std::optional<off64_t> offset;
    if (!stream.appends) offset = ::lseek64(stream.fd, 0, SEEK_CUR);
    const platform::WriteRoom room = stream.space->TakeForWrite(stream.fd, offset, size);
    const size_t allowed = static_cast<size_t>(room.bytes);
    size_t done = 0;
    while (done < allowed) {
        ssize_t written = ::write(stream.fd, data + done, allowed - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(written);
    }
    stream.space->Settle(room, done);
    if (done == allowed && allowed < size) errno = ENOSPC;
    return done;
}

// The count of `buffer`'s bytes that `written` translated bytes stand for
// whole (a line feed counts once its CR LF is written).
size_t SourceBytesOf(const char* buffer, size_t size, size_t written) {
    size_t source = 0;
    for (size_t put = 0; source < size; ++source) {
        put += buffer[source] == '\n' ? 2 : 1;
        if (put > written) break;
    }
    return source;
}

ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
    auto* text = static_cast<StreamCookie*>(cookie);
    // A short count makes the C library mark the stream failed.
    if (!text->text) return static_cast<ssize_t>(WriteAll(*text, buffer, size));
    if (!text->Settle()) return 0;
    std::string converted;
    converted.reserve(size + size / 8 + 2);
    for (size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n') converted.push_back('\r');
        converted.push_back(buffer[i]);
    }
    // One write per call keeps an appended entry whole.
    const size_t written = WriteAll(*text, converted.data(), converted.size());
    off64_t at = ::lseek64(text->fd, 0, SEEK_CUR);  // after an append, the end of the file
    text->blockStart = at >= 0 ? at : text->blockStart + static_cast<off64_t>(written);
    return static_cast<ssize_t>(written == converted.size() ? size : SourceBytesOf(buffer, size, written));
}

int StreamSeek(void* cookie, off64_t* position, int whence) {
    auto* text = static_cast<StreamCookie*>(cookie);
    if (!text->text) {
        off64_t result = ::lseek64(text->fd, *position, whence);
        if (result < 0) return -1;
        *position = result;
        return 0;
    }
    off64_t target = *position;
    if (whence == SEEK_CUR) {
        target += text->Position();
        whence = SEEK_SET;
    }
    off64_t result = ::lseek64(text->fd, target, whence);
    if (result < 0) return -1;
    text->block.clear();
    text->next = 0;
    text->blockStart = result;
    text->readAhead = false;
    *position = result;
    return 0;
}

int StreamClose(void* cookie) {
    auto* text = static_cast<StreamCookie*>(cookie);
    {
        std::lock_guard<std::mutex> guard(g_textLock);
        if (g_textStreams != nullptr)
            for (auto it = g_textStreams->begin(); it != g_textStreams->end(); ++it)
                if (it->second == text) {
                    g_textStreams->erase(it);
                    break;
                }
    }
    int result = ::close(text->fd);
    delete text;
    return result;
}

struct ParsedMode {
    DWORD creation = OPEN_EXISTING;
    int flags = 0;  // O_APPEND or nothing
    bool text = true;
    bool reads = false;
    bool writes = false;
    std::string hostMode;
};

bool ParseMode(const std::string& mode, ParsedMode& parsed) {
    if (mode.empty()) return false;
    bool plus = false;
    bool sawText = false;
    bool sawBinary = false;
    for (size_t i = 1; i < mode.size(); ++i) {
        char c = mode[i];
        if (c == '+' && !plus) plus = true;
        else if (c == 't' && !sawText && !sawBinary) sawText = true;
        else if (c == 'b' && !sawText && !sawBinary) sawBinary = true;
        else return false;
    }
    switch (mode[0]) {
        case 'r': parsed.creation = OPEN_EXISTING; break;
        case 'w': parsed.creation = CREATE_ALWAYS; break;
        case 'a':
            parsed.creation = OPEN_ALWAYS;
            parsed.flags = O_APPEND;
            break;
        default: return false;
    }
    parsed.reads = mode[0] == 'r' || plus;
    parsed.writes = mode[0] != 'r' || plus;
    parsed.text = !sawBinary;
    parsed.hostMode = std::string(1, mode[0]) + (plus ? "+" : "");
    return true;
}

// The C runtime's errno for a refused open.
errno_t StreamError(const platform::files::OpenedFile& file) {
    if (file.hostError != 0) return file.hostError == EISDIR ? EACCES : file.hostError;
    switch (file.error) {
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
        default: return EACCES;  // sharing violations and access refusals, as the C runtime reports them
    }
}

errno_t OpenStream(FILE** stream, const std::wstring& path, const std::string& mode) {
    if (stream == nullptr) return EINVAL;
    *stream = nullptr;
    ParsedMode parsed;
    if (!ParseMode(mode, parsed)) return EINVAL;
    std::wstring full = platform::FullWindowsPath(path);
    if (full.empty() || full.size() >= platform::kMaxPathChars) return ENOENT;
    if (!platform::HasOnlyWindowsNames(full)) return EINVAL;
    std::optional<std::string> host = platform::ToHostPath(full);
    if (!host) return ENOENT;
    // A stream is a handle that shares everything: it is refused where its
    // access is forbidden, and it forbids others nothing but what does not
    // share its access.
    const platform::files::OpenedFile file =
        platform::files::OpenSharedFile(*host, parsed.reads, parsed.writes,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, parsed.creation,
                                        parsed.flags);
    if (file.fd < 0) return StreamError(file);
    const int fd = file.fd;
    auto* cookie = new StreamCookie();
    cookie->fd = fd;
    cookie->text = parsed.text;
    cookie->appends = (parsed.flags & O_APPEND) != 0;
    // An open that cut the file gives its bytes back.
    cookie->space.emplace(full[0], fd, file.cut ? &file.before : nullptr);
    cookie_io_functions_t functions{StreamRead, StreamWrite, StreamSeek, StreamClose};
    *stream = ::fopencookie(cookie, parsed.hostMode.c_str(), functions);
    if (*stream == nullptr) {
        int error = errno;
        ::close(fd);
        delete cookie;
        return error;
    }
    if (!parsed.text) return 0;
    ::setvbuf(*stream, nullptr, _IONBF, 0);
    std::lock_guard<std::mutex> guard(g_textLock);
    if (g_textStreams == nullptr) g_textStreams = new std::map<FILE*, StreamCookie*>();
    (*g_textStreams)[*stream] = cookie;
    return 0;
}

}  // namespace

errno_t _wfopen_s(FILE** stream, const wchar_t* path, const wchar_t* mode) {
    if (stream != nullptr) *stream = nullptr;
    if (path == nullptr || mode == nullptr) return EINVAL;
    std::string narrowMode;
    for (const wchar_t* m = mode; *m != 0; ++m) {
        if (*m > 0x7F) return EINVAL;
        narrowMode.push_back(static_cast<char>(*m));
    }
    return OpenStream(stream, path, narrowMode);
}

errno_t fopen_s(FILE** stream, const char* ansiPath, const char* mode) {
    if (stream != nullptr) *stream = nullptr;
    if (ansiPath == nullptr || mode == nullptr) return EINVAL;
    int units = MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, nullptr, 0);
    if (units <= 0) return ENOENT;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, wide.data(), units);
    wide.resize(static_cast<size_t>(units - 1));
    return OpenStream(stream, wide, mode);
}

// On a text stream the C library's own count of positions adds translated
// bytes, so positions come from the stream's cookie, in file bytes.
int _fseeki64(FILE* stream, std::int64_t offset, int origin) {
    if (stream == nullptr) return -1;
    StreamCookie* text = TextCookieOf(stream);
    if (text == nullptr) return ::fseeko64(stream, static_cast<off64_t>(offset), origin);
    if (::fflush(stream) != 0) return -1;
    off64_t target = static_cast<off64_t>(offset);
    if (origin == SEEK_CUR) {
        target += text->Position();
        origin = SEEK_SET;
    }
    return ::fseeko64(stream, target, origin);
}

std::int64_t _ftelli64(FILE* stream) {
    if (stream == nullptr) return -1;
    StreamCookie* text = TextCookieOf(stream);
    if (text == nullptr) return static_cast<std::int64_t>(::ftello64(stream));
    if (::fflush(stream) != 0) return -1;
    return static_cast<std::int64_t>(text->Position());
}
