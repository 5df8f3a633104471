/*
 * Keeps a user-profile cache and refreshes it from the profile service on background workers. The
 * cache is JSON text held in memory, loaded at construction from a Base64 file and written back to
 * it when writeCache is set. StartWorker runs one member function per thread, and JoinAll joins
 * them all, including from the destructor. RequestUserInfo posts the machine and app identity,
 * with retries bounded by the config's deadline and stop flag. CheckNewVersion passes the reply to
 * EvaluateProfileReply and stores a refreshed cache, and OnRegister waits for the latest check
 * before writing the email into the cache's "user_info". CacheLock guards the cache text and the
 * email of every manager, and CacheFileLock serialises reads and writes of the file.
 */
#include "stats/WebStatsManager.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "formats/json/CJsonObject.h"
#include "net/HttpTransfer.h"
#include "platform/base/Clock.h"
#include "platform/files/FileSystem.h"
#include "stats/ProfileReply.h"
#include "stats/ServiceHosts.h"
#include "stats/StatsTransport.h"
#include "util/Base64.h"

namespace {

// One lock for every manager's cache and one for the cache file.
std::mutex& CacheLock() {
    static std::mutex lock;
    return lock;
}
std::mutex& CacheFileLock() {
    static std::mutex lock;
    return lock;
}

constexpr const char* kCacheFileName = "65518339-F04A-4B70-839E-FD168961FDV1";
// RequestUserInfo makes at most this many attempts and stops earlier on success, on stop, or when
// no time is left.
constexpr int kRequestAttempts = 3;

}  // namespace

bool CreateWebStatsManager(const WebStatsConfig& config, boost::shared_ptr<IWebStatsManager>& out) {
    try {
        WebStatsManager* manager = new WebStatsManager(config);
        // The deleter deletes through WebStatsManager*, so that class's destructor, which joins
        // the workers, runs on the last release.
        out = boost::shared_ptr<IWebStatsManager>(manager, [](IWebStatsManager* item) {
            delete static_cast<WebStatsManager*>(item);
        });
        return true;
    } catch (const std::exception&) {
        out.reset();
        return false;
    }
}

// m_email starts from the config, so SetEmail with the same address starts no worker. LoadCache
// runs before any worker can exist.
WebStatsManager::WebStatsManager(const WebStatsConfig& config) : m_config(config), m_email(config.email) {
    LoadCache();
}

WebStatsManager::~WebStatsManager() { JoinAll(); }

bool WebStatsManager::Init() { return true; }

void WebStatsManager::SetLogCallback(WebStatsLogFunction log) { m_log = log; }

bool WebStatsManager::ReservedOperation(int) { return true; }

int WebStatsManager::GetTokenFromCookies(const std::string&, int, std::int32_t*) { return 0; }

std::string WebStatsManager::GetCacheText() {
    std::lock_guard<std::mutex> guard(CacheLock());
    // A copy is returned, so callers parse it without holding CacheLock.
    return m_cacheText;
}

void WebStatsManager::StoreCache(const std::string& text) {
    std::lock_guard<std::mutex> guard(CacheLock());
    m_cacheText = text;
}

std::string WebStatsManager::GetTokenId() { return CachedUserInfoString(GetCacheText(), "token_id"); }

std::string WebStatsManager::GetNewTokenId() { return CachedUserInfoString(GetCacheText(), "new_token_id"); }

std::shared_ptr<std::atomic<bool>> WebStatsManager::StartWorker(void (WebStatsManager::*body)(), bool isCheck) {
    // The flag is shared between the caller and the thread's lambda, so it lives as long as either
    // needs it. It is set only after the body returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> guard(m_threadLock);
    try {
        // The thread is added under m_threadLock, so JoinAll sees it.
        m_threads.push_back(std::make_unique<boost::thread>([this, body, done] {
            (this->*body)();
            done->store(true);
        }));
    } catch (const std::exception& error) {
        Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), "WebStatsManager.cpp", __LINE__);
        // If the thread cannot be created, the call returns null and leaves m_checkDone unchanged.
        return nullptr;
    }
    // Only check workers replace the flag, so IsCheckDone follows the most recently started check.
    if (isCheck) m_checkDone = done;
    return done;
}

void WebStatsManager::StartCheck() { StartWorker(&WebStatsManager::RunCheck, true); }

void WebStatsManager::StartTokenSync() { StartWorker(&WebStatsManager::RunTokenSync, false); }

void WebStatsManager::SetEmail(const std::string& email) {
    {
        std::lock_guard<std::mutex> guard(CacheLock());
        // The comparison and the update happen under CacheLock, which OnRegister also takes to
        // read the email.
        if (email == m_email) return;
        m_email = email;
    }
    StartWorker(&WebStatsManager::RunRegister, false);
}

