// The download's results gathered from the engine (DownloadResults.h).
#include "setup/reporting/DownloadResults.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The words of the switch reasons, by reason code.
const char* SwitchWord(int reason) {
    // An unknown code gives null, and the caller then skips that switch entry entirely, setting no
    // flag and adding no word.
    switch (reason) {
        case 0: return "repair";
        case 1: return "timeOut";
        case 2: return "fail";
        case 3: return "success_new";
        default: return nullptr;
    }
}

// Only the fields common to every mirror are copied here; the download-summary fields keep the
// record's defaults until a used mirror is matched to a summary.
MirrorStatsRecord MirrorRecord(const DownloadUrlInfo& info) {
    MirrorStatsRecord record;
    record.url = info.url;
    record.sizeConsistent = info.sizeConsistent;
    record.ping = info.ping;
    record.host = info.host;
    record.networkNotFull = info.networkNotFull;
    record.pingOk = info.pingOk;
    record.manifestSize = info.manifestSize;
    record.headSize = info.headSize;
    return record;
}

}  // namespace

// The domain summaries and the switch log are fetched once, before the loop, and are matched to
// each used mirror by its host.
DownloadResultInfo CollectDownloadResults(IDownloader& engine) {
    DownloadResultInfo result;
    for (const DownloadUrlInfo& info : engine.GetAllUrlInfo()) result.allMirrors.push_back(MirrorRecord(info));
    std::vector<DownloadSummary> summaries = engine.GetDomainSummary();
    std::vector<DownloadUrlSwitch> switches = engine.GetUrlSwitchLog();
    for (const DownloadUrlInfo& info : engine.GetUsedUrlInfo()) {
        MirrorStatsRecord record = MirrorRecord(info);
        // Only the first summary whose domain equals the host is taken; a host with no summary
        // keeps default download figures.
        for (const DownloadSummary& summary : summaries) {
            if (summary.domain != record.host) continue;
            record.downloadedKb = summary.downloadedKb;
            record.hasError = summary.hasError;
            record.curlErrorCode = summary.curlCode;
            record.averageSpeedKb = static_cast<std::uint32_t>(summary.averageSpeedKb);
            record.errorTimeMs = static_cast<std::uint32_t>(summary.errorTimeMs);
            record.curlErrorText = summary.curlErrorText;
            break;
        }
        // Each known switch for this host appends its word once, with a trailing comma: reasons 1,
        // 1, 3 give "timeOut,success_new,".
        for (const DownloadUrlSwitch& entry : switches) {
            if (entry.host != record.host) continue;
            const char* word = SwitchWord(entry.reason);
            if (word == nullptr) continue;
            // These flags belong to the whole result, not to this mirror, and are set even when
            // the word is already in the list.
            if (entry.reason == 0) result.repairUsedCdn = true;
            if (entry.reason == 1) result.timeoutUsedCdn = true;
            if (entry.reason == 2) result.failUsedCdn = true;
            if (entry.reason == 3) result.successUsedCdn = true;
            if (record.switchReasons.find(word) == std::string::npos) record.switchReasons += std::string(word) + ",";
        }
        result.usedMirrors.push_back(record);
    }
    // The CDN figures come from their own summary rather than from the domain summaries; the
    // downloaded amount is widened to double.
    DownloadSummary cdn = engine.GetAmazonSummary();
    result.cdnDownloadedKb = static_cast<double>(cdn.downloadedKb);
    result.cdnAverageSpeedKb = static_cast<std::uint32_t>(cdn.averageSpeedKb);
    // The download counts as successful only in the Finished state.
    result.downloadOk = engine.GetState() == DownloadState_Finished;
    result.downloadErrorCode = engine.GetErrorCode();
    result.downloadErrorName = engine.GetErrorName();
    result.curlError = engine.GetCurlError();
    result.lastFailLink = engine.GetLastFailLink();
    result.repairLink = engine.GetRepairLink();
    return result;
}
