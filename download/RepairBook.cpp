#include "download/RepairBook.h"

#include "download/DownloadTypes.h"

void RepairBook::Reset(std::size_t blocks) {
    m_writers.assign(blocks, 0);
    m_badCopies.assign(blocks, 0);
    m_soleBadCopies.assign(blocks, 0);
    m_freshRounds = 0;
    m_repeatRounds = 0;
    m_partAvoid.clear();
}

void RepairBook::NoteWritten(std::uint64_t first, std::uint64_t last, std::uint32_t mirror) {
    for (std::uint64_t block = first / kHashBlockSize; block <= last / kHashBlockSize && block < m_writers.size();
         ++block)
        m_writers[block] |= mirror;
}

void RepairBook::NoteBad(std::size_t block) {
    if (block >= m_writers.size()) return;
    const std::uint32_t writers = m_writers[block];
    m_badCopies[block] |= writers;
    if (writers && !(writers & (writers - 1))) m_soleBadCopies[block] |= writers;
}

void RepairBook::NoteRepairStarted(std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t block = first / kHashBlockSize; block <= last / kHashBlockSize && block < m_writers.size();
         ++block)
        m_writers[block] = 0;
}

std::uint32_t RepairBook::BadCopies(std::size_t block) const {
    return block < m_badCopies.size() ? m_badCopies[block] : 0;
}

std::uint32_t RepairBook::SoleBadCopies(std::size_t block) const {
    return block < m_soleBadCopies.size() ? m_soleBadCopies[block] : 0;
}

bool RepairBook::BeginRound(bool fresh, int freshLimit, int repeatLimit) {
    if (fresh && m_freshRounds <= freshLimit) {
        ++m_freshRounds;
        return true;
    }
    if (m_repeatRounds >= repeatLimit) return false;
    ++m_repeatRounds;
    return true;
}

void RepairBook::SetAvoid(int id, std::uint32_t mirrors) {
    const std::size_t index = id > 0 ? static_cast<std::size_t>(id) : 0;
    if (m_partAvoid.size() <= index) m_partAvoid.resize(index + 1, 0);
    m_partAvoid[index] = mirrors;
}

std::uint32_t RepairBook::Avoid(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < m_partAvoid.size() ? m_partAvoid[static_cast<std::size_t>(id)] : 0;
}
