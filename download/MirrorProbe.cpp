// Probing the manifest's mirrors and choosing the fastest one later on.
#include <algorithm>
#include <cstring>

#include "download/DownloaderCurl.h"
#include "download/IcmpPinger.h"
#include "download/MirrorChoice.h"
#include "platform/base/Clock.h"
#include "util/Log.h"

namespace {

// Caps the bytes HttpGetText reads from a load-check answer.
constexpr std::uint64_t kTextBodyLimit = 4096;  // ceiling of a "flag.php" answer

const char* BoolText(bool value) { return value ? "true" : "false"; }

// The size a HEAD reported, for the records: 0 when it reported none (-1).
std::uint64_t StoredHeadSize(std::int64_t headSize) { return headSize > 0 ? static_cast<std::uint64_t>(headSize) : 0; }

}  // namespace

std::string GetHostFromDownloadUrl(const char* url) {
    if (!url) return "";
    std::string text(url);
    size_t scheme = text.find("https://");
    size_t schemeLength = 8;
    if (scheme == std::string::npos) {
        scheme = text.find("http://");
        schemeLength = 7;
    }
    size_t path = text.find("/download/");
    if (scheme == std::string::npos || path == std::string::npos || scheme >= path) return "";
    if (scheme + schemeLength > path) return "";
    return text.substr(scheme + schemeLength, path - scheme - schemeLength);
}

std::string GetUrlDomain(const char* url) {
    if (!url) return "";
    std::string text(url);
    size_t slashes = text.find("//");
    if (slashes != std::string::npos) {
        size_t next = text.find('/', slashes + 2);
        if (next != std::string::npos) return text.substr(slashes + 2, next - slashes - 2);
    }
    // With no "//" followed by a slash, the log shows at most the first 12 characters.
    return text.size() > 12 ? text.substr(0, 12) : text;
}

bool IsCdnClassUrl(const char* url, const std::vector<std::string>& patterns) {
    if (!url) return false;
    if (std::strstr(url, "//dl.")) return true;
    for (const std::string& pattern : patterns)
        if (!pattern.empty() && std::strstr(url, pattern.c_str())) return true;
    return false;
}

bool DownloaderCurl::IsAmazonUrl(const char* url) const { return IsCdnClassUrl(url, m_tuning.cdnPatterns); }

bool DownloaderCurl::IsOnCdnLocked(const char* url) const {
    return CdnRecordValidLocked() && url && std::strcmp(url, m_cdnRecord.url) == 0;
}

bool DownloaderCurl::PingUrl(const char* url, int* pingMs) {
    // A nonzero osCode set in tuning overrides the detected system code.
    int code = m_tuning.osCode != 0 ? m_tuning.osCode : GetOsNameAndCode(nullptr);
    // Skipped systems report success with 0 ms, so the ping sort in ProbeMirrors leaves their
    // mirrors in manifest order.
    if (code <= 21) {
        // Systems before Windows 10 are not pinged.
        *pingMs = 0;
        return true;
    }
    std::string host = GetHostFromDownloadUrl(url);
    if (host.empty()) return false;
    // An injected ping function replaces ICMP completely, including the retry with the resolved
    // IP.
    if (m_tuning.ping) return m_tuning.ping(host, pingMs);
    IcmpPinger pinger;
    PingReply reply;
    if (pinger.PingAddress(host, &reply, m_tuning.pingTimeoutMs)) {
        *pingMs = static_cast<int>(reply.replyTimeMs);
        return true;
    }
    if (pinger.PingAddress(ResolveHostIp(host), &reply, m_tuning.pingTimeoutMs)) {
        *pingMs = static_cast<int>(reply.replyTimeMs);
        return true;
    }
    return false;
}

std::int64_t DownloaderCurl::GetDownloadFileLenth(const char* url) {
    net::HttpRequest request;
    request.method = net::HttpMethod::Head;
    request.url = url ? url : "";
    request.userAgent = "QovApp/3.0";
    {
        // The lock is held only to copy the common settings; the HEAD request itself runs
        // unlocked.
        MutexLock guard(m_engineLock);
        ApplyCommonSettingsLocked(request);
    }
    request.totalTimeoutMs = m_tuning.headTimeoutSeconds * 1000L;
    const net::HttpResponse response = net::Perform(request, {});
    // An error page's length says nothing about the package.
    const std::int64_t length = response.Ok() && response.status < 400 ? response.contentLength : -1;
    WriteLog("Download_GetDownloadFileLenth : result(%lld), url_err(%d).\n", static_cast<long long>(length),
             response.result);
    return length;
}

