/*
 * Builds and posts the parts that every install statistics document shares. The constructor copies
 * the run's settings and reads the user's language name. ProfileText fetches the user-profile text
 * without holding m_lock, and FrameLocked then wraps that text around one section, adding
 * "user_info" and "app". StartSectionHeadLocked, StoreInstallEndLocked and AddExtrasLocked fill or
 * stamp section data while the caller holds m_lock. PostPlainDocument sends finished text, with an
 * optional zip of the logs.
 */
#include "stats/StatsReportBase.h"

#include "platform/base/Locale.h"
#include "platform/files/FileSystem.h"
#include "stats/LogZip.h"
#include "stats/StatsClock.h"
#include "stats/StatsKeys.h"
#include "util/DebugConfig.h"
#include "util/ValueFormat.h"

namespace {

// The value counts as an object only when its serialised text starts with '{'. For example, "[1]",
// a bare string or an empty text all give false.
bool IsObject(const CJsonObject& value) {
    const std::string text = value.ToString();
    return !text.empty() && text.front() == '{';
}

}  // namespace

StatsReportBase::StatsReportBase() = default;

StatsReportBase::StatsReportBase(const std::string& statsUrl, const StatsReportSettings& settings)
    : m_statsUrl(statsUrl),
      m_runId(settings.runId),
      m_shortName(settings.shortName),
      m_option(settings.option),
      m_source(settings.source),
      m_logPath(settings.logPath),
      m_version(settings.version),
      m_productName(settings.productName),
      m_reservedText(settings.reservedText),
      m_domain(settings.domain),
      m_productId(settings.productId),
      m_registeredUserName(settings.registeredUserName),
      m_installType(settings.installType),
      m_x64Product(settings.x64Product),
      m_os64Bit(settings.os64Bit) {
    char name[32] = {};
    // The buffer is zero-filled and holds 32 bytes. GetLocaleInfoA returns 0 on failure, for
    // example when the name does not fit, and then m_languageName stays empty.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name) > 0) m_languageName = name;
}

StatsReportBase::~StatsReportBase() = default;

std::uint64_t StatsReportBase::Now() { return StatsClockSeconds(); }

std::int32_t StatsReportBase::Seconds(std::uint64_t begin, std::uint64_t end) {
    // A zero stamp means the stage was never stamped. Otherwise the difference is taken in signed
    // 64 bits and then narrowed: begin 100 and end 130 give 30, and an end before its begin gives
    // a negative value.
    if (begin == 0 || end == 0) return 0;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(end) - static_cast<std::int64_t>(begin));
}

CJsonObject StatsReportBase::FrameLocked(const std::string& profileText,
                                         const std::vector<std::pair<std::string, std::string>>& appExtras,
                                         const std::string& sectionName, const CJsonObject& section) {
    CJsonObject document;
    // Only a profile object can take the sections; anything else starts empty.
    if (!document.Parse(profileText) || !IsObject(document)) document.Clear();
    CJsonObject app = BuildAppInfo(m_shortName, m_version, m_productName, m_productId, m_x64Product);
    CJsonObject user;
    // A "user_info" object already in the profile is kept. Only when it is missing, or is not an
    // object, is one built from the registered name with an empty second argument.
    if (!document.Get("user_info", user) || !IsObject(user))
        document.Add("user_info", BuildUserInfo(m_registeredUserName, ""));
    // The extras follow the base app fields, in the vector's order.
    for (const auto& [key, value] : appExtras) app.Add(key, value);
    document.Add("app", app);
    document.Add(sectionName, section);
    return document;
}

std::string StatsReportBase::ProfileText(bool reuse, bool keepStored, std::chrono::steady_clock::time_point deadline,
                                         const std::atomic<bool>* stop) {
    std::string domain, productId, shortName;
    bool x64 = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An empty stored text counts as none stored, so even with `reuse` set it leads to a
        // fetch.
        if (reuse && !m_userProfileText.empty()) return m_userProfileText;
        // These are copied under the lock so that the fetch below can run without it.
        domain = m_domain;
        productId = m_productId;
        shortName = m_shortName;
        x64 = m_x64Product;
    }
    const std::string text = FetchUserInfo(domain, productId, shortName, x64, deadline, stop);
    std::lock_guard<std::mutex> guard(m_lock);
    // When `keepStored` is set and another caller stored text during the fetch, that text wins,
    // and it is what this call returns.
    if (!keepStored || m_userProfileText.empty()) m_userProfileText = text;
    return m_userProfileText;
}

CJsonObject StatsReportBase::StartSectionHeadLocked() const {
    CJsonObject section;
    section.Add(StatsKeys::data_version, std::int32_t{4005});
    section.Add(StatsKeys::uuid, m_runId);
    section.Add(StatsKeys::option, m_option);
    section.Add(StatsKeys::source, m_source);
    section.Add(StatsKeys::system_type, std::string(m_os64Bit ? "x64" : "x86"));
    section.Add(StatsKeys::localtime, GetLocalTimeText());
    section.Add(StatsKeys::install_status, std::string("start"));
    return section;
}

void StatsReportBase::StoreInstallEndLocked(bool success, std::int32_t resultCode, std::string errorText,
                                            bool showThankYou) {
    // The end is stamped on the same clock as m_installBegin, so Seconds(m_installBegin,
    // m_installEnd) gives the install's duration.
    m_installEnd = Now();
    m_installSuccess = success;
    m_installResultCode = resultCode;
    m_installErrorText = std::move(errorText);
    m_showThankYou = showThankYou;
}

void StatsReportBase::AddExtrasLocked(CJsonObject& section) const {
    // The maps iterate in key order, so each group is added sorted by key.
    for (const auto& [key, value] : m_extraInts) section.Add(key, value);
    for (const auto& [key, value] : m_extraStrings) section.Add(key, value);
}

bool StatsReportBase::PostPlainDocument(const std::string& text, const std::string& uploadType, bool withLogs) {
    std::string logPath;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the path is read under the lock; zipping and posting run unlocked.
        logPath = m_logPath;
    }
    const bool debug = IsTestTokenFromCookies();
    // With neither `withLogs` nor the debug switch, the zip path stays empty and no zip is made.
    const std::string zip = withLogs || debug ? MakeStatsLogZip(logPath) : std::string();
    const bool posted = PostDocument(m_statsUrl, StatsKeys::common_soft_install, text, uploadType, zip, 0);
    // The zip is deleted only when one was made and the debug switch is off; the return value
    // reflects the post alone.
    if (!zip.empty() && !debug) DeleteFileA(zip.c_str());
    return posted;
}
