// RepairBook: what the repair of bad blocks knows and has done.
//
// Per 1 MiB block: the mirrors that wrote bytes of it since its last repair,
// the mirrors that ever sent a bad copy of it, and those that sent one
// alone. Per part: the mirrors a repair (and every piece split from it)
// keeps off. And the rounds: a hash test that sends every bad block to a
// mirror that has sent no bad copy of it is a fresh round; one that must ask
// a mirror again is a repeat round; both are bounded.
//
// Mirrors are bits, as the engine numbers them. No locks and no I/O: the
// engine holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RepairBook {
public:
    // A new download of `blocks` blocks: nothing written, no bad copies, no rounds.
    void Reset(std::size_t blocks);

    // `mirror` wrote bytes first..last (inclusive).
    void NoteWritten(std::uint64_t first, std::uint64_t last, std::uint32_t mirror);
    // The hash test found `block` bad: each mirror that wrote it since its
    // last repair sent a bad copy (alone, when it was the only writer).
    void NoteBad(std::size_t block);
    // The repair of bytes first..last begins: their blocks' writers start afresh.
    void NoteRepairStarted(std::uint64_t first, std::uint64_t last);
    std::uint32_t BadCopies(std::size_t block) const;
    std::uint32_t SoleBadCopies(std::size_t block) const;

    // A hash test that starts repairs: `fresh` when every bad block has a
    // mirror that sent no bad copy of it. Fresh rounds are free up to
    // `freshLimit`; past it, and for the others, a repeat round is counted,
    // at most `repeatLimit`. False when no round is left.
    bool BeginRound(bool fresh, int freshLimit, int repeatLimit);
    int RepeatRounds() const { return m_repeatRounds; }

    // The mirrors a part keeps off: none for a part of its own, its model's
    // for a piece, the bad copies' writers for a repair.
    void OpenPart(int id) { SetAvoid(id, 0); }
    void InheritPart(int id, int from) { SetAvoid(id, Avoid(from)); }
    void SetAvoid(int id, std::uint32_t mirrors);
    std::uint32_t Avoid(int id) const;

private:
    std::vector<std::uint32_t> m_writers;
    std::vector<std::uint32_t> m_badCopies;
    std::vector<std::uint32_t> m_soleBadCopies;
    int m_freshRounds = 0;
    int m_repeatRounds = 0;
    std::vector<std::uint32_t> m_partAvoid;  // by part id (ids are dense)
};
