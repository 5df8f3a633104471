// The web pages' URL parameters, the finish page, the registered user name,
// the install-folder scan and the close statistics' record.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/MachineEvents.h"
#include "platform/files/FileSystem.h"
#include "platform/registry/Registry.h"
#include "setup/reporting/CloseStatistics.h"
#include "setup/run/RunFlags.h"
#include "setup/startup/SetupOptions.h"
#include "setup/reporting/WebPageUrls.h"
#include "setup/dialog/WebsiteSmallDownloader.h"
#include "tests/support/MachineFixture.h"
#include "util/Log.h"
#include "util/SystemIdentity.h"

namespace {

// The client parameters shared by the URL tests: a machine id, an empty second field and a token;
// the builders turn them into client_m and client_t.
const ClientParams kClient{"00-1a-2b-3c-4d-5e", "", "tok-1"};
const PageParams kPage{"tessarovinde", "tessarovinde", true, true, "2.0.4.9"};
// The expected client_m value for kClient's machine id, exactly as the builders emit it, including
// its percent-encoded tail.
const std::string kMachine = "MDAtMWEtMmItM2MtNGQtNWU%3D";

// Chains the three builders in the order the finish page uses: client parameters first, then page
// parameters with an empty extra kind, then the app-from value.
std::string AllBuilders(const std::string& url, const ClientParams& client, const PageParams& page, bool popup,
                        int kind, const std::string& appFrom) {
    return AppendAppFromTo(AppendPageParamsTo(AppendClientParamsTo(url, client), page, popup, kind, ""), appFrom);
}

TEST(WebPageUrlTest, AFinishUrlReadsInTheBuildersReverseOrder) {
    EXPECT_EQ(AllBuilders("https://site.invalid/thanks?s=client&v=2.0.4.9", kClient, kPage, true, kPageKindThankYou,
                          "official"),
              "https://site.invalid/thanks?c_app_from=official&c_bm=tessarovinde&c_app=tessarovinde&c_sys=x64"
              "&c_dt=popup&c_wh=install&c_ad=tessarovinde_tessarovinde_thankyou&c_ver=2049&client_m=" +
                  kMachine + "&client_t=tok-1&s=client&v=2.0.4.9");
}

// Each case builds a URL and states the exact string expected, covering how the layout, popup
// flag, kind, extra text and user name change the output.
TEST(WebPageUrlTest, BuilderCases) {
    // With a user name and an empty token, the client part carries client_e (the encoded name) and
    // drops client_t.
    ClientParams named = kClient;
    named.userName = "owner@example.invalid";
    named.tokenId = "";
    // x64=false gives c_sys=x86 and compact=false gives c_wh=uninstall, as the case below expects.
    PageParams x86Uninstall = kPage;
    x86Uninstall.x64 = false;
    x86Uninstall.compact = false;
    const struct {
        const char* what;
        std::string url;
        std::string expected;
    } cases[] = {
        {"no ? at all", AppendClientParamsTo("https://site.invalid/page", kClient),
         "https://site.invalid/page?client_m=" + kMachine + "&client_t=tok-1"},
        {"a later builder goes in front",
         AppendPageParamsTo(AppendClientParamsTo("https://s.invalid/p", named), kPage, false, 0, ""),
         "https://s.invalid/p?c_bm=tessarovinde&c_app=tessarovinde&c_sys=x64&c_dt=click&c_wh=install"
         "&c_ad=tessarovinde_tessarovinde&c_ver=2049&client_m=" +
             kMachine + "&client_e=b3duZXJAZXhhbXBsZS5pbnZhbGlk"},
        {"two ? get the parameters twice", AppendAppFromTo("https://s.invalid/a?x=1?y=2", "src"),
         "https://s.invalid/a?c_app_from=src&x=1?c_app_from=src&y=2"},
        {"an existing c_ad stays alone", AppendPageParamsTo("https://s.invalid/p?q=1&c_ad=mine&v=", kPage, true, 2, ""),
         "https://s.invalid/p?c_bm=tessarovinde&c_app=tessarovinde&c_sys=x64&c_dt=popup&c_wh=install&c_ver=2049&q=1"
         "&c_ad=mine&v="},
        {"old-version kind, x86, uninstall layout",
         AppendPageParamsTo("https://s.invalid/p?v=", x86Uninstall, true, 2, ""),
         "https://s.invalid/p?c_bm=tessarovinde&c_app=tessarovinde&c_sys=x86&c_dt=popup&c_wh=uninstall"
         "&c_ad=tessarovinde_tessarovinde_intsall_old&c_ver=2049&v="},
        {"extra kind", AppendPageParamsTo("https://s.invalid/p", kPage, false, 3, "survey"),
         "https://s.invalid/p?c_bm=tessarovinde&c_app=tessarovinde&c_sys=x64&c_dt=click&c_wh=install"
         "&c_ad=tessarovinde_tessarovinde_survey&c_ver=2049&"},
        {"no app-from leaves the URL", AppendAppFromTo("https://s.invalid/p?v=1", ""), "https://s.invalid/p?v=1"},
        // The app-from comes from the program's file name: it is percent-encoded.
        {"app-from is encoded", AppendAppFromTo("https://s.invalid/p", "my src&x=1#y"),
         "https://s.invalid/p?c_app_from=my+src%26x%3D1%23y"},
    };
    // Streaming c.what into the assertion names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(c.url, c.expected) << c.what;
}

// A default DialogCloseState gives closeReason "other", the run-app, plan and desktop flags set,
// pageOpenResult -1 and no elevation prompt.
TEST(CloseRecordTest, TheDialogsStateAsTheFinalDocumentsRecord) {
    DialogCloseState state;
    CloseStatsInfo info = MakeCloseStatsInfo(state);
    EXPECT_EQ(info.closeReason, "other");
    EXPECT_TRUE(info.autoRunApp);
    EXPECT_TRUE(info.addPlan);
    EXPECT_TRUE(info.createDesktop);
    EXPECT_EQ(info.pageOpenResult, -1);
    EXPECT_FALSE(info.elevationAsked);

    // Each state field maps onto one record field: joinBox to addPlan, desktopBox to
    // createDesktop, pathChanged to changeInstallPath, autoStarted to autoInstall and downloadDone
    // to downloadEnded.
    state.closeReason = "botton";
    state.productStarted = true;
    state.runAfter = true;  // started by the run-after box: not a "run_app"
    state.pathChanged = true;
    state.joinBox = false;
    state.desktopBox = false;
    state.pageOpenResult = 42;
    state.autoStarted = true;
    state.downloadDone = true;
    state.elevationAsked = true;
    state.continueChosen = true;
    state.processStarted = true;
    state.callReturned = true;
    state.elevationDeclined = true;
    info = MakeCloseStatsInfo(state);
    EXPECT_EQ(info.closeReason, "botton");
    // runApp stays false while runAfter is set, even though the product was started.
    EXPECT_FALSE(info.runApp);
    EXPECT_TRUE(info.autoRunApp);
    EXPECT_TRUE(info.changeInstallPath);
    EXPECT_FALSE(info.addPlan);
    EXPECT_FALSE(info.createDesktop);
    EXPECT_EQ(info.pageOpenResult, 42);
    EXPECT_TRUE(info.autoInstall);
    EXPECT_TRUE(info.downloadEnded);
    EXPECT_TRUE(info.elevationAsked && info.continueChosen && info.processStarted && info.callReturned &&
                info.elevationDeclined);
    // With the run-after box cleared, the same started product now counts as runApp.
    state.runAfter = false;
    EXPECT_TRUE(MakeCloseStatsInfo(state).runApp);
}

// The log callback can be called from other threads, so the captured lines are guarded by this
// mutex.
std::mutex g_linesLock;
std::vector<std::string> g_lines;
// Log callback that appends each line to g_lines and returns 0.
int CaptureLine(const char* text) {
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.push_back(text);
    return 0;
}

// The dialog object without its window: the builders, the pages and the scan.
class PageDialog : public WebsiteSmallDownloader {
public:
    // strncpy copies at most size-1 characters, so the copy never writes the field's last byte.
    // The compact flag set here is why the finish-page test expects c_wh=install.
    void Fill(const char* version, bool x64, const std::string& appFrom) {
        std::strncpy(m_setupInfo.m_version, version, sizeof m_setupInfo.m_version - 1);
        m_setupInfo.m_is64Bit = x64 ? 1 : 0;
        m_compact = 1;
        m_appFrom = appFrom;
    }
    void SetInstallPath(const std::wstring& path) { m_installPath = path; }
    bool ScanDone() const { return m_reports.ScanDone(); }
    bool CloseStatsDone() const { return m_reports.CloseStatisticsDone(); }
};

class WebPagesTest : public testsupport::MachineTest {
protected:
    // The single adapter's address matches kClient's machine id, so the opened URLs carry
    // kMachine. The cached MAC is reset so the address comes from this profile.
    void SetUp() override {
        ResetRunFlagsForTests();
        machine.profile().networkAdapters = std::vector<platform::NetworkAdapterEntry>{
            {"{A1}", "Ethernet", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, true}};
        ResetMachineMacForTest();
        dialog.Fill("2.0.4.9", true, "official");
        GetLog()->SetCallback(CaptureLine);
        // Discards anything logged before the test body, so each test sees only its own lines.
        Lines();
    }
    // Unhooks the log callback first, so nothing logs into g_lines after the test ends.
    void TearDown() override {
        GetLog()->SetCallback(nullptr);
        ResetMachineMacForTest();
    }
    // Swaps the captured lines out under the lock, which empties the buffer for the next read.
    static std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(g_linesLock);
        std::vector<std::string> lines;
        lines.swap(g_lines);
        return lines;
    }
    // The length of the prefix "ShellExecute open " is 18, so substr(18) leaves only the URL
    // passed to the shell.
    static std::vector<std::string> OpenedUrls() {
        std::vector<std::string> urls;
        for (const std::string& event : platform::MachineEvents())
            if (event.rfind("ShellExecute open ", 0) == 0) urls.push_back(event.substr(18));
        return urls;
    }
    PageDialog dialog;
};

