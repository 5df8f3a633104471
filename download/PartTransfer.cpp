// Part transfers: the file, the part split and one libcurl transfer per part.
#include <curl/curl.h>

#include <cstring>
#include <system_error>

#include "download/DownloaderCurl.h"
#include "download/EngineLog.h"
#include "download/MirrorChoice.h"
#include "download/PartTable.h"
#include "net/HttpTransfer.h"
#include "platform/base/Clock.h"
#include "platform/files/FileSystem.h"
#include "util/Log.h"

namespace {
constexpr std::uint32_t kCdnBit = 1u << 30;
constexpr std::uint32_t kUnknownMirrorBit = 1u << 31;
}  // namespace

void DownloaderCurl::SetItemStatusLocked(DownloadItem& item, int status) {
    if (m_tuning.debugTrace && item.status != status)
        WriteLog("Download_Item (%d): %s => %s\n", item.id, GetDownloadItemStatusName(item.status),
                 GetDownloadItemStatusName(status));
    PartTable::SetStatus(item, status);
    if (status == E_Status_StopByDispatch) {
        // Retired: its thread writes nothing more, not even a chunk it holds now.
        m_writeLimits.Set(item.id, 0);
        m_target.FenceWrites();
    }
}

void DownloaderCurl::SetItemEndLocked(DownloadItem& item, std::uint64_t end) {
    item.end = end;
    if (item.status == E_Status_StopByDispatch) return;
    // The bytes past the new end go to another part: none of this part's
    // writes may land there from here on.
    m_writeLimits.Set(item.id, end + 1);
    m_target.FenceWrites();
}

namespace {
// Bit of `url` among the selected mirrors' urls (at most 30) and the CDN's.
std::uint32_t MirrorBitAmong(const std::vector<const char*>& mirrors, const char* cdn, const char* url) {
    if (!url) return kUnknownMirrorBit;
    for (size_t i = 0; i < mirrors.size(); ++i)
        if (std::strcmp(url, mirrors[i]) == 0) return 1u << i;
    if (std::strcmp(url, cdn) == 0) return kCdnBit;
    return kUnknownMirrorBit;
}
}  // namespace

std::uint32_t DownloaderCurl::MirrorBitLocked(const char* url) const {
    if (!url) return kUnknownMirrorBit;
    for (size_t i = 0; i < m_vecUrlCfg.size() && i < 30; ++i)
        if (std::strcmp(url, m_vecUrlCfg[i].url) == 0) return 1u << i;
    if (std::strcmp(url, m_cdnRecord.url) == 0) return kCdnBit;
    return kUnknownMirrorBit;
}

MirrorBitOf DownloaderCurl::MirrorBitsLocked() const {
    std::vector<const char*> mirrors;
    for (size_t i = 0; i < m_vecUrlCfg.size() && i < 30; ++i) mirrors.push_back(m_vecUrlCfg[i].url);
    const char* cdn = m_cdnRecord.url;
    return [mirrors = std::move(mirrors), cdn](const char* url) { return MirrorBitAmong(mirrors, cdn, url); };
}

HRESULT DownloaderCurl::BeginDownload(const DownloadConfig* config) {
    if (!config) return E_POINTER;
    // A call while a start or its download holds the engine is refused
    // before it takes the settings, probes or re-creates the target: that
    // download goes on.
    if (!ClaimEngine(Holder::DirectCall, "Download_BeginDownload")) return E_FAIL;
    const HRESULT result = BeginClaimedDownload(config);
    // A failed start fires nothing here (its caller decides), but it is over.
    if (FAILED(result)) ReleaseClaim();
    FlushEvents();
    return result;
}

