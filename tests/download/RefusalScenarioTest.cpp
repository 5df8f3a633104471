// Mirrors that refuse a range or drop their answers: however long the
// retries go on, the engine holds no more threads than it runs.
#include <iostream>

#include "platform/kernel/ProcessStats.h"
#include "platform/kernel/Processes.h"
#include "tests/download/EngineScenario.h"

namespace downloadtest {
namespace {

rig::Fault DropAt(std::uint64_t offset) {
    rig::Fault fault;
    fault.kind = rig::FaultKind::Drop;
    fault.offset = offset;
    fault.times = 1;
    return fault;
}

// `bytes` an answer and a close, on every package GET from `from` on.
rig::Fault ShortAnswer(std::uint64_t bytes, int from = 0) {
    rig::Fault fault;
    fault.kind = rig::FaultKind::ShortBody;
    fault.afterBytes = bytes;
    fault.fromRequest = from;
    return fault;
}

std::uint64_t VirtualSize() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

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
