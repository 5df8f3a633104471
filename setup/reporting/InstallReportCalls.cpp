// The install workflow's side of the statistics: the report made when the
// dialog opens, and its report threads.
#include <atomic>

#include "setup/startup/ProductConfig.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupOptions.h"
#include "util/Log.h"
#include "util/OsVersion.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"
#include "util/SystemIdentity.h"

namespace {

// Set while the dialog stops its threads: a report that is still retrying
// gives up instead of holding the close for its remaining tries.
std::atomic<bool> g_reportsStopping{false};
// Set when the dialog's close begins: the start and range-error reports try
// no more (the attempt under way ends by its timeout); the close statistics
// go on.
std::atomic<bool> g_runReportsEnding{false};

// Up to 10 tries, 500 ms apart.
template <typename Post>
void PostWithRetries(Post post) {
    auto stopping = [] { return g_reportsStopping || g_runReportsEnding; };
    for (int attempt = 0; attempt < 10 && !stopping(); ++attempt) {
        if (post()) return;
        for (int slept = 0; slept < 500 && !stopping(); slept += 10) Sleep(10);
    }
}

}  // namespace

DWORD StartReportThreadProc(LPVOID parameter) {
    auto* report = static_cast<InstallStatsReport*>(parameter);
    if (report != nullptr) PostWithRetries([report] { return report->PostStartReport(); });
    return 0;
}

DWORD RangeErrorReportThreadProc(LPVOID parameter) {
    auto* report = static_cast<InstallStatsReport*>(parameter);
    if (report != nullptr) PostWithRetries([report] { return report->PostRangeErrorReport(); });
    return 0;
}

std::shared_ptr<InstallStatsReport> SetupDlg::InstallReport() {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_installReport;
}

void SetupDlg::StopReportRetries(bool stop) { g_reportsStopping = stop; }

void SetupDlg::EndRunReportRetries() { g_runReportsEnding = true; }

const std::atomic<bool>& SetupDlg::ReportRetriesStop() { return g_reportsStopping; }

void SetupDlg::CreateInstallReport() {
    StopReportRetries(false);
    g_runReportsEnding = false;
    StatsReportSettings settings;
    settings.runId = MakeGuidString();
    settings.shortName = GetShortName();
    bool x64;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        settings.option = m_option;
        settings.source = m_source;
        settings.version = m_versionNoDots;
        x64 = m_setupInfo.m_is64Bit != 0;
    }
    std::wstring logPath = GetDocumentsSubPath((GetCompanyDataFolderW() + L"\\Log\\").c_str(), L"install.log", false);
    settings.logPath = ToOemString(logPath);
    settings.domain = GetDomain();
    settings.productId = GetProductIdFor(x64);
    settings.productName = GetProductName();
    settings.registeredUserName = GetRegisteredUserName();
    settings.startMode = SetupOptions::IsStartModeOnline() ? "online" : "offline";
    settings.x64Product = x64;
    settings.os64Bit = IsOs64Bit();
    settings.silent = SetupOptions::IsSilent() != 0;
    settings.installType = InstallTypeDetector::InstallTypeName(m_installType);
    auto report = std::make_shared<InstallStatsReport>(GetStatsUrl(), settings);
    std::string appFrom;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        appFrom = m_appFrom;
        m_installReport = report;
    }
    report->SetAppFrom(appFrom);
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_startReportThread == nullptr)
        m_startReportThread = CreateThread(nullptr, 0, StartReportThreadProc, report.get(), 0, nullptr);
}

void SetupDlg::StartRangeErrorReport() {
    std::shared_ptr<InstallStatsReport> report = InstallReport();
    if (!report) return;
    std::lock_guard<std::mutex> guard(m_threadLock);
    HANDLE thread = CreateThread(nullptr, 0, RangeErrorReportThreadProc, report.get(), 0, nullptr);
    if (thread != nullptr) m_rangeReportThreads.push_back(thread);
}
