// The close statistics against a loopback statistics server (also the
// user-profile service) that never answers: the close lasts no longer than
// the statistics' own bound (their whole-request timeout times their
// attempts, with the pauses and the scan wait), their retries stop when the
// dialog's threads are told to stop, the thread is joined before the dialog
// goes, and a second setup may start while they run. A close fixes the run's
// result whatever the stopping worker reports later. The per-request timeout
// is the statistics transport's setting, shortened here so that the tests
// take seconds, not minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "setup/reporting/CloseStatistics.h"
#include "setup/startup/ProductConfig.h"
#include "setup/startup/ProductDeployment.h"
#include "setup/run/RunFlags.h"
#include "setup/program/SetupMain.h"
#include "formats/json/CJsonObject.h"
#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "stats/ServiceHosts.h"
#include "stats/StatsTransport.h"
#include "util/StringConvert.h"
#include "tests/setup/support/SetupDlgProbe.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "tests/stats/server/StatsServer.h"

namespace setuptest {
namespace {

// Each statistics request gives up after this long.
constexpr long kRequestMs = 1000;

class CloseStatisticsTest : public SetupProgramTest {
protected:
    void SetUp() override {
        SetupProgramTest::SetUp();
        savedTransport = GetStatsTransportSettings();
        savedHosts = GetServiceHosts();
        ASSERT_TRUE(ca.Ok());
        statstest::StatsServerOptions options;
        options.identity = ca.IssueServerCertificate();
        stats = std::make_unique<statstest::StatsServer>(options);
        // Every upload waits an hour for its answer: none ever comes.
        stats->SetUploadReplies({}, statstest::ReplyPlan(statstest::ReplyKind::ResTrue, 3600 * 1000));
        std::string reason;
        ASSERT_TRUE(stats->Start(&reason)) << reason;
        StatsTransportSettings transport;
        transport.caBundle = ca.WriteBundle();
        transport.connectTimeoutMs = kRequestMs;
        transport.totalTimeoutMs = kRequestMs;
        SetStatsTransportSettings(transport);
        deployment::SetStatsHost(stats->Host());
        // The user-profile service is the same server.
        ServiceHosts hosts;
        hosts.profile = stats->Host();
        hosts.profileTest = stats->Host();
        SetServiceHosts(hosts);
    }
    void TearDown() override {
        SetupProgramTest::TearDown();
        if (stats) stats->Stop();
        deployment::SetStatsHost("");
        SetStatsTransportSettings(savedTransport);
        SetServiceHosts(savedHosts);
    }
    void SetRequestTimeout(long milliseconds) {
        StatsTransportSettings transport = GetStatsTransportSettings();
        transport.connectTimeoutMs = milliseconds;
        transport.totalTimeoutMs = milliseconds;
        SetStatsTransportSettings(transport);
    }
    // The final documents the server received (they carry the close way).
    std::size_t FinalDocuments() const {
        std::size_t count = 0;
        for (const statstest::ReceivedRequest& request : stats->Requests())
            count += request.json.find("\"close_way\"") != std::string::npos;
        return count;
    }
    std::vector<std::string> FinalDocumentTexts() const {
        std::vector<std::string> texts;
        for (const statstest::ReceivedRequest& request : stats->Requests())
            if (request.json.find("\"close_way\"") != std::string::npos) texts.push_back(request.json);
        return texts;
    }
    // The user-profile requests the server received.
    std::size_t ProfileRequests() const {
        std::size_t count = 0;
        for (const statstest::ReceivedRequest& request : stats->Requests())
            count += request.target.find("/api/user/info") != std::string::npos;
        return count;
    }
    std::string InstallLog() {
        return ReadHostFile(
            Host(machine.machine().DocumentsFolder() + L"\\" + GetCompanyDataFolderW() + L"\\Log\\install.log"));
    }
    // Install clicked, the download failed: the failed page, which closes
    // without a question.
    void ToTheFailedPage() {
        ClickInstall();
        FakeDownloader* engine = steps->WaitForEngine(1);
        ASSERT_NE(engine, nullptr);
        engine->Finish(false);
        ASSERT_TRUE(WaitFor([&] { return Dialog()->GetPageState() == PAGE_FAILED; }));
    }

