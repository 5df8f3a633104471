// Whole downloads against loopback mirrors: the split, retries, stalls,
// ignored ranges, error pages and dead mirrors.
#include <curl/curl.h>

#include <cstring>

#include "tests/download/EngineScenario.h"

namespace downloadtest {
namespace {

using TransferScenario = EngineScenario;

TEST_F(TransferScenario, CleanDownloadFromTwoMirrorsEndsVerified) {
    // Not a multiple of the part count nor of 1 MiB.
    StartMirrors(3 * MiB + 12345, {{}, {}});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    EXPECT_EQ(NoError, engine->GetErrorCode());
    EXPECT_EQ("NoError", engine->GetErrorName());
    const FiredEvent ending = events.Ending();
    EXPECT_EQ(static_cast<int>(3 * MiB + 12345), ending.value);
    EXPECT_EQ(3 * MiB + 12345, ending.data);
    EXPECT_GE(events.Count(DOWNLOAD_EVENT_PART_DONE), 4);  // splits may add parts
    EXPECT_GT(events.Count(DOWNLOAD_EVENT_PROGRESS), 0);
    // Every part asked for its own range once.
    for (int i = 0; i < 2; ++i) {
        for (const rig::RequestRecord& record : PackageRequests(i)) {
            if (record.method == "GET") {
                EXPECT_EQ(206, record.status);
            }
        }
    }
    std::vector<DownloadSummary> summaries = engine->GetDomainSummary();
    ASSERT_EQ(2u, summaries.size());
    EXPECT_EQ(server->Address(0), summaries[0].domain);
    EXPECT_FALSE(summaries[0].hasError);
}

}  // namespace
}  // namespace downloadtest