// Passing a new-install flag of 1 opens the thank-you page and returns 1. The shell's return value
// (42 here) is then stored in the run's pageOpenResult and logged after the URL.
TEST_F(WebPagesTest, TheFinishPageOpensWithEveryParameter) {
    EXPECT_EQ(dialog.ShowFinishWebPage(1, false), 1);
    const auto urls = OpenedUrls();
    ASSERT_EQ(urls.size(), 1u);
    // The 64-bit product's thank-you page, whatever the system.
    EXPECT_EQ(urls[0].rfind("https://tessarovinde.invalid/thanks-for-installing-tessarovinde?c_app_from=official&c_bm="
                            "tessarovinde&c_app=tessarovinde&c_sys=x64&c_dt=popup&c_wh=install",
                            0),
              0u)
        << urls[0];
    EXPECT_NE(urls[0].find("&c_ver=2049&client_m=" + kMachine + "&"), std::string::npos);
    EXPECT_EQ(urls[0].substr(urls[0].size() - 10), "&v=2.0.4.9");
    EXPECT_EQ(dialog.Run().Flags().pageOpenResult.load(), 42);
    const auto lines = Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ShowFinishWebPage bNewFlag(1)");
    EXPECT_EQ(lines[1], "ShowFinishWebPage : bNewFlag.\n");
    EXPECT_EQ(lines[2], "thankyou url: " + urls[0] + "\n");
    EXPECT_EQ(lines[3], "ShellExecute return : 42\n");
}

