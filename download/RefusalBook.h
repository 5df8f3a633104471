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
// No locks and no I/O: the engine holds its lock around every call.
#pragma once

#include <cstdint>
#include <vector>

class RefusalBook {
public:
    void Clear() { m_records.clear(); }
    // Part `id` begins a range of its own (the first layout, a repair).
    void Open(int id);
    // Part `id` takes over part `from`'s range, or a piece of it, with its record.
    void Inherit(int id, int from);

    // Part `id`'s transfer ended: after progress (or a whole range) the
    // record is cleared; otherwise `mirror` refused it, or, for a result of
    // this machine's own, this machine failed it once more.
    void NoteEnd(int id, bool progressed, int result, std::uint32_t mirror);
    // Part `id` made progress while it ran: the record is cleared.
    void NoteProgress(int id);

    // The mirrors that refused part `id`'s range since it last made progress.
    std::uint32_t Refused(int id) const;
    // This machine's failures of part `id`'s range in a row since it last made progress.
    int LocalFailures(int id) const;
    // True when part `id`'s range has a refusal or a local failure to clear.
    bool HasAny(int id) const;

private:
    struct Record {
        std::uint32_t refused = 0;
        int localFailures = 0;
    };
    Record& At(int id);
    const Record* Find(int id) const;

    std::vector<Record> m_records;  // by part id (ids are dense)
};
