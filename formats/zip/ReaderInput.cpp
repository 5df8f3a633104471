#include "formats/zip/ReaderInput.h"

#include <algorithm>
#include <cstring>

#include "platform/files/FileSystem.h"
#include "platform/kernel/KernelObjects.h"

ReaderInput::~ReaderInput() {
    if (m_ownHandle && m_handle != nullptr) CloseHandle(m_handle);
}

bool ReaderInput::OpenHandle(HANDLE handle, bool ownHandle) {
    m_handle = handle;
    m_ownHandle = ownHandle;
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    LARGE_INTEGER size{};
    if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT) || !GetFileSizeEx(handle, &size)) return false;
    m_start = static_cast<std::uint64_t>(position.QuadPart);
    m_size = size.QuadPart > position.QuadPart ? static_cast<std::uint64_t>(size.QuadPart - position.QuadPart) : 0;
    return true;
}

void ReaderInput::OpenMemory(const void* buffer, std::uint64_t length) {
    m_memory = static_cast<const BYTE*>(buffer);
    m_size = buffer != nullptr ? length : 0;
}

bool ReaderInput::ReadAt(std::uint64_t position, void* buffer, std::uint64_t length) {
    if (position > m_size || length > m_size - position) return false;
    if (length == 0) return true;
    if (m_memory != nullptr) {
        std::memcpy(buffer, m_memory + position, length);
        return true;
    }
    for (Window& window : m_windows) {
        if (position >= window.start && position + length <= window.start + window.bytes.size()) {
            std::memcpy(buffer, window.bytes.data() + (position - window.start), length);
            window.used = ++m_uses;
            return true;
        }
    }
    std::uint64_t got = 0;
    if (length >= kWindowBytes) return ReadHandle(position, buffer, length, got) && got == length;
    Window& window = m_windows[0].used <= m_windows[1].used ? m_windows[0] : m_windows[1];
    window.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, m_size - position)));
    if (!ReadHandle(position, window.bytes.data(), window.bytes.size(), got) || got < length) {
        window.bytes.clear();
        return false;
    }
    window.bytes.resize(static_cast<std::size_t>(got));
    window.start = position;
    window.used = ++m_uses;
    std::memcpy(buffer, window.bytes.data(), length);
    return true;
}

bool ReaderInput::ReadHandle(std::uint64_t position, void* buffer, std::uint64_t length, std::uint64_t& got) {
    // A read at a given position, in one call.
    OVERLAPPED at{};
    std::uint64_t offset = m_start + position;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (length > 0xFFFFFFFFu || !ReadFile(m_handle, buffer, static_cast<DWORD>(length), &read, &at)) return false;
    got = read;
    return true;
}
