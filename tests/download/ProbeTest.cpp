// Mirror probing and ranking, the host-name routines, the ICMP checksum and
// the real loopback ping.
#include <map>

#include "download/IcmpPinger.h"
#include "tests/download/EngineScenario.h"

namespace downloadtest {
namespace {

// Checks how the engine probes and ranks mirrors, plus the helper routines behind it. Each Ranking
// case builds one mirror per ping entry and sets its CDN class, "flag.php" answer and HEAD faults.
// The engine runs with a fake ping, and the test checks which mirrors are used, in what order, and
// the part limit, or a failure with the URL-check error. The remaining tests cover recorded HEAD
// sizes, host and domain parsing, CDN classification, the ICMP checksum, a real loopback ping and
// OS-based ping gating.
constexpr int kNoReply = -1;

struct RankingCase {
    const char* name;
    std::vector<int> pings;            // per mirror; kNoReply fails the ping
    std::vector<int> cdn;              // mirrors whose host is CDN-class
    std::map<int, std::string> flags;  // "flag.php" answers other than "1\n"
    std::map<int, rig::Fault> headFaults;
    std::vector<int> expectedUsed;  // selected mirrors in order
    int expectedPartLimit;          // 0: the download must fail with error 11
};
// Printed as its case's name, so a failure names the case it ran.
void PrintTo(const RankingCase& c, std::ostream* os) { *os << c.name; }

// Combines the engine scenario with one RankingCase per instance.
class Ranking : public EngineScenario, public ::testing::WithParamInterface<RankingCase> {};

// For a HeadSize fault the reported HEAD length travels in offset; kinds that need no size keep
// the default 0.
rig::Fault HeadFault(rig::FaultKind kind, std::uint64_t size = 0) {
    rig::Fault fault;
    fault.kind = kind;
    fault.offset = size;
    return fault;
}

TEST_P(Ranking, SelectsMirrorsByPingLoadAndSize) {
    const RankingCase& c = GetParam();
    // The pings vector sets the mirror count, so every index in flags and headFaults must be below
    // its size.
    std::vector<rig::MirrorConfig> configs(c.pings.size());
    for (auto& [mirror, answer] : c.flags) configs[static_cast<size_t>(mirror)].flagAnswer = answer;
    for (auto& [mirror, fault] : c.headFaults) configs[static_cast<size_t>(mirror)].faults.push_back(fault);
    StartMirrors(300000, configs);
    DownloadTuning tuning = FastTuning();
    tuning.osCode = 22;
    std::map<std::string, int> pingByHost;
    // Keyed by host, so two mirrors on one host would share whichever ping came last.
    for (size_t i = 0; i < c.pings.size(); ++i) pingByHost[server->Host(static_cast<int>(i))] = c.pings[i];
    // Captured by value, so the lambda owns its copy of the map; unknown hosts and kNoReply both
    // count as a failed ping.
    tuning.ping = [pingByHost](const std::string& host, int* milliseconds) {
        auto found = pingByHost.find(host);
        if (found == pingByHost.end() || found->second == kNoReply) return false;
        *milliseconds = found->second;
        return true;
    };
    // Cleared so that only the case's mirrors are CDN-class; the "//host/" pattern matches just
    // the host part of a mirror URL.
    tuning.cdnPatterns.clear();
    for (int mirror : c.cdn) tuning.cdnPatterns.push_back("//" + server->Host(mirror) + "/");
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd());
    // A part limit of 0 marks the cases where every mirror is rejected and the engine must fail
    // before using any.
    if (c.expectedPartLimit == 0) {
        EXPECT_EQ(DownloadState_Failed, engine->GetState());
        EXPECT_EQ(DownloadCheckUrlError, engine->GetErrorCode());
        EXPECT_EQ(4, events.Ending().event);
        EXPECT_EQ(0, events.Ending().value);
        EXPECT_TRUE(engine->GetUsedUrlInfo().empty());
        return;
    }
    ExpectGoodFile();
    std::vector<DownloadUrlInfo> used = engine->GetUsedUrlInfo();
    ASSERT_EQ(c.expectedUsed.size(), used.size());
    // Order is checked position by position: pings 40, 15, 15 must give mirrors 1, 2, 0, with the
    // tie kept in manifest order.
    for (size_t i = 0; i < used.size(); ++i) EXPECT_EQ(server->Url(c.expectedUsed[i]), used[i].url) << "position " << i;
    DownloadProgress progress;
    engine->GetProgress(&progress);
    EXPECT_EQ(c.expectedPartLimit, progress.partLimit);
    // Rejected mirrors still appear in the full list, one entry per manifest URL.
    EXPECT_EQ(c.pings.size(), engine->GetAllUrlInfo().size());
}

// The last argument names each instance after its case, e.g.
// Cases/Ranking.SelectsMirrorsByPingLoadAndSize/NoMirrorLeft.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ranking,
    ::testing::Values(
        // Equal pings keep the manifest order.
        RankingCase{"PingsFortyFifteenFifteen", {40, 15, 15}, {}, {}, {}, {1, 2, 0}, 6},
        RankingCase{"SevenGoodMirrorsKeepFive", {70, 60, 50, 40, 30, 20, 10}, {}, {}, {}, {6, 5, 4, 3, 2}, 10},
        RankingCase{"TwoGoodAndTheCdnLast", {5, 9, 1}, {0}, {}, {}, {2, 1, 0}, 6},
        RankingCase{"CdnOnlyRunsFiveParts", {kNoReply, 3, kNoReply}, {1}, {}, {}, {1}, 5},
        RankingCase{"NoMirrorLeft", {kNoReply, kNoReply}, {}, {}, {}, {}, 0},
        // "1" alone is a full mirror; "1" and more is not.
        RankingCase{"LoadCheckOneAloneIsFull", {1, 2, 3}, {}, {{0, "1"}, {2, "1ok"}}, {}, {1, 2}, 4},
        RankingCase{"WrongOrMissingHeadSize",
                    {1, 2, 3},
                    {},
                    {},
                    {{0, HeadFault(rig::FaultKind::HeadSize, 12345)}, {1, HeadFault(rig::FaultKind::NoHeadSize)}},
                    {2},
                    2},
        // A second CDN-class mirror is probed but never selected.
        RankingCase{"SecondCdnNeverSelected", {kNoReply, 1, 1}, {1, 2}, {}, {}, {1}, 5}),
    [](const ::testing::TestParamInfo<RankingCase>& info) { return std::string(info.param.name); });

