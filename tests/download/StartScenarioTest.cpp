// Starting an engine: refused starts, a second start, Stop racing the start,
// and the limits of every request the engine makes.
#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/files/FileSystem.h"
#include "tests/download/EngineScenario.h"

namespace downloadtest {
namespace {

class StartScenario : public EngineScenario {
protected:
    // The same engine starts again (with the target removed) and finishes good.
    void ExpectAnotherStartToFinish(const std::string& text) {
        std::remove(TargetHost().c_str());
        EventRecorder again;
        engine->SetEventCallback(again.Callback());
        ASSERT_EQ(S_OK, engine->StartFromBuffer(text.data(), static_cast<int>(text.size()), Target()));
        ASSERT_TRUE(again.WaitForEnd(std::chrono::seconds(20)));
        EXPECT_EQ(5, again.Ending().event);
        EXPECT_EQ(digests.whole, rig::DigestHostFile(TargetHost()));
    }
};

TEST_F(StartScenario, RefusedStartsEndTheCallersWaitWithEventFour) {
    StartMirrors(MiB, {{}});
    const std::string longTarget = "C:\\Users\\User\\Documents\\" + std::string(260, 'a') + ".exe";
    const std::string text = Manifest(Urls());
    // The side file beside a target in a folder that does not exist cannot be created.
    const std::string noFolder = "C:\\Users\\User\\Missing\\package.exe";
    struct Case {
        const char* name;
        std::function<HRESULT(DownloaderCurl&)> start;
        const char* errorName;
    } cases[] = {
        {"BufferWithLongTarget",
         [&](DownloaderCurl& e) { return e.StartFromBuffer(text.data(), static_cast<int>(text.size()), longTarget); },
         "DownloadExeError"},
        {"UrlWithLongTarget", [&](DownloaderCurl& e) { return e.StartFromUrl(server->Url(0), longTarget); },
         "ConfigDownloadError"},
        {"UrlWithLongUrl",
         [&](DownloaderCurl& e) { return e.StartFromUrl("http://127.0.0.1/" + std::string(600, 'u'), Target()); },
         "ConfigDownloadError"},
        {"UrlWithoutRoomForTheSideFile", [&](DownloaderCurl& e) { return e.StartFromUrl(server->Url(0), noFolder); },
         "ConfigDownloadError"},
    };
    for (const Case& c : cases) {
        EventRecorder recorder;
        DownloaderCurl refused;
        refused.SetTuning(FastTuning());
        refused.SetEventCallback(recorder.Callback());
        EXPECT_EQ(E_INVALIDARG, c.start(refused)) << c.name;
        EXPECT_EQ(c.errorName, refused.GetErrorName()) << c.name;
        ASSERT_TRUE(recorder.WaitForEnd(std::chrono::seconds(2))) << c.name;
        const FiredEvent ending = recorder.Ending();
        EXPECT_EQ(4, ending.event) << c.name;
        EXPECT_EQ(0, ending.value) << c.name;
        EXPECT_EQ(0u, ending.data) << c.name;
        EXPECT_EQ(DownloadState_Failed, refused.GetState()) << c.name;
        EXPECT_FALSE(refused.IsRunning()) << c.name;
    }
}

// A manifest nesting 100,000 levels behind a quote in its root's name (which
// hid them from the load's limits) overflowed the manifest thread's stack;
// the load refuses it and the start ends as a refused one.
TEST_F(StartScenario, ManifestOfHiddenLevelsEndsAsALoadError) {
    std::string text = "<download\">";
    for (int i = 0; i < 100000; ++i) text += "<a>";
    EventRecorder recorder;
    DownloaderCurl refused;
    refused.SetTuning(FastTuning());
    refused.SetEventCallback(recorder.Callback());
    ASSERT_EQ(S_OK, refused.StartFromBuffer(text.data(), static_cast<int>(text.size()), Target()));
    ASSERT_TRUE(recorder.WaitForEnd(std::chrono::seconds(5)));
    EXPECT_EQ(4, recorder.Ending().event);
    EXPECT_EQ(ConfigLoadError, refused.GetErrorCode());
    EXPECT_FALSE(refused.IsRunning());
}

TEST_F(StartScenario, SecondStartIsRefusedWhileRunningAndWorksAfterTheEnd) {
    std::vector<rig::MirrorConfig> configs(2);
    for (rig::MirrorConfig& config : configs) config.connectionRate = 4 * MiB;
    StartMirrors(2 * MiB, configs);
    StartEngine(Manifest(Urls()), FastTuning());
    EXPECT_EQ(E_FAIL, engine->StartFromBuffer(manifest.data(), static_cast<int>(manifest.size()), Target()));
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    // The same engine downloads again.
    ExpectAnotherStartToFinish(manifest);
}

// BeginDownload is the engine's public door too: called directly on a live
// engine, with the live target or another package, it is refused before it
// takes the settings, probes, or re-creates the target.
TEST_F(StartScenario, DirectBeginDownloadOnALiveEngineLeavesTheDownloadAlone) {
    std::vector<rig::MirrorConfig> configs(2);
    for (rig::MirrorConfig& config : configs) config.connectionRate = 2 * MiB;
    StartMirrors(4 * MiB, configs);
    StartEngine(Manifest(Urls()), FastTuning());
    // Wait until parts run and bytes are on disk.
    auto downloaded = [&] {
        DownloadProgress progress;
        engine->GetProgress(&progress);
        return progress.downloaded;
    };
    for (int i = 0; i < 500 && downloaded() < 512 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(downloaded(), 512 * 1024);
    struct Case {
        const char* name;
        bool sameTarget;
        bool reachableMirror;
    };
    for (const Case& c : {Case{"the live target, its mirrors", true, true},
                          Case{"another target, a mirror nobody serves", false, false}}) {
        SCOPED_TRACE(c.name);
        auto config = std::make_unique<DownloadConfig>();
        const std::string target = c.sameTarget ? Target() : "C:\\Users\\User\\Documents\\other.exe";
        std::snprintf(config->targetPath, sizeof(config->targetPath), "%s", target.c_str());
        config->size = static_cast<std::int32_t>(server->Package().size);
        const std::string url = c.reachableMirror ? Urls()[0] : "http://127.0.0.1:9/package.exe";
        std::snprintf(config->mirrors[0].url, sizeof(config->mirrors[0].url), "%s", url.c_str());
        EXPECT_EQ(E_FAIL, engine->BeginDownload(config.get()));
        EXPECT_TRUE(engine->IsRunning());
    }
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    EXPECT_FALSE(PathFileExistsA("C:\\Users\\User\\Documents\\other.exe"));
}

// The settings BeginDownload takes for the rig's package on its mirrors.
std::unique_ptr<DownloadConfig> DirectConfig(const std::string& target, const rig::MirrorRig& server,
                                             const rig::PackageDigests& digests) {
    auto config = std::make_unique<DownloadConfig>();
    std::snprintf(config->targetPath, sizeof(config->targetPath), "%s", target.c_str());
    config->size = static_cast<std::int32_t>(server.Package().size);
    for (int i = 0; i < server.MirrorCount(); ++i) {
        std::snprintf(config->mirrors[i].url, sizeof(config->mirrors[i].url), "%s", server.Url(i).c_str());
        config->mirrors[i].sizeConsistent = true;
    }
    config->fileMd5 = digests.whole;
    config->blockMd5 = digests.blocks;
    return config;
}

// A start operation holds the engine from its first step: a direct
// BeginDownload while it still fetches its manifest (served a second late)
// is refused with its own error and touches nothing, and the start's own
// download finishes good, with one end event.
TEST_F(StartScenario, DirectBeginDownloadDuringAManifestFetchIsRefusedAndTheStartGoesOn) {
    std::vector<rig::MirrorConfig> configs(2);
    for (rig::MirrorConfig& config : configs) config.connectionRate = 2 * MiB;
    StartMirrors(4 * MiB, configs);
    server->AddFile("/manifest.xml", Manifest(Urls()), 1000);
    engine = std::make_unique<DownloaderCurl>();
    engine->SetTuning(FastTuning());
    ASSERT_EQ(S_OK, engine->SetEventCallback(events.Callback()));
    ASSERT_EQ(S_OK, engine->StartFromUrl("http://" + server->Host(0) + "/manifest.xml", Target()));
    const auto direct = DirectConfig(Target(), *server, digests);
    EXPECT_EQ(E_FAIL, engine->BeginDownload(direct.get()));
    EXPECT_TRUE(engine->IsRunning());
    EXPECT_EQ(NoError, engine->GetErrorCode());
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    EXPECT_EQ(1, events.Count(DOWNLOAD_EVENT_FINISHED));
    EXPECT_EQ(NoError, engine->GetErrorCode());
}

// And the other way round: while a download that BeginDownload started
// probes its mirrors (each ping takes 0.3 s here), a start operation is
// refused and touches nothing; the download finishes good.
TEST_F(StartScenario, StartOperationDuringADirectDownloadIsRefusedAndTheDownloadGoesOn) {
    std::vector<rig::MirrorConfig> configs(2);
    for (rig::MirrorConfig& config : configs) config.connectionRate = 2 * MiB;
    StartMirrors(4 * MiB, configs);
    std::atomic<int> pings{0};
    DownloadTuning tuning = FastTuning();
    tuning.osCode = 22;  // Windows 10: the probe pings
    tuning.ping = [&pings](const std::string&, int* milliseconds) {
        ++pings;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        *milliseconds = 1;
        return true;
    };
    engine = std::make_unique<DownloaderCurl>();
    engine->SetTuning(tuning);
    ASSERT_EQ(S_OK, engine->SetEventCallback(events.Callback()));
    const auto direct = DirectConfig(Target(), *server, digests);
    HRESULT begun = E_ABORT;
    std::thread beginning([&] { begun = engine->BeginDownload(direct.get()); });
    for (int i = 0; i < 500 && pings == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string text = Manifest(Urls());
    EXPECT_EQ(E_FAIL, engine->StartFromBuffer(text.data(), static_cast<int>(text.size()), Target()));
    EXPECT_EQ(E_FAIL, engine->StartFromUrl("http://" + server->Host(0) + "/none.xml", Target()));
    beginning.join();
    EXPECT_EQ(S_OK, begun);
    ASSERT_TRUE(WaitForEnd());
    ExpectGoodFile();
    EXPECT_EQ(1, events.Count(DOWNLOAD_EVENT_FINISHED));
    EXPECT_EQ(NoError, engine->GetErrorCode());
    // Once it has ended, a start is let in again.
    ExpectAnotherStartToFinish(text);
}

TEST_F(StartScenario, StopAtAnyMomentOfTheStartLeavesTheEngineStopped) {
    StartMirrors(MiB, {{}, {}});
    const std::string text = Manifest(Urls());
    // Stops spread over the manifest, the probe and the part set-up.
    for (int delayUs : {0, 50, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000}) {
        std::remove(TargetHost().c_str());
        EventRecorder recorder;
        auto stopped = std::make_unique<DownloaderCurl>();
        stopped->SetTuning(FastTuning());
        stopped->SetEventCallback(recorder.Callback());
        ASSERT_EQ(S_OK, stopped->StartFromBuffer(text.data(), static_cast<int>(text.size()), Target()));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        stopped->Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(stopped->IsRunning()) << delayUs;
        // A download that had already finished may have said so; nothing else.
        if (stopped->GetState() != DownloadState_Finished) {
            EXPECT_EQ(0, recorder.Count(DOWNLOAD_EVENT_FINISHED)) << delayUs;
        }
    }
}

TEST_F(StartScenario, RedirectLoopsAndOtherSchemesEndTheRequestAtOnce) {
    rig::MirrorConfig looping;
    looping.faults.push_back({rig::FaultKind::Redirect, rig::kNoLimit, rig::kNoLimit, 0, -1, 404, 0, "mirror:0"});
    rig::MirrorConfig elsewhere;
    elsewhere.faults.push_back(
        {rig::FaultKind::Redirect, rig::kNoLimit, rig::kNoLimit, 0, -1, 404, 0, "ftp://127.0.0.1:1/p"});
    StartMirrors(MiB, {looping, elsewhere});
    DownloaderCurl probe;
    probe.SetTuning(FastTuning());
    for (int mirror : {0, 1}) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(-1, probe.GetDownloadFileLenth(server->Url(mirror).c_str())) << mirror;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 1.0) << mirror;
    }
    // Mirror 0 was asked a bounded number of times.
    EXPECT_LE(server->Requests(0).size(), 6u);
    EXPECT_TRUE(server->Requests(1).size() == 1u);
}

TEST_F(StartScenario, ManifestUrlServingSomethingHugeIsRefused) {
    // The "manifest" is the 20 MiB package itself.
    StartMirrors(20 * MiB, {{}});
    engine = std::make_unique<DownloaderCurl>();
    engine->SetTuning(FastTuning());
    engine->SetEventCallback(events.Callback());
    ASSERT_EQ(S_OK, engine->StartFromUrl(server->Url(0), Target()));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ConfigDownloadError, engine->GetErrorCode());
    EXPECT_EQ(4, events.Ending().event);
    std::uint64_t served = 0;
    for (const rig::RequestRecord& record : server->Requests(0)) served += record.bodyBytes;
    // Three attempts, each cut off near the limit rather than at 20 MiB.
    EXPECT_LT(served, 3 * (DownloaderCurl::kManifestBodyLimit + 2 * MiB));
    EXPECT_FALSE(PathFileExistsA((Target() + ".cfg").c_str()));
}

}  // namespace
}  // namespace downloadtest
