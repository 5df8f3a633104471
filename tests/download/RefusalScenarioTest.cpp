// Mirrors that refuse a range: a refusal wears off, and a mirror is asked
// again for the range at a later pass; the download ends once every mirror
// has refused it three times since it last made progress, or nothing at all
// has been served for the silence limit; a mirror whose connection dropped
// after it served is asked again; and however long the retries go on, the
// engine holds no more threads than it runs.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <tuple>

#include "platform/kernel/ProcessStats.h"
#include "platform/kernel/Processes.h"
#include "tests/download/EngineScenario.h"

namespace downloadtest {
namespace {

constexpr std::uint64_t kEightMiB = 8 * 1048576;

rig::Fault DropAt(std::uint64_t offset) {
    rig::Fault fault;
    fault.kind = rig::FaultKind::Drop;
    fault.offset = offset;
    fault.times = 1;
    return fault;
}

// A fault on every package GET from the mirror's third one on (every
// `every`-th of them, from `from`).
rig::Fault Refusing(rig::FaultKind kind, int from = 2, int every = 1) {
    rig::Fault fault;
    fault.kind = kind;
    fault.status = 503;
    fault.fromRequest = from;
    fault.every = every;
    return fault;
}

// From the third GET on, a redirect to a port of this machine where nothing listens.
rig::Fault ToNowhere() {
    rig::Fault fault = Refusing(rig::FaultKind::Redirect);
    fault.location = "http://127.0.0.1:1/download/package.exe";
    return fault;
}

rig::Fault ShortAnswer(std::uint64_t bytes, int from = 0, int every = 1) {
    rig::Fault fault = Refusing(rig::FaultKind::ShortBody, from, every);
    fault.afterBytes = bytes;
    return fault;
}

// Each range that made no progress (its start is where the last try
// stopped) went to each mirror at most three times, and a mirror that
// refused it was asked again only after a whole pass had gone by.
void ExpectEachRangeAskedOfAMirrorInRoundsOnly(const DownloadProgress& progress, DWORD periodMs) {
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, std::vector<DWORD>> asked;
    for (const auto& [id, item] : progress.items)
        asked[{item.start, item.end, item.url ? item.url : ""}].push_back(item.startTick);
    for (const auto& [range, ticks] : asked) {
        const std::string name =
            std::to_string(std::get<0>(range)) + "-" + std::to_string(std::get<1>(range)) + " of " + std::get<2>(range);
        EXPECT_LE(ticks.size(), static_cast<std::size_t>(RefusalBook::kRounds)) << name;
        for (std::size_t i = 1; i < ticks.size(); ++i)
            EXPECT_GE(ticks[i] - ticks[i - 1], periodMs - 100) << name << " asked again too soon";
    }
}

// The tick of the last byte any part received.
DWORD LastData(const DownloadProgress& progress) {
    DWORD last = 0;
    for (const auto& [id, item] : progress.items)
        if (item.pos > item.start && (last == 0 || static_cast<int>(item.lastDataTick - last) > 0))
            last = item.lastDataTick;
    return last;
}

// One refusal, as a busy mirror answers: a 503 for the GET of the range
// that begins at `start`, once.
rig::Fault OnceForRange(std::uint64_t start) {
    rig::Fault fault;
    fault.kind = rig::FaultKind::Status;
    fault.status = 503;
    fault.times = 1;
    fault.rangeStart = start;
    return fault;
}

using BriefRefusals = EngineScenario;

// The engine's real timings, 8 MiB over three mirrors at 2 MiB/s a
// connection: A drops its first part at byte 1,000,000, and the retried
// range from there gets one 503 from each mirror it asks (busy mirrors'
// brief answers, at a pass each). A refusal wears off: the mirror is asked
// again at a later pass, and the download finishes.
TEST_F(BriefRefusals, OneFromEachMirrorOnARetriedRangeWearsOff) {
    std::vector<rig::MirrorConfig> configs(3);
    for (rig::MirrorConfig& config : configs) {
        config.connectionRate = 2 * MiB;
        config.faults.push_back(OnceForRange(1000000));
    }
    configs[0].faults.push_back(DropAt(1000000));
    StartMirrors(kEightMiB, configs);
    StartEngine(Manifest(Urls()), RealTuning());
    ASSERT_TRUE(WaitForEnd(25));
    ExpectGoodFile();
    EXPECT_EQ(NoError, engine->GetErrorCode());
    // Each mirror refused the range at most once and was asked at most twice.
    int refused = 0;
    for (int mirror = 0; mirror < 3; ++mirror) {
        int asked = 0;
        for (const rig::RequestRecord& record : PackageRequests(mirror))
            if (record.method == "GET" && record.range.compare(0, 14, "bytes=1000000-") == 0) {
                ++asked;
                refused += record.status == 503;
            }
        EXPECT_LE(asked, 2) << mirror;
    }
    EXPECT_GE(refused, 2);
}

struct RefusalCase {
    const char* name;
    std::vector<rig::Fault> refusals;  // on both mirrors
    std::vector<int> curlErrors;       // of the part whose failure ended the download, one of these
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A download of 8 MiB that must end failed: the engine's real timings.
class RefusedDownload : public EngineScenario {
protected:
    void ExpectTheDownloadFails(const std::vector<rig::MirrorConfig>& configs) {
        StartMirrors(kEightMiB, configs);
        StartEngine(Manifest(Urls()), RealTuning());
        ASSERT_TRUE(WaitForEnd(25)) << "the download has not ended";
        EXPECT_EQ(DownloadState_Failed, engine->GetState());
        EXPECT_EQ("DispatchFailError", engine->GetErrorName());
        EXPECT_EQ(1, events.Count(DOWNLOAD_EVENT_FAILED));
        EXPECT_EQ(0, events.Count(DOWNLOAD_EVENT_FINISHED));
    }
};

class EveryMirrorRefusing : public RefusedDownload, public ::testing::WithParamInterface<RefusalCase> {};

// Two mirrors and 8 MiB: mirror A drops its first part at byte 1,000,000,
// and from each mirror's third GET on both refuse for good. The rest of
// that part, and every split piece, is refused by both, three times each
// with a pass or more between: the download ends failed at the first pass
// after the last refusal, with the real 2 s pass, and within the stated
// bound (the silence limit and a pass) after the last byte.
TEST_P(EveryMirrorRefusing, EndsTheDownloadAtThePassAfterTheLastRefusal) {
    const RefusalCase& c = GetParam();
    std::vector<rig::MirrorConfig> configs(2);
    configs[0].faults.push_back(DropAt(1000000));
    for (rig::MirrorConfig& config : configs)
        config.faults.insert(config.faults.end(), c.refusals.begin(), c.refusals.end());
    ASSERT_NO_FATAL_FAILURE(ExpectTheDownloadFails(configs));
    const DownloadTuning tuning = RealTuning();
    EXPECT_NE(c.curlErrors.end(), std::find(c.curlErrors.begin(), c.curlErrors.end(), engine->GetCurlError()))
        << engine->GetCurlError();
    const std::string link = engine->GetLastFailLink();
    EXPECT_TRUE(link == server->Url(0) || link == server->Url(1)) << link;
    EXPECT_EQ(kEightMiB, events.Ending().data);
    // The bound: the end came within two passes of the last refusal.
    DownloadProgress progress;
    engine->GetProgress(&progress);
    DWORD lastRefusal = 0;
    for (const auto& [id, item] : progress.items)
        if (item.result != 0 && static_cast<int>(item.endTick - lastRefusal) > 0) lastRefusal = item.endTick;
    ASSERT_NE(0u, lastRefusal);
    EXPECT_LE(events.EndTick() - lastRefusal, 2 * tuning.supervisorPeriodMs);
    EXPECT_LE(events.EndTick() - LastData(progress), tuning.silenceLimitMs + tuning.supervisorPeriodMs);
    ExpectEachRangeAskedOfAMirrorInRoundsOnly(progress, tuning.supervisorPeriodMs);
    EXPECT_LE(progress.items.size(), 60u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EveryMirrorRefusing,
    ::testing::Values(RefusalCase{"Unavailable", {Refusing(rig::FaultKind::Status)}, {CURLE_HTTP_RETURNED_ERROR}},
                      // The server is gone: its connections are reset unanswered (libcurl
                      // names a reset that meets its connect a failed connect).
                      RefusalCase{"ServerGone",
                                  {Refusing(rig::FaultKind::Gone)},
                                  {CURLE_COULDNT_CONNECT, CURLE_GOT_NOTHING, CURLE_RECV_ERROR}},
                      // Sent where nothing listens: the connection is refused.
                      RefusalCase{"ConnectionRefused", {ToNowhere()}, {CURLE_COULDNT_CONNECT}},
                      RefusalCase{"WholeBodyForARange", {Refusing(rig::FaultKind::IgnoreRange)}, {CURLE_RANGE_ERROR}},
                      RefusalCase{"WrongContentRange", {Refusing(rig::FaultKind::WrongRange)}, {CURLE_RANGE_ERROR}},
                      // A hostile mirror that alternates a refusal with a few bytes and a
                      // close: 4 KiB an answer is no progress.
                      RefusalCase{"RefusalAndTrickleInTurn",
                                  {Refusing(rig::FaultKind::Status, 2, 2), ShortAnswer(4096, 3, 2)},
                                  {CURLE_HTTP_RETURNED_ERROR, CURLE_PARTIAL_FILE}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Every mirror fails at once: three mirrors drop each of their first two
// connections 500,000 bytes in (progress, so no refusal yet) and are gone
// from then on. Each of the six rests is refused by the three, three times
// each, one ask a pass; the download ends at the pass after the last
// refusal, with every range asked of each mirror at most three times. The
// engine's real timings.
TEST_F(RefusedDownload, EveryMirrorGoneAtOnceEndsAfterEachRefusedEveryRange) {
    std::vector<rig::MirrorConfig> configs(3);
    for (rig::MirrorConfig& config : configs) {
        rig::Fault drop;
        drop.kind = rig::FaultKind::Drop;
        drop.afterBytes = 500000;
        drop.times = 2;
        config.faults.push_back(drop);
        config.faults.push_back(Refusing(rig::FaultKind::Gone));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheDownloadFails(configs));
    const DownloadTuning tuning = RealTuning();
    // The drops come within the first pass; then one refusal a range and
    // pass, with a wait where every mirror left rests.
    const std::size_t asks = RefusalBook::kRounds * configs.size();
    EXPECT_LE(ElapsedSeconds(), (asks + 3) * tuning.supervisorPeriodMs / 1000.0 + 1.0);
    DownloadProgress progress;
    engine->GetProgress(&progress);
    ExpectEachRangeAskedOfAMirrorInRoundsOnly(progress, tuning.supervisorPeriodMs);
    // Six first parts, and each rest asked of three mirrors three times at most.
    EXPECT_LE(progress.items.size(), 6u + 6u * asks);
}

// Two mirrors that accept every request from their third on and then send
// nothing: each ask ends only at the transfer's no-data limit (2 s here),
// so three rounds of refusals would take long. The download ends once
// nothing at all has been served for the silence limit, counted in passes,
// with the no-data limit's result. Each pass waits a whole period and then
// does its work, which a loaded machine (or ThreadSanitizer) makes longer:
// the time is at least the limit less a pass, and the count is exact.
TEST_F(RefusedDownload, SilentMirrorsEndTheDownloadAfterTheSilenceLimit) {
    std::vector<rig::MirrorConfig> configs(2);
    configs[0].faults.push_back(DropAt(1000000));
    for (rig::MirrorConfig& config : configs) {
        rig::Fault silent = Refusing(rig::FaultKind::Stall);
        silent.afterBytes = 0;
        config.faults.push_back(silent);
    }
    StartMirrors(kEightMiB, configs);
    const DownloadTuning tuning = FastTuning();
    LogRecorder log;
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd(25));
    log.Stop();
    EXPECT_EQ(DownloadState_Failed, engine->GetState());
    EXPECT_EQ("DispatchFailError", engine->GetErrorName());
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, engine->GetCurlError());
    EXPECT_EQ(1, events.Count(DOWNLOAD_EVENT_FAILED));
    const DWORD passes = (tuning.silenceLimitMs + tuning.supervisorPeriodMs - 1) / tuning.supervisorPeriodMs;
    EXPECT_EQ(1, log.CountStartingWith("Download_Dispatch: Nothing served for (" + std::to_string(passes) +
                                       ") passes: no mirror serves this download.\n"));
    DownloadProgress progress;
    engine->GetProgress(&progress);
    const DWORD silent = events.EndTick() - LastData(progress);
    EXPECT_GE(silent, tuning.silenceLimitMs - tuning.supervisorPeriodMs);
    EXPECT_LE(silent, 2 * tuning.silenceLimitMs);
}

struct OneMirrorCase {
    const char* name;
    bool listedTwice;          // the manifest names mirror A twice
    bool secondWithWrongSize;  // a mirror B whose HEAD size is wrong: the probe drops it
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const OneMirrorCase& c, std::ostream* os) { *os << c.name; }

class OneUsableMirror : public EngineScenario, public ::testing::WithParamInterface<OneMirrorCase> {};

// A's connection drops at byte 1,000,000 after it served that much: with no
// other mirror, the rest is asked of A again at the next pass.
TEST_P(OneUsableMirror, AskedAgainAfterADroppedConnection) {
    const OneMirrorCase& c = GetParam();
    std::vector<rig::MirrorConfig> configs(c.secondWithWrongSize ? 2 : 1);
    // Paced, so that the drop comes before any part ends and splits.
    configs[0].connectionRate = 8 * MiB;
    configs[0].faults.push_back(DropAt(1000000));
    if (c.secondWithWrongSize) {
        rig::Fault wrongSize;
        wrongSize.kind = rig::FaultKind::HeadSize;
        wrongSize.offset = kEightMiB - 1;
        configs[1].faults.push_back(wrongSize);
    }
    StartMirrors(kEightMiB, configs);
    std::vector<std::string> urls = Urls();
    if (c.listedTwice) urls.push_back(urls[0]);
    const DownloadTuning tuning = RealTuning();
    StartEngine(Manifest(urls), tuning);
    ASSERT_TRUE(WaitForEnd(25));
    ExpectGoodFile();
    EXPECT_EQ(NoError, engine->GetErrorCode());
    // The dropped part's rest went to A once (a split may have moved its end).
    int retries = 0;
    for (const rig::RequestRecord& record : PackageRequests(0))
        retries += record.method == "GET" && record.range.compare(0, 14, "bytes=1000000-") == 0;
    EXPECT_EQ(1, retries);
    if (c.secondWithWrongSize) {
        for (const rig::RequestRecord& record : PackageRequests(1)) EXPECT_EQ("HEAD", record.method);
    }
    // At the first pass after the drop.
    EXPECT_GE(ElapsedSeconds(), tuning.supervisorPeriodMs / 1000.0 - 0.1);
    EXPECT_LE(ElapsedSeconds(), 3 * tuning.supervisorPeriodMs / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneUsableMirror,
                         ::testing::Values(OneMirrorCase{"Alone", false, false},
                                           OneMirrorCase{"ListedTwice", true, false},
                                           OneMirrorCase{"SecondDroppedByTheProbe", false, true}),
                         [](const ::testing::TestParamInfo<OneMirrorCase>& info) {
                             return std::string(info.param.name);
                         });

std::uint64_t VirtualSize() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

struct ConvergingCase {
    const char* name;
    std::vector<rig::Fault> first, second;  // the two mirrors' faults
    int answers;                            // package GETs over both, 0: not counted
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const ConvergingCase& c, std::ostream* os) { *os << c.name; }

class ShortAnswers : public EngineScenario, public ::testing::WithParamInterface<ConvergingCase> {};

// 2 MiB over two mirrors that answer with 64 KiB and a close: each answer is
// progress, so the download converges, one answer per range and pass. A
// mirror that refuses every other answer besides one that never refuses
// does not end it either: the refused range is progress on the other.
TEST_P(ShortAnswers, StillConverge) {
    const ConvergingCase& c = GetParam();
    std::vector<rig::MirrorConfig> configs(2);
    configs[0].faults = c.first;
    configs[1].faults = c.second;
    StartMirrors(2 * MiB, configs);
    StartEngine(Manifest(Urls()), FastTuning());
    ASSERT_TRUE(WaitForEnd(20));
    ExpectGoodFile();
    int answers = 0;
    for (int mirror = 0; mirror < 2; ++mirror)
        for (const rig::RequestRecord& record : PackageRequests(mirror)) answers += record.method == "GET";
    if (c.answers) {
        EXPECT_EQ(c.answers, answers);
    }
    EXPECT_LE(answers, 3 * 32);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortAnswers,
    ::testing::Values(ConvergingCase{"EveryAnswer", {ShortAnswer(65536)}, {ShortAnswer(65536)}, 32},
                      ConvergingCase{"WithARefusalInTurnOnOneMirror",
                                     {ShortAnswer(65536, 0, 2), Refusing(rig::FaultKind::Status, 1, 2)},
                                     {ShortAnswer(65536)},
                                     0},
                      ConvergingCase{"WithAWrongRangeInTurnOnOneMirror",
                                     {ShortAnswer(65536, 0, 2), Refusing(rig::FaultKind::WrongRange, 1, 2)},
                                     {ShortAnswer(65536)},
                                     0}),
    [](const ::testing::TestParamInfo<ConvergingCase>& info) { return std::string(info.param.name); });

using RefusalScenario = EngineScenario;

// 16 MiB over two mirrors that serve their first two answers whole and then
// 64 KiB an answer; each drops its first part 100,000 bytes in. The rests
// take some 120 retries. Over them the process's virtual size stays flat: a
// part's thread is joined once it has ended (each one left unjoined kept
// its stack, 8 MiB, to the end of the download).
TEST_F(RefusalScenario, ALongRunOfRetriesHoldsNoThreads) {
    std::vector<rig::MirrorConfig> configs(2);
    configs[0].faults.push_back(DropAt(100000));
    configs[1].faults.push_back(DropAt(4 * MiB + 100000));
    for (rig::MirrorConfig& config : configs) config.faults.push_back(ShortAnswer(65536, 2));
    StartMirrors(16 * MiB, configs);
    DownloadTuning tuning = FastTuning();
    tuning.supervisorPeriodMs = 50;
    StartEngine(Manifest(Urls()), tuning);
    // The first parts are done and the retries have begun.
    std::uint64_t early = 0;
    for (int i = 0; i < 1000 && early == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DownloadProgress progress;
        engine->GetProgress(&progress);
        if (progress.items.size() >= 10) early = VirtualSize();
    }
    ASSERT_NE(0u, early);
    ASSERT_TRUE(WaitForEnd(40));
    const std::uint64_t late = VirtualSize();
    ExpectGoodFile();
    DownloadProgress progress;
    engine->GetProgress(&progress);
    std::cout << "virtual size " << early / 1048576 << " MiB at part 10, " << late / 1048576 << " MiB after "
              << progress.items.size() << " parts" << std::endl;
    EXPECT_GE(progress.items.size(), 120u);
    // A few malloc arenas of 64 MiB may come with new threads; a stack a
    // retry would be 900 MiB and more.
    EXPECT_LT(late, early + 256 * 1048576);
}

}  // namespace
}  // namespace downloadtest
