/*
 * Keeps, per hash block, the mirrors that wrote it and the sets of mirrors behind each bad copy;
 * per part id, the block its repair fetches; and counters of fresh and repeat repair rounds.
 * NoteWritten adds writers, NoteBad turns a block's current writers into a bad copy, and
 * NoteRepairStarted clears the writers so the next hash test blames only the repair's mirrors.
 * Suspects and KnownBad read the result back. Reset sizes the block table first, since every block
 * call ignores indices past it.
 */
#include "download/RepairBook.h"

#include <algorithm>

#include "download/DownloadTypes.h"

void RepairBook::Reset(std::size_t blocks) {
    m_blocks.assign(blocks, Block());
    m_freshRounds = 0;
    m_repeatRounds = 0;
    m_partBlock.clear();
}

// Blocks first/kHashBlockSize through last/kHashBlockSize inclusive are marked, so a range
// crossing a block boundary marks both blocks; blocks past the table are dropped.
void RepairBook::NoteWritten(std::uint64_t first, std::uint64_t last, std::uint32_t mirror) {
    for (std::uint64_t block = first / kHashBlockSize; block <= last / kHashBlockSize && block < m_blocks.size();
         ++block)
        m_blocks[block].writers |= mirror;
}

void RepairBook::NoteBad(std::size_t block) {
    if (block >= m_blocks.size()) return;
    Block& entry = m_blocks[block];
    const std::uint32_t writers = entry.writers;
    // A block with no recorded writers has nobody to blame.
    if (!writers) return;
    // writers & (writers - 1) is zero only when a single bit is set: 0b0100 & 0b0011 = 0 marks
    // that mirror known bad, while 0b0110 & 0b0101 = 0b0100 marks nobody.
    if (!(writers & (writers - 1))) entry.knownBad |= writers;
    // The same writer set is stored only once.
    if (std::find(entry.badCopies.begin(), entry.badCopies.end(), writers) == entry.badCopies.end())
        entry.badCopies.push_back(writers);
}

void RepairBook::NoteRepairStarted(std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t block = first / kHashBlockSize; block <= last / kHashBlockSize && block < m_blocks.size();
         ++block)
        m_blocks[block].writers = 0;
}

std::uint32_t RepairBook::Suspects(std::size_t block) const {
    if (block >= m_blocks.size()) return 0;
    const Block& entry = m_blocks[block];
    // Trace: with knownBad 0b0001 and copies {0b0011, 0b0110}, the first copy is explained, the
    // second adds its writers, giving suspects 0b0111.
    std::uint32_t suspects = entry.knownBad;
    // A copy with a known bad writer is explained by it; the others blame all their writers.
    for (const std::uint32_t copy : entry.badCopies)
        if (!(copy & entry.knownBad)) suspects |= copy;
    return suspects;
}

std::uint32_t RepairBook::KnownBad(std::size_t block) const {
    return block < m_blocks.size() ? m_blocks[block].knownBad : 0;
}

bool RepairBook::BeginRound(bool fresh, int freshLimit, int repeatLimit) {
    // A fresh round beyond the fresh limit falls through and is charged as a repeat round.
    if (fresh && m_freshRounds <= freshLimit) {
        ++m_freshRounds;
        return true;
    }
    if (m_repeatRounds >= repeatLimit) return false;
    ++m_repeatRounds;
    return true;
}

void RepairBook::SetBlock(int id, long long block) {
    const std::size_t index = id > 0 ? static_cast<std::size_t>(id) : 0;
    // Any gap is filled with -1, meaning those parts fetch no repair block.
    if (m_partBlock.size() <= index) m_partBlock.resize(index + 1, -1);
    m_partBlock[index] = block;
}

void RepairBook::InheritPart(int id, int from) {
    std::size_t block = 0;
    // When `from` has no repair block or is unknown, the new part gets -1.
    SetBlock(id, RepairedBlock(from, &block) ? static_cast<long long>(block) : -1);
}

bool RepairBook::RepairedBlock(int id, std::size_t* block) const {
    if (id < 0 || static_cast<std::size_t>(id) >= m_partBlock.size()) return false;
    const long long value = m_partBlock[static_cast<std::size_t>(id)];
    if (value < 0) return false;
    // The block is written only when the caller passes a place for it.
    if (block) *block = static_cast<std::size_t>(value);
    return true;
}
