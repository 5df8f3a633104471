/*
 * Finds the end record (or the zip64 record a locator names) and works out where the directory
 * starts and how many stub bytes come before the archive. Read then walks the entry records from
 * that start. Each ReadEntry call advances a shared position, and the list ends at the first
 * record that fails. BoundEntries then gives each entry a data limit and flags entries that share
 * a header or start inside the directory. ReadEnd must run first, because both later steps use the
 * m_start, m_size and m_prefix it sets.
 */
#include "formats/zip/CentralDirectory.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "formats/zip/Zip64Field.h"

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kEntrySignature = 0x02014B50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kLocatorBytes = 20;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kEntryBytes = 46;
// The end record ends the input but for a comment of at most 65,535 bytes.
constexpr std::uint64_t kLongestTail = kEndBytes + 0xFFFF;
constexpr std::uint64_t kReservedEntries = 65536;

std::uint16_t Get16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const BYTE* p) { return Get16(p) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16); }
std::uint64_t Get64(const BYTE* p) { return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32); }

}  // namespace

bool CentralDirectory::ReadEnd(ReaderInput& input) {
    const std::uint64_t size = input.Size();
    if (size < kEndBytes) return false;
    // The tail is the last 65,557 bytes, or the whole input when it is shorter: for a 100-byte
    // input tailStart is 0 and all 100 bytes are searched.
    const std::uint64_t tailStart = size - std::min(size, kLongestTail);
    std::vector<BYTE> tail(static_cast<std::size_t>(size - tailStart));
    if (!input.ReadAt(tailStart, tail.data(), tail.size())) return false;
    // The last end signature with a whole record after it.
    std::size_t found = tail.size();
    // Scans backward from tail.size() - 22, the last start a whole record still fits after, so the
    // signature nearest the end is taken; a tail of exactly 22 bytes checks only position 0.
    for (std::size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
        if (Get32(&tail[at]) == kEndSignature) {
            found = at;
            break;
        }
    }
    if (found == tail.size()) return false;
    const BYTE* end = &tail[found];
    std::uint64_t endPosition = tailStart + found;
    std::uint64_t recordPosition = endPosition;
    std::uint64_t entriesHere = Get16(end + 8);
    std::uint64_t entries = Get16(end + 10);
    std::uint32_t disk = Get16(end + 4);
    std::uint32_t directoryDisk = Get16(end + 6);
    m_size = Get32(end + 12);
    std::uint64_t offset = Get32(end + 16);

    // A zip64 end record, named by the locator just before the end record,
    // takes the end record's place.
    BYTE locator[kLocatorBytes];
    BYTE wide[kZip64EndBytes];
    // The locator must name disk 0 and one disk in all, and its field at 8 is taken as the zip64
    // record's position; unless that record's signature matches there, the 16- and 32-bit values
    // stay.
    if (endPosition >= kLocatorBytes && input.ReadAt(endPosition - kLocatorBytes, locator, sizeof locator) &&
        Get32(locator) == kZip64LocatorSignature && Get32(locator + 4) == 0 && Get32(locator + 16) == 1 &&
        input.ReadAt(Get64(locator + 8), wide, sizeof wide) && Get32(wide) == kZip64EndSignature) {
        recordPosition = Get64(locator + 8);
        disk = Get32(wide + 16);
        directoryDisk = Get32(wide + 20);
        entriesHere = Get64(wide + 24);
        entries = Get64(wide + 32);
        m_size = Get64(wide + 40);
        offset = Get64(wide + 48);
    }
    // One disk only; the directory ends where the end record starts, or
    // before it by the length of a stub ahead of the archive.
    if (disk != 0 || directoryDisk != 0 || entries != entriesHere) return false;
    // Neither check adds offset and size, so large values cannot wrap; the directory must lie
    // wholly before the record.
    if (offset > recordPosition || m_size > recordPosition - offset) return false;
    // Example: a 1,000-byte stub, an offset of 5,000 and a size of 300 with the record found at
    // 6,300 give a prefix of 1,000 and a start of 6,000.
    m_prefix = recordPosition - (offset + m_size);
    m_start = offset + m_prefix;
    m_announced = entries;
    return true;
}

