// The final and crash documents of InstallStatsReport, and the log zip.
#include <cmath>

#include <boost/format.hpp>

#include "platform/files/FileSystem.h"
#include "stats/InstallStatsReport.h"
#include "stats/LogZip.h"
#include "stats/StatsKeys.h"
#include "util/ChosenLanguage.h"
#include "util/DebugConfig.h"
#include "util/SystemIdentity.h"
#include "util/ValueFormat.h"

namespace {

// Flags go into the documents as the strings "true" and "false", not as JSON booleans.
std::string Flag(bool value) { return value ? "true" : "false"; }

// One mirror's JSON entry. The first seven fields are always present; the download and error
// fields are added only for a used mirror. "invalid" carries sizeConsistent as 1/0, and "is_full"
// is 1 when networkNotFull is false. Both sizes are divided by 1024 to give KB.
CJsonObject MirrorObject(const MirrorStatsRecord& mirror, bool used) {
    CJsonObject item;
    item.Add("invalid", std::int32_t{mirror.sizeConsistent ? 1 : 0});
    item.Add("domain", mirror.host);
    item.Add("ping_time", mirror.ping);
    item.Add("ping", std::int32_t{mirror.pingOk ? 1 : 0});
    item.Add("is_full", std::int32_t{mirror.networkNotFull ? 0 : 1});
    item.Add("cfg_file_size_kb", mirror.manifestSize / 1024);
    item.Add("web_file_size_kb", mirror.headSize / 1024);
    if (!used) return item;
    item.Add("download_file_size_kb", mirror.downloadedKb);
    item.Add("average_speed_kb", mirror.averageSpeedKb);
    // "true" when at least one switch reason was recorded.
    item.Add("switch_amazon", Flag(!mirror.switchReasons.empty()));
    item.Add("switch_amazon_reason", mirror.switchReasons);
    item.Add("has_download_error", std::int32_t{mirror.hasError ? 1 : 0});
    item.Add("curl_error_code", mirror.curlErrorCode);
    item.Add("curl_error_msg", mirror.curlErrorText);
    item.Add("download_error_occur_time_ms", mirror.errorTimeMs);
    return item;
}

// The text form for the *_str keys. boost::format prints bools through a stream without boolalpha,
// so they appear as 1 or 0. download_size is 1 when nothing was downloaded (downloadedKb == 0).
std::string MirrorText(const MirrorStatsRecord& mirror, bool used) {
    if (!used)
        return (boost::format("(domain-%1%,invalid-%2%,ping_time-%3%,ping-%4%,is_full-%5%)") % mirror.host %
                mirror.sizeConsistent % mirror.ping % mirror.pingOk % !mirror.networkNotFull)
            .str();
    return (boost::format("(domain-%1%,invalid-%2%,ping_time-%3%,ping-%4%,is_full-%5%,download_size-%6%"
                          "switch_amazon-%7%,switch_amazon_reason-%8%)") %
            mirror.host % mirror.sizeConsistent % mirror.ping % mirror.pingOk % !mirror.networkNotFull %
            (mirror.downloadedKb == 0) % !mirror.switchReasons.empty() % mirror.switchReasons)
        .str();
}

// An empty list adds nothing. Otherwise the array and the concatenated text are both added, under
// the used or all keys chosen by `used`.
void AddMirrors(CJsonObject& install, const std::vector<MirrorStatsRecord>& mirrors, bool used) {
    if (mirrors.empty()) return;
    std::string text;
    CJsonObject array("[]");
    for (const MirrorStatsRecord& mirror : mirrors) {
        array.Add(MirrorObject(mirror, used));
        text += MirrorText(mirror, used);
    }
    install.Add(used ? StatsKeys::used_url_info : StatsKeys::all_url_info, array);
    install.Add(used ? StatsKeys::used_url_info_str : StatsKeys::all_url_info_str, text);
}

}  // namespace

