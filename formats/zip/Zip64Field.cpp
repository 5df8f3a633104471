/*
 * Walks an extra block list of 2-byte id and 2-byte length headers, both little-endian, to the
 * zip64 block, then fills the marked values from its data in order.
 */
#include "formats/zip/Zip64Field.h"

namespace {

constexpr std::uint64_t kMark32 = 0xFFFFFFFFu;
constexpr unsigned kZip64FieldId = 0x0001;

std::uint64_t Get64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    // The eight bytes are little-endian, so they are read from the highest byte down.
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

}  // namespace

bool HasZip64Mark(const Zip64Values& values) {
    return values.uncompressedSize == kMark32 || values.compressedSize == kMark32 || values.localHeader == kMark32;
}

bool ApplyZip64Field(const std::uint8_t* extra, std::size_t size, Zip64Values& values) {
    for (std::size_t at = 0; at + 4 <= size;) {
        unsigned id = extra[at] | (extra[at + 1] << 8);
        std::size_t length = extra[at + 2] | (extra[at + 3] << 8);
        std::size_t data = at + 4;
        // A block whose length runs past the buffer ends the walk, and the values stay as they
        // were.
        if (length > size - data) break;
        at = data + length;
        if (id != kZip64FieldId) continue;
        // Only marked fields take an 8-byte slot: with only the compressed size marked, the first
        // 8 bytes go to it.
        auto next = [&](std::uint64_t& field) {
            if (field != kMark32) return true;
            if (at - data < 8) return false;
            field = Get64(extra + data);
            data += 8;
            return true;
        };
        return next(values.uncompressedSize) && next(values.compressedSize) && next(values.localHeader);
    }
    return true;
}
