// What the supervisor does with each part: retries failed parts, moves
// stalled ones, splits large ones when a slot frees, and ends the download
// when nothing is left to run.
#include <curl/curl.h>

#include <chrono>
#include <cstring>

#include "download/DownloaderCurl.h"
#include "download/EngineLog.h"
#include "download/MirrorChoice.h"
#include "download/PartTable.h"
#include "platform/base/Clock.h"
#include "util/Log.h"

int DownloaderCurl::CountRunningParts() {
    MutexLock guard(m_engineLock);
    return m_parts.CountRunning();
}

int DownloaderCurl::FindLargestRemainingPart() {
    MutexLock guard(m_engineLock);
    return m_parts.LargestRemaining();
}

void DownloaderCurl::StopAllParts() {
    MutexLock guard(m_engineLock);
    CloseFileLocked();
    for (const auto& [id, part] : m_parts.All()) SetItemStatusLocked(*m_parts.Find(id), E_Status_StopByDispatch);
}

int DownloaderCurl::SupervisedPartCount() {
    MutexLock guard(m_engineLock);
    return m_parts.Count();
}

int DownloaderCurl::SupervisedPartStatus(int id) {
    MutexLock guard(m_engineLock);
    const DownloadItem* part = m_parts.Find(id);
    return part ? part->status : E_Status_StopByDispatch;
}

void DownloaderCurl::NoteMirrorChosenLocked(const char* url, const CdnSwitchReason* reason, const char* fromUrl) {
    if (!url || !IsAmazonUrl(url)) return;
    m_switchedToCdn = true;
    if (reason) m_switchLog.push_back({GetHostFromDownloadUrl(fromUrl), static_cast<int>(*reason)});
}

const char* DownloaderCurl::CdnFallbackLocked(std::uint32_t avoid) {
    if (!CdnRecordValidLocked() || (MirrorBitLocked(m_cdnRecord.url) & avoid)) return nullptr;
    return m_cdnRecord.url;
}

const char* DownloaderCurl::AnyMirrorOffLocked(std::uint32_t avoid) const {
    for (const DownloadUrlInfo& mirror : m_vecUrlCfg)
        if (!(MirrorBitLocked(mirror.url) & avoid)) return mirror.url;
    if (CdnRecordValidLocked() && !(MirrorBitLocked(m_cdnRecord.url) & avoid)) return m_cdnRecord.url;
    return nullptr;
}

const char* DownloaderCurl::RetryUrlLocked(const DownloadItem& failed, std::uint32_t avoid) {
    // Another mirror: the windowed choice, or one that has served in this
    // download even while a part of it is silent.
    const char* url = ChooseServedUrlLocked(failed.url, avoid);
    if (!url && !IsOnCdnLocked(failed.url)) url = CdnFallbackLocked(avoid);
    // Its own mirror, after a failure that followed progress or once its
    // refusal has worn off.
    if (!url && failed.url && !(MirrorBitLocked(failed.url) & avoid)) url = failed.url;
    return url;
}

std::uint32_t DownloaderCurl::KeepOffLocked(const DownloadItem& part) const {
    std::size_t block = 0;
    if (!m_repairs.RepairedBlock(part.id, &block)) return 0;
    const std::uint32_t suspects = m_repairs.Suspects(block);
    const std::uint32_t own = MirrorBitLocked(part.url);
    return own & suspects ? ~own : suspects;
}

std::uint32_t DownloaderCurl::CandidateMirrorsLocked() const {
    std::uint32_t mirrors = 0;
    for (const DownloadUrlInfo& mirror : m_vecUrlCfg) mirrors |= MirrorBitLocked(mirror.url);
    if (CdnRecordValidLocked()) mirrors |= MirrorBitLocked(m_cdnRecord.url);
    return mirrors;
}

DownloaderCurl::RetryChoice DownloaderCurl::RetryChoiceLocked(const DownloadItem& failed) {
    const std::uint32_t candidates = CandidateMirrorsLocked();
    const std::uint32_t closed = m_refusals.Closed(failed.id, m_pass);
    const std::uint32_t resting = closed & ~m_refusals.Exhausted(failed.id);
    const bool refused = m_refusals.Refused(failed.id) != 0;
    // A piece of a repair asks the mirrors that are no suspect of its block
    // first: it waits for one that rests rather than ask a suspect; the
    // suspects (the known bad last) only when no other is left.
    std::size_t block = 0;
    const std::vector<std::uint32_t> tiers =
        m_repairs.RepairedBlock(failed.id, &block) ? RepairTiersLocked(block) : std::vector<std::uint32_t>{candidates};
    for (const std::uint32_t tier : tiers) {
        if (!tier) continue;
        const std::uint32_t avoid = ~tier | closed;
        if (const char* url = RetryUrlLocked(failed, avoid)) return {url, false};
        // A mirror still running a part may yet serve: a range no mirror
        // has refused yet stays failed (the finish test waits for it) until
        // the next pass. Once refused, it is asked of another mirror at once.
        if (!refused && MirrorMayServe(m_parts.All(), nullptr, avoid, MirrorBitsLocked())) return {nullptr, true};
        // Then a mirror that has neither served nor refused this range.
        if (const char* url = AnyMirrorOffLocked(avoid)) return {url, false};
        // A mirror that refused rests: it is asked again at a later pass.
        if (tier & resting) return {nullptr, true};
    }
    return {};
}

