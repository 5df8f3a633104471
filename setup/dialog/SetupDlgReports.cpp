// The dialog's side of the statistics and the web pages: the install report
// it makes from the session's settings (the reports themselves are the run's
// reports', reporting/RunReports.h), and the privacy, terms and finish pages,
// each with the client, page and app-from parameters
// (reporting/WebPageUrls.h).
#include <cstdint>

#include "platform/kernel/Processes.h"
#include "setup/startup/ProductConfig.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupOptions.h"
#include "setup/reporting/WebPageUrls.h"
#include "stats/StatsClient.h"
#include "util/Log.h"
#include "util/StringConvert.h"
#include "util/StringUtil.h"
#include "util/OsVersion.h"
#include "util/ShellPaths.h"
#include "util/SystemIdentity.h"

// Each call makes a fresh run id. The session strings are copied under the text lock and the
// slower system lookups run after it is released. Begin receives the settings and the app-from
// value.
void SetupDlg::CreateInstallReport() {
    StatsReportSettings settings;
    settings.runId = MakeGuidString();
    settings.shortName = GetShortName();
    bool x64;
    std::string appFrom;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        settings.option = m_option;
        settings.source = m_source;
        settings.version = m_versionNoDots;
        x64 = m_setupInfo.m_is64Bit != 0;
        appFrom = m_appFrom;
    }
    // The log file is install.log in the Log folder under the company data folder among the
    // documents. Its path is passed on in the OEM code page.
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
    m_reports.Begin(settings, appFrom);
}

// Adds the machine id, registered user name and stats token to the URL.
std::string SetupDlg::AppendClientParams(const std::string& url) {
    ClientParams params;
    params.machineId = GetMachineMac();
    params.userName = GetRegisteredUserName();
    params.tokenId = GetStatsTokenId();
    return AppendClientParamsTo(url, params);
}

// Brand and product names are lowercased. Bitness and version are read under the text lock because
// they share it with the other session strings.
std::string SetupDlg::AppendPageParams(const std::string& url, bool popup, int kind, const std::string& extra) {
    PageParams params;
    params.brand = GetProductConfig()->GetCompanyName();
    ToLowerString(params.brand);
    params.product = GetProductConfig()->GetShortName();
    ToLowerString(params.product);
    params.compact = m_compact != 0;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        params.x64 = m_setupInfo.m_is64Bit != 0;
        params.version = m_setupInfo.m_version;
    }
    return AppendPageParamsTo(url, params, popup, kind, extra);
}

std::string SetupDlg::AppendAppFrom(const std::string& url) {
    std::string appFrom;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        appFrom = m_appFrom;
    }
    return AppendAppFromTo(url, appFrom);
}

// The version is appended straight after the configured text with no separator. Client, page and
// then app-from parameters follow, with no extra page text.
std::string SetupDlg::PageUrl(const std::string& configured, bool popup, int kind) {
    std::string version;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        version = m_setupInfo.m_version;
    }
    std::string url = AppendClientParams(configured + version);
    url = AppendPageParams(url, popup, kind, "");
    return AppendAppFrom(url);
}

// ShellExecuteW reports its outcome through the returned handle, so the handle is returned as an
// integer code.
int SetupDlg::OpenWebPage(const std::string& url) {
    std::wstring wide;
    AnsiToWide(url, wide);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOW);
    return static_cast<int>(reinterpret_cast<std::intptr_t>(result));
}

void SetupDlg::OpenConfiguredPage(const std::string& configured, const char* caller) {
    // A page the configuration leaves out is not handed to the shell, which
    // would be given nothing but the version and the parameters.
    if (configured.empty()) {
        WriteLog("%s: no page configured, nothing opened.\n", caller);
        return;
    }
    OpenWebPage(PageUrl(configured, false, kPageKindNone));
}

void SetupDlg::OpenPrivacyPage() { OpenConfiguredPage(GetProductConfig()->GetPrivacyUrl(), "OpenPrivacyPage"); }

void SetupDlg::OpenTermsPage() { OpenConfiguredPage(GetProductConfig()->GetTermsUrl(), "OpenTermsPage"); }

// Returns 0 outside thank-you mode, when bNewFlag is 0, or when no page is configured. Otherwise
// it returns bNewFlag. The page is one of four, chosen by an earlier version and by bitness, and
// is opened as a popup.
int SetupDlg::ShowFinishWebPage(int bNewFlag, bool hasOldVersion) {
    if (!SetupOptions::IsThankYou()) return 0;
    WriteLog("ShowFinishWebPage bNewFlag(%d)", bNewFlag);
    if (bNewFlag == 0) return 0;
    bool x64 = false;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        x64 = m_setupInfo.m_is64Bit != 0;
    }
    const std::shared_ptr<IProductConfig>& config = GetProductConfig();
    const std::string configured = hasOldVersion ? (x64 ? config->GetThankYouUrlOld64() : config->GetThankYouUrlOld())
                                                 : (x64 ? config->GetThankYouUrl64() : config->GetThankYouUrl());
    if (configured.empty()) {
        WriteLog("ShowFinishWebPage : no thank-you page configured, nothing opened.\n");
        return 0;
    }
    WriteLog("ShowFinishWebPage : bNewFlag.\n");
    const std::string url = PageUrl(configured, true, hasOldVersion ? kPageKindThankYouOld : kPageKindThankYou);
    WriteLog("thankyou url: %s\n", url.c_str());
    const int result = OpenWebPage(url);
    // The run is told the shell's result whatever it was.
    m_run->PageOpened(result);
    WriteLog("ShellExecute return : %d\n", result);
    return bNewFlag;
}