HRESULT DownloaderCurl::BeginClaimedDownload(const DownloadConfig* config) {
    {
        MutexLock guard(m_engineLock);
        m_settings = *config;
        m_nFileSize = static_cast<std::uint32_t>(config->size);
    }
    // The probe records what it found in the mirror records: a copy's, not the caller's.
    DownloadConfig probed = *config;
    HRESULT probe = ProbeMirrors(&probed);
    if (probe == E_ABORT) {
        WriteLog("Download_BeginDownload: CheckDownload user canceled.\n");
        // The probe was stopped before it found a mirror; the start ends failed.
        RefuseStart(DownloadCheckUrlError);
        return E_FAIL;
    }
    MutexLock guard(m_engineLock);
    if (probe != S_OK) {
        WriteLog("Error : BeginDownload (CheckDownload(siItem) != S_OK).\n");
        EndDownloadLocked(DownloadState_Failed, DownloadCheckUrlError, EndEvent::None);
        return E_FAIL;
    }
    if (m_cancel) return E_FAIL;
    CloseFileLocked();
    m_nFileSize = static_cast<std::uint32_t>(config->size);
    const bool opened = m_target.Create(m_settings.targetPath);
    WriteLog("Download_BeginDownload : OpenFile(%d), Mutex(%d), File(%s).\n", opened ? 1 : 0, 1, m_settings.targetPath);
    if (!opened) {
        // A target that cannot be created fails the start instead of writing nowhere.
        EndDownloadLocked(DownloadState_Failed, DownloadExeError, EndEvent::None);
        return E_FAIL;
    }
    const std::size_t blocks = static_cast<std::size_t>((m_nFileSize + kHashBlockSize - 1) / kHashBlockSize);
    m_repairs.Reset(blocks);
    m_blockWritten.assign(blocks, 0);
    m_heldBlocks.clear();
    m_targetHasher.Reset(m_nFileSize, kHashBlockSize);
    m_prefixUsable = true;
    return InitDownloadLocked();
}

HRESULT DownloaderCurl::InitDownload() {
    if (!ClaimEngine(Holder::DirectCall, "Download_InitDownload")) return E_FAIL;
    MutexLock guard(m_engineLock);
    const HRESULT result = InitDownloadLocked();
    if (FAILED(result)) ReleaseClaimLocked();
    return result;
}

HRESULT DownloaderCurl::InitDownloadLocked() {
    const std::uint64_t mirrors = m_vecUrlCfg.size();
    if (mirrors < 1) {
        RefuseStartLocked(DownloadUrlCountError);
        return E_INVALIDARG;
    }
    if (m_supervisor.Started()) {
        // The claim of every start joins the previous supervisor first: a
        // supervisor still there belongs to a download that runs.
        return E_FAIL;
    }
    const int per = m_settings.partsPerMirror >= 1 && m_settings.partsPerMirror <= 10 ? m_settings.partsPerMirror : 2;
    const int parts = static_cast<int>(mirrors) * per;
    m_partLimit = parts;
    m_partsPerMirror = per;
    m_pass = 0;
    m_lastServedPass = 0;
    StartRunningLocked();
    std::vector<const char*> urls;
    for (const DownloadUrlInfo& mirror : m_vecUrlCfg) urls.push_back(mirror.url);
    m_parts.Layout(m_nFileSize, parts, urls, GetTickCount());
    m_writeLimits.Clear();
    m_refusals.Clear();
    for (int i = 0; i < parts; ++i) {
        m_refusals.Open(i);
        m_repairs.OpenPart(i);
    }
    for (int i = 0; i < parts; ++i) BeginDownloadItemLocked(m_parts.Find(i));
    if (m_prefixUsable && !m_hasher.joinable()) {
        try {
            m_hasher = std::thread([this] { HashPrefix(); });
        } catch (const std::system_error&) {
            m_prefixUsable = false;  // the finish test then reads the whole file
        }
    }
    if (!m_supervisor.Start(this, m_tuning.supervisorPeriodMs, m_tuning.promptSplits)) {
        // Without a supervisor nobody could end the download: stop the parts.
        RefuseStartLocked(NoError);
        return E_FAIL;
    }
    WriteLog("Download_InitDownload : start download dispatch, thread handle(0x%x).\n", 1u);
    return S_OK;
}

HRESULT DownloaderCurl::BeginDownloadItem(DownloadItem* item) {
    MutexLock guard(m_engineLock);
    return BeginDownloadItemLocked(item);
}

