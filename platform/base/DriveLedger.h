// The drive-full model's account of the machine's drives (MachineProfile's
// drivesFill and freeBytes).
//
// A file takes as many of its drive's free bytes as it is long. A write or a
// new end takes only the bytes by which it extends the file, so rewriting
// bytes in place is free; a cut or a delete gives the bytes back. While this
// process holds handles or streams of a file, the ledger counts them and
// keeps how long the file is as far as the writers of this process took
// room for it, so that two writers of one file never pay twice for one byte,
// and a file deleted while open gives its bytes back when its last handle
// closes, as on Windows. Files are told apart by the host's device and inode
// numbers; another process's writes are not seen until the file's size
// shows them.
//
// Thread use: every call takes the ledger's lock for its bookkeeping only.
// The ledger outlives its machine in the handles that hold it; once the
// machine is gone it takes and gives nothing.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/base/Win32Types.h"

namespace platform {

struct MachineProfile;

// A file as the host knows it: device and inode numbers.
struct FileIdentity {
    ULONGLONG device = 0;
    ULONGLONG inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The room a write was given: how many of its bytes it may put, and how many
// of those extend the file (taken from the drive's free bytes).
struct WriteRoom {
    ULONGLONG bytes = 0;
    ULONGLONG charged = 0;
};

class DriveLedger {
public:
    explicit DriveLedger(MachineProfile* profile) : m_profile(profile) {}
    DriveLedger(const DriveLedger&) = delete;
    DriveLedger& operator=(const DriveLedger&) = delete;

    // The machine is gone: from now on nothing is taken or given.
    void Detach();

    // Whether writes to the drive take from its free bytes (drive-full mode on
    // and the profile giving the drive free bytes).
    bool Fills(wchar_t letter) const;
    // The free bytes the profile gives the drive; false when it gives none.
    bool FreeBytes(wchar_t letter, ULONGLONG* bytes) const;

    // A handle or stream of the file (now `size` bytes long) opened; Closed
    // when it goes. A file deleted while open gives its bytes back at its last
    // close.
    void Opened(FileIdentity file, ULONGLONG size);
    void Closed(wchar_t letter, FileIdentity file);

    // Room for a write of `length` bytes at `offset` (none: appended at the
    // end) to the file, `size` bytes long now: all of them unless the bytes by
    // which the write extends the file pass the drive's free bytes.
    WriteRoom TakeWriteRoom(wchar_t letter, FileIdentity file, ULONGLONG size, std::optional<ULONGLONG> offset,
                            ULONGLONG length);
    // The write given `room` put `written` bytes: the room of the rest comes back.
    void SettleWrite(wchar_t letter, FileIdentity file, const WriteRoom& room, ULONGLONG written);
    // Room for the file (`size` bytes now) to end at `end`, all or nothing;
    // false when the drive has too few free bytes (nothing is taken then).
    bool TakeEndRoom(wchar_t letter, FileIdentity file, ULONGLONG size, ULONGLONG end);
    // The file ends at `size` now: what it took past that comes back.
    void Cut(wchar_t letter, FileIdentity file, ULONGLONG size);
    // The file's last name went (`size` bytes long): its bytes come back now,
    // or at the close of its last handle of this process.
    void Deleted(wchar_t letter, FileIdentity file, ULONGLONG size);

private:
    struct Account {
        unsigned handles = 0;
        ULONGLONG length = 0;  // the bytes the file takes from its drive
        bool deleted = false;
    };
    // The profile's free bytes of a filling drive, or null (m_lock held).
    ULONGLONG* FreeOfFillingDriveLocked(wchar_t letter) const;
    void GiveBackLocked(wchar_t letter, ULONGLONG bytes);

    mutable std::mutex m_lock;
    MachineProfile* m_profile;  // null once the machine is gone
    std::map<FileIdentity, Account> m_files;
};

}  // namespace platform
