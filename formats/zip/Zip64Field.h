// An entry's zip64 field (extra block 0x0001): the 64-bit values of those of
// its record's 32-bit fields that are marked 0xFFFFFFFF. The zip library
// leaves the marks in place of the values on 64-bit Linux (it compares them
// with an all-ones unsigned long) and keeps the local header's position to
// itself, so the reader applies the field.
#pragma once

#include <cstddef>
#include <cstdint>

struct Zip64Values {
    std::uint64_t uncompressedSize = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t localHeader = 0;  // position in the archive, as the record gives it
};

// True when any of the values is marked.
bool HasZip64Mark(const Zip64Values& values);

// Replaces each marked value by the next one of the zip64 field, in the
// order of `Zip64Values`. False when a marked value is missing from the
// field; an extra block without a zip64 field leaves the marks as values.
bool ApplyZip64Field(const std::uint8_t* extra, std::size_t size, Zip64Values& values);