HRESULT DownloaderCurl::BeginDownloadItemLocked(DownloadItem* item) {
    if (!item) return E_POINTER;
    bool refused = true;
    if (item->start >= m_nFileSize)
        WriteLog("Download_BeginDownloadItem: Invalid start(%lld) >= filesize(%lld), id(%d)\n", Signed(item->start),
                 Signed(m_nFileSize), item->id);
    else if (item->end >= m_nFileSize)
        WriteLog("Download_BeginDownloadItem: Invalid end(%lld) >= filesize(%lld), id(%d)\n", Signed(item->end),
                 Signed(m_nFileSize), item->id);
    else if (item->start > item->end)
        WriteLog("Download_BeginDownloadItem: Invalid range start(%lld) > end(%lld), id(%d)\n", Signed(item->start),
                 Signed(item->end), item->id);
    else refused = false;
    if (refused) {
        // A refused part has no transfer; it must not hold up the finish test.
        SetItemStatusLocked(*item, E_Status_StopByDispatch);
        return E_INVALIDARG;
    }
    item->result = 0;
    item->file = nullptr;  // the target is the engine's TargetFile
    item->owner = this;
    item->requestStart = item->start;
    item->requestEnd = item->end;
    item->httpCode = 0;
    item->responseChecked = false;
    item->responseError = 0;
    item->thread = ++m_threadSerial;
    std::atomic<std::uint64_t>& limit = m_writeLimits.Open(item->id, item->end + 1);

    char range[64];
    std::snprintf(range, sizeof(range), "%lld-%lld", Signed(item->start), Signed(item->end));
    try {
        std::thread& thread = m_partThreads[item->id];
        try {
            thread = std::thread([this, item, &limit] { ThreadDownloadInternal(item, limit); });
        } catch (const std::system_error&) {
            m_partThreads.erase(item->id);
            throw;
        }
    } catch (const std::exception&) {
        // No thread: the part is refused like an invalid range.
        SetItemStatusLocked(*item, E_Status_StopByDispatch);
        return E_FAIL;
    }
    WriteLog("Download_BeginDownloadItem : id(%d) thread(0x%x) start(%lld) end(%lld).\n", item->id,
             static_cast<unsigned>(item->thread), Signed(item->start), Signed(item->end));
    if (item->start > m_nFileSize || item->end > m_nFileSize) {
        WriteLog(
            "Download_BeginDownloadItem curl range error: id(%d) start(%lld) end(%lld), m_nFileSize(%llu), range(%s)\n",
            item->id, Signed(item->start), Signed(item->end), static_cast<unsigned long long>(m_nFileSize), range);
        FireEvent(DOWNLOAD_EVENT_RANGE_ERROR, item->id, item);
    }
    return S_OK;
}

DownloadItem& DownloaderCurl::EnterPartLocked(const DownloadItem& model, const char* url, std::uint64_t start,
                                              std::uint64_t end) {
    const int from = model.id;
    DownloadItem& part = m_parts.Enter(model, url, start, end, GetTickCount());
    m_refusals.Inherit(part.id, from);
    m_repairs.InheritPart(part.id, from);
    return part;
}

net::HttpRequest DownloaderCurl::PartRequestLocked(const DownloadItem& item) const {
    net::HttpRequest request;
    request.url = item.url ? item.url : "";
    request.userAgent = "Downloader/1.0";
    char range[64];
    std::snprintf(range, sizeof(range), "%lld-%lld", Signed(item.requestStart), Signed(item.requestEnd));
    request.range = range;
    ApplyCommonSettingsLocked(request);
    request.totalTimeoutMs = 20000L * 1000L;
    // Below 1 byte a second for this long, or no data for this long from
    // the part's last data, ends the transfer with result 28, wherever the
    // file stands: a mirror that drips lets its range go.
    request.lowSpeedBytesPerSecond = 1;
    request.lowSpeedSeconds = m_tuning.lowSpeedTimeSeconds;
    request.stallTimeoutMs = m_tuning.lowSpeedTimeSeconds * 1000L;
    request.failOnHttpError = true;
    return request;
}