std::string DownloaderCurl::HttpGetText(const std::string& url) {
    net::HttpRequest request;
    request.url = url;
    request.userAgent = "QovApp/3.0";
    {
        MutexLock guard(m_engineLock);
        ApplyCommonSettingsLocked(request);
    }
    // The load check goes straight to the mirror: no proxy, no redirects.
    request.proxy = net::ProxySettings();
    request.maxRedirects = 0;
    request.totalTimeoutMs = m_tuning.loadCheckTimeoutSeconds * 1000L;
    request.bodyLimit = kTextBodyLimit;
    std::string body;
    const net::HttpResponse response = net::FetchToString(request, &body);
    // "error" can never pass the check in GetNetworkNotFull, because its first character is not
    // '1'.
    if (!response.Ok()) return "error";
    return body;
}

bool DownloaderCurl::GetNetworkNotFull(const char* url) {
    if (IsAmazonUrl(url)) return true;
    std::string host = GetHostFromDownloadUrl(url);
    if (host.empty()) return false;
    // "1" followed by anything means the mirror has room; "1" alone does not count.
    auto accepted = [](const std::string& answer) { return answer.size() >= 2 && answer[0] == '1'; };
    std::string answer = HttpGetText("https://" + host + "/flag.php");
    WriteLog("Download : GetNetworkNotFull IP(%s), Result(%s).\n", host.c_str(), answer.c_str());
    if (accepted(answer)) return true;
    answer = HttpGetText("http://" + host + "/flag.php");
    WriteLog("Download : GetNetworkNotFull IP(%s), Result(%s).\n", host.c_str(), answer.c_str());
    return accepted(answer);
}

HRESULT DownloaderCurl::CheckDownload(DownloadConfig* config) {
    // The probe replaces the mirror records that a running download's parts point into.
    if (!ClaimEngine(Holder::DirectCall, "Download_CheckDownload")) return E_FAIL;
    const HRESULT result = ProbeMirrors(config);
    // The probe never starts a download, so the claim is always given back.
    ReleaseClaim();
    return result;
}

