/*
 * Keeps, for each part id, the mirrors that refused its range and this machine's own failures of
 * it, in a vector indexed by id. Writers reach a record through At, which grows the table; readers
 * go through Find, which never grows it, so an id never written reads as empty. NoteEnd is the
 * only place refusals and local failures build up, while Open, NoteProgress and a progressed
 * NoteEnd wipe a record and Inherit copies one. Closed, Exhausted and Refused each fold a record's
 * mirror entries into one bit mask.
 */
#include "download/RefusalBook.h"

#include "download/PartTable.h"

// Grows the table so the id has a slot, with default records filling any gap; a reference returned
// here can be invalidated by the next call that grows the table.
RefusalBook::Record& RefusalBook::At(int id) {
    const std::size_t index = id > 0 ? static_cast<std::size_t>(id) : 0;
    if (m_records.size() <= index) m_records.resize(index + 1);
    return m_records[index];
}

const RefusalBook::Record* RefusalBook::Find(int id) const {
    // Any id outside the table, negative ones included, gives null, so every reader answers zero
    // or false for it.
    if (id < 0 || static_cast<std::size_t>(id) >= m_records.size()) return nullptr;
    return &m_records[static_cast<std::size_t>(id)];
}

void RefusalBook::Open(int id) { At(id) = Record(); }

void RefusalBook::Inherit(int id, int from) {
    // A copy first: the table may grow (and move) for the new id.
    const Record* source = Find(from);
    // An unknown `from` gives the new part a blank record.
    const Record record = source ? *source : Record();
    At(id) = record;
}

void RefusalBook::NoteEnd(int id, bool progressed, int result, std::uint32_t mirror, std::uint64_t pass) {
    Record& record = At(id);
    // Progress wipes both the mirror refusals and the local failure count.
    if (progressed) {
        record = Record();
        return;
    }
    // A failure of this machine's own leaves every mirror entry as it is.
    if (!RefusalResult(result)) {
        ++record.localFailures;
        return;
    }
    Refusals* refusals = nullptr;
    // A mirror gets an entry only when none matches it, so each mirror value appears at most once
    // in a record.
    for (Refusals& entry : record.mirrors)
        if (entry.mirror == mirror) refusals = &entry;
    if (!refusals) {
        record.mirrors.push_back({mirror, 0, 0});
        refusals = &record.mirrors.back();
    }
    // The count stops at kRounds. Trace: a first refusal at pass 10 gives 10 + 1 + 1 = 12, so
    // Closed reports the mirror at passes 10 and 11; a second refusal at pass 10 would give 10 + 1
    // + 2 = 13.
    if (refusals->count < kRounds) ++refusals->count;
    // The pass after the refusal would ask at once: the rest begins there.
    refusals->askAgainAt = pass + 1 + (std::uint64_t{1} << (refusals->count - 1));
}

void RefusalBook::NoteProgress(int id) { At(id) = Record(); }

std::uint32_t RefusalBook::Closed(int id, std::uint64_t pass) const {
    const Record* record = Find(id);
    std::uint32_t closed = 0;
    // A mirror is closed either for good (count at kRounds) or until its askAgainAt pass.
    if (record)
        for (const Refusals& entry : record->mirrors)
            if (entry.count >= kRounds || pass < entry.askAgainAt) closed |= entry.mirror;
    return closed;
}

std::uint32_t RefusalBook::Exhausted(int id) const {
    const Record* record = Find(id);
    std::uint32_t exhausted = 0;
    // Ignores the pass, so only the permanent closures are reported.
    if (record)
        for (const Refusals& entry : record->mirrors)
            if (entry.count >= kRounds) exhausted |= entry.mirror;
    return exhausted;
}

std::uint32_t RefusalBook::Refused(int id) const {
    const Record* record = Find(id);
    std::uint32_t refused = 0;
    // Every mirror with an entry is reported, whatever its count or rest.
    if (record)
        for (const Refusals& entry : record->mirrors) refused |= entry.mirror;
    return refused;
}

int RefusalBook::LocalFailures(int id) const {
    const Record* record = Find(id);
    return record ? record->localFailures : 0;
}

bool RefusalBook::HasAny(int id) const {
    const Record* record = Find(id);
    return record && (!record->mirrors.empty() || record->localFailures != 0);
}