bool WebStatsManager::IsCheckDone() {
    std::lock_guard<std::mutex> guard(m_threadLock);
    // When no check has started, or after JoinAll has cleared the flag, this reports done, so
    // OnRegister never waits on nothing.
    return !m_checkDone || m_checkDone->load();
}

bool WebStatsManager::JoinAll() {
    std::vector<std::unique_ptr<boost::thread>> threads;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        // The swap takes the threads out, so workers started during the join go into the now-empty
        // m_threads.
        threads.swap(m_threads);
    }
    // Joined without the lock: a worker may still ask IsCheckDone.
    for (auto& thread : threads)
        if (thread->joinable()) thread->join();
    std::lock_guard<std::mutex> guard(m_threadLock);
    // The flag is cleared only if no worker was started meanwhile, so a newly started check keeps
    // its flag.
    if (m_threads.empty()) m_checkDone.reset();
    return true;
}

bool WebStatsManager::RequestUserInfo(std::string& reply) {
    CJsonObject body;
    body.Add("machine_id", m_config.machine_id);
    body.Add("email", m_config.email);
    body.Add("domain", m_config.domain);
    body.Add("app_id", m_config.app_id);
    body.Add("app_platform", m_config.app_platform);
    body.Add("app_version", std::string("1"));
    net::HttpRequest request = MakeStatsRequest(UserProfileUrl(m_config.testServer));
    request.userAgent = "QovApp/3.0";
    request.body = body.ToString();
    request.contentType = "application/json";
    request.headers.push_back("charsets: utf-8");
    std::string lastError;
    // The stop flag is also handed to the transfer, so an attempt in progress can end early.
    request.cancel = m_config.stop;
    const bool bounded = m_config.deadline != std::chrono::steady_clock::time_point::max();
    for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
        if (m_config.stop && m_config.stop->load()) break;
        if (bounded) {
            // Each attempt gets what is left before the deadline, at most its own timeouts.
            const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    m_config.deadline - std::chrono::steady_clock::now())
                                                    .count());
            if (left <= 0) {
                lastError = "no time left for the request";
                break;
            }
            // The timeouts are changed in place, so they only shrink from one attempt to the next.
            // For example, a total of 30000 ms with 8000 ms left becomes 8000, and a later attempt
            // with 3000 ms left gets 3000. A timeout of 0 is replaced by what is left.
            request.totalTimeoutMs = request.totalTimeoutMs > 0 ? std::min(request.totalTimeoutMs, left) : left;
            request.connectTimeoutMs = request.connectTimeoutMs > 0 ? std::min(request.connectTimeoutMs, left) : left;
        }
        const net::HttpResponse response = net::FetchToString(request, &reply);
        if (response.Ok()) return true;
        lastError = response.errorText;
    }
    // This is reached after the last failed attempt, a stop or an expired deadline. The logged
    // error is empty if a stop came before any attempt.
    Log("error curl post: %s\n", lastError.c_str());
    return false;
}

void WebStatsManager::CheckNewVersion(bool force) {
    try {
        std::string reply;
        if (!RequestUserInfo(reply)) return;
        const ProfileCheckResult result =
            EvaluateProfileReply(reply, GetCacheText(), LocalToday(), force, m_log.load());
        // Any outcome other than Refreshed leaves both the memory cache and the file unchanged.
        if (result.outcome != ProfileCheckResult::Outcome::Refreshed) return;
        StoreCache(result.cache);
        // SaveCache reads the cache again, so the file gets the current text.
        if (m_config.writeCache) Log("CheckNewVersion: Update cache file %s\n", SaveCache() ? "success" : "failed");
    } catch (const std::exception& error) {
        Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), "WebStatsManager.cpp", __LINE__);
    } catch (...) {
        Log("Error: WebStatsManager catch exception!! %s %d\n", "WebStatsManager.cpp", __LINE__);
    }
}

void WebStatsManager::OnRegister() {
    try {
        while (!IsCheckDone()) Sleep(300);
        std::string email;
        CJsonObject document;
        {
            std::lock_guard<std::mutex> guard(CacheLock());
            email = m_email;
            // The email and the cache text are read under the same lock. A cache that does not
            // parse ends the call with nothing changed.
            if (!document.Parse(m_cacheText)) return;
        }
        CJsonObject user;
        if (!document.Get("user_info", user)) return;
        if (!user.Replace("email", email)) {
            Log("Error: replace name failed, msg=%s\n", user.GetLastErrorText().c_str());
            return;
        }
        if (!document.Replace("user_info", user)) {
            Log("Error: replace user_info failed, msg=%s\n", document.GetLastErrorText().c_str());
            return;
        }
        StoreCache(document.ToString());
        if (m_config.writeCache) Log("OnRegister: Update cahe file %s\n", SaveCache() ? "success" : "failed");
    } catch (const std::exception& error) {
        Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), "WebStatsManager.cpp", __LINE__);
    }
}