// Clears the published mirror lists under the lock, probes every manifest record without the lock
// (ping, HEAD, load check), then publishes the results under the lock again. A cancel returns
// E_ABORT with both lists left empty.
HRESULT DownloaderCurl::ProbeMirrors(DownloadConfig* config) {
    std::uint64_t fileSize = 0;
    {
        MutexLock guard(m_engineLock);
        m_vecUrlCfg.clear();
        m_switchedToCdn = false;
        m_allUrls.clear();
        fileSize = m_nFileSize;
    }
    std::vector<DownloadUrlInfo> candidates;
    DownloadUrlInfo* cdnCandidate = nullptr;
    std::vector<DownloadUrlInfo> all;
    for (int i = 0; i < kMaxManifestMirrors; ++i) {
        DownloadUrlInfo& record = config->mirrors[i];
        if (record.url[0] == '\0') continue;
        // Records the manifest already marks as inconsistent are listed without being probed.
        if (!record.sizeConsistent) {
            all.push_back(record);
            continue;
        }
        if (IsAmazonUrl(record.url) && !cdnCandidate) {
            std::int64_t headSize = GetDownloadFileLenth(record.url);
            record.sizeConsistent = headSize >= 0 && static_cast<std::uint64_t>(headSize) == fileSize;
            record.manifestSize = fileSize;
            record.headSize = StoredHeadSize(headSize);
            record.host = GetHostFromDownloadUrl(record.url);
            record.networkNotFull = true;
            if (record.sizeConsistent) cdnCandidate = &record;
            all.push_back(record);
            continue;
        }
        // Cancel is checked before and after the ping, since the ping may block for up to its
        // timeout.
        if (m_cancel) {
            WriteLog("Download_CheckDownload: user cancel.\n");
            return E_ABORT;
        }
        int ping = 0;
        record.pingOk = PingUrl(record.url, &ping);
        record.ping = ping;
        WriteLog("Download_CheckDownload: ID(%d), Check Ping Invalid(%s), time(%d).\n", i, BoolText(record.pingOk),
                 ping);
        if (m_cancel) {
            WriteLog("Download_CheckDownload: user cancel.\n");
            return E_ABORT;
        }
        record.host = GetHostFromDownloadUrl(record.url);
        // A mirror that fails the ping is marked inconsistent and never gets a HEAD request.
        if (!record.pingOk) {
            record.sizeConsistent = false;
            all.push_back(record);
            continue;
        }
        std::int64_t headSize = GetDownloadFileLenth(record.url);
        record.sizeConsistent = headSize >= 0 && static_cast<std::uint64_t>(headSize) == fileSize;
        record.manifestSize = fileSize;
        record.headSize = StoredHeadSize(headSize);
        if (record.sizeConsistent && !IsAmazonUrl(record.url)) {
            record.networkNotFull = GetNetworkNotFull(record.url);
            candidates.push_back(record);
        }
        all.push_back(record);
        WriteLog("Download_CheckDownload: ID(%d), FileSizeConsistent(%s) NetworkNotFull(%s).\n", i,
                 BoolText(record.sizeConsistent), BoolText(record.networkNotFull));
    }
    // The sort is stable, so mirrors with equal ping keep their manifest order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DownloadUrlInfo& a, const DownloadUrlInfo& b) { return a.ping < b.ping; });

    MutexLock guard(m_engineLock);
    m_allUrls = all;
    for (const DownloadUrlInfo& candidate : candidates)
        if (candidate.networkNotFull) m_vecUrlCfg.push_back(candidate);
    // With no usable mirror the CDN runs alone, and it gets 5 parts per mirror.
    if (m_vecUrlCfg.empty()) {
        WriteLog("Download_CheckDownload: Warring, m_vecUrlCfg.size() <= 0.\n");
        WriteLog("Download_CheckDownload: Using Ama now.\n");
        if (cdnCandidate) {
            m_vecUrlCfg.push_back(*cdnCandidate);
            m_settings.partsPerMirror = 5;
        } else {
            WriteLog("Download_CheckDownload: ERROR : con't find Ama now.\n");
        }
    } else if (m_vecUrlCfg.size() <= 2) {
        WriteLog("Download_CheckDownload: Warring, m_vecUrlCfg.size() <= 2.\n");
        if (cdnCandidate) {
            m_vecUrlCfg.push_back(*cdnCandidate);
            WriteLog("Download_CheckDownload: Add Ama now.\n");
        } else {
            WriteLog("Download_CheckDownload: Add Ama fail.\n");
        }
    }
    // Because the list is sorted by ping, the cut drops the slowest mirrors.
    if (m_vecUrlCfg.size() > 5) m_vecUrlCfg.resize(5);
    // Without a matching CDN record this stores a default-constructed record.
    m_cdnRecord = cdnCandidate ? *cdnCandidate : DownloadUrlInfo();
    return m_vecUrlCfg.empty() ? E_FAIL : S_OK;
}

const char* DownloaderCurl::GetBestURL(const char* excluded) {
    MutexLock guard(m_engineLock);
    const char* url = ChooseUrlLocked(excluded, 0);
    // Passing a null reason marks a switch to the CDN but adds no entry to the switch log.
    NoteMirrorChosenLocked(url, nullptr, nullptr);
    return url;
}

const char* DownloaderCurl::ChooseUrlLocked(const char* excluded, std::uint32_t avoid) {
    const DownloadItem* best =
        FastestPart(m_parts.All(), excluded, avoid, MirrorBitsLocked(), GetTickCount(), m_partsPerMirror);
    return best ? best->url : nullptr;
}

const char* DownloaderCurl::ChooseServedUrlLocked(const char* excluded, std::uint32_t avoid) {
    // This falls back to a mirror that has measured a speed in this download, even if it is silent
    // now.
    if (const char* url = ChooseUrlLocked(excluded, avoid)) return url;
    const DownloadItem* served = ServedPart(m_parts.All(), excluded, avoid, MirrorBitsLocked());
    return served ? served->url : nullptr;
}
