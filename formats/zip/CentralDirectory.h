// The archive's central directory, read whole when the reader opens: the end
// record (and its zip64 form), then one record per entry, with the sizes and
// the local header's position taken from the entry's zip64 field where its
// 32-bit fields are marked 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/zip/ReaderInput.h"

struct ZipEntryRecord {
    std::string name;  // the stored bytes
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flag = 0;
    std::uint16_t method = 0;
    std::uint32_t dosDate = 0;  // the DOS time in the low half, the date in the high half
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t localHeader = 0;  // position in the input
    // A 32-bit field marked 0xFFFFFFFF whose zip64 field does not hold the
    // value: the entry is listed but not read.
    bool incomplete = false;
    // Where the entry's data must end: the next entry's local header, or the
    // directory. An entry whose data reaches past it overlaps another's.
    std::uint64_t dataLimit = 0;
    // Another entry starts at the same local header, or the header lies in
    // the directory: its data is not the entry's own.
    bool overlapping = false;
};

class CentralDirectory {
public:
    // Finds the end record and reads every entry record it announces; false
    // when no end record is found or it does not fit the input. Records that
    // cannot be read (past the directory, a wrong signature) end the list
    // early. Throws std::bad_alloc when the records outgrow memory.
    bool Read(ReaderInput& input);

    // The number of entries the end record announces.
    std::uint64_t Announced() const { return m_announced; }
    // The entries read, in directory order.
    const std::vector<ZipEntryRecord>& Entries() const { return m_entries; }
    // Where the directory starts in the input.
    std::uint64_t Start() const { return m_start; }

private:
    bool ReadEnd(ReaderInput& input);
    bool ReadEntry(ReaderInput& input, std::uint64_t& position, ZipEntryRecord& entry);
    // Sets each entry's data limit and marks the entries that share a local
    // header or start in the directory.
    void BoundEntries();

    std::uint64_t m_announced = 0;
    std::uint64_t m_start = 0;
    std::uint64_t m_size = 0;
    // Bytes before the archive's own start (a self-extracting stub): the
    // directory's offsets count from there.
    std::uint64_t m_prefix = 0;
    std::vector<ZipEntryRecord> m_entries;
};
