// What the rig says each mirror did: the bytes it served and how it failed
// its clients, from its request records (the demo prints it as the mirrors
// used and the mirrors that failed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/download/EngineScenario.h"
#include "tests/download/rig/MirrorRig.h"

namespace downloadtest {
namespace {

// Builds a GET record for the package path, with the given status, body bytes and faults that
// struck it. Cases change the method or target where they need another kind of request.
rig::RequestRecord Get(int status, std::uint64_t bytes, std::vector<rig::Struck> struck = {}) {
    rig::RequestRecord record;
    record.method = "GET";
    record.target = "/download/package.exe";
    record.status = status;
    record.bodyBytes = bytes;
    record.struck = std::move(struck);
    return record;
}

// DescribeService sums bodyBytes over package requests only: in "clean", 100 + 200 = 300, while
// the HEAD adds nothing and /flag.php is ignored. It turns the failed statuses and struck faults
// into one sentence. Its pieces go in a fixed order joined by "; ", with counts pluralised and at
// most three positions listed.
TEST(MirrorReport, BytesAndFailuresInWords) {
    rig::RequestRecord head = Get(200, 0);
    head.method = "HEAD";
    rig::RequestRecord flag = Get(500, 0);
    flag.target = "/flag.php";
    const rig::FaultKind stall = rig::FaultKind::Stall, drop = rig::FaultKind::Drop, corrupt = rig::FaultKind::Corrupt;
    const struct {
        const char* what;
        std::vector<rig::RequestRecord> requests;
        std::uint64_t bytes;
        const char* failures;
    } cases[] = {
        {"clean", {head, Get(206, 100), Get(206, 200)}, 300, ""},
        {"only the package's requests count", {flag, Get(206, 10)}, 10, ""},
        {"refused", {Get(503, 0), Get(503, 0), Get(206, 5), Get(503, 0)}, 5, "answered 503 to 3 requests"},
        {"stalled once", {Get(206, 1048576, {{stall, 2097152}})}, 1048576, "stalled 1 response at byte 2097152"},
        {"dripping", {Get(206, 700, {{rig::FaultKind::Drip, 600}})}, 700, "dripped 1 response from byte 600"},
        {"gone", {Get(206, 5), Get(206, 5), Get(0, 0, {{rig::FaultKind::Gone, 2}})}, 10, "went away at GET 2"},
        {"reset once",
         {Get(0, 0, {{rig::FaultKind::Reset, 1048576}}), Get(206, 5)},
         5,
         "reset 1 request for byte 1048576"},
        {"a block bad in every answer is named once",
         {Get(206, 7, {{corrupt, 2}}), Get(206, 7, {{corrupt, 2}}), Get(206, 7, {{corrupt, 2}})},
         21,
         "sent block 2 corrupt in 3 responses"},
        {"many kinds, in a fixed order",
         {Get(404, 0), Get(206, 9, {{drop, 5}}), Get(206, 9, {{drop, 9}, {corrupt, 0}}), Get(500, 0)},
         18,
         "answered 404 to 1 request; answered 500 to 1 request; dropped 2 connections at bytes 5, 9; sent block 0 "
         "corrupt"},
        {"many places: the first three",
         {Get(206, 1, {{stall, 1}, {stall, 2}, {stall, 3}, {stall, 4}, {stall, 5}})},
         1,
         "stalled 5 responses at bytes 1, 2, 3 and 2 more"},
    };
    // SCOPED_TRACE tags any failing expectation with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rig::MirrorService service = rig::DescribeService(c.requests);
        EXPECT_EQ(service.bytes, c.bytes);
        EXPECT_EQ(service.failures, c.failures);
    }
}

// The rig notes a fault in a response's record when it strikes a real
// client: two mirrors, the second one's first answer struck.
struct StruckCase {
    // The text is parsed by rig::ParseFault into the mirror index and the fault to install there.
    const char* fault;  // the demo's and the rig program's own text
    // What the rig says of the second mirror, from the first byte of the
    // answer the fault struck and the number of GETs the mirror was sent.
    std::string (*failures)(std::uint64_t first, int gets);
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const StruckCase& c, std::ostream* os) { *os << c.fault; }

// Runs a real download against two mirrors, with the case's fault installed on the mirror its text
// names.
class RigReport : public EngineScenario, public ::testing::WithParamInterface<StruckCase> {};

// The package is 2,800,000 bytes. The fault must not stop the download from completing, and the
// good mirror must report no failures.
TEST_P(RigReport, NamesTheFaultThatStruckTheClient) {
    int mirror = -1;
    rig::Fault fault;
    ASSERT_TRUE(rig::ParseFault(GetParam().fault, &mirror, &fault));
    std::vector<rig::MirrorConfig> configs(2);
    configs[static_cast<size_t>(mirror)].faults.push_back(fault);
    StartMirrors(2800000, configs);
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    // The server is stopped before its request records are read for the report.
    server->Stop();
    std::uint64_t first = 0;
    int gets = 0;
    // ++gets is nonzero once incremented, so every GET is counted and the struck test still runs.
    // substr(6) skips "bytes=" to read the struck answer's first byte. If several answers were
    // struck, the last one's start is kept.
    for (const rig::RequestRecord& record : PackageRequests(1))
        if (record.method == "GET" && ++gets && !record.struck.empty())
            first = std::stoull(record.range.substr(6));  // "bytes=<first>-<last>"
    const rig::MirrorService good = rig::DescribeService(server->Requests(0));
    const rig::MirrorService struck = rig::DescribeService(server->Requests(1));
    EXPECT_EQ(good.failures, "");
    EXPECT_EQ(struck.failures, GetParam().failures(first, gets));
    // Each mirror's reported bytes must equal what the server counted as served for the package.
    EXPECT_EQ(good.bytes, server->PackageBytesServed(0));
    EXPECT_EQ(struck.bytes, server->PackageBytesServed(1));
}

// Expected text is built from the struck answer's first byte. For example, a range starting at
// 1,400,000 gives "stalled 1 response at byte 1465536" for stall@1:+65536. For corrupt@1:+1 it
// gives block (1,400,001) / 1,048,576 = 1.
INSTANTIATE_TEST_SUITE_P(Faults, RigReport,
                         ::testing::Values(StruckCase{"stall@1:+65536",
                                                      [](std::uint64_t first, int) {
                                                          return "stalled 1 response at byte " +
                                                                 std::to_string(first + 65536);
                                                      }},
                                           StruckCase{"drop@1:+65536",
                                                      [](std::uint64_t first, int) {
                                                          return "dropped 1 connection at byte " +
                                                                 std::to_string(first + 65536);
                                                      }},
                                           StruckCase{"corrupt@1:+1",
                                                      [](std::uint64_t first, int) {
                                                          return "sent block " + std::to_string((first + 1) / 1048576) +
                                                                 " corrupt";
                                                      }},
                                           // Every GET refused.
                                           StruckCase{"status@1:503", [](std::uint64_t, int gets) {
                                                          // 503 is sent on every GET to the second mirror, so
                                                          // the count is the number of GETs seen, with
                                                          // "request" singular only for one.
                                                          return "answered 503 to " + std::to_string(gets) +
                                                                 (gets == 1 ? " request" : " requests");
                                                      }}));

}  // namespace
}  // namespace downloadtest