bool DownloaderCurl::AcceptPartHead(DownloadItem* item, const net::HttpResponse& head) {
    MutexLock guard(m_engineLock);
    item->httpCode = head.status;
    item->responseChecked = false;
    if (head.status != 206) {
        // An error page, or a 200 that ignored the range, is never package data.
        item->responseError = head.status == 200 ? CURLE_RANGE_ERROR : CURLE_HTTP_RETURNED_ERROR;
        return false;
    }
    unsigned long long first = 0, last = 0, total = 0;
    char extra = 0;
    if (std::sscanf(head.contentRange.c_str(), "bytes %llu-%llu/%llu%c", &first, &last, &total, &extra) != 3 ||
        first != item->requestStart || last != item->requestEnd || total != m_nFileSize) {
        item->responseError = CURLE_RANGE_ERROR;
        return false;
    }
    item->responseChecked = true;
    return true;
}

void DownloaderCurl::ThreadDownloadInternal(DownloadItem* item, const std::atomic<std::uint64_t>& limit) {
    net::HttpRequest request;
    {
        MutexLock guard(m_engineLock);
        request = PartRequestLocked(*item);
    }
    net::TransferHooks hooks;
    hooks.onHead = [this, item](const net::HttpResponse& head) { return AcceptPartHead(item, head); };
    hooks.onBody = [this, item, &limit](const char* bytes, std::size_t length) {
        const std::size_t taken = OnItemData(item, limit, bytes, length);
        FlushEvents();
        return taken;
    };
    hooks.onProgress = [this, &limit] { return KeepTransferring(limit); };
    const net::HttpResponse response = net::Perform(request, hooks);
    int id = 0;
    {
        MutexLock guard(m_engineLock);
        id = item->id;
        int result = response.result;
        // A rejected response (error status, ignored or wrong range) is
        // reported as such, not as the write error that stopped it.
        if (item->responseError != 0) result = item->responseError;
        const bool complete = item->responseChecked && item->pos == item->end + 1;
        // A transfer that ended cleanly but short of its range did not finish it.
        if (result == CURLE_OK && !complete) result = CURLE_PARTIAL_FILE;
        item->result = result;
        item->endTick = GetTickCount();
        if (item->status == E_Status_Runing) {
            // Result 23 at the part's end: a shortened part reached its new end.
            const bool succeeded = complete && (result == CURLE_OK || result == CURLE_WRITE_ERROR);
            SetItemStatusLocked(*item, succeeded ? E_Status_Succeed : E_Status_Fail);
            // A failure with no progress is the mirror's refusal of this range;
            // after progress the range starts counting refusals afresh.
            m_refusals.NoteEnd(id, succeeded || MadeProgress(*item), result, MirrorBitLocked(item->url), m_pass);
            if (succeeded && m_tuning.promptSplits) WakeSupervisor(true);  // a slot is free for a split
            if (result == CURLE_OK) {
                if (response.status != 200)
                    WriteLog("Thread_Download_Internal: curl request MAYBE errors, id(%d) http code(%d) .\n", id,
                             static_cast<int>(response.status));
            } else if (result == CURLE_WRITE_ERROR) {
                WriteLog("Thread_Download_Internal: curl write partial range, id(%d) http result(%d)\n", id, result);
            } else {
                WriteLog("Thread_Download_Internal: curl request error, id(%d) http result(%d) http error(%s).\n", id,
                         result, curl_easy_strerror(static_cast<CURLcode>(result)));
            }
        }
    }
    if (item->owner) CheckFinish(item);
    FlushEvents();

    MutexLock guard(m_engineLock);
    // The last step under the lock: the supervisor joins this thread from here on.
    m_endedParts.push_back(id);
    if (item->result != 0 && item->status != E_Status_StopByDispatch && item->status != E_Status_Succeed) {
        const char* format = item->result == CURLE_WRITE_ERROR
                                 ? "Download_Internal Finish (%d): Partial range download complete. result(%d) "
                                   "start(%lld) end(%lld) url(%s) .\n"
                                 : "Download_Internal Finish (%d) ERROR: result(%d) start(%lld) end(%lld) url(%s) .\n";
        WriteLog(format, id, item->result, Signed(item->start), Signed(item->end), GetUrlDomain(item->url).c_str());
    } else {
        WriteLog("Download_Internal Finish (%d) OK.\n", id);
    }
}

