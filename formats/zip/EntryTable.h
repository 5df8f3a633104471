// Where each entry of an archive lies, as the zip library walks its central
// directory when the reader opens, with what the library keeps to itself or
// reads wrongly: the local header's position, the values of the zip64 field,
// and the bound within which the entry's data must lie.
#pragma once

#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/zip/ReaderInput.h"

struct ZipEntryRecord {
    std::uint64_t central = 0;  // the record's place for unzSetOffset64
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeader = 0;  // position in the input
    // A size or the local header's position comes from the zip64 field: the
    // library would read the entry with the 0xFFFFFFFF marks.
    bool wide = false;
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

class EntryTable {
public:
    // Walks the open archive's directory from its first record, for at most
    // `announced` records; a record the library cannot read ends the table
    // early. False when the library's records cannot be placed in the
    // input. Throws std::bad_alloc when the records outgrow memory.
    bool Read(unzFile archive, ReaderInput& input, std::uint64_t announced);

    // The entry at `index` in directory order, or null past those read.
    const ZipEntryRecord* At(std::uint64_t index) const {
        return index < m_entries.size() ? &m_entries[static_cast<std::size_t>(index)] : nullptr;
    }

private:
    // Sets each entry's data limit and marks the entries that share a local
    // header or start in the directory.
    void BoundEntries();

    // Where the directory starts in the input.
    std::uint64_t m_start = 0;
    std::vector<ZipEntryRecord> m_entries;
};
