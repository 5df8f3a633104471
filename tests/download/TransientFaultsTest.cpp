// Randomized downloads with the engine's real timings, where every mirror
// fails only now and then as a busy mirror does: a one-off 503, a dropped
// connection, a reset, a block sent bad once. Each mirror has at most two
// such refusals, so none can refuse a range three times running: every run
// must end with the right file.
//
// DOWNLOAD_TRANSIENT_RUNS sets the number of runs (default 8),
// DOWNLOAD_TRANSIENT_PARALLEL how many run at once (default 8), and
// DOWNLOAD_TRANSIENT_SEED the first run's seed (default 10; run i uses seed
// + i). The default runs hold two that a refusal that never wore off ended
// (seed 10: a reset and a 503 on a retried range; seed 16: a 503 on a
// repair). A failed run names its seed and faults: set the seed and one run
// to replay it.
#include <algorithm>
#include <atomic>
#include <iostream>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "tests/download/EngineScenario.h"

namespace downloadtest {
namespace {

int EnvironmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// One run's mirrors and what they do, drawn from its seed.
struct RunPlan {
    std::uint64_t size = 0;
    std::vector<rig::MirrorConfig> mirrors;
    std::string faults;  // in words, for a failure's message
};

RunPlan DrawPlan(unsigned seed) {
    std::mt19937 random(seed);
    auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    RunPlan plan;
    plan.size = static_cast<std::uint64_t>(draw(3, 9)) * 1048576 + static_cast<std::uint64_t>(draw(0, 1048575));
    plan.mirrors.resize(static_cast<std::size_t>(draw(2, 4)));
    std::ostringstream words;
    for (std::size_t m = 0; m < plan.mirrors.size(); ++m) {
        rig::MirrorConfig& mirror = plan.mirrors[m];
        mirror.connectionRate = draw(2, 8) * 1048576.0;
        const int refusals = draw(0, 2);
        for (int i = 0; i < refusals; ++i) {
            rig::Fault fault;
            fault.times = 1;
            fault.fromRequest = draw(0, 6);
            switch (draw(0, 2)) {
                case 0:
                    fault.kind = rig::FaultKind::Status;
                    fault.status = 503;
                    words << " " << m << ":503@GET" << fault.fromRequest;
                    break;
                case 1:
                    fault.kind = rig::FaultKind::Drop;
                    fault.afterBytes = static_cast<std::uint64_t>(draw(0, 1500000));
                    words << " " << m << ":drop+" << fault.afterBytes << "@GET" << fault.fromRequest;
                    break;
                default:
                    fault.kind = rig::FaultKind::Reset;
                    words << " " << m << ":reset@GET" << fault.fromRequest;
                    break;
            }
            mirror.faults.push_back(fault);
        }
        if (draw(0, 3) == 0) {
            rig::Fault corrupt;
            corrupt.kind = rig::FaultKind::Corrupt;
            corrupt.offset = static_cast<std::uint64_t>(draw(0, static_cast<int>((plan.size - 1) / 1048576)));
            corrupt.times = 1;
            mirror.faults.push_back(corrupt);
            words << " " << m << ":corrupt-block" << corrupt.offset;
        }
    }
    plan.faults = words.str().empty() ? " none" : words.str();
    return plan;
}

using TransientFaults = EngineScenario;

TEST_F(TransientFaults, EveryRunEndsWithTheRightFile) {
    const int runs = EnvironmentNumber("DOWNLOAD_TRANSIENT_RUNS", 8);
    const int parallel = std::max(1, EnvironmentNumber("DOWNLOAD_TRANSIENT_PARALLEL", 8));
    const unsigned firstSeed = static_cast<unsigned>(EnvironmentNumber("DOWNLOAD_TRANSIENT_SEED", 10));
    std::atomic<int> next{0};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::atomic<int> good{0};
    std::atomic<int> struckRuns{0}, struckFaults{0};
    std::vector<double> times;
    auto worker = [&] {
        for (int run = next++; run < runs; run = next++) {
            const unsigned seed = firstSeed + static_cast<unsigned>(run);
            const RunPlan plan = DrawPlan(seed);
            std::string outcome;
            rig::MirrorRig mirrors(rig::Content{plan.size, seed});
            std::string error;
            if (!mirrors.Start(plan.mirrors, {}, &error)) {
                outcome = "the mirrors did not start: " + error;
            } else {
                const rig::PackageDigests expected = rig::DigestPackage(mirrors.Package());
                std::vector<std::string> urls;
                for (int m = 0; m < mirrors.MirrorCount(); ++m) urls.push_back(mirrors.Url(m));
                const std::string text = rig::GenerateManifest(plan.size, expected, urls);
                const std::string target = "C:\\Users\\User\\Documents\\run" + std::to_string(run) + ".exe";
                EventRecorder recorder;
                DownloaderCurl engine;
                engine.SetTuning(RealTuning());
                engine.SetEventCallback(recorder.Callback());
                const auto started = std::chrono::steady_clock::now();
                if (engine.StartFromBuffer(text.data(), static_cast<int>(text.size()), target) != S_OK) {
                    outcome = "the start was refused";
                } else if (!recorder.WaitForEnd(std::chrono::seconds(90))) {
                    outcome = "no end within 90 s";
                } else {
                    const double seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                    for (int i = 0; i < 200 && engine.IsRunning(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    const bool right =
                        engine.GetState() == DownloadState_Finished && recorder.Count(4) == 0 &&
                        recorder.Count(5) == 1 &&
                        rig::DigestHostFile(Host(std::wstring(target.begin(), target.end()))) == expected.whole;
                    if (!right)
                        outcome = "ended " + engine.GetErrorName() + " (state " + std::to_string(engine.GetState()) +
                                  ") after " + std::to_string(seconds) + " s";
                    std::lock_guard<std::mutex> guard(failuresLock);
                    times.push_back(seconds);
                }
                engine.Stop();
                mirrors.Stop();
                // The faults that struck (a 503 or a reset answers; a drop or a bad block strikes in a body).
                int struck = 0;
                for (int m = 0; m < mirrors.MirrorCount(); ++m)
                    for (const rig::RequestRecord& record : mirrors.Requests(m))
                        struck += static_cast<int>(record.struck.size()) + (record.status == 503);
                struckFaults += struck;
                struckRuns += struck > 0;
            }
            if (outcome.empty()) {
                ++good;
                continue;
            }
            std::lock_guard<std::mutex> guard(failuresLock);
            failures.push_back("seed " + std::to_string(seed) + ", " + std::to_string(plan.mirrors.size()) +
                               " mirrors, " + std::to_string(plan.size) + " bytes, faults" + plan.faults + ": " +
                               outcome);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < parallel; ++i) threads.emplace_back(worker);
    for (std::thread& thread : threads) thread.join();
    std::sort(times.begin(), times.end());
    std::cout << good.load() << " of " << runs << " runs ended with the right file; " << struckRuns.load() << " met "
              << struckFaults.load() << " faults in all";
    if (!times.empty()) std::cout << "; seconds: median " << times[times.size() / 2] << ", longest " << times.back();
    std::cout << std::endl;
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace downloadtest