size_t DownloaderCurl::OnItemData(DownloadItem* item, const std::atomic<std::uint64_t>& limit, const char* bytes,
                                  size_t size) {
    // Only this part's thread writes its pos and its response check, so it
    // reads them without the engine lock. Never past the end, even after the
    // supervisor moved the end down: the limit says where it lies now.
    const std::uint64_t offset = item->pos;
    if (!item->responseChecked || offset >= limit.load()) return 0;
    const TargetFile::Written outcome = WriteTarget(bytes, size, offset, &limit);
    if (outcome.allowed == 0) return 0;
    MutexLock guard(m_engineLock);
    // Bytes written while the part was retired or its end moved down belong
    // to the part that took its rest over: they are not counted here.
    std::uint64_t counted = outcome.written;
    if (item->status == E_Status_StopByDispatch || offset > item->end) counted = 0;
    else if (counted > item->end + 1 - offset) counted = item->end + 1 - offset;
    CountWrittenLocked(counted);
    if (outcome.written > 0) {
        const std::uint64_t last = offset + outcome.written - 1;
        m_repairs.NoteWritten(offset, last, MirrorBitLocked(item->url));
        for (std::uint64_t block = offset / kHashBlockSize;
             block <= last / kHashBlockSize && block < m_blockWritten.size(); ++block)
            m_blockWritten[block] = 1;
    }
    // Only bytes that reached the file count: a short write leaves the rest
    // of the range to the retry.
    item->pos += counted;
    if (m_refusals.HasAny(item->id) && MadeProgress(*item)) m_refusals.NoteProgress(item->id);
    RecordPartData(*item, counted, GetTickCount());
    return outcome.written;
}

bool DownloaderCurl::KeepTransferring(const std::atomic<std::uint64_t>& limit) const {
    return !m_cancel && limit.load() != 0;
}

TargetFile::Written DownloaderCurl::WriteTarget(const char* bytes, size_t length, std::uint64_t offset,
                                                const std::atomic<std::uint64_t>* limit) {
    TargetFile::Written outcome;
    if (!m_bRunning) {
        WriteLog("WriteData m_bRunning == false\n");
        return outcome;
    }
    if (!bytes) {
        WriteLog("Error: m_pFile or pData is nullptr.\n");
        return outcome;
    }
    if (limit) {
        outcome = m_target.WriteBelow(offset, bytes, length, *limit);
    } else {
        outcome.open = m_target.IsOpen();
        outcome.allowed = length;
        outcome.written = m_target.WriteAt(offset, bytes, length);
    }
    if (!outcome.open) WriteLog("Error: m_pFile or pData is nullptr.\n");
    else if (outcome.written < outcome.allowed) WriteLog("Error: Write Data!\n");
    return outcome;
}

void DownloaderCurl::CountWrittenLocked(std::uint64_t bytes) {
    if (bytes > 0) m_lastServedPass = m_pass;
    m_downloaded += bytes;
    if (m_downloaded > m_nFileSize) m_downloaded = m_nFileSize;
    FireEventSized(DOWNLOAD_EVENT_PROGRESS, m_downloaded, m_nFileSize);
}

size_t DownloaderCurl::WriteData(const char* bytes, size_t length, std::uint64_t offset) {
    const TargetFile::Written outcome = WriteTarget(bytes, length, offset, nullptr);
    MutexLock guard(m_engineLock);
    CountWrittenLocked(outcome.written);
    return outcome.written;
}

void DownloaderCurl::CloseFile() {
    MutexLock guard(m_engineLock);
    CloseFileLocked();
}

void DownloaderCurl::CloseFileLocked() {
    WriteLog("Download_CloseFile.\n");
    if (m_target.IsOpen()) WriteLog("CloseFile %d.\n", m_target.Close());
}
