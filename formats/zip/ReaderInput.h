// The zip reader's input: an open file handle (from its position when the
// reader was opened) or a memory block. The zip library reads it through the
// I/O table of Functions() at a cursor of its own; the reader's own code
// reads it at absolute positions (ReadAt), which leaves the cursor alone.
#pragma once

#include <minizip/ioapi.h>

#include <cstdint>
#include <vector>

#include "platform/base/Win32Types.h"

class ReaderInput {
public:
    ReaderInput() = default;
    ~ReaderInput();
    ReaderInput(const ReaderInput&) = delete;
    ReaderInput& operator=(const ReaderInput&) = delete;

    // False when the handle cannot seek (a zip is read from its end).
    bool OpenHandle(HANDLE handle, bool ownHandle);
    void OpenMemory(const void* buffer, std::uint64_t length);

    std::uint64_t Size() const { return m_size; }
    // Exactly `length` bytes at `position`; false when the input ends first
    // or the file cannot be read.
    bool ReadAt(std::uint64_t position, void* buffer, std::uint64_t length);

    // The I/O table for unzOpen2_64; its stream is this object, which stays
    // open when the library closes it.
    zlib_filefunc64_def Functions();

    // Remembers where the library's next read begins: the position at which
    // it found a record it was asked for (WatchedRead() is the input's size
    // until the library reads).
    void WatchNextRead();
    std::uint64_t WatchedRead() const { return m_watched; }

private:
    friend struct ReaderInputCalls;
    // Up to `length` bytes at the cursor, which moves past them; the count.
    std::uint64_t Read(void* buffer, std::uint64_t length);
    // 0, or -1 when the position would leave the input.
    long Seek(std::int64_t offset, int origin);
    std::uint64_t Tell() const { return m_position; }
    bool Failed() const { return m_error; }

    // Up to `length` bytes at `position`: fewer only at the input's end or
    // when the file cannot be read.
    std::uint64_t Copy(std::uint64_t position, void* buffer, std::uint64_t length);
    // Reads at `position` of the file; false (and the error flag) when the read fails.
    bool ReadHandle(std::uint64_t position, void* buffer, std::uint64_t length, std::uint64_t& got);

    static constexpr std::uint64_t kWindowBytes = 64 * 1024;

    HANDLE m_handle = nullptr;
    bool m_ownHandle = false;
    std::uint64_t m_start = 0;
    std::uint64_t m_size = 0;
    bool m_error = false;
    const BYTE* m_memory = nullptr;
    std::uint64_t m_position = 0;  // the library's cursor
    bool m_watching = false;
    std::uint64_t m_watched = 0;
    // Bytes read from the file ahead of need, from `start` on: the library
    // reads the directory and the local headers a field at a time, going
    // back and forth between the two, and the data in pieces smaller than a
    // window. The one used least recently is refilled.
    struct Window {
        std::vector<BYTE> bytes;
        std::uint64_t start = 0;
        std::uint64_t used = 0;
    };
    Window m_windows[2];
    std::uint64_t m_uses = 0;
};
