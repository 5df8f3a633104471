// RepairBook: what the repair of bad blocks knows and has done.
//
// Per 1 MiB block: the mirrors that wrote bytes of it since its last
// repair, and each bad copy of it (the set of mirrors that wrote it). A
// copy one mirror wrote alone makes that mirror known bad for the block. A
// copy several mirrors wrote (the block spans their parts) blames only the
// known bad among them when there is one; otherwise each of them is a
// suspect, for no block digest says whose bytes were bad. The suspects of a
// block are the known bad and the writers of its unexplained copies. Per
// part: the block a repair (and every piece split from it) fetches. And the
// rounds: a hash test that can send every bad block to a mirror that is no
// suspect of it is a fresh round; one that must ask a suspect is a repeat
// round; both are bounded.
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
    // The hash test found `block` bad: the mirrors that wrote it since its
    // last repair sent a bad copy of it.
    void NoteBad(std::size_t block);
    // The repair of bytes first..last begins: their blocks' writers start afresh.
    void NoteRepairStarted(std::uint64_t first, std::uint64_t last);
    std::uint32_t Suspects(std::size_t block) const;
    std::uint32_t KnownBad(std::size_t block) const;

    // A hash test that starts repairs: `fresh` when every bad block has a
    // mirror that is no suspect of it. Fresh rounds are free up to
    // `freshLimit`; past it, and for the others, a repeat round is counted,
    // at most `repeatLimit`. False when no round is left.
    bool BeginRound(bool fresh, int freshLimit, int repeatLimit);
    int RepeatRounds() const { return m_repeatRounds; }

    // Part `id` fetches a range of its own, or block `block` for its repair;
    // a piece of another part fetches what that part does.
    void OpenPart(int id) { SetBlock(id, -1); }
    void OpenRepair(int id, std::size_t block) { SetBlock(id, static_cast<long long>(block)); }
    void InheritPart(int id, int from);
    // True, with the block, when part `id` fetches a block for its repair.
    bool RepairedBlock(int id, std::size_t* block) const;

private:
    struct Block {
        std::uint32_t writers = 0;
        std::uint32_t knownBad = 0;
        std::vector<std::uint32_t> badCopies;  // the writers of each bad copy, each set once
    };
    void SetBlock(int id, long long block);

    std::vector<Block> m_blocks;
    int m_freshRounds = 0;
    int m_repeatRounds = 0;
    std::vector<long long> m_partBlock;  // by part id (ids are dense); -1: no repair
};
