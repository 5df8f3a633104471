// WriteLimits: for each part, the end (exclusive) below which its thread may
// still write the target.
//
// A part's thread reads its limit inside the target file's lock, in the same
// step as the write (TargetFile::WriteBelow), and never holds the engine lock
// while it writes. The engine lowers a limit under its lock and then fences
// the file's writes (TargetFile::FenceWrites): once a range is handed to
// another part, no write of the old one can still land in it. A limit of 0
// retires the part: it writes nothing more and its transfer stops.
//
// Thread: Open, Set and Clear under the engine lock; Clear only while no
// part thread of the table is alive. Open's reference stays valid until Clear.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

class WriteLimits {
public:
    // Sets part `id`'s limit and returns it for the part's thread.
    std::atomic<std::uint64_t>& Open(int id, std::uint64_t end) {
        std::atomic<std::uint64_t>& limit = At(id);
        limit = end;
        return limit;
    }
    // Lowers (or raises) a limit; 0 retires the part.
    void Set(int id, std::uint64_t end) { At(id) = end; }
    void Clear() { m_limits.clear(); }

private:
    std::atomic<std::uint64_t>& At(int id) {
        // Entries never move: a deque grows at its end without moving them.
        while (m_limits.size() <= static_cast<std::size_t>(id)) m_limits.emplace_back(0);
        return m_limits[static_cast<std::size_t>(id)];
    }

    std::deque<std::atomic<std::uint64_t>> m_limits;
};
