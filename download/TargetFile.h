// TargetFile: the download target, written and read at offsets.
//
// Owns one kernel file handle. WriteAt, WriteBelow and ReadAt are positioned
// transfers (no shared file pointer), each under the file's own lock and
// nothing else: the parts write and the hasher reads with no engine lock
// held. Bytes written are visible to ReadAt at once (no user-space buffer).
// Thread: any; the handle lock is a leaf, taken alone or under the engine's
// lock or the hasher's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/base/Win32Types.h"

class TargetFile {
public:
    TargetFile() = default;
    ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Creates or truncates the file at an ANSI path; false when it cannot.
    bool Create(const std::string& ansiPath);
    bool IsOpen() const;
    // Bytes written at `offset` (fewer on a failed write; 0 when closed).
    std::size_t WriteAt(std::uint64_t offset, const void* bytes, std::size_t length);
    // A write that takes only the bytes below `limit`, read under the handle
    // lock in the same step as the write, so that a writer that lowers the
    // limit and then calls FenceWrites knows no later write passes it.
    struct Written {
        bool open = false;        // the file was open
        std::size_t allowed = 0;  // bytes below the limit
        std::size_t written = 0;  // bytes written (fewer than allowed on a failed write)
    };
    Written WriteBelow(std::uint64_t offset, const void* bytes, std::size_t length,
                       const std::atomic<std::uint64_t>& limit);
    // Returns once every write that began before the call has ended.
    void FenceWrites();
    // Bytes read at `offset` (fewer at the end of the file; 0 when closed).
    std::size_t ReadAt(std::uint64_t offset, void* bytes, std::size_t length);
    // Closes the handle: -1 when it was open and did not close cleanly, 0 otherwise.
    int Close();

    // Tests: every target in this process takes no byte at or past this
    // offset, so writes across it come back short as on a full disk;
    // kNoSizeLimit lifts it.
    static constexpr std::uint64_t kNoSizeLimit = ~static_cast<std::uint64_t>(0);
    static void LimitSizeForTests(std::uint64_t bytes);

private:
    // The caller holds m_handleLock.
    std::size_t TransferLocked(std::uint64_t offset, void* bytes, std::size_t length, bool write);

    mutable std::mutex m_handleLock;  // the handle and every transfer through it
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
