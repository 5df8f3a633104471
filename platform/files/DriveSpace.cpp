/*
 * Ties an open regular file on a lettered drive to the machine's space ledger, keyed by device and
 * inode. The constructor registers the file, writes and end-of-file moves ask the ledger for room
 * first and settle afterwards, and the destructor reports the close. A file with no drive letter,
 * or one that is not a regular file, is never registered, and then every method lets the operation
 * through unchanged.
 */
#include "platform/files/detail/DriveSpace.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Machine.h"

namespace platform::files {

namespace {

FileIdentity IdentityOf(const struct stat& info) {
    return FileIdentity{static_cast<ULONGLONG>(info.st_dev), static_cast<ULONGLONG>(info.st_ino)};
}

ULONGLONG SizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<ULONGLONG>(info.st_size) : 0;
}

}  // namespace

DriveSpace::DriveSpace(wchar_t letter, int fd, const struct stat* before) {
    struct stat info {};
    if (letter == L'\0' || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    m_ledger = Machine::Current().Ledger();
    m_letter = letter;
    m_file = IdentityOf(info);
    const ULONGLONG size = info.st_size > 0 ? static_cast<ULONGLONG>(info.st_size) : 0;
    // If the file shrank since before was taken, it is registered at its old size and then cut to
    // the new one, so the ledger frees the difference.
    if (before != nullptr && IdentityOf(*before) == m_file && before->st_size > info.st_size) {
        m_ledger->Opened(m_file, static_cast<ULONGLONG>(before->st_size));
        m_ledger->Cut(m_letter, m_file, size);
        return;
    }
    m_ledger->Opened(m_file, size);
}

DriveSpace::~DriveSpace() {
    if (m_ledger) m_ledger->Closed(m_letter, m_file);
}

WriteRoom DriveSpace::TakeForWrite(int fd, std::optional<off64_t> offset, size_t length) {
    // A ledger that does not fill this drive grants the full length.
    if (!m_ledger || !m_ledger->Fills(m_letter)) return WriteRoom{length, 0};
    std::optional<ULONGLONG> start;
    // A negative offset counts as 0.
    if (offset) start = static_cast<ULONGLONG>(*offset > 0 ? *offset : 0);
    return m_ledger->TakeWriteRoom(m_letter, m_file, SizeOf(fd), start, length);
}

void DriveSpace::Settle(const WriteRoom& room, size_t written) {
    if (m_ledger) m_ledger->SettleWrite(m_letter, m_file, room, written);
}

bool DriveSpace::TakeForEnd(int fd, off64_t end) {
    if (!m_ledger || end <= 0) return true;
    return m_ledger->TakeEndRoom(m_letter, m_file, SizeOf(fd), static_cast<ULONGLONG>(end));
}

void DriveSpace::Cut(int fd) {
    if (m_ledger) m_ledger->Cut(m_letter, m_file, SizeOf(fd));
}

void FileDeleted(wchar_t letter, const struct stat& info) {
    // A file with other hard links keeps its data, so its deletion is not reported.
    if (letter == L'\0' || !S_ISREG(info.st_mode) || info.st_nlink > 1) return;
    Machine::Current().Ledger()->Deleted(letter, IdentityOf(info),
                                         info.st_size > 0 ? static_cast<ULONGLONG>(info.st_size) : 0);
}

}  // namespace platform::files