// Runs under m_lock, as BuildFinal calls it. The durations depend on BuildFinal having stamped
// m_downloadEnd and m_runEnd first. The four UAC fields appear only when elevation was asked, and
// shellexe_return only when pageOpenResult is not -1.
CJsonObject InstallStatsReport::FinalInstallSectionLocked(const std::string& result, const CloseStatsInfo& close) {
    CJsonObject install;
    install.Add(StatsKeys::data_version, std::int32_t{4005});
    install.Add(StatsKeys::uuid, m_runId);
    install.Add(StatsKeys::option, m_option);
    install.Add(StatsKeys::source, m_source);
    install.Add(StatsKeys::system_language, m_languageName);
    install.Add(StatsKeys::system_type, std::string(m_os64Bit ? "x64" : "x86"));
    install.Add(StatsKeys::install_status, result);
    install.Add(StatsKeys::localtime, GetLocalTimeText());
    install.Add(StatsKeys::amazon_download, Flag(m_amazonDownload));
    install.Add(StatsKeys::show_thankyou, Flag(m_showThankYou));
    install.Add(StatsKeys::download_last_error, m_downloadErrorName);
    install.Add(StatsKeys::install_last_error, m_installErrorText);
    const std::int32_t downloadSeconds = Seconds(m_downloadBegin, m_downloadEnd);
    install.Add(StatsKeys::download_second, downloadSeconds);
    install.Add(StatsKeys::download_time_string, FormatDuration(downloadSeconds));
    const std::int32_t installSeconds = Seconds(m_installBegin, m_installEnd);
    install.Add(StatsKeys::install_second, installSeconds);
    install.Add(StatsKeys::install_time_string, FormatDuration(installSeconds));
    const std::int32_t runSeconds = Seconds(m_start, m_runEnd);
    install.Add(StatsKeys::app_run_second, runSeconds);
    install.Add(StatsKeys::app_runtime_string, FormatDuration(runSeconds));
    install.Add(StatsKeys::progress_rate, m_progressRate);
    install.Add(StatsKeys::speed_string, FormatSize(m_speed));
    install.Add(StatsKeys::average_speed_string, FormatSize(m_averageSpeed));
    install.Add(StatsKeys::speed, m_speed);
    install.Add(StatsKeys::average_speed, m_averageSpeed);
    install.Add(StatsKeys::auto_install, Flag(close.autoInstall));
    install.Add(StatsKeys::run_app, Flag(close.runApp));
    install.Add(StatsKeys::auto_run_app, Flag(close.autoRunApp));
    install.Add(StatsKeys::install_type, m_installType);
    if (close.elevationAsked) {
        install.Add(StatsKeys::uac_contine, Flag(close.processStarted));
        install.Add(StatsKeys::uac_show, Flag(close.callReturned));
        install.Add(StatsKeys::uac_dlg_contine, Flag(close.continueChosen));
        install.Add(StatsKeys::uac_dlg_show, Flag(close.elevationDeclined));
    }
    if (close.pageOpenResult != -1) install.Add(StatsKeys::shellexe_return, close.pageOpenResult);
    install.Add(StatsKeys::silent, Flag(m_silent));
    // use_cookies_token reports IsTokenMissing, and the token result is added only then. Bit 1 of
    // the cookie flags feeds has_kravon_cookie and bit 2 feeds has_pelmorant_cookie.
    install.Add(StatsKeys::use_cookies_token, Flag(IsTokenMissing()));
    if (IsTokenMissing()) install.Add(StatsKeys::use_cookies_token_error, GetCookieTokenResult());
    const std::int32_t cookies = GetCookieFlags();
    install.Add(StatsKeys::has_kravon_cookie, Flag((cookies & 1) != 0));
    install.Add(StatsKeys::has_pelmorant_cookie, Flag((cookies & 2) != 0));
    install.Add(StatsKeys::change_install_path, Flag(close.changeInstallPath));
    install.Add(StatsKeys::add_plan, Flag(close.addPlan));
    install.Add(StatsKeys::create_desktop, Flag(close.createDesktop));
    install.Add(StatsKeys::version, m_version);
    install.Add(StatsKeys::n_version, VersionNumber(m_version));
    // std::trunc drops the fractional KB, so 12.9 becomes 12.
    install.Add(StatsKeys::download_amazom_size_kb, static_cast<std::int64_t>(std::trunc(m_cdnDownloadedKb)));
    install.Add(StatsKeys::average_speed_with_amazon_kb, m_cdnAverageSpeedKb);
    install.Add(StatsKeys::repair_use_amazom, Flag(m_repairUsedCdn));
    install.Add(StatsKeys::fail_use_amazom, Flag(m_failUsedCdn));
    install.Add(StatsKeys::timeout_use_amazom, Flag(m_timeoutUsedCdn));
    install.Add(StatsKeys::success_use_amazom, Flag(m_successUsedCdn));
    install.Add(StatsKeys::repair_link, m_repairLink);
    install.Add(StatsKeys::close_way, close.closeReason);
    // Only the two failure results carry a detail, formatted as "code - text": code 28 with name
    // "timeout" gives "28 - timeout". The download failure also adds the curl error and the last
    // failed link.
    if (result == "downLoad_fail") {
        install.Add(StatsKeys::curl_error, m_curlError);
        install.Add(StatsKeys::last_fail_link, m_lastFailLink);
        install.Add(StatsKeys::detail_failure_reason,
                    (boost::format("%1% - %2%") % m_downloadErrorCode % m_downloadErrorName).str());
    } else if (result == "install_fail") {
        install.Add(StatsKeys::detail_failure_reason,
                    (boost::format("%1% - %2%") % m_installResultCode % m_installErrorText).str());
    }
    // All mirrors are added first, then the used ones, each under its own keys.
    AddMirrors(install, m_allMirrors, false);
    AddMirrors(install, m_usedMirrors, true);
    AddExtrasLocked(install);
    return install;
}