// The directory is joined to the file name as is, so it must already end with a separator.
std::string WebStatsManager::CacheFilePath() const { return m_config.cacheDirectory + kCacheFileName; }

bool WebStatsManager::LoadCache() {
    const std::string path = CacheFilePath();
    // With no file present, m_cacheText stays as it was, empty from construction.
    if (!PathFileExistsA(path.c_str())) return false;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(CacheFileLock());
        FILE* file = nullptr;
        if (fopen_s(&file, path.c_str(), "rb") != 0 || file == nullptr) {
            Log("Error: open file failed!\n");
            return false;
        }
        // The file holds one profile, which came in a reply within the reply limit: a larger file is no cache of
        // ours, and is not read into memory.
        const std::uint64_t replyLimit = GetStatsTransportSettings().replyLimit;
        const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
        // A Base64 text of n bytes takes about n/3*4 characters, and the extra 4 covers the last
        // padded group; for example, a replyLimit of 3000 gives 4004. Limits of a quarter of the
        // maximum or more skip the multiplication so it cannot overflow, and impose no cap.
        const std::uint64_t fileLimit = replyLimit >= most / 4 ? most : replyLimit / 3 * 4 + 4;  // in Base64
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, count);
            // Reading stops once the limit is passed, so at most one buffer beyond the limit is
            // held.
            if (text.size() > fileLimit) break;
        }
        std::fclose(file);
        // An oversized file leaves the memory cache untouched.
        if (text.size() > fileLimit) return false;
    }
    StoreCache(Base64DecodeString(text));
    return true;
}

bool WebStatsManager::SaveCache() {
    const std::string cache = GetCacheText();
    // The text is encoded before the file lock is taken, so CacheLock and CacheFileLock are never
    // held together.
    const std::string text = Base64Encode(reinterpret_cast<const unsigned char*>(cache.data()), cache.size());
    std::lock_guard<std::mutex> guard(CacheFileLock());
    FILE* file = nullptr;
    if (fopen_s(&file, CacheFilePath().c_str(), "wb") != 0 || file == nullptr) {
        Log("Error: write cache file failed!\n");
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed even after a short write, and success needs both a full write and a clean
    // close.
    return std::fclose(file) == 0 && written;
}

bool WebStatsManager::NeedsTokenUpload(const std::string& local, const std::string& cookie) {
    CJsonObject cookieDocument(cookie);
    CJsonObject localDocument(local);
    CJsonObject webTokens;
    // A cookie document without a non-empty "web_token" array never asks for an upload.
    if (!cookieDocument.Get("web_token", webTokens) || !webTokens.IsArray() || webTokens.GetArraySize() == 0)
        return false;
    std::vector<std::string> known;
    CJsonObject tokenList;
    if (localDocument.Get("token_list", tokenList) && tokenList.IsArray()) {
        for (int i = 0; i < tokenList.GetArraySize(); ++i) {
            std::string item;
            if (tokenList.Get(i, item)) known.push_back(item);
        }
    }
    // When the cookie has tokens but the local cache lists none, an upload is needed.
    if (known.empty()) return true;
    for (int i = 0; i < webTokens.GetArraySize(); ++i) {
        CJsonObject element;
        std::string item;
        // Elements that lack an "item" string are skipped.
        if (!webTokens.Get(i, element) || !element.Get("item", item)) continue;
        bool found = false;
        for (const std::string& token : known) found = found || token == item;
        // Any cookie token missing from the local list asks for an upload. For example, a local
        // list ["a"] and a cookie token {"item":"b"} give true.
        if (!found) return true;
    }
    return false;
}

void WebStatsManager::TokenSyncThread() {
    try {
        const std::string local = GetCacheText();
        // This system reads no cookie tokens: the cookie document is empty.
        const std::string cookie;
        if (m_config.testServer) {
            Log("local token info:  %s", local.c_str());
            Log("cookie token info: %s", cookie.c_str());
        }
        const bool upload = NeedsTokenUpload(local, cookie);
        if (upload) Log("Upload token info, %d", UploadTokenInfo(cookie));
        // The check is forced exactly when an upload was needed.
        CheckNewVersion(upload);
    } catch (const std::exception& error) {
        Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), "WebStatsManager.cpp", __LINE__);
    }
}
