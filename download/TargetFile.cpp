/*
 * Wraps one Win32 file handle for positional reads and writes, with a mutex that serializes
 * opening, closing and every transfer. All transfers go through TransferLocked, which passes each
 * offset in an OVERLAPPED structure and splits requests into pieces of at most 1 GiB. Writes are
 * clipped at a process-wide size limit that tests can set; WriteBelow also clips at a caller's
 * atomic limit. FenceWrites just takes and releases the lock, waiting out any transfer in
 * progress.
 */
#include "download/TargetFile.h"

#include "platform/base/CodePages.h"
#include "platform/files/FileSystem.h"
#include "platform/kernel/KernelObjects.h"

namespace {
// ReadFile and WriteFile take 32-bit counts: larger requests go in pieces.
constexpr std::size_t kMaxPiece = 1u << 30;

// Shared by every TargetFile object.
std::atomic<std::uint64_t> g_sizeLimit{TargetFile::kNoSizeLimit};

// Splits a 64-bit offset into low and high DWORD halves: 0x100000010 gives Offset 0x10 and
// OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED overlapped;
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}
}  // namespace

TargetFile::~TargetFile() { Close(); }

bool TargetFile::Create(const std::string& ansiPath) {
    wchar_t wide[MAX_PATH] = {};
    // Paths of MAX_PATH characters or more are refused. The path is converted from the ANSI code
    // page, and -1 makes the conversion include the terminator.
    if (ansiPath.size() >= MAX_PATH || MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, wide, MAX_PATH) <= 0)
        return false;
    // CREATE_ALWAYS empties any existing file; other handles may read the file but not write it.
    HANDLE handle = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // The file is opened outside the lock, then swapped in under it, closing any handle already
    // held.
    std::lock_guard<std::mutex> guard(m_handleLock);
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = handle;
    return true;
}

bool TargetFile::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_handleLock);
    return m_handle != INVALID_HANDLE_VALUE;
}

std::size_t TargetFile::TransferLocked(std::uint64_t offset, void* bytes, std::size_t length, bool write) {
    if (m_handle == INVALID_HANDLE_VALUE || !bytes) return 0;
    if (write) {
        const std::uint64_t limit = g_sizeLimit.load();
        // Trace: with limit 100, offset 90 and length 30, only 10 bytes are written; an offset of
        // 100 or more writes nothing.
        if (offset >= limit) return 0;
        if (length > limit - offset) length = static_cast<std::size_t>(limit - offset);
    }
    std::size_t done = 0;
    while (done < length) {
        const std::size_t piece = length - done < kMaxPiece ? length - done : kMaxPiece;
        OVERLAPPED overlapped = At(offset + done);
        DWORD moved = 0;
        char* at = static_cast<char*>(bytes) + done;
        const BOOL ok = write ? WriteFile(m_handle, at, static_cast<DWORD>(piece), &moved, &overlapped)
                              : ReadFile(m_handle, at, static_cast<DWORD>(piece), &moved, &overlapped);
        // A failure or a short transfer stops the loop, and the bytes moved so far are returned,
        // so callers compare the result with the length they asked for.
        done += moved;
        if (!ok || moved < piece) break;
    }
    return done;
}

std::size_t TargetFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t length) {
    std::lock_guard<std::mutex> guard(m_handleLock);
    // A transfer only reads from the buffer when it writes.
    return TransferLocked(offset, const_cast<void*>(bytes), length, true);
}

TargetFile::Written TargetFile::WriteBelow(std::uint64_t offset, const void* bytes, std::size_t length,
                                           const std::atomic<std::uint64_t>& limit) {
    std::lock_guard<std::mutex> guard(m_handleLock);
    Written outcome;
    outcome.open = m_handle != INVALID_HANDLE_VALUE;
    const std::uint64_t end = limit.load();
    // An offset at or past the limit reports 0 allowed and 0 written, but still reports whether
    // the file is open.
    if (offset >= end) return outcome;
    // `allowed` is the clip at the caller's limit; `written` can be smaller still, under the size
    // limit or after a short write.
    outcome.allowed = length < end - offset ? length : static_cast<std::size_t>(end - offset);
    outcome.written = TransferLocked(offset, const_cast<void*>(bytes), outcome.allowed, true);
    return outcome;
}

// A caller that lowers its limit and then fences knows that every later WriteBelow loads the new
// limit under this same lock.
void TargetFile::FenceWrites() { std::lock_guard<std::mutex> guard(m_handleLock); }

std::size_t TargetFile::ReadAt(std::uint64_t offset, void* bytes, std::size_t length) {
    std::lock_guard<std::mutex> guard(m_handleLock);
    return TransferLocked(offset, bytes, length, false);
}

// Affects writes in all TargetFile objects from then on.
void TargetFile::LimitSizeForTests(std::uint64_t bytes) { g_sizeLimit = bytes; }

int TargetFile::Close() {
    std::lock_guard<std::mutex> guard(m_handleLock);
    if (m_handle == INVALID_HANDLE_VALUE) return 0;
    const BOOL closed = CloseHandle(m_handle);
    // The handle is marked closed even when CloseHandle fails, and 0 is returned for a file
    // already closed.
    m_handle = INVALID_HANDLE_VALUE;
    return closed ? 0 : -1;
}