bool CentralDirectory::ReadEntry(ReaderInput& input, std::uint64_t& position, ZipEntryRecord& entry) {
    // Records lie within the directory's announced extent: the list's memory
    // is bounded by the directory's own size.
    const std::uint64_t end = m_start + m_size;
    BYTE fixed[kEntryBytes];
    if (end - position < kEntryBytes || !input.ReadAt(position, fixed, sizeof fixed) ||
        Get32(fixed) != kEntrySignature) {
        return false;
    }
    entry.versionMadeBy = Get16(fixed + 4);
    entry.flag = Get16(fixed + 8);
    entry.method = Get16(fixed + 10);
    entry.dosDate = Get32(fixed + 12);
    entry.crc = Get32(fixed + 16);
    entry.compressedSize = Get32(fixed + 20);
    entry.uncompressedSize = Get32(fixed + 24);
    std::size_t nameLength = Get16(fixed + 28);
    std::size_t extraLength = Get16(fixed + 30);
    std::size_t commentLength = Get16(fixed + 32);
    entry.externalAttributes = Get32(fixed + 38);
    std::uint32_t offset32 = Get32(fixed + 42);
    entry.localHeader = offset32;
    // The name, extra field and comment must also fit before the directory's end; the comment is
    // counted in the step to the next record but never read.
    if (end - position - kEntryBytes < nameLength + extraLength + commentLength) return false;
    std::vector<BYTE> variable(nameLength + extraLength);
    if (!input.ReadAt(position + kEntryBytes, variable.data(), variable.size())) return false;
    entry.name.assign(reinterpret_cast<const char*>(variable.data()), nameLength);
    Zip64Values values{entry.uncompressedSize, entry.compressedSize, offset32};
    bool applied = ApplyZip64Field(variable.data() + nameLength, extraLength, values);
    entry.uncompressedSize = values.uncompressedSize;
    entry.compressedSize = values.compressedSize;
    entry.localHeader = values.localHeader;
    // When the zip64 field cannot supply a marked value, or the prefix would carry the header past
    // UINT64_MAX, the entry is incomplete and its header is left unshifted.
    entry.incomplete = !applied || entry.localHeader > UINT64_MAX - m_prefix;
    entry.localHeader += entry.incomplete ? 0 : m_prefix;
    position += kEntryBytes + nameLength + extraLength + commentLength;
    return true;
}

bool CentralDirectory::Read(ReaderInput& input) {
    m_entries.clear();
    if (!ReadEnd(input)) return false;
    // Room for the records up front, but never more than a directory of
    // usual size needs: the list grows only with records actually read.
    m_entries.reserve(static_cast<std::size_t>(std::min({m_announced, m_size / kEntryBytes + 1, kReservedEntries})));
    std::uint64_t position = m_start;
    for (std::uint64_t index = 0; index < m_announced; ++index) {
        ZipEntryRecord entry;
        // A failing record ends the list, yet Read still succeeds with the entries gathered so
        // far, so Announced() can exceed Entries().size().
        if (!ReadEntry(input, position, entry)) break;
        m_entries.push_back(std::move(entry));
    }
    BoundEntries();
    return true;
}

void CentralDirectory::BoundEntries() {
    std::vector<std::size_t> order(m_entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return m_entries[a].localHeader < m_entries[b].localHeader; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        ZipEntryRecord& entry = m_entries[order[k]];
        std::size_t next = k + 1;
        while (next < order.size() && m_entries[order[next]].localHeader == entry.localHeader) ++next;
        bool shared = (next > k + 1) || (k > 0 && m_entries[order[k - 1]].localHeader == entry.localHeader);
        entry.overlapping = shared || entry.localHeader >= m_start;
        entry.dataLimit = next < order.size() ? std::min(m_entries[order[next]].localHeader, m_start) : m_start;
    }
}
