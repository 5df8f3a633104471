/*
 * Adapts one input, a file handle or a memory block, to the I/O table the zip library calls, and
 * also serves the reader's own reads at fixed positions. ReaderInputCalls turns each library call
 * back into a private member of the ReaderInput given as the table's opaque value. All positions
 * count from where the file handle stood when opened. Copy serves every read: from memory
 * directly, otherwise from two 64 KiB windows refilled least recently used first, or by a direct
 * read for large requests. WatchNextRead lets the reader learn where the library's next read
 * starts.
 */
#include "formats/zip/ReaderInput.h"

#include <algorithm>
#include <cstring>

#include "platform/files/FileSystem.h"
#include "platform/kernel/KernelObjects.h"

// The library's calls, each on the ReaderInput given as the table's opaque value.
struct ReaderInputCalls {
    static ReaderInput* Of(voidpf opaque) { return static_cast<ReaderInput*>(opaque); }

    // The stream handed back is the ReaderInput itself; the file name and mode are ignored.
    static voidpf ZCALLBACK Open(voidpf opaque, const void*, int) { return opaque; }

    static uLong ZCALLBACK Read(voidpf opaque, voidpf, void* buffer, uLong size) {
        return static_cast<uLong>(Of(opaque)->Read(buffer, size));
    }

    // The input is read only: a write reports no byte written.
    static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

    static ZPOS64_T ZCALLBACK Tell(voidpf opaque, voidpf) { return Of(opaque)->Tell(); }

    static long ZCALLBACK Seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
        return Of(opaque)->Seek(static_cast<std::int64_t>(offset), origin);
    }

    // The reader owns the input: the library's close leaves it open.
    static int ZCALLBACK Close(voidpf, voidpf) { return 0; }

    // The flag is set only by a failed file read, and nothing clears it, so once set every later
    // check reports an error.
    static int ZCALLBACK Error(voidpf opaque, voidpf) { return Of(opaque)->Failed() ? 1 : 0; }
};

ReaderInput::~ReaderInput() {
    if (m_ownHandle && m_handle != nullptr) CloseHandle(m_handle);
}

bool ReaderInput::OpenHandle(HANDLE handle, bool ownHandle) {
    // The handle is kept before the checks, so an owned handle is still closed by the destructor
    // when opening fails.
    m_handle = handle;
    m_ownHandle = ownHandle;
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    LARGE_INTEGER size{};
    if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT) || !GetFileSizeEx(handle, &size)) return false;
    m_start = static_cast<std::uint64_t>(position.QuadPart);
    // A file of 1000 bytes with its pointer at 200 gives m_start 200 and m_size 800; a pointer
    // past the end gives size 0.
    m_size = size.QuadPart > position.QuadPart ? static_cast<std::uint64_t>(size.QuadPart - position.QuadPart) : 0;
    return true;
}

void ReaderInput::OpenMemory(const void* buffer, std::uint64_t length) {
    m_memory = static_cast<const BYTE*>(buffer);
    // A null buffer makes an empty input whatever `length` is, so Copy never touches it.
    m_size = buffer != nullptr ? length : 0;
}

zlib_filefunc64_def ReaderInput::Functions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = ReaderInputCalls::Open;
    functions.zread_file = ReaderInputCalls::Read;
    functions.zwrite_file = ReaderInputCalls::Write;
    functions.ztell64_file = ReaderInputCalls::Tell;
    functions.zseek64_file = ReaderInputCalls::Seek;
    functions.zclose_file = ReaderInputCalls::Close;
    functions.zerror_file = ReaderInputCalls::Error;
    // The table points at this object, which must outlive the library's use of it.
    functions.opaque = this;
    return functions;
}

void ReaderInput::WatchNextRead() {
    m_watching = true;
    // The input's size stands for "not read yet" until the next Read records its position.
    m_watched = m_size;
}

std::uint64_t ReaderInput::Read(void* buffer, std::uint64_t length) {
    if (m_watching) {
        m_watching = false;
        // Only the first read after WatchNextRead is recorded, and at the cursor before it moves.
        m_watched = m_position;
    }
    std::uint64_t count = Copy(m_position, buffer, length);
    // The cursor moves by the bytes actually copied, fewer than asked at the input's end.
    m_position += count;
    return count;
}

long ReaderInput::Seek(std::int64_t offset, int origin) {
    // Any origin other than SET or CUR is taken as the input's end.
    std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m_position : m_size;
    // The library hands negative steps as two's complement: the sum wraps.
    std::uint64_t target = base + static_cast<std::uint64_t>(offset);
    bool backwards = offset < 0;
    // A step that wraps is refused: cursor 10 with offset -20 gives a target above the base, so it
    // fails without moving the cursor; a target equal to the size, the very end, is allowed.
    if ((backwards && target > base) || (!backwards && target < base) || target > m_size) return -1;
    m_position = target;
    return 0;
}

bool ReaderInput::ReadAt(std::uint64_t position, void* buffer, std::uint64_t length) {
    // Written so that no sum can wrap: size 100, position 90 and length 20 give 20 > 10, so false.
    if (position > m_size || length > m_size - position) return false;
    return Copy(position, buffer, length) == length;
}

std::uint64_t ReaderInput::Copy(std::uint64_t position, void* buffer, std::uint64_t length) {
    // The count is clamped to what is left after `position`, and a position past the end leaves 0.
    std::uint64_t count = std::min(length, m_size - std::min(position, m_size));
    if (count == 0) return 0;
    if (m_memory != nullptr) {
        std::memcpy(buffer, m_memory + position, count);
        return count;
    }
    for (Window& window : m_windows) {
        // A hit needs the whole range inside one window; a range that straddles two windows is
        // read again.
        if (position >= window.start && position + count <= window.start + window.bytes.size()) {
            std::memcpy(buffer, window.bytes.data() + (position - window.start), count);
            window.used = ++m_uses;
            return count;
        }
    }
    std::uint64_t got = 0;
    // Reads of a window's size or more bypass the windows and would not be served from them again.
    if (count >= kWindowBytes) return ReadHandle(position, buffer, count, got) ? got : 0;
    // Both windows start with use 0, so the first miss fills window 0.
    Window& window = m_windows[0].used <= m_windows[1].used ? m_windows[0] : m_windows[1];
    // Near the end the window is smaller: size 100000 and position 70000 give a 30000-byte window.
    window.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, m_size - position)));
    if (!ReadHandle(position, window.bytes.data(), window.bytes.size(), got)) {
        // A window whose read failed is emptied, so it never answers for that range.
        window.bytes.clear();
        return 0;
    }
    window.bytes.resize(static_cast<std::size_t>(got));
    window.start = position;
    window.used = ++m_uses;
    // A short read of the file gives fewer bytes than asked.
    count = std::min(count, got);
    std::memcpy(buffer, window.bytes.data(), count);
    return count;
}

bool ReaderInput::ReadHandle(std::uint64_t position, void* buffer, std::uint64_t length, std::uint64_t& got) {
    // A read at a given position, in one call.
    OVERLAPPED at{};
    // Positions are relative to where the handle stood, so the start is added; the OVERLAPPED
    // fields take the 64-bit offset as low and high halves.
    std::uint64_t offset = m_start + position;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // ReadFile takes a DWORD length, so a longer request fails and sets the error flag, as a
    // failed read does.
    if (length > 0xFFFFFFFFu || !ReadFile(m_handle, buffer, static_cast<DWORD>(length), &read, &at)) {
        m_error = true;
        return false;
    }
    got = read;
    return true;
}
