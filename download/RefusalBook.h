// RefusalBook: for each range, the mirrors that refused it and this
// machine's own failures of it.
//
// A range is one part's bytes; its record goes with it when it moves to a
// new part (a retry, a stall move, a split half). A transfer that ends
// without progress (see MadeProgress) is the mirror's refusal of the range,
// unless its result says this machine failed it (RefusalResult): then it
// counts against this machine, and blames no mirror. Progress clears the
// record. Mirrors are bits, as the engine numbers them.
//
// A refusal wears off: a busy mirror's 503 or dropped connection is a brief
// answer. The k-th refusal of a range by a mirror since the range last made
// progress rests the mirror for the 2^(k-1) supervisor passes after the one
// that follows the refusal (1, then 2), so that a whole pass or more lies
// between a refusal and the next ask; after kRounds refusals it is not
// asked for the range again until the range makes progress. Passes are
// counted by the caller.
//
// No locks and no I/O: the engine holds its lock around every call.
#pragma once

#include <cstdint>
#include <vector>

class RefusalBook {
public:
    // Refusals of one range by one mirror, in a row without progress, after
    // which the mirror is not asked for it again.
    static constexpr int kRounds = 3;

    void Clear() { m_records.clear(); }
    // Part `id` begins a range of its own (the first layout, a repair).
    void Open(int id);
    // Part `id` takes over part `from`'s range, or a piece of it, with its record.
    void Inherit(int id, int from);

    // Part `id`'s transfer ended at supervisor pass `pass`: after progress
    // (or a whole range) the record is cleared; otherwise `mirror` refused
    // it, or, for a result of this machine's own, this machine failed it
    // once more.
    void NoteEnd(int id, bool progressed, int result, std::uint32_t mirror, std::uint64_t pass);
    // Part `id` made progress while it ran: the record is cleared.
    void NoteProgress(int id);

    // The mirrors not to be asked for part `id`'s range at pass `pass`:
    // those resting after a refusal, and those that refused it kRounds times.
    std::uint32_t Closed(int id, std::uint64_t pass) const;
    // The mirrors that refused part `id`'s range kRounds times since it last made progress.
    std::uint32_t Exhausted(int id) const;
    // The mirrors that refused part `id`'s range since it last made progress.
    std::uint32_t Refused(int id) const;
    // This machine's failures of part `id`'s range in a row since it last made progress.
    int LocalFailures(int id) const;
    // True when part `id`'s range has a refusal or a local failure to clear.
    bool HasAny(int id) const;

private:
    struct Refusals {
        std::uint32_t mirror = 0;
        int count = 0;
        std::uint64_t askAgainAt = 0;  // the first pass at which the mirror may be asked again
    };
    struct Record {
        std::vector<Refusals> mirrors;  // one entry per mirror that refused
        int localFailures = 0;
    };
    Record& At(int id);
    const Record* Find(int id) const;

    std::vector<Record> m_records;  // by part id (ids are dense)
};