void DownloaderCurl::GiveUpLocked(const DownloadItem* failed) {
    std::string link = failed && failed->url ? failed->url : "";
    size_t scheme = link.find("http://");
    size_t path = link.find("/download/");
    if (scheme != std::string::npos && path != std::string::npos && scheme + 7 <= path)
        WriteLog("Download_Dispatch link :(%s).\n", link.substr(scheme + 7, path - scheme - 7).c_str());
    // The failure's details; the supervisor leaves its loop and its final
    // test ends the download with this error.
    m_giveUpError = m_repairing ? RepairFailError : DispatchFailError;
    m_curlError = failed ? failed->result : CURLE_OPERATION_TIMEDOUT;
    m_lastFailLink = link;
}

bool DownloaderCurl::OnPassBegin() {
    MutexLock guard(m_engineLock);
    ++m_pass;
    // Nothing served for the limit while parts run or wait for a retry: no
    // mirror serves this machine (each ask ends in a refusal or the
    // transfer's own no-data limit), and the download gives up. A finish
    // test that reads the target serves nothing either: it is not counted.
    // The limit is counted in passes: a stopped process or a sleeping
    // machine makes no passes, and wakes to a count that goes on.
    int active = -1;
    if (m_verifying || !m_parts.HasActive(&active)) return true;
    const std::uint64_t period = m_tuning.supervisorPeriodMs > 0 ? m_tuning.supervisorPeriodMs : 1;
    const std::uint64_t limit = (m_tuning.silenceLimitMs + period - 1) / period;
    const std::uint64_t silent = m_pass - m_lastServedPass;
    if (silent < limit) return true;
    // The part that failed last names the failure; with none, the silence does.
    const DownloadItem* last = nullptr;
    for (const auto& [id, part] : m_parts.All())
        if (part.result != 0 && part.endTick != 0 && (!last || static_cast<int>(part.endTick - last->endTick) > 0))
            last = &part;
    WriteLog("Download_Dispatch: Nothing served for (%llu) passes: no mirror serves this download.\n",
             static_cast<unsigned long long>(silent));
    GiveUpLocked(last);
    return false;
}

