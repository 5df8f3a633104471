/*
 * Condenses one mirror's request log into a MirrorService. It adds up the body bytes sent for
 * package requests, whose targets start with /download/, and counts the error statuses. It then
 * groups the struck faults by kind into short phrases, joined by "; " in failures, for a test's
 * message.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/download/rig/MirrorRig.h"

namespace rig {

namespace {

std::string Count(size_t count, const char* one, const char* many) {
    // Count(2, "request", "requests") gives "2 requests"; callers that put Places right after it
    // pass words ending in a space.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "at byte 5" or "at bytes 5, 9" (the first three, then how many more).
std::string Places(const char* one, const char* many, const std::vector<std::uint64_t>& places) {
    // With places 1, 2, 3, 4, 5 this gives "at bytes 1, 2, 3 and 2 more"; with one place, the
    // singular word and that place.
    std::string text = places.size() == 1 ? one : many;
    for (size_t i = 0; i < places.size() && i < 3; ++i) text += (i == 0 ? " " : ", ") + std::to_string(places[i]);
    if (places.size() > 3) text += " and " + std::to_string(places.size() - 3) + " more";
    return text;
}

}  // namespace

MirrorService DescribeService(const std::vector<RequestRecord>& requests) {
    MirrorService service;
    std::map<int, size_t> refusals;  // error status -> package requests answered with it
    std::map<FaultKind, std::vector<std::uint64_t>> struck;
    for (const RequestRecord& record : requests) {
        // rfind from position 0 is a prefix test, so /flag.php and fixed files neither add bytes
        // nor name faults.
        if (record.target.rfind("/download/", 0) != 0) continue;
        service.bytes += record.bodyBytes;
        // A reset or a vanished server is recorded with status 0, so it is not counted here; it
        // shows through its struck entry instead.
        if (record.status >= 400) ++refusals[record.status];
        for (const Struck& fault : record.struck) struck[fault.kind].push_back(fault.at);
    }
    std::vector<std::string> parts;
    // std::map iterates in ascending key order, so statuses come out lowest first and fault kinds
    // in the enum's order, which keeps the text stable from run to run.
    for (const auto& [status, count] : refusals)
        parts.push_back("answered " + std::to_string(status) + " to " + Count(count, "request", "requests"));
    for (const auto& [kind, places] : struck) {
        switch (kind) {
            case FaultKind::Stall:
                parts.push_back("stalled " + Count(places.size(), "response ", "responses ") +
                                Places("at byte", "at bytes", places));
                break;
            case FaultKind::Drop:
                parts.push_back("dropped " + Count(places.size(), "connection ", "connections ") +
                                Places("at byte", "at bytes", places));
                break;
            case FaultKind::ShortBody:
                parts.push_back("cut " + Count(places.size(), "body short ", "bodies short ") +
                                Places("at byte", "at bytes", places));
                break;
            case FaultKind::Corrupt: {
                // A block bad in every answer that holds it is named once.
                std::vector<std::uint64_t> blocks(places);
                std::sort(blocks.begin(), blocks.end());
                blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
                std::string text = "sent " + Places("block", "blocks", blocks) + " corrupt";
                if (places.size() > blocks.size()) text += " in " + Count(places.size(), "response", "responses");
                parts.push_back(text);
                break;
            }
            case FaultKind::Gone: parts.push_back(Places("went away at GET", "went away at GETs", places)); break;
            case FaultKind::Reset:
                parts.push_back("reset " + Count(places.size(), "request ", "requests ") +
                                Places("for byte", "for bytes", places));
                break;
            case FaultKind::Drip:
                parts.push_back("dripped " + Count(places.size(), "response ", "responses ") +
                                Places("from byte", "from bytes", places));
                break;
            case FaultKind::IgnoreRange:
                parts.push_back("ignored the range of " + Count(places.size(), "request", "requests"));
                break;
            case FaultKind::WrongRange:
                parts.push_back("named a wrong range in " + Count(places.size(), "response", "responses"));
                break;
            case FaultKind::HeadSize: parts.push_back(Places("reported the size", "reported the sizes", places)); break;
            case FaultKind::NoHeadSize:
                parts.push_back("reported no size to " + Count(places.size(), "request", "requests"));
                break;
            // A redirect sends the client elsewhere; it fails nothing.
            case FaultKind::Redirect:
            // A Status fault is already counted through the record's status among the refusals
            // above.
            case FaultKind::Status: break;
        }
    }
    // Parts are joined with "; ", with nothing before the first part and failures left empty when
    // no part exists.
    for (size_t i = 0; i < parts.size(); ++i) service.failures += (i == 0 ? "" : "; ") + parts[i];
    return service;
}

}  // namespace rig