// The size a mirror's HEAD reported is kept for the statistics: a HEAD without a length is kept as 0, not as the
// all-ones value of "unknown" (reported once as 18014398509481983 KB).
class HeadSizes : public EngineScenario {};

// Mirror 0 reports 12345 bytes, mirror 1 sends no length, and mirror 2 reports the true 300000;
// every ping answers in 1 ms.
TEST_F(HeadSizes, MissingLengthIsKeptAsZero) {
    std::vector<rig::MirrorConfig> configs(3);
    configs[0].faults.push_back(HeadFault(rig::FaultKind::HeadSize, 12345));
    configs[1].faults.push_back(HeadFault(rig::FaultKind::NoHeadSize));
    StartMirrors(300000, configs);
    DownloadTuning tuning = FastTuning();
    tuning.osCode = 22;
    tuning.ping = [](const std::string&, int* milliseconds) {
        *milliseconds = 1;
        return true;
    };
    tuning.cdnPatterns.clear();
    StartEngine(Manifest(Urls()), tuning);
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    std::vector<DownloadUrlInfo> all = engine->GetAllUrlInfo();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(12345u, all[0].headSize);
    EXPECT_EQ(0u, all[1].headSize);
    EXPECT_EQ(300000u, all[2].headSize);
    // A missing length is stored as 0 but still marks the mirror's size as inconsistent.
    EXPECT_FALSE(all[1].sizeConsistent);
}