bool DownloaderCurl::DispatchFailedPart(int id) {
    MutexLock guard(m_engineLock);
    DownloadItem& item = *m_parts.Find(id);
    switch (PlanRetryRange(item, m_nFileSize)) {
        case RetryPlan::BadRange:
            WriteLog(
                "Download_Dispatch: Invalid range pos(%lld) > end(%lld) or end >= filesize(%lld) for failed item %d\n",
                Signed(item.pos), Signed(item.end), Signed(m_nFileSize), id);
            SetItemStatusLocked(item, E_Status_StopByDispatch);
            return true;
        case RetryPlan::NothingLeft:
            WriteLog("Download_Dispatch: Item (%d) completed at pos (%lld)\n", id, Signed(item.pos));
            SetItemStatusLocked(item, E_Status_StopByDispatch);
            return true;
        case RetryPlan::Retry: break;
    }
    WriteLog("Download_Dispatch: Retrying failed item (%d), range (%lld-%lld)\n", id, Signed(item.pos),
             Signed(item.end));
    // A range this machine keeps failing (a full disk) ends the download too.
    const int localFailures = m_refusals.LocalFailures(id);
    const bool triesLeft = localFailures < kMaxLocalFailures;
    if (!triesLeft)
        WriteLog(
            "Download_Dispatch: Item (%d) failed on this machine (%d) times in a row, result(%d): no mirror can "
            "mend that.\n",
            id, localFailures, item.result);
    const RetryChoice choice = triesLeft ? RetryChoiceLocked(item) : RetryChoice();
    if (choice.wait) {
        WriteLog("Download_Dispatch: No mirror for failed item (%d) yet, waiting for the next pass.\n", id);
        return true;
    }
    const char* url = choice.url;
    if (!url) {
        // Every mirror and the CDN have refused the range in rounds since it
        // last made progress, or this machine failed it too often: the
        // download gives up.
        WriteLog("Download_Dispatch: Failed to get alternate URL for failed item (%d).\n", id);
        GiveUpLocked(&item);
        return false;
    }
    if (RetryRangeTooShort(item, m_nFileSize)) {
        // One byte left is not retried; the hash check repairs its block.
        WriteLog(
            "Download_Dispatch: Skip creating new item due to invalid range: start(%lld) end(%lld) filesize(%lld)\n",
            Signed(item.pos), Signed(item.end), Signed(m_nFileSize));
        SetItemStatusLocked(item, E_Status_StopByDispatch);
        return true;
    }
    const CdnSwitchReason reason = CdnSwitchReason::Failure;
    NoteMirrorChosenLocked(url, &reason, item.url);
    DownloadItem& replacement = EnterPartLocked(item, url, item.pos, item.end);
    WriteLog("Download_Dispatch: Creating new item (%d) for range (%lld-%lld) using URL (%s)\n", replacement.id,
             Signed(replacement.start), Signed(replacement.end), GetUrlDomain(url).c_str());
    guard.Unlock();
    Sleep(m_tuning.startDelayMs);
    guard.Lock();
    SetItemStatusLocked(item, E_Status_StopByFail);
    const int newId = replacement.id;
    HRESULT started = BeginDownloadItemLocked(&replacement);
    if (FAILED(started))
        WriteLog("Download_Dispatch: Failed to start new item (%d), hr=0x%08x\n", newId,
                 static_cast<unsigned>(started));
    return true;
}

void DownloaderCurl::DispatchStalledPart(int id) {
    MutexLock guard(m_engineLock);
    DownloadItem& item = *m_parts.Find(id);
    const StallPlan plan =
        PlanStall(item, m_downloaded, m_nFileSize, IsOnCdnLocked(item.url), GetTickCount(), m_tuning.stallLimitMs);
    if (plan == StallPlan::Running) return;
    if (plan == StallPlan::BadRange) {
        WriteLog("Download_Dispatch: Invalid range for timeout item %d: pos(%lld) end(%lld) filesize(%lld)\n", id,
                 Signed(item.pos), Signed(item.end), Signed(m_nFileSize));
        SetItemStatusLocked(item, E_Status_StopByDispatch);
        return;
    }
    WriteLog("Download_Dispatch: Item (%d) timeout at pos (%lld), trying new URL\n", id, Signed(item.pos));
    const CdnSwitchReason reason = CdnSwitchReason::Stall;
    const std::uint32_t avoid = KeepOffLocked(item) | m_refusals.Closed(id, m_pass);
    const char* url = ChooseUrlLocked(item.url, avoid);
    if (!url) {
        url = CdnFallbackLocked(avoid);
        if (!url) {
            WriteLog("Download_Dispatch: No alternate URL available for timeout item (%d)\n", id);
            return;
        }
        WriteLog("Download_Dispatch: Using amazon URL for timeout item (%d)\n", id);
    }
    NoteMirrorChosenLocked(url, &reason, item.url);
    DownloadItem& replacement = EnterPartLocked(item, url, item.pos, item.end);
    SetItemEndLocked(item, item.pos);
    SetItemStatusLocked(item, E_Status_StopByDispatch);
    WriteLog("Download_Dispatch: Creating new item (%d) to handle timeout, range (%lld-%lld)\n", replacement.id,
             Signed(replacement.start), Signed(replacement.end));
    const int newId = replacement.id;
    guard.Unlock();
    Sleep(m_tuning.startDelayMs);
    guard.Lock();
    HRESULT started = BeginDownloadItemLocked(&replacement);
    if (FAILED(started))
        WriteLog("Download_Dispatch: Failed to start timeout recovery item (%d), hr=0x%08x\n", newId,
                 static_cast<unsigned>(started));
}

