/*
 * Keeps one download's parts in a map ordered by id, and answers questions about them. It also
 * provides free functions that plan splits, retries, stall moves and hash-block ranges from a
 * part's start, pos and end and the file size. Layout replaces the whole table with an even
 * partition. Enter adds later parts under the next dense id. The free functions read only their
 * arguments, never the table.
 */
#include "download/PartTable.h"

#include <curl/curl.h>

#include <algorithm>

DownloadItem* PartTable::Find(int id) {
    auto found = m_parts.find(id);
    return found == m_parts.end() ? nullptr : &found->second;
}

const DownloadItem* PartTable::Find(int id) const {
    auto found = m_parts.find(id);
    return found == m_parts.end() ? nullptr : &found->second;
}

void PartTable::StopAll() {
    for (auto& [id, part] : m_parts) SetStatus(part, E_Status_StopByDispatch);
}

void PartTable::Layout(std::uint64_t size, int count, const std::vector<const char*>& urls, DWORD now) {
    m_parts.clear();
    // A count below one or an empty url list leaves the table empty.
    if (count < 1 || urls.empty()) return;
    // Rounded down, so the last part takes the remainder: size 10, count 3 gives 0..2, 3..5 and
    // 6..9.
    const std::uint64_t length = size / static_cast<std::uint64_t>(count);
    for (int i = 0; i < count; ++i) {
        DownloadItem part;
        part.id = i;
        part.url = urls[static_cast<std::size_t>(i) % urls.size()];
        part.start = part.pos = static_cast<std::uint64_t>(i) * length;
        part.end = i == count - 1 ? size - 1 : part.start + length - 1;
        part.lastDataTick = part.startTick = now;
        SetStatus(part, E_Status_Runing);
        m_parts.emplace(i, part);
    }
}

DownloadItem& PartTable::Enter(const DownloadItem& model, const char* url, std::uint64_t start, std::uint64_t end,
                               DWORD now) {
    DownloadItem part = model;
    // Ids are dense from 0, so the size is the next unused id: after Layout with 4 parts, the
    // first Enter gets 4.
    part.id = Count();
    part.url = url;
    part.start = part.pos = start;
    part.end = end;
    part.speed = 0;
    part.speedWindowOpen = false;
    part.speedWindowBytes = part.previousWindowBytes = 0;
    part.previousWindowMs = 0;
    part.result = 0;
    part.thread = 0;
    part.lastDataTick = part.startTick = now;
    part.endTick = 0;
    part.httpCode = 0;
    part.responseChecked = false;
    part.responseError = 0;
    SetStatus(part, E_Status_Runing);
    return m_parts.emplace(part.id, part).first->second;
}

int PartTable::CountRunning() const {
    int running = 0;
    for (const auto& [id, part] : m_parts) running += part.status == E_Status_Runing;
    return running;
}

int PartTable::LargestRemaining() const {
    int found = -1;
    std::uint64_t largest = 0;
    for (const auto& [id, part] : m_parts) {
        // pos == end (one byte left) is skipped too. Strict > below keeps the lowest id on ties
        // because the map iterates in id order.
        if (part.status != E_Status_Runing || part.end <= part.pos) continue;
        if (part.end - part.pos > largest) {
            largest = part.end - part.pos;
            found = id;
        }
    }
    return found;
}

bool PartTable::HasActive(int* first) const {
    for (const auto& [id, part] : m_parts) {
        // Failed parts count as active because they still await their retry; the map order makes
        // this the lowest such id.
        if (part.status == E_Status_Runing || part.status == E_Status_Fail) {
            if (first) *first = id;
            return true;
        }
    }
    return false;
}

const DownloadItem* PartTable::Containing(std::uint64_t start, std::uint64_t end) const {
    for (const auto& [id, part] : m_parts)
        if (part.start <= start && part.end >= end) return &part;
    return nullptr;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> PartTable::WrittenRanges() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
    for (const auto& [id, part] : m_parts)
        if (part.pos > part.start) written.emplace_back(part.start, part.pos);
    return written;
}

SplitRanges PlanSplit(const DownloadItem& part) {
    SplitRanges ranges;
    if (part.end <= part.pos) return ranges;
    const std::uint64_t remain = part.end - part.pos;
    if (remain < kSplitThreshold) return ranges;
    // Rounds up, so the kept half is never smaller: pos 0, end 999999 gives remain 999999 and half
    // 500000, keeping 0..499999 and handing 500000..999999 to the new part.
    const std::uint64_t half = (remain + 1) / 2;
    ranges.split = true;
    ranges.keepEnd = part.pos + half - 1;
    ranges.newStart = part.pos + half;
    ranges.newEnd = part.end;
    return ranges;
}

RetryPlan PlanRetryRange(const DownloadItem& failed, std::uint64_t fileSize) {
    if (failed.end > fileSize) return RetryPlan::BadRange;
    // pos == end still retries its single byte; only pos past end means nothing is left.
    if (failed.pos > failed.end) return RetryPlan::NothingLeft;
    return RetryPlan::Retry;
}

bool MadeProgress(const DownloadItem& part) {
    if (part.pos <= part.start) return false;
    // asked is the inclusive length; range 0..9999 asks 10000 bytes, so needed is min(16384, 5000)
    // = 5000.
    const std::uint64_t asked = part.end >= part.start ? part.end - part.start + 1 : 0;
    const std::uint64_t needed = std::min<std::uint64_t>(kProgressBytes, (asked + 1) / 2);
    return part.pos - part.start >= needed;
}

bool RefusalResult(int result) {
    switch (result) {
        case CURLE_OK:
        case CURLE_FAILED_INIT:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_WRITE_ERROR:
        // These mark failures on this machine or a stop, so they do not count against the mirror.
        case CURLE_ABORTED_BY_CALLBACK: return false;
        default: return true;
    }
}

bool RetryRangeTooShort(const DownloadItem& failed, std::uint64_t fileSize) {
    // Unlike PlanRetryRange, pos == end already counts as too short.
    return failed.pos >= failed.end || failed.end > fileSize;
}

StallPlan PlanStall(const DownloadItem& part, std::uint64_t downloaded, std::uint64_t fileSize, bool onCdn, DWORD now,
                    DWORD stallLimitMs) {
    // Near the end, stalls are left to the transfer's own no-data limit.
    if (fileSize > 0 && static_cast<double>(downloaded) / static_cast<double>(fileSize) > 0.9)
        return StallPlan::Running;
    if (onCdn) return StallPlan::Running;
    // Unsigned subtraction keeps the elapsed time right across a tick-counter wraparound.
    if (now - part.lastDataTick < stallLimitMs) return StallPlan::Running;
    if (part.pos > part.end || part.end > fileSize) return StallPlan::BadRange;
    return StallPlan::Move;
}

std::pair<std::uint64_t, std::uint64_t> BlockRange(std::size_t block, std::size_t blocks, std::uint64_t fileSize) {
    const std::uint64_t first = static_cast<std::uint64_t>(block) * kHashBlockSize;
    // Only the last block is cut short, to end at the file's last byte; every other block spans a
    // full kHashBlockSize.
    const std::uint64_t last = block + 1 == blocks ? fileSize - 1 : first + kHashBlockSize - 1;
    return {first, last};
}