// The cases show that the host comes back only for a /download/ path, while the domain falls back
// to the URL's first 12 characters when it has no scheme.
TEST(MirrorHosts, HostAndDomainOfUrls) {
    const struct {
        const char* url;
        const char* host;
        const char* domain;
    } cases[] = {
        {"https://mirror.example/download/pkg.exe", "mirror.example", "mirror.example"},
        {"http://127.0.0.11/download/pkg.exe", "127.0.0.11", "127.0.0.11"},
        {"http://127.0.0.11:8080/download/pkg.exe", "127.0.0.11:8080", "127.0.0.11:8080"},
        {"http://mirror.example/files/pkg.exe", "", "mirror.example"},
        {"abcdefghijklmnop", "", "abcdefghijkl"},
        {"short", "", "short"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.host, GetHostFromDownloadUrl(c.url)) << c.url;
        EXPECT_EQ(c.domain, GetUrlDomain(c.url)) << c.url;
    }
    // A null URL yields an empty domain rather than a crash.
    EXPECT_EQ("", GetUrlDomain(nullptr));
    EXPECT_TRUE(IsCdnClassUrl("https://dl.example/download/a", {}));
    EXPECT_FALSE(IsCdnClassUrl("https://www.dl.example/download/a", {}));
    EXPECT_TRUE(IsCdnClassUrl("https://x.cdn.example/download/a", {".cdn.example"}));
}

// The expected values fit a ones' complement of the little-endian 16-bit word sum: 44 zero bytes
// give 0xFFFF, and type byte 8 gives ~0x0008 = 0xFFF7.
TEST(IcmpEcho, ChecksumOfKnownPackets) {
    unsigned char zeros[44] = {};
    EXPECT_EQ(0xFFFF, IcmpChecksum(zeros, 44));
    unsigned char request[44] = {8};
    EXPECT_EQ(0xFFF7, IcmpChecksum(request, 44));
    const unsigned char odd[3] = {0x01, 0x02, 0x03};  // 0x0201 + 0x0003
    EXPECT_EQ(static_cast<std::uint16_t>(~0x0204), IcmpChecksum(odd, 3));
    // A packet carrying its checksum sums to zero.
    unsigned char packet[44] = {8, 0, 0, 0, 0x34, 0x12, 0x01, 0x00};
    // The sum is stored low byte first at offsets 2 and 3, so summing again over the whole packet
    // gives zero.
    std::uint16_t sum = IcmpChecksum(packet, 44);
    packet[2] = static_cast<unsigned char>(sum & 0xFF);
    packet[3] = static_cast<unsigned char>(sum >> 8);
    EXPECT_EQ(0, IcmpChecksum(packet, 44));
}

class Ping : public testsupport::MachineTest {};

TEST_F(Ping, LoopbackAnswersAndAHostWithAPortNever) {
    DownloaderCurl engine;
    DownloadTuning tuning;
    tuning.pingTimeoutMs = 500;
    tuning.osCode = 22;
    engine.SetTuning(tuning);
    // The test is skipped where no raw ICMP socket can be opened.
    if (!IcmpPinger().IsReady()) GTEST_SKIP() << "raw ICMP sockets need root here";
    int milliseconds = -1;
    // The 500 ms timeout bounds the measured time; the two URLs that follow, one with a port and
    // one with a non-download path, are not pinged and return false.
    EXPECT_TRUE(engine.PingUrl("http://127.0.0.1/download/p.exe", &milliseconds));
    EXPECT_GE(milliseconds, 0);
    EXPECT_LT(milliseconds, 500);
    EXPECT_FALSE(engine.PingUrl("http://127.0.0.1:8080/download/p.exe", &milliseconds));
    EXPECT_FALSE(engine.PingUrl("http://127.0.0.1/files/p.exe", &milliseconds));
}

TEST_F(Ping, SystemsBeforeWindowsTenAreNotPinged) {
    // A 6.1 profile maps to OS code 16, below the code 22 used elsewhere.
    machine.profile().osMajor = 6;
    machine.profile().osMinor = 1;
    EXPECT_EQ(16, GetOsNameAndCode(nullptr));
    DownloaderCurl engine;
    int milliseconds = -1;
    // No host at all: nothing is sent, and the ping counts as answered in 0 ms.
    EXPECT_TRUE(engine.PingUrl("http://127.0.0.1:8080/files/p.exe", &milliseconds));
    EXPECT_EQ(0, milliseconds);
    // Switching the profile to 10.0 gives code 22 and the full system name.
    machine.profile().osMajor = 10;
    machine.profile().osMinor = 0;
    char name[260];
    EXPECT_EQ(22, GetOsNameAndCode(name));
    EXPECT_EQ(std::string("64bit System Windows 10 Build 19045"), name);
}

}  // namespace
}  // namespace downloadtest