// With the thank-you page turned off by the scoped options, the call returns 0 and logs nothing at
// all. A new-install flag of 0 logs only the entry line. The third call covers an update over an
// earlier version.
TEST_F(WebPagesTest, PagesOffOrNotNewOpenNothing) {
    {
        SetupOptions::Values values;
        values.thankYou = 0;
        SetupOptions::ScopedOverride scoped(values);
        EXPECT_EQ(dialog.ShowFinishWebPage(1, false), 0);
        EXPECT_TRUE(Lines().empty());
    }
    EXPECT_EQ(dialog.ShowFinishWebPage(0, false), 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"ShowFinishWebPage bNewFlag(0)"});
    // Over an earlier version the product configures no page: nothing goes to the shell.
    EXPECT_EQ(dialog.ShowFinishWebPage(1, true), 0);
    EXPECT_TRUE(OpenedUrls().empty());
    // With no page opened, pageOpenResult keeps its initial -1.
    EXPECT_EQ(dialog.Run().Flags().pageOpenResult.load(), -1);
}

// The privacy and terms links use c_dt=click and a c_ad with no kind suffix.
TEST_F(WebPagesTest, TheLinksOpenTheirPagesClicked) {
    dialog.OpenPrivacyPage();
    dialog.OpenTermsPage();
    const auto urls = OpenedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].rfind("https://tessarovinde.invalid/privacy-policy?c_app_from=official&c_bm=", 0), 0u) << urls[0];
    EXPECT_NE(urls[0].find("&c_dt=click&c_wh=install&c_ad=tessarovinde_tessarovinde&c_ver=2049&"), std::string::npos);
    EXPECT_EQ(urls[1].rfind("https://tessarovinde.invalid/terms-of-use?", 0), 0u);
    EXPECT_EQ(dialog.Run().Flags().pageOpenResult.load(), -1);  // the links keep no result
}