// Does not fix the result, so a later call may still compute a different one.
std::string InstallStatsReport::BuildFinalDocument(const CloseStatsInfo& close, std::string* resultName) {
    return BuildFinal(close, resultName, false);
}

// Fixes the result and returns it without building a document.
std::string InstallStatsReport::FixFinalResult(const CloseStatsInfo& close) {
    std::lock_guard<std::mutex> guard(m_lock);
    return FinalResultLocked(close, true);
}

// With `keep` false the result is only computed and not stored. When elevation was asked,
// m_uacCancelled becomes true if neither "continue" was chosen nor the process started, and
// ResultNameLocked runs after that.
std::string InstallStatsReport::FinalResultLocked(const CloseStatsInfo& close, bool keep) {
    // The first result fixed (by the close, or by the first posted final
    // document) stays: what the stopping run does after the close began is
    // not the run's result.
    if (!m_finalResult.empty()) return m_finalResult;
    if (close.elevationAsked) m_uacCancelled = !(close.continueChosen || close.processStarted);
    const std::string result = ResultNameLocked();
    if (keep) m_finalResult = result;
    return result;
}

// The profile text is read before the lock is taken. Every call stamps m_runEnd, and m_downloadEnd
// too when it is still 0, so an unfinished download's time runs up to this call.
std::string InstallStatsReport::BuildFinal(const CloseStatsInfo& close, std::string* resultName, bool keep) {
    const std::string profile = UserProfileText();
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string result = FinalResultLocked(close, keep);
    if (m_downloadEnd == 0) m_downloadEnd = Now();
    m_runEnd = Now();
    if (resultName != nullptr) *resultName = result;
    return FrameLocked(profile, FinalInstallSectionLocked(result, close), true).ToString();
}

// Posts with the result kept; the last argument is true only for the three failure and cancel
// result names.
bool InstallStatsReport::PostFinalReport(CloseStatsInfo close) {
    std::string result;
    const std::string text = BuildFinal(close, &result, true);
    return PostPlainDocument(text, result,
                             result == "install_fail" || result == "downLoad_fail" || result == "donwload_cancel");
}

// The log path is copied under the lock, so the zip is made without holding it.
std::string InstallStatsReport::MakeLogZip() {
    std::string logPath;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        logPath = m_logPath;
    }
    return MakeStatsLogZip(logPath);
}

// An empty URL returns false before anything is built. The crash document carries the first MAC
// address (empty when there is none) and "0000" for an empty uuid. It is framed with `false` and
// posted with the dump path.
bool InstallStatsReport::PostCrashReport(const std::string& url, const std::string& uuid, const std::string& dumpPath,
                                         const std::string& id) {
    if (url.empty()) return false;
    const std::string profile = UserProfileText();
    std::string text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        CJsonObject install;
        install.Add(StatsKeys::data_version, std::int32_t{4005});
        const std::vector<std::string> macs = GetMacAddressList();
        install.Add(StatsKeys::machine_id, macs.empty() ? std::string() : macs.front());
        install.Add(StatsKeys::language, GetLanguageCode());
        install.Add(StatsKeys::uuid, uuid.empty() ? std::string("0000") : uuid);
        install.Add(StatsKeys::id, id);
        install.Add(StatsKeys::install_status, std::string("crash"));
        text = FrameLocked(profile, install, false).ToString();
    }
    return PostDocument(url, StatsKeys::common_soft_install, text, "crash", dumpPath, 0);
}
