// The close statistics against a loopback statistics server that never
// answers: the close lasts no longer than the statistics' own bound (their
// whole-request timeout times their attempts, with the pauses and the scan
// wait), their retries stop when the dialog's threads are told to stop, and
// the thread is joined before the dialog goes. The per-request timeout is
// the statistics transport's setting, shortened here so that the test takes
// seconds, not minutes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "setup/reporting/CloseStatistics.h"
#include "setup/startup/ProductDeployment.h"
#include "setup/install/RunFlags.h"
#include "setup/startup/SetupMain.h"
#include "stats/StatsTransport.h"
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
    }
    void TearDown() override {
        SetupProgramTest::TearDown();
        if (stats) stats->Stop();
        deployment::SetStatsHost("");
        SetStatsTransportSettings(savedTransport);
    }
    // The final documents the server received (they carry the close way).
    std::size_t FinalDocuments() const {
        std::size_t count = 0;
        for (const statstest::ReceivedRequest& request : stats->Requests())
            count += request.json.find("\"close_way\"") != std::string::npos;
        return count;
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
};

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
    SetupDlg::StopReportRetries(true);
    const std::size_t whenAsked = FinalDocuments();
    closeStatistics.join();
    EXPECT_LE(FinalDocuments(), whenAsked + 1);
    EXPECT_LT(FinalDocuments(), static_cast<std::size_t>(kCloseStatsAttempts));
    ClickClose();
    ASSERT_TRUE(driver->WaitFinished());
}

}  // namespace
}  // namespace setuptest
