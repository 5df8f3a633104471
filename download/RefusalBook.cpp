#include "download/RefusalBook.h"

#include "download/PartTable.h"

RefusalBook::Record& RefusalBook::At(int id) {
    const std::size_t index = id > 0 ? static_cast<std::size_t>(id) : 0;
    if (m_records.size() <= index) m_records.resize(index + 1);
    return m_records[index];
}

const RefusalBook::Record* RefusalBook::Find(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= m_records.size()) return nullptr;
    return &m_records[static_cast<std::size_t>(id)];
}

void RefusalBook::Open(int id) { At(id) = Record(); }

void RefusalBook::Inherit(int id, int from) {
    // A copy first: the table may grow (and move) for the new id.
    const Record* source = Find(from);
    const Record record = source ? *source : Record();
    At(id) = record;
}

void RefusalBook::NoteEnd(int id, bool progressed, int result, std::uint32_t mirror) {
    Record& record = At(id);
    if (progressed) record = Record();
    else if (RefusalResult(result)) record.refused |= mirror;
    else ++record.localFailures;
}

void RefusalBook::NoteProgress(int id) { At(id) = Record(); }

std::uint32_t RefusalBook::Refused(int id) const {
    const Record* record = Find(id);
    return record ? record->refused : 0;
}

int RefusalBook::LocalFailures(int id) const {
    const Record* record = Find(id);
    return record ? record->localFailures : 0;
}

bool RefusalBook::HasAny(int id) const {
    const Record* record = Find(id);
    return record && (record->refused != 0 || record->localFailures != 0);
}
