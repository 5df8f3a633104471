#include "formats/zip/EntryTable.h"

#include <algorithm>
#include <numeric>

#include "formats/zip/Zip64Field.h"

namespace {

constexpr std::uint32_t kEntrySignature = 0x02014B50;
constexpr std::size_t kEntryBytes = 46;
constexpr std::uint64_t kReservedEntries = 65536;
constexpr std::size_t kLongestExtra = 0xFFFF;

std::uint32_t Get32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool EntryTable::Read(unzFile archive, ReaderInput& input, std::uint64_t announced) {
    m_entries.clear();
    // The library places the directory by the end record, after any stub
    // ahead of the archive, but gives the records' places without that stub:
    // where it reads the first record tells its length.
    input.WatchNextRead();
    if (announced == 0 || unzGoToFirstFile(archive) != UNZ_OK) return true;
    m_start = input.WatchedRead();
    const std::uint64_t first = unzGetOffset64(archive);
    if (first > m_start) return false;
    const std::uint64_t prefix = m_start - first;
    // Room for the records up front, but never more than a directory of
    // usual size needs: the table grows only with records the library read,
    // each of them at least one fixed part of the input.
    m_entries.reserve(
        static_cast<std::size_t>(std::min({announced, input.Size() / kEntryBytes + 1, kReservedEntries})));
    std::vector<BYTE> extra(kLongestExtra);
    for (std::uint64_t index = 0; index < announced; ++index) {
        if (index > 0 && unzGoToNextFile(archive) != UNZ_OK) break;
        ZipEntryRecord entry;
        entry.central = unzGetOffset64(archive);
        unz_file_info64 info{};
        BYTE record[kEntryBytes];
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, extra.data(), static_cast<uLong>(extra.size()), nullptr,
                                    0) != UNZ_OK ||
            entry.central > UINT64_MAX - prefix || !input.ReadAt(entry.central + prefix, record, sizeof record) ||
            Get32(record) != kEntrySignature) {
            break;
        }
        // The record's own 32-bit fields say which values the zip64 field holds.
        Zip64Values values{Get32(record + 24), Get32(record + 20), Get32(record + 42)};
        entry.wide = HasZip64Mark(values);
        entry.incomplete =
            !ApplyZip64Field(extra.data(), std::min<std::size_t>(info.size_file_extra, extra.size()), values) ||
            values.localHeader > UINT64_MAX - prefix;
        entry.compressedSize = values.compressedSize;
        entry.uncompressedSize = values.uncompressedSize;
        entry.localHeader = values.localHeader + (entry.incomplete ? 0 : prefix);
        m_entries.push_back(entry);
    }
    BoundEntries();
    return true;
}

void EntryTable::BoundEntries() {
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
