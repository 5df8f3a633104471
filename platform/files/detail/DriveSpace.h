// A handle's or stream's part in the drive-full model (platform/base/DriveLedger.h).
//
// While it lives it counts its handle of a file of one of the machine's
// drives, and it takes and gives back the drive's free bytes as the handle's
// writes and cuts change the file's length. A descriptor of the host outside
// the machine's drives takes part in nothing.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "platform/base/DriveLedger.h"

struct stat;

namespace platform::files {

class DriveSpace {
public:
    DriveSpace() = default;
    // Counts a handle of the file open at `fd` on drive `letter`. `before`,
    // when given, is the file as it was before the open cut it: its bytes are
    // counted as the file's, so that the cut gives them back.
    DriveSpace(wchar_t letter, int fd, const struct stat* before = nullptr);
    ~DriveSpace();
    DriveSpace(const DriveSpace&) = delete;
    DriveSpace& operator=(const DriveSpace&) = delete;

    // How many of `length` bytes a write at `offset` (none: an append) may
    // put; after the write, Settle gives back the room of what it did not put.
    WriteRoom TakeForWrite(int fd, std::optional<off64_t> offset, size_t length);
    void Settle(const WriteRoom& room, size_t written);
    // Room for the file to end at `end`; false when the drive lacks it.
    bool TakeForEnd(int fd, off64_t end);
    // The file open at `fd` may have been cut: gives back what it took past its end.
    void Cut(int fd);

private:
    std::shared_ptr<DriveLedger> m_ledger;  // null: no file of a machine drive
    wchar_t m_letter = L'\0';
    FileIdentity m_file;
};

// The last name of the file `info` describes (its lstat before the unlink)
// went from drive `letter`: its bytes come back to the drive.
void FileDeleted(wchar_t letter, const struct stat& info);

}  // namespace platform::files
