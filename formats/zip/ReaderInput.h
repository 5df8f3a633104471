// The zip reader's input: an open file handle (from its position when the
// reader was opened) or a memory block, read at absolute positions.
#pragma once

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

private:
    // Reads at `position` of the file; false when the read fails.
    bool ReadHandle(std::uint64_t position, void* buffer, std::uint64_t length, std::uint64_t& got);

    static constexpr std::uint64_t kWindowBytes = 64 * 1024;

    HANDLE m_handle = nullptr;
    bool m_ownHandle = false;
    std::uint64_t m_start = 0;
    std::uint64_t m_size = 0;
    const BYTE* m_memory = nullptr;
    // Bytes read from the file ahead of need, from `start` on: the directory
    // and the local headers are read a record at a time, the data in pieces
    // smaller than a window. The one used least recently is refilled.
    struct Window {
        std::vector<BYTE> bytes;
        std::uint64_t start = 0;
        std::uint64_t used = 0;
    };
    Window m_windows[2];
    std::uint64_t m_uses = 0;
};