void DownloaderCurl::DispatchFinishedPart(int id) {
    MutexLock guard(m_engineLock);
    if (m_parts.CountRunning() >= m_partLimit) return;
    const int largeId = m_parts.LargestRemaining();
    if (largeId < 0) return;
    DownloadItem& large = *m_parts.Find(largeId);
    const DownloadItem& finished = *m_parts.Find(id);
    const SplitRanges ranges = PlanSplit(large);
    if (!ranges.split) return;
    WriteLog("Download_Dispatch: Found large download item (%d) with remain size (%lld) bytes\n", largeId,
             Signed(large.end - large.pos));
    // The new half inherits the large part's mirrors to keep off.
    const std::uint32_t avoid = KeepOffLocked(large) | m_refusals.Closed(largeId, m_pass);
    const CdnSwitchReason reason = CdnSwitchReason::Split;
    const char* url = ChooseUrlLocked(large.url, avoid);
    if (!url) {
        if ((url = CdnFallbackLocked(avoid))) {
            WriteLog("Download_Dispatch: Using amazon URL for split download\n");
        } else if (!(MirrorBitLocked(finished.url) & avoid)) {
            url = finished.url;
        } else {
            url = large.url;
        }
    }
    NoteMirrorChosenLocked(url, &reason, finished.url);
    const std::uint64_t oldEnd = large.end;
    DownloadItem& split = EnterPartLocked(large, url, ranges.newStart, ranges.newEnd);
    SetItemEndLocked(large, ranges.keepEnd);
    WriteLog("Download_Dispatch: Split item (%d) original range (%lld-%lld), to (%lld-%lld) and new (%lld-%lld)\n",
             largeId, Signed(large.start), Signed(oldEnd), Signed(large.start), Signed(large.end), Signed(split.start),
             Signed(split.end));
    const int newId = split.id;
    HRESULT started = BeginDownloadItemLocked(&split);
    if (FAILED(started))
        WriteLog("Download_Dispatch: Failed to start split item (%d), hr=0x%08x\n", newId,
                 static_cast<unsigned>(started));
}

void DownloaderCurl::CheckFinish(DownloadItem* item) {
    if (!item) return;
    int id = 0;
    {
        MutexLock guard(m_engineLock);
        id = item->id;
        WriteLog("Download_CheckFinish (%d): begin.\n", id);
        FireEvent(DOWNLOAD_EVENT_PART_DONE, id, item);
    }
    FlushEvents();
    FinishWhenIdle(id);
}

void DownloaderCurl::FinishWhenIdle(int callerId) {
    bool repairsLeft = false;
    {
        MutexLock guard(m_engineLock);
        // One finish test at a time; the one running sees every part that ended before it.
        if (!m_bRunning || m_verifying) return;
        int active = -1;
        if (m_parts.HasActive(&active)) {
            if (callerId >= 0) WriteLog("Download_CheckFinish (%d): continue. now wait (%d).\n", callerId, active);
            return;
        }
        m_verifying = true;
        repairsLeft = m_repairs.RepeatRounds() < m_tuning.maxRepairRounds;
    }
    TargetDigests digests = DigestTarget(!repairsLeft);
    MutexLock guard(m_engineLock);
    HashVerdict verdict = m_bRunning ? JudgeTargetLocked(digests, true) : HashVerdict::Bad;
    if (m_bRunning && verdict == HashVerdict::Undecided) {
        // No bad block could be repaired: the whole digest decides.
        guard.Unlock();
        digests = DigestTarget(true);
        guard.Lock();
        if (m_bRunning) verdict = JudgeTargetLocked(digests, false);
    }
    m_verifying = false;
    if (!m_bRunning) return;
    switch (verdict) {
        case HashVerdict::Good:
            WriteLog("Download_CheckFinish (%d): Finish download.\n", callerId);
            CloseFileLocked();
            EndDownloadLocked(DownloadState_Finished, NoError);
            break;
        case HashVerdict::RepairsStarted: break;
        case HashVerdict::Bad:
        case HashVerdict::Unreadable:
        case HashVerdict::Undecided:
            // Nothing left to repair it with, or repaired too often: give up.
            WriteLog("Download_Dispatch : CheckHash download failed.\n");
            CloseFileLocked();
            EndDownloadLocked(DownloadState_Failed, CheckHashError);
            break;
    }
}

void DownloaderCurl::FinalCheck() {
    if (m_cancel) return;
    {
        MutexLock guard(m_engineLock);
        if (m_state == DownloadState_Finished || m_state == DownloadState_Failed) return;
    }
    const TargetDigests digests = DigestTarget();
    MutexLock guard(m_engineLock);
    if (m_cancel || m_state == DownloadState_Finished || m_state == DownloadState_Failed) return;
    if (JudgeTargetLocked(digests, false) == HashVerdict::Good) {
        CloseFileLocked();
        EndDownloadLocked(DownloadState_Finished, NoError);
        return;
    }
    WriteLog("Download_Dispatch : CheckHash download failed.\n");
    CloseFileLocked();
    EndDownloadLocked(DownloadState_Failed, m_giveUpError != NoError ? m_giveUpError : CheckHashError);
}