namespace downloadtest {
namespace {

// 4,000,000 bytes over mirrors A (0) and B (1): parts A 0..999,999,
// B 1,000,000..1,999,999, A 2,000,000..2,999,999, B 3,000,000..3,999,999.
constexpr std::uint64_t kFourParts = 4000000;

rig::Fault At(rig::FaultKind kind, std::uint64_t offset) {
    rig::Fault fault;
    fault.kind = kind;
    fault.offset = offset;
    fault.times = 1;
    return fault;
}

TEST_F(TransferScenario, FailedPartIsRetriedOnAnotherMirrorFromItsPosition) {
    rig::MirrorConfig dropping;
    dropping.faults.push_back(At(rig::FaultKind::Drop, 1300000));
    StartMirrors(kFourParts, {{}, dropping});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    int mirror = -1;
    EXPECT_EQ(1, RangeRequests("bytes=1300000-1999999", &mirror));
    EXPECT_EQ(0, mirror);
    DownloadProgress progress;
    engine->GetProgress(&progress);
    EXPECT_EQ(E_Status_StopByFail, progress.items[1].status);
    EXPECT_EQ(CURLE_PARTIAL_FILE, progress.items[1].result);
}

struct StallCase {
    const char* name;
    std::uint64_t stallOffset;
    int holdMs;                  // 0: the mirror holds the socket until the client gives up
    const char* splitRange;      // request a split must have made, "" for none
    const char* movedRange;      // request that took over the stalled bytes, "" when left alone
    const char* leftAloneRange;  // with no move: the request that must not have been made
    double minSeconds;
    double maxSeconds;
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StallScenario : public EngineScenario, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallScenario, StalledBytesMoveToTheOtherMirror) {
    const StallCase& c = GetParam();
    rig::MirrorConfig stalling;
    stalling.faults.push_back(At(rig::FaultKind::Stall, c.stallOffset));
    stalling.faults.back().holdMs = c.holdMs;
    // Parts of 700,000: A 0.., B 700,000..1,399,999, A 1,400,000.., B 2,100,000..2,799,999.
    StartMirrors(2800000, {{}, stalling});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    if (*c.splitRange) {
        EXPECT_EQ(1, RangeRequestsOn(0, c.splitRange));
    }
    EXPECT_EQ(*c.movedRange ? 1 : 0, RangeRequestsOn(0, *c.movedRange ? c.movedRange : c.leftAloneRange));
    EXPECT_GE(ElapsedSeconds(), c.minSeconds);
    EXPECT_LE(ElapsedSeconds(), c.maxSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StallScenario,
    ::testing::Values(
        // Stalled near its start at about 75 %: split first, then moved after the stall limit.
        StallCase{"HalfWayIsMoved", 700100, 0, "bytes=1050050-1399999", "bytes=700100-1050049", "", 0.5, 4.0},
        // Above 90 % a stall is left alone (here until the mirror resumes after 1.5 s).
        StallCase{"NearTheEndIsLeftAlone", 2750000, 1500, "", "", "bytes=2750000-2799999", 1.4, 4.0},
        // 600,000 bytes left: the running part keeps 300,000, the new one takes 300,001.
        StallCase{"Split600000", 799999, 0, "bytes=1099999-1399999", "bytes=799999-1099998", "", 0.5, 4.0},
        // 600,001 bytes left: both halves get 300,001.
        StallCase{"Split600001", 799998, 0, "bytes=1099999-1399999", "bytes=799998-1099998", "", 0.5, 4.0},
        // 511,999 bytes left: below the split threshold, only the stall move.
        StallCase{"NoSplitAt511999", 888000, 0, "", "bytes=888000-1399999", "", 0.5, 4.0}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST_F(TransferScenario, FinishedPartsSplitAtOnceSoFastMirrorsTakeOverTheSlowOnesBytes) {
    // Mirror B alone would need 4 s for its two 1 MiB parts.
    std::vector<rig::MirrorConfig> configs(2);
    configs[1].connectionRate = 256 * 1024;
    StartMirrors(4 * MiB, configs);
    DownloadTuning tuning = FastTuning();
    tuning.promptSplits = true;
    tuning.supervisorPeriodMs = 5000;  // only the split on a part's end can help before B is done
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    EXPECT_LT(ElapsedSeconds(), 3.0);
    EXPECT_LT(server->PackageBytesServed(1), 3 * MiB / 2);
}

TEST_F(TransferScenario, PartOnTheCdnMirrorIsNeverMovedForAStall) {
    // A, B and a CDN-class mirror: six parts of 1,000,000; part 2 is the CDN's.
    rig::MirrorConfig cdn;
    cdn.faults.push_back(At(rig::FaultKind::Stall, 2000100));
    cdn.faults.back().holdMs = 1500;
    StartMirrors(6000000, {{}, {}, cdn});
    DownloadTuning tuning = FastTuning();
    tuning.cdnPatterns = {"//" + server->Address(2) + "/"};
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    ASSERT_EQ(3u, engine->GetUsedUrlInfo().size());
    EXPECT_STREQ(server->Url(2).c_str(), engine->GetUsedUrlInfo()[2].url);
    // The 1.5 s stall outlasted the 1.2 s stall limit, yet nothing took the
    // stalled bytes over: the CDN part finished them itself.
    EXPECT_GE(ElapsedSeconds(), 1.4);
    EXPECT_EQ(1, RangeRequests("bytes=2500050-2999999"));  // the split of its second half
    EXPECT_EQ(0, RangeRequests("bytes=2000100-2500049"));
    DownloadProgress progress;
    engine->GetProgress(&progress);
    EXPECT_EQ(E_Status_Succeed, progress.items[2].status);
    const DownloadSummary cdnSummary = engine->GetAmazonSummary();
    EXPECT_EQ(server->Address(2), cdnSummary.domain);
    EXPECT_GT(cdnSummary.downloadedKb, 0);
    EXPECT_FALSE(cdnSummary.hasError);
}

TEST_F(TransferScenario, RangeIgnoredByAMirrorNeverReachesTheFile) {
    rig::MirrorConfig ignoring;
    rig::Fault fault;
    fault.kind = rig::FaultKind::IgnoreRange;
    ignoring.faults.push_back(fault);
    StartMirrors(kFourParts, {{}, ignoring});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    for (const rig::RequestRecord& record : PackageRequests(1)) {
        if (record.method == "GET") {
            EXPECT_EQ(200, record.status);
        }
    }
    EXPECT_EQ(1, RangeRequestsOn(0, "bytes=1000000-1999999"));
    EXPECT_EQ(1, RangeRequestsOn(0, "bytes=3000000-3999999"));
    DownloadProgress progress;
    engine->GetProgress(&progress);
    EXPECT_EQ(CURLE_RANGE_ERROR, progress.items[1].result);
}

TEST_F(TransferScenario, ErrorPageMidwayIsRetriedElsewhere) {
    rig::MirrorConfig failing;
    rig::Fault fault;
    fault.kind = rig::FaultKind::Status;
    fault.status = 404;
    fault.fromRequest = 1;  // the mirror's second part gets the error page
    failing.faults.push_back(fault);
    StartMirrors(kFourParts, {{}, failing});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    std::string failedRange;
    for (const rig::RequestRecord& record : PackageRequests(1))
        if (record.status == 404) failedRange = record.range;
    ASSERT_FALSE(failedRange.empty());
    // Its rest went to A once, from where it began: a split while the
    // request was on its way may have moved the part's end.
    const std::string from = failedRange.substr(0, failedRange.find('-') + 1);
    int asked = 0;
    for (const rig::RequestRecord& record : PackageRequests(0))
        asked += record.method == "GET" && record.range.compare(0, from.size(), from) == 0;
    EXPECT_EQ(1, asked) << failedRange;
}

TEST_F(TransferScenario, EveryMirrorDeadFailsWithTheCurlErrorAndLastLink) {
    rig::MirrorConfig dead;
    rig::Fault fault;
    fault.kind = rig::FaultKind::Status;
    fault.status = 500;
    dead.faults.push_back(fault);
    StartMirrors(kFourParts, {dead, dead});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(DownloadState_Failed, engine->GetState());
    EXPECT_EQ(DispatchFailError, engine->GetErrorCode());
    EXPECT_EQ("DispatchFailError", engine->GetErrorName());
    EXPECT_EQ(CURLE_HTTP_RETURNED_ERROR, engine->GetCurlError());
    const std::string link = engine->GetLastFailLink();
    EXPECT_TRUE(link == server->Url(0) || link == server->Url(1)) << link;
    EXPECT_EQ(1, events.Count(DOWNLOAD_EVENT_FAILED));
    EXPECT_EQ(0, events.Count(DOWNLOAD_EVENT_FINISHED));
    EXPECT_EQ(kFourParts, events.Ending().data);
    std::vector<DownloadSummary> summaries = engine->GetDomainSummary();
    ASSERT_EQ(2u, summaries.size());
    EXPECT_TRUE(summaries[0].hasError);
    EXPECT_EQ(22, summaries[0].curlCode);
}

TEST_F(TransferScenario, RedirectedMirrorIsFollowed) {
    // Mirror 1 sends every package request to mirror 0.
    rig::MirrorConfig redirecting;
    rig::Fault fault;
    fault.kind = rig::FaultKind::Redirect;
    fault.location = "mirror:0";
    redirecting.faults.push_back(fault);
    StartMirrors(2 * MiB, {{}, redirecting});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    ASSERT_EQ(2u, engine->GetUsedUrlInfo().size());
    for (const rig::RequestRecord& record : PackageRequests(1)) EXPECT_EQ(302, record.status);
}

}  // namespace
}  // namespace downloadtest

namespace downloadtest {
namespace {

TEST_F(TransferScenario, SilenceNearTheEndEndsTheTransferAfterTheNoDataLimit) {
    // Above 90 % the supervisor leaves a stall alone; the transfer itself
    // gives up once nothing arrived for the limit (2 s here), with result 28.
    rig::MirrorConfig stalling;
    stalling.faults.push_back(At(rig::FaultKind::Stall, 2750000));
    StartMirrors(2800000, {{}, stalling});
    DownloadTuning tuning = FastTuning();
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    EXPECT_GE(ElapsedSeconds(), 2.0);
    EXPECT_LT(ElapsedSeconds(), 2.8);
    EXPECT_EQ(1, RangeRequestsOn(0, "bytes=2750000-2799999"));
    DownloadProgress progress;
    engine->GetProgress(&progress);
    int timedOut = 0;
    for (const auto& [id, item] : progress.items) timedOut += item.result == CURLE_OPERATION_TIMEDOUT;
    EXPECT_EQ(1, timedOut);
}

struct RejectedCase {
    const char* name;
    rig::FaultKind kind;
    std::uint64_t afterBytes;
    int result;  // what the rejected part ends with
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

class RejectedResponse : public EngineScenario, public ::testing::WithParamInterface<RejectedCase> {};

// Mirror B's first answer is wrong; what it sent never counts as its part's
// bytes and the rest goes to mirror A.
TEST_P(RejectedResponse, IsRetriedOnTheOtherMirror) {
    const RejectedCase& c = GetParam();
    rig::MirrorConfig faulty;
    rig::Fault fault;
    fault.kind = c.kind;
    fault.afterBytes = c.afterBytes;
    fault.times = 1;
    faulty.faults.push_back(fault);
    StartMirrors(kFourParts, {{}, faulty});
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    DownloadProgress progress;
    engine->GetProgress(&progress);
    int rejected = 0;
    for (const auto& [id, item] : progress.items)
        if (item.url && server->Url(1) == item.url && item.result == c.result) ++rejected;
    EXPECT_EQ(1, rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedResponse,
    ::testing::Values(RejectedCase{"WrongContentRange", rig::FaultKind::WrongRange, rig::kNoLimit, CURLE_RANGE_ERROR},
                      // No Content-Length and a close after 300,000 bytes: a clean end, but short.
                      RejectedCase{"ShortBodyWithoutLength", rig::FaultKind::ShortBody, 300000, CURLE_PARTIAL_FILE}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace downloadtest

namespace downloadtest {
namespace {

// Mirror A has one part silent for longer than the choice's one second but
// shorter than the stall limit, when a part of mirror B fails: the failed
// bytes go to A, whose other parts have served, instead of ending the
// download. The engine's real pass and stall limit, so that the silence
// falls between the two.
struct SilentMirrorCase {
    const char* name;
    std::vector<rig::Fault> silences;  // on mirror A
    rig::Fault failure;                // on mirror B
    const char* retryRange;            // the failed part's rest, asked of mirror A; null: the range B refused
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const SilentMirrorCase& c, std::ostream* os) { *os << c.name; }

class FailureBesideASilentMirror : public EngineScenario, public ::testing::WithParamInterface<SilentMirrorCase> {};

TEST_P(FailureBesideASilentMirror, RetriesOnTheSilentMirrorInsteadOfGivingUp) {
    const SilentMirrorCase& c = GetParam();
    std::vector<rig::MirrorConfig> configs(2);
    configs[0].faults = c.silences;
    configs[1].faults.push_back(c.failure);
    StartMirrors(kFourParts, configs);
    DownloadTuning tuning = FastTuning();
    tuning.supervisorPeriodMs = 2000;
    tuning.stallLimitMs = 10000;
    tuning.lowSpeedTimeSeconds = 15;
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd(30));
    ExpectGoodFile();
    EXPECT_EQ(NoError, engine->GetErrorCode());
    std::string retryRange = c.retryRange ? c.retryRange : "";
    for (const rig::RequestRecord& record : PackageRequests(1))
        if (!c.retryRange && record.status == 503) retryRange = record.range;
    ASSERT_FALSE(retryRange.empty());
    EXPECT_EQ(1, RangeRequestsOn(0, retryRange));
}

rig::Fault Silence(std::uint64_t offset, int holdMs) {
    rig::Fault fault = At(rig::FaultKind::Stall, offset);
    fault.holdMs = holdMs;
    return fault;
}

rig::Fault Unavailable() {
    rig::Fault fault;
    fault.kind = rig::FaultKind::Status;
    fault.status = 503;
    fault.times = 1;
    return fault;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureBesideASilentMirror,
    ::testing::Values(
        // A pauses its first part for 4 s; B drops its first part at 1,300,000.
        SilentMirrorCase{
            "PauseAndDrop", {Silence(100000, 4000)}, At(rig::FaultKind::Drop, 1300000), "bytes=1300000-1999999"},
        // A sends nothing of its first part for 3 s; B answers its first request (either part) with 503.
        SilentMirrorCase{"SlowStartAnd503", {Silence(0, 3000)}, Unavailable(), nullptr},
        // Neither of A's parts has sent anything at the first pass: the failed
        // part waits for the next one, by which A has served.
        SilentMirrorCase{"NothingServedYetWaits", {Silence(0, 3000), Silence(2000000, 3000)}, Unavailable(), nullptr}),
    [](const ::testing::TestParamInfo<SilentMirrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace downloadtest

namespace downloadtest {
namespace {

struct DripCase {
    const char* name;
    std::uint64_t size;      // four parts of at most 512,000 bytes: none is split
    std::uint64_t dripFrom;  // file offset in mirror B's last part
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const DripCase& c, std::ostream* os) { *os << c.name; }

class DrippingMirror : public EngineScenario, public ::testing::WithParamInterface<DripCase> {};

// Over A and B, B's last part sends one byte every 3 s from an offset on:
// data keeps coming, so the stall move never fires (and above 90 % it is off
// anyway). Below 1 byte a second for the low-speed time, the transfer fails
// and its rest moves to A. The engine's real timings.
TEST_P(DrippingMirror, LetsItsPartGoAfterTheLowSpeedTime) {
    const DripCase& c = GetParam();
    std::vector<rig::MirrorConfig> configs(2);
    rig::Fault drip = At(rig::FaultKind::Drip, c.dripFrom);
    drip.holdMs = 3000;
    configs[1].faults.push_back(drip);
    StartMirrors(c.size, configs);
    const DownloadTuning tuning = RealTuning();
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd(40)) << "the dripping part still holds the download";
    ExpectGoodFile();
    DownloadProgress progress;
    engine->GetProgress(&progress);
    ASSERT_EQ(5u, progress.items.size());
    EXPECT_EQ(server->Url(1), progress.items[3].url);
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, progress.items[3].result);
    EXPECT_GT(progress.items[3].pos, c.dripFrom);  // it did drip
    EXPECT_EQ(server->Url(0), progress.items[4].url);
    // libcurl averages the speed over the last five seconds, so the
    // low-speed time starts counting up to five seconds into the drip.
    EXPECT_GE(ElapsedSeconds(), tuning.lowSpeedTimeSeconds - 1.0);
    EXPECT_LE(ElapsedSeconds(), tuning.lowSpeedTimeSeconds + 5 + 2 * tuning.supervisorPeriodMs / 1000.0 + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrippingMirror,
    ::testing::Values(DripCase{"AtNinetyFivePercent", 1310720, 1245184},
                      // 80 % of the file: under the 90 % rule, yet never silent for the stall limit.
                      DripCase{"AtEightyPercentUnderTheStallRule", 1048576, 838861}),
    [](const ::testing::TestParamInfo<DripCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace downloadtest