// Reading the registered user name must not create the key: it is still absent after the first
// read.
TEST_F(WebPagesTest, TheRegisteredUserNameIsReadWithoutCreatingTheKey) {
    const char* path = "Software\\Tessarovinde\\RegInfo\\Username";
    EXPECT_EQ(dialog.GetRegisteredUserName(), "");
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);  // still absent
    // Writing under HKEY_LOCAL_MACHINE needs the elevated profile, so it is switched on only while
    // the value is written.
    machine.profile().elevated = true;  // an installer of the maker's wrote it
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char name[] = "owner@example.invalid";
    // sizeof name includes the terminating zero, which REG_SZ data carries.
    RegSetValueExA(key, "Key", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegCloseKey(key);
    machine.profile().elevated = false;  // the setup itself reads it unelevated
    EXPECT_EQ(dialog.GetRegisteredUserName(), "owner@example.invalid");
    // Once the name is readable, the dialog's client builder adds it as client_e.
    EXPECT_NE(dialog.AppendClientParams("https://s.invalid/p").find("&client_e=b3duZXJAZXhhbXBsZS5pbnZhbGlk"),
              std::string::npos);
}

// With no install path the scan does nothing: ScanDone reports true and nothing is logged.
TEST_F(WebPagesTest, TheScanWaitsForTheTokenCheckerOnce) {
    const std::wstring folder = L"C:\\Program Files\\Tessarovinde";
    CreateDirectoryW(L"C:\\Program Files", nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteHostFile(Host(folder + L"\\Tessarovinde.exe"), "MZ");
    WriteHostFile(Host(folder + L"\\uninstall.exe"), "MZ");
    // No install path: nothing to scan, the flag untouched.
    dialog.ScanInstallDir();
    EXPECT_TRUE(dialog.ScanDone());
    EXPECT_TRUE(Lines().empty());

    dialog.SetInstallPath(folder);
    const ULONGLONG start = GetTickCount64();
    dialog.ScanInstallDir();
    // Without devcon.exe in the folder the scan waits about two seconds, logged as "wait 2 s"; the
    // 1900 ms bound leaves room for tick-count granularity.
    EXPECT_GE(GetTickCount64() - start, 1900u);
    EXPECT_TRUE(dialog.ScanDone());
    auto lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "TokenChecker not found,wait 2 s\n");
    // The logged folder ends with a backslash, and the next line lists the files, each followed by
    // '|'.
    EXPECT_EQ(lines[1], "TokenChecker not found,C:\\Program Files\\Tessarovinde\\\n");
    EXPECT_NE(lines[2].find("Tessarovinde.exe|"), std::string::npos);
    EXPECT_NE(lines[2].find("uninstall.exe|"), std::string::npos);

    // With the checker in place there is no wait.
    WriteHostFile(Host(folder + L"\\devcon.exe"), "MZ");
    const ULONGLONG again = GetTickCount64();
    dialog.ScanInstallDir();
    // With devcon.exe present the scan neither waits nor logs any TokenChecker line.
    EXPECT_LT(GetTickCount64() - again, 1000u);
    lines = Lines();
    for (const std::string& line : lines) EXPECT_EQ(line.find("TokenChecker"), std::string::npos);
}

// With no install report set, sending the close statistics still marks them done.
TEST_F(WebPagesTest, CloseStatisticsWithoutAReportEndAfterTheScan) {
    dialog.SendCloseStatistics();
    EXPECT_TRUE(dialog.CloseStatsDone());
}

}  // namespace
