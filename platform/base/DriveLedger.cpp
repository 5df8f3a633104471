/*
 * Keeps the drive-full model's books: each file open in this process has an account in m_files
 * with its handle count, the length it has taken from its drive and whether it was deleted, and
 * every take or give-back changes the profile's freeBytes entry for the drive. Opened creates an
 * account and the last Closed drops it. Writes and new ends go through TakeWriteRoom or
 * TakeEndRoom, and SettleWrite, Cut and Deleted give bytes back. Every public method takes m_lock,
 * and the Locked helpers expect it held.
 */
#include "platform/base/DriveLedger.h"

#include <algorithm>

#include "platform/base/HostPaths.h"
#include "platform/base/Machine.h"

namespace platform {

void DriveLedger::Detach() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_profile = nullptr;
}

// Null when detached, when fill mode is off or when the profile has no entry for the drive;
// callers then neither take nor give. The letter is folded, so 'c' and 'C' reach the same entry.
ULONGLONG* DriveLedger::FreeOfFillingDriveLocked(wchar_t letter) const {
    if (m_profile == nullptr || !m_profile->drivesFill) return nullptr;
    auto it = m_profile->freeBytes.find(FoldCase(letter));
    return it == m_profile->freeBytes.end() ? nullptr : &it->second;
}

void DriveLedger::GiveBackLocked(wchar_t letter, ULONGLONG bytes) {
    if (ULONGLONG* free = FreeOfFillingDriveLocked(letter)) *free += bytes;
}

bool DriveLedger::Fills(wchar_t letter) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return FreeOfFillingDriveLocked(letter) != nullptr;
}

bool DriveLedger::FreeBytes(wchar_t letter, ULONGLONG* bytes) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_profile == nullptr) return false;
    auto it = m_profile->freeBytes.find(FoldCase(letter));
    if (it == m_profile->freeBytes.end()) return false;
    if (bytes != nullptr) *bytes = it->second;
    return true;
}

void DriveLedger::Opened(FileIdentity file, ULONGLONG size) {
    std::lock_guard<std::mutex> guard(m_lock);
    Account& account = m_files[file];
    // The first handle takes the size as it is now. Later handles keep the larger value, so room
    // that earlier writers took but have not yet written is not lost. Example: with length 120
    // recorded and a new handle seeing size 100, the length stays 120.
    account.length = account.handles++ == 0 ? size : std::max(account.length, size);
}

void DriveLedger::Closed(wchar_t letter, FileIdentity file) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(file);
    // Nothing happens for an unknown file or while other handles remain.
    if (it == m_files.end() || --it->second.handles > 0) return;
    if (it->second.deleted) GiveBackLocked(letter, it->second.length);
    m_files.erase(it);
}

WriteRoom DriveLedger::TakeWriteRoom(wchar_t letter, FileIdentity file, ULONGLONG size, std::optional<ULONGLONG> offset,
                                     ULONGLONG length) {
    std::lock_guard<std::mutex> guard(m_lock);
    ULONGLONG* free = FreeOfFillingDriveLocked(letter);
    if (free == nullptr) return WriteRoom{length, 0};
    auto it = m_files.find(file);
    // Room other writers of this process took may not show in the size yet.
    const ULONGLONG taken = std::max(size, it != m_files.end() ? it->second.length : 0);
    // With no offset the write appends at the taken length, not at the on-disk size.
    const ULONGLONG start = offset.value_or(taken);
    if (start + length <= taken) return WriteRoom{length, 0};  // in place
    // Only the part past `taken` is charged, capped by the free bytes. Example: taken 100, offset
    // 90, length 30, free 15 gives 20 wanted and 15 granted, reach 115, so the write may put 25
    // bytes and is charged 15.
    const ULONGLONG granted = std::min(start + length - taken, *free);
    const ULONGLONG reach = taken + granted;
    // Example: taken 100, offset 200, length 30, free 50 gives granted 50 and reach 150, which is
    // at most 200, so nothing is taken from the drive.
    if (reach <= start) return WriteRoom{0, 0};  // not even the gap before the write fits
    *free -= granted;
    if (it != m_files.end()) it->second.length = reach;
    return WriteRoom{reach - start, granted};
}

void DriveLedger::SettleWrite(wchar_t letter, FileIdentity file, const WriteRoom& room, ULONGLONG written) {
    // The bytes not written are the write's tail, where the room it took lies.
    const ULONGLONG back = std::min(room.charged, room.bytes - std::min(written, room.bytes));
    if (back == 0) return;
    std::lock_guard<std::mutex> guard(m_lock);
    GiveBackLocked(letter, back);
    auto it = m_files.find(file);
    if (it != m_files.end()) it->second.length -= std::min(back, it->second.length);
}

bool DriveLedger::TakeEndRoom(wchar_t letter, FileIdentity file, ULONGLONG size, ULONGLONG end) {
    std::lock_guard<std::mutex> guard(m_lock);
    ULONGLONG* free = FreeOfFillingDriveLocked(letter);
    if (free == nullptr) return true;
    auto it = m_files.find(file);
    const ULONGLONG taken = std::max(size, it != m_files.end() ? it->second.length : 0);
    if (end <= taken) return true;
    // All or nothing: on failure neither the free bytes nor the length change.
    if (end - taken > *free) return false;
    *free -= end - taken;
    if (it != m_files.end()) it->second.length = end;
    return true;
}

void DriveLedger::Cut(wchar_t letter, FileIdentity file, ULONGLONG size) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(file);
    // Only a cut below the recorded length gives bytes back.
    if (it == m_files.end() || it->second.length <= size) return;
    GiveBackLocked(letter, it->second.length - size);
    it->second.length = size;
}

void DriveLedger::Deleted(wchar_t letter, FileIdentity file, ULONGLONG size) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(file);
    // With no handle of this process open, the bytes return at once. Otherwise they return at the
    // last Closed, counted as at least `size`.
    if (it == m_files.end()) {
        GiveBackLocked(letter, size);
        return;
    }
    it->second.deleted = true;
    it->second.length = std::max(it->second.length, size);
}

}  // namespace platform