    statstest::TestCa ca{"close statistics CA"};
    std::unique_ptr<statstest::StatsServer> stats;
    StatsTransportSettings savedTransport;
    ServiceHosts savedHosts;
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(CloseStatisticsBoundTest, TheRequestTimeoutAndTheAttemptsGiveTheBound) {
    // 30 s of scan wait, 10 attempts of at most 20 s, 9 pauses of 0.5 s.
    EXPECT_EQ(CloseStatisticsBoundMs(20000), 234500u);
    EXPECT_EQ(CloseStatisticsBoundMs(kRequestMs), 30000u + 10u * kRequestMs + 4500u);
    // The close waits that long, never less: with the default transport the
    // dialog does not give up on statistics that are still within their bound.
    const StatsTransportSettings saved = GetStatsTransportSettings();
    SetStatsTransportSettings(StatsTransportSettings{});
    EXPECT_GE(CloseStatisticsWaitMs(), CloseStatisticsBoundMs(20000));
    SetStatsTransportSettings(saved);
}

TEST_F(CloseStatisticsTest, AServerThatNeverAnswersHoldsTheCloseOnlyForTheRetries) {
    ASSERT_TRUE(StartProgram());
    ToTheFailedPage();
    ClickClose();
    ASSERT_TRUE(driver->WaitFinished(static_cast<unsigned>(CloseStatisticsBoundMs(kRequestMs)) + 20000));
    EXPECT_EQ(exitCode.load(), 0);
    // Every attempt was made, and the thread that made them was joined
    // before the dialog went (a sanitizer run sees any write after that).
    EXPECT_EQ(FinalDocuments(), static_cast<std::size_t>(kCloseStatsAttempts));
}

TEST_F(CloseStatisticsTest, TheRetriesStopWhenAsked) {
    ASSERT_TRUE(StartProgram());
    ToTheFailedPage();
    SetupDlg* dialog = Dialog();
    // The close statistics on a thread of their own, as the close starts them.
    std::thread closeStatistics([dialog] { dialog->SendCloseStatistics(); });
    ASSERT_TRUE(WaitFor([&] { return FinalDocuments() >= 1; }, 10000));
    // Told to stop (as the dialog's threads are before it goes): the attempt
    // under way may still end, no new one begins.
    Probe(dialog).Reports().StopRetries(true);
    const std::size_t whenAsked = FinalDocuments();
    closeStatistics.join();
    EXPECT_LE(FinalDocuments(), whenAsked + 1);
    EXPECT_LT(FinalDocuments(), static_cast<std::size_t>(kCloseStatsAttempts));
    ClickClose();
    ASSERT_TRUE(driver->WaitFinished());
}

// Both services silent (they accept and never answer): the whole close,
// from the click to the entry point's return, keeps the stated bound. The
// start report's fetch (three tries) leaves no profile text, so the close
// fetches it once more within its wait (three tries); no final attempt
// fetches it.
TEST_F(CloseStatisticsTest, BothServicesSilentTheWholeCloseKeepsItsBound) {
    constexpr long kSilentRequestMs = 1500;
    SetRequestTimeout(kSilentRequestMs);
    stats->SetProfileReplies({}, statstest::ReplyPlan(statstest::ReplyKind::ResTrue, 3600 * 1000));
    ASSERT_TRUE(StartProgram());
    ToTheFailedPage();
    const auto closing = std::chrono::steady_clock::now();
    ClickClose();
    const unsigned long long bound = CloseStatisticsBoundMs(kSilentRequestMs);
    ASSERT_TRUE(driver->WaitFinished(static_cast<unsigned>(bound) + 30000));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing).count();
    EXPECT_LE(static_cast<unsigned long long>(took), bound);
    EXPECT_EQ(exitCode.load(), 0);
    EXPECT_EQ(FinalDocuments(), static_cast<std::size_t>(kCloseStatsAttempts));
    EXPECT_EQ(ProfileRequests(), 6u);
}

// A second setup of the product started while the first still sends its
// final statistics runs: the first let go of the product when its window
// closed.
TEST_F(CloseStatisticsTest, ASecondSetupStartedWhileTheFirstStillReportsRuns) {
    ASSERT_TRUE(StartProgram());
    ToTheFailedPage();
    ClickClose();
    ASSERT_TRUE(WaitFor([&] { return FinalDocuments() >= 1; }, 30000));
    const std::size_t setupsBefore = Count(InstallLog(), "Setup Init. Version");
    std::wstring command = L"\"" + platform::FromHostPath(SETUP_PROGRAM) + L"\"";
    PROCESS_INFORMATION second{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &second));
    CloseHandle(second.hThread);
    // Still running seconds later, with its own start in the log: not the
    // silent exit of a setup that found the product taken.
    EXPECT_EQ(WaitForSingleObject(second.hProcess, 3000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(WaitFor([&] { return Count(InstallLog(), "Setup Init. Version") > setupsBefore; }, 5000));
    EXPECT_FALSE(driver->WaitFinished(0)) << "the first was still reporting";
    TerminateProcess(second.hProcess, 1);
    WaitForSingleObject(second.hProcess, 10000);
    CloseHandle(second.hProcess);
    ASSERT_TRUE(driver->WaitFinished(static_cast<unsigned>(CloseStatisticsBoundMs(kRequestMs)) + 20000));
}

// A close during the download (or still during the probe) answered "Yes",
// with a profile service that gives no usable profile: the final document
// says the user cancelled the download, whatever the stopping worker
// reports afterwards, and the close fetched the profile once more, as the
// run had no profile text.
TEST_F(CloseStatisticsTest, ACancelIsTheResultWhateverTheStoppingWorkerReportsLater) {
    stats->SetUploadReplies({}, statstest::ReplyPlan(statstest::ReplyKind::ResTrue));
    stats->SetProfileReplies({}, statstest::ProfileAnswer("1", R"({"api_version":1})"));
    for (bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "during the download" : "during the probe");
        ResetRun();
        stats->ClearRequests();
        steps = std::make_shared<FakeSteps>();
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitFor([&] { return ProfileRequests() >= 1; }, 10000));
        ClickInstall();
        FakeDownloader* engine = steps->WaitForEngine(1);
        ASSERT_NE(engine, nullptr);
        if (downloading) engine->Progress(40 << 20, 128 << 20);
        PostMessageW(driver->Window(), WM_CLOSE, 0, 0);  // the busy page asks first
        ASSERT_TRUE(AnswerBox(true));
        ASSERT_TRUE(driver->WaitFinished(30000));
        const std::vector<std::string> finals = FinalDocumentTexts();
        ASSERT_EQ(finals.size(), 1u);
        CJsonObject document(finals[0]);
        EXPECT_EQ(document["install"]("install_status"), "donwload_cancel");
        EXPECT_EQ(document["install"]("detail_failure_reason"), "");
        EXPECT_EQ(ProfileRequests(), 2u);
        driver.reset();
    }
}

}  // namespace
}  // namespace setuptest
