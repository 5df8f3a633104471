/*
 * Holds the identity and profile side of StatsClient. The identity set by SetAppFrom and
 * FetchUserInfo is copied under m_identityLock into the "app" section and into the WebStatsConfig
 * each IWebStatsManager is made from. FetchUserInfo and GetTokenFromCookies each create their own
 * manager under a process-wide creation lock. Each runs its manager, stores the outcome in atomics
 * and joins the manager before returning. The token id from the latest fetch is kept in a global
 * under g_tokenLock, so GetStatsTokenId can read it from any thread.
 */
#include "stats/StatsClient.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <boost/thread/mutex.hpp>

#include "platform/base/Clock.h"
#include "platform/base/Environment.h"
#include "stats/StatsKeys.h"
#include "util/ChosenLanguage.h"
#include "util/Log.h"
#include "util/OsVersion.h"
#include "util/SystemIdentity.h"

namespace {

// The token id of the last successful fetch; the URL builder reads it from
// the dialog's threads while a statistics thread may be writing it.
std::mutex g_tokenLock;
// Overwritten by every FetchUserInfo that gets as far as reading the manager's token, even when
// that token is empty.
std::string g_tokenId;

boost::mutex& CreationLock() {
    // A function-local static is initialised once, on the first call.
    static boost::mutex lock;
    return lock;
}

// Built at start-up, so that the first creations from two threads find it ready.
[[maybe_unused]] boost::mutex& g_creationLockReady = CreationLock();

// Japanese and German primary language ids map to their own regions, and every other language maps
// to "ENU".
std::string RegionOfSystemLanguage() {
    switch (PRIMARYLANGID(GetSystemDefaultLangID())) {
        case 0x11: return "JPN";
        case 0x07: return "GER";
        default: return "ENU";
    }
}

}  // namespace

std::string GetStatsTokenId() {
    std::lock_guard<std::mutex> guard(g_tokenLock);
    return g_tokenId;
}

bool CreateWebStatsManagerLocked(const WebStatsConfig& config, boost::shared_ptr<IWebStatsManager>& out) {
    boost::mutex::scoped_lock guard(CreationLock());
    return CreateWebStatsManager(config, out);
}

std::int32_t VersionNumber(const std::string& version) {
    try {
        // std::stoi reads the leading number, so "12.3.1" gives 12. "beta" throws invalid_argument
        // and a value past 32 bits throws out_of_range, and both end as 0.
        return static_cast<std::int32_t>(std::stoi(version));
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 0;
    }
}

StatsClient::StatsClient() = default;
StatsClient::~StatsClient() = default;

void StatsClient::SetAppFrom(const std::string& appFrom) {
    std::lock_guard<std::mutex> guard(m_identityLock);
    m_appFrom = appFrom;
}

CJsonObject StatsClient::BuildAppInfo(std::string id, std::string version, std::string appName, std::string clientId,
                                      bool x64) {
    std::string appFrom;
    {
        // Only appFrom is copied under the lock, so the lock is not held while the system queries
        // below run.
        std::lock_guard<std::mutex> guard(m_identityLock);
        appFrom = m_appFrom;
    }
    CJsonObject app;
    app.Add(StatsKeys::language, GetLanguageCode());
    app.Add(StatsKeys::system_version, GetOsShortName());
    app.Add(StatsKeys::id, id);
    // Comes from the argument, not from the stored m_x64.
    app.Add(StatsKeys::type, std::string(x64 ? "x64" : "x86"));
    app.Add(StatsKeys::version, version);
    app.Add(StatsKeys::n_version, VersionNumber(version));
    app.Add(StatsKeys::client_id, clientId);
    app.Add(StatsKeys::app_name, appName);
    app.Add(StatsKeys::app_from, appFrom);
    app.Add(StatsKeys::machine_id, GetMachineMac());
    return app;
}

CJsonObject StatsClient::BuildUserInfo(const std::string& mail, const std::string& tokenId) {
    CJsonObject user;
    user.Add(StatsKeys::machine_id, GetMachineMac());
    user.Add(StatsKeys::mail, mail);
    user.Add(StatsKeys::token_id, tokenId);
    return user;
}

WebStatsConfig StatsClient::MakeManagerConfig() {
    // Held for the whole build, so the config never mixes two FetchUserInfo calls' identities.
    std::lock_guard<std::mutex> guard(m_identityLock);
    WebStatsConfig config;
    config.app_id = m_shortName;
    config.app_platform = m_x64 ? "x64" : "x86";
    config.machine_id = GetMachineMac();
    config.domain = m_domain;
    config.region = RegionOfSystemLanguage();
    return config;
}

std::string StatsClient::FetchUserInfo(const std::string& domain, const std::string& productId,
                                       const std::string& shortName, bool x64,
                                       std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop) {
    {
        // Stored before MakeManagerConfig so the config uses this call's values. They stay stored
        // for later GetTokenFromCookies calls.
        std::lock_guard<std::mutex> guard(m_identityLock);
        m_domain = domain;
        m_productId = productId;
        m_shortName = shortName;
        m_x64 = x64;
    }
    WebStatsConfig config = MakeManagerConfig();
    config.deadline = deadline;
    config.stop = stop;
    boost::shared_ptr<IWebStatsManager> manager;
    // On failure here, "" is returned without touching m_userInfoFetched, the token or
    // m_tokenMissing.
    if (!CreateWebStatsManagerLocked(config, manager) || !manager) return std::string();
    manager->SetLogCallback(WriteLog);
    if (!manager->Init()) return std::string();
    manager->StartCheck();
    // The request itself is bounded (three attempts, each with its timeouts,
    // and the deadline). The wait looks every 200 ms, and at the deadline.
    while (!manager->IsCheckDone()) {
        DWORD pause = 200;
        // With a deadline, the pause is the time left clamped to 10–200 ms. For example, 130 ms
        // left gives 130, 900 gives 200, and 5 or a passed deadline gives 10. The loop ends only
        // when the manager reports the check done.
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            pause = static_cast<DWORD>(std::clamp<long long>(left, 10, 200));
        }
        Sleep(pause);
    }
    std::string text = manager->GetCacheText();
    m_userInfoFetched = true;
    const std::string tokenId = manager->GetTokenId();
    {
        std::lock_guard<std::mutex> guard(g_tokenLock);
        g_tokenId = tokenId;
    }
    manager->JoinAll();
    // Only ever set here, never cleared, so one fetch without a token marks the client for good.
    if (tokenId.empty()) m_tokenMissing = true;
    return text;
}

int StatsClient::GetTokenFromCookies(const std::string& folder) {
    boost::shared_ptr<IWebStatsManager> manager;
    if (CreateWebStatsManagerLocked(MakeManagerConfig(), manager) && manager) {
        manager->SetLogCallback(WriteLog);
        if (manager->Init()) {
            // Seeded with the current flags and stored back after the call, so bits the manager
            // leaves alone are kept.
            std::int32_t flags = m_cookieFlags.load();
            m_cookieTokenResult = manager->GetTokenFromCookies(folder, 0, &flags);
            m_cookieFlags = flags;
        }
        manager->JoinAll();
    }
    // Set even when no manager could be made or started, so WaitForCookieScan stops waiting. The
    // token result then keeps its earlier value.
    m_tokenCheckDone.store(true);
    WriteLog("Get Token From Cookies return: %d \n", m_cookieTokenResult.load());
    return 0;
}
