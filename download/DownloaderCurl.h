// DownloaderCurl: the download engine over libcurl's easy interface.
//
// Threads: the caller's (start, poll, getters, Stop), the manifest thread
// (manifest, probe, part set-up), one thread per part (one blocking transfer
// each; its callbacks and the finish test run there), the supervisor and the
// hasher.
//
// Locks. One plain engine lock (m_engineLock) guards the part table and every
// part's fields, the settings and mirror lists, the counters, the result
// fields, the block records and the part threads. Every public operation and
// every thread body is a door: it takes the engine lock itself and never
// holds it when it calls another door. Bodies that expect the lock held end
// in "Locked". clang checks this (platform/base/ThreadSafety.h): the guarded
// fields are GUARDED_BY the lock, the bodies REQUIRE it and the doors
// EXCLUDE it.
// running and cancel are atomic, written under the lock. The tuning is set
// before a start and read without the lock while a download runs.
// A part's chunk of bytes goes to the target under the file's own lock only
// (below the part's write limit, see WriteLimits.h), and is then counted
// under the engine lock, once per chunk. The finish test reads the target
// with no engine lock held. FireEvent queues under a leaf lock of its own
// (m_queueLock), with or without the engine lock; FlushEvents fires the
// queue with no engine lock held, one thread at a time (m_eventLock), so a
// callback may call any getter or Stop, but must not wait for another engine
// thread. Lock order: m_eventLock, then m_engineLock, then one of the queue's
// lock, the supervisor's wake lock or the target file's lock; the hasher's
// lock, then the file's (each may also be taken alone).
// The destructor stops everything and joins every thread it started.
#pragma once

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/BlockVerifier.h"
#include "download/DownloadTuning.h"
#include "download/MirrorChoice.h"
#include "download/PartTable.h"
#include "download/RefusalBook.h"
#include "download/RepairBook.h"
#include "download/Supervisor.h"
#include "download/TargetFile.h"
#include "download/TargetHasher.h"
#include "download/WriteLimits.h"
#include "download/DownloadTypes.h"
#include "download/IDownloader.h"
#include "net/HttpTransfer.h"
#include "platform/base/ThreadSafety.h"

class IXMLParse;

class DownloaderCurl : public IDownloader, private SupervisedDownload {
public:
    static constexpr std::uint64_t kManifestBodyLimit = 8u << 20;  // a manifest fetched by URL

    DownloaderCurl();
    ~DownloaderCurl() override;
    DownloaderCurl(const DownloaderCurl&) = delete;
    DownloaderCurl& operator=(const DownloaderCurl&) = delete;

    // IDownloader.
    HRESULT StartFromBuffer(const char* bytes, int size, std::string targetPath) override EXCLUDES(m_engineLock);
    HRESULT StartFromUrl(std::string url, std::string targetPath) override EXCLUDES(m_engineLock);
    HRESULT StartFromFile(std::wstring manifestPath, std::string targetPath) override EXCLUDES(m_engineLock);
    HRESULT BeginDownload(const DownloadConfig* config) override EXCLUDES(m_engineLock);
    HRESULT Stop() override EXCLUDES(m_engineLock);
    bool IsRunning() override { return m_bRunning; }
    HRESULT SetEventCallback(EventCallback callback) override;
    HRESULT GetProgress(DownloadProgress* progress) override EXCLUDES(m_engineLock);
    int GetState() override EXCLUDES(m_engineLock);
    void SetProxy(const DownloadProxy& proxy) override EXCLUDES(m_engineLock);
    bool GetSwitchAmazon() override EXCLUDES(m_engineLock);
    int GetErrorCode() override EXCLUDES(m_engineLock);
    std::string GetErrorName() override EXCLUDES(m_engineLock);
    std::string GetLastFailLink() override EXCLUDES(m_engineLock);
    std::string GetRepairLink() override EXCLUDES(m_engineLock);
    int GetCurlError() override EXCLUDES(m_engineLock);
    std::vector<DownloadUrlInfo> GetAllUrlInfo() override EXCLUDES(m_engineLock);
    std::vector<DownloadUrlInfo> GetUsedUrlInfo() override EXCLUDES(m_engineLock);
    DownloadSummary GetAmazonSummary() override EXCLUDES(m_engineLock);
    std::vector<DownloadSummary> GetDomainSummary() override EXCLUDES(m_engineLock);
    std::vector<DownloadUrlSwitch> GetUrlSwitchLog() override EXCLUDES(m_engineLock);

    // Own operations.
    virtual HRESULT OnConfigDownloaded(DownloadItem* item) EXCLUDES(m_engineLock);
    // Not called: StartFromBuffer's thread loads the bytes through LoadConfigText.
    virtual HRESULT LoadConfigFromBuffer(const char* bytes, int size) EXCLUDES(m_engineLock);
    virtual HRESULT ApplyConfig(boost::shared_ptr<IXMLParse> document, std::string targetPath) EXCLUDES(m_engineLock);
    virtual HRESULT CheckDownload(DownloadConfig* config) EXCLUDES(m_engineLock);
    virtual HRESULT InitDownload() EXCLUDES(m_engineLock);
    virtual HRESULT BeginDownloadItem(DownloadItem* item) EXCLUDES(m_engineLock);

    // Timing constants and hooks; set before a start operation (refused
    // while a start or its download holds the engine).
    void SetTuning(const DownloadTuning& tuning) EXCLUDES(m_engineLock);
    const DownloadTuning& Tuning() const { return m_tuning; }

    // Mirror probe pieces.
    bool PingUrl(const char* url, int* pingMs);
    std::int64_t GetDownloadFileLenth(const char* url) EXCLUDES(m_engineLock);
    bool GetNetworkNotFull(const char* url) EXCLUDES(m_engineLock);
    bool IsAmazonUrl(const char* url) const;
    // Url of the fastest part (speed above 0) not on `excluded`; null when none.
    // Not called: the supervisor and the repair choose through ChooseUrlLocked,
    // which also keeps off the mirrors a range must avoid.
    const char* GetBestURL(const char* excluded) EXCLUDES(m_engineLock);
    // Body of a GET, or "error".
    std::string HttpGetText(const std::string& url) EXCLUDES(m_engineLock);

    // Supervisor pieces.
    // Not called: the part table answers the supervisor (PartTable::CountRunning).
    int CountRunningParts() EXCLUDES(m_engineLock);
    // Not called: the split asks the part table (PartTable::LargestRemaining).
    int FindLargestRemainingPart() EXCLUDES(m_engineLock);
    // 1 good, 0 not good (repairs may have been started), E_FAIL unreadable.
    // Not called: the finish tests digest and judge in two steps
    // (DigestTarget, JudgeTargetLocked), so that no lock is held while reading.
    HRESULT CheckHash() EXCLUDES(m_engineLock);
    HRESULT RepairData(std::uint64_t start, std::uint64_t end) EXCLUDES(m_engineLock);
    void CheckFinish(DownloadItem* item) EXCLUDES(m_engineLock);
    void StopAllParts() EXCLUDES(m_engineLock);
    void CloseFile() EXCLUDES(m_engineLock);
    // Writes and counts bytes at an offset. The parts write through
    // OnItemData, which keeps each write below the part's limit.
    size_t WriteData(const char* bytes, size_t length, std::uint64_t offset) EXCLUDES(m_engineLock);

private:
    // Undecided: bad by the block digests, with none repairable, and the
    // whole digest (which may still call the file good) not read.
    enum class HashVerdict { Good, RepairsStarted, Bad, Unreadable, Undecided };

    void Reset() EXCLUDES(m_engineLock);
    // Who holds the engine: a start operation from its first step, or a
    // direct call that starts work (BeginDownload and the other own
    // operations of a start), until its download ends, is stopped, or its
    // start fails. Another start of either kind is refused meanwhile, and
    // touches nothing of the one that holds it.
    enum class Holder { None, StartOperation, DirectCall };
    // Takes the engine for `holder`, then joins the threads of an earlier
    // download; false, with a log line under `door` that names the refusal,
    // while another holds it.
    bool ClaimEngine(Holder holder, const char* door) EXCLUDES(m_engineLock);
    // Lets go of the engine, when the claim is the one the present download
    // was set up under (a late step of an earlier one never lets go of a
    // newer claim).
    void ReleaseClaimLocked() REQUIRES(m_engineLock);
    void ReleaseClaim() EXCLUDES(m_engineLock);
    // The one writer of the running flag; false also wakes the supervisor.
    void SetRunningLocked(bool running) REQUIRES(m_engineLock);
    // Running, unless a Stop came first.
    void StartRunningLocked() REQUIRES(m_engineLock);
    // Queues an event under the queue's lock (with or without the engine
    // lock held); FlushEvents fires the queue and must be called with no
    // engine lock held: events never run under it.
    void FireEvent(int event, int value, void* data);
    void FlushEvents() EXCLUDES(m_engineLock);
    void FireEventSized(int event, std::uint64_t value, std::uint64_t data);
    // The one place a part's status changes; with the tuning's trace on,
    // each change is logged. A part retired by the supervisor writes no
    // more bytes from here on.
    void SetItemStatusLocked(DownloadItem& item, int status) REQUIRES(m_engineLock);
    // The one place a running part's end moves; it writes no byte past it
    // from here on.
    void SetItemEndLocked(DownloadItem& item, std::uint64_t end) REQUIRES(m_engineLock);
    // The one door for the end of a download or of a start: the error code
    // (kept when `errorCode` is NoError), the state, running off and the
    // end event: (4 or 5, downloaded, total); (4, 0, null) for a start that
    // never reached the parts; (5, 0, 1) for a target already complete; or
    // none, when a failed start's caller fires it later.
    enum class EndEvent { Sized, FailedStart, AlreadyComplete, None };
    void EndDownloadLocked(int state, int errorCode, EndEvent event = EndEvent::Sized) REQUIRES(m_engineLock);
    // A start that never reached the parts: state 4 and event (4, 0, null);
    // NoError keeps the code a step before it set.
    void FailStart(int errorCode = NoError) EXCLUDES(m_engineLock);
    // A start refused before its end event: the error code, the state kept.
    void RefuseStart(int errorCode) EXCLUDES(m_engineLock);
    void RefuseStartLocked(int errorCode) REQUIRES(m_engineLock);
    // User agent aside, the settings every request of this engine shares:
    // TLS verification and CA bundle, the proxy, cancel.
    void ApplyCommonSettingsLocked(net::HttpRequest& request) const REQUIRES(m_engineLock);
    net::HttpRequest PartRequestLocked(const DownloadItem& item) const REQUIRES(m_engineLock);
    bool AcceptPartHead(DownloadItem* item, const net::HttpResponse& head) EXCLUDES(m_engineLock);
    // The mirror for a range: the fastest part's url other than `excluded`,
    // off the mirrors in `avoid`; null when none has a measured speed.
    const char* ChooseUrlLocked(const char* excluded, std::uint32_t avoid) REQUIRES(m_engineLock);
    // ChooseUrlLocked, or else any mirror that has served in this download.
    const char* ChooseServedUrlLocked(const char* excluded, std::uint32_t avoid) REQUIRES(m_engineLock);
    // What a failed part's rest gets at this pass: a mirror, or a wait for
    // the next pass (a mirror that rests after a refusal, or one still
    // running a part, may serve it then); neither when every mirror and the
    // CDN have refused it kRounds times since it last made progress.
    struct RetryChoice {
        const char* url = nullptr;
        bool wait = false;
    };
    RetryChoice RetryChoiceLocked(const DownloadItem& failed) REQUIRES(m_engineLock);
    // Among the mirrors off `avoid`: another mirror that has served, the
    // CDN, or the part's own; null when none.
    const char* RetryUrlLocked(const DownloadItem& failed, std::uint32_t avoid) REQUIRES(m_engineLock);
    // The selected mirrors and a valid CDN, as bits.
    std::uint32_t CandidateMirrorsLocked() const REQUIRES(m_engineLock);
    // The download gives up on `failed`'s range (null: on the silence): the
    // error the final test ends with, the curl error and the last link.
    void GiveUpLocked(const DownloadItem* failed) REQUIRES(m_engineLock);
    // The first selected mirror (then the CDN) off `avoid`, measured or not.
    const char* AnyMirrorOffLocked(std::uint32_t avoid) const REQUIRES(m_engineLock);
    // The CDN mirror for a range that found no other: its url when the CDN
    // record is valid and off `avoid`; null otherwise.
    const char* CdnFallbackLocked(std::uint32_t avoid) REQUIRES(m_engineLock);
    // The one writer of the switched-to-CDN flag: a range went to `url`;
    // when that is a CDN-class mirror, the flag is set and, with a reason,
    // the switch is logged (host of `fromUrl`).
    void NoteMirrorChosenLocked(const char* url, const CdnSwitchReason* reason, const char* fromUrl)
        REQUIRES(m_engineLock);
    HRESULT LoadConfigText(const char* bytes, int size) EXCLUDES(m_engineLock);
    // The bodies of ApplyConfig, CheckDownload and OnConfigDownloaded, for
    // a start that holds the engine.
    HRESULT ApplyManifest(boost::shared_ptr<IXMLParse> document, std::string targetPath) EXCLUDES(m_engineLock);
    HRESULT ProbeMirrors(DownloadConfig* config) EXCLUDES(m_engineLock);
    HRESULT ManifestFileArrived(DownloadItem* item) EXCLUDES(m_engineLock);
    void ManifestBufferThread() EXCLUDES(m_engineLock);
    void ManifestUrlThread() EXCLUDES(m_engineLock);
    HRESULT InitDownloadLocked() REQUIRES(m_engineLock);
    // BeginDownload's body, for a start that holds the engine: probe, target, parts.
    HRESULT BeginClaimedDownload(const DownloadConfig* config) EXCLUDES(m_engineLock);
    HRESULT BeginDownloadItemLocked(DownloadItem* item) REQUIRES(m_engineLock);
    // Enters a part for (a piece of) `model`'s range on `url`: it takes the
    // range's refusals and the mirrors it keeps off along. Not started yet.
    DownloadItem& EnterPartLocked(const DownloadItem& model, const char* url, std::uint64_t start, std::uint64_t end)
        REQUIRES(m_engineLock);
    HRESULT RepairDataLocked(std::uint64_t start, std::uint64_t end) REQUIRES(m_engineLock);
    void CloseFileLocked() REQUIRES(m_engineLock);

    // The supervisor's handlers (see Supervisor.h); each is a door.
    bool SupervisionRunning() const override { return m_bRunning; }
    bool OnPassBegin() override EXCLUDES(m_engineLock);
    int SupervisedPartCount() override EXCLUDES(m_engineLock);
    int SupervisedPartStatus(int id) override EXCLUDES(m_engineLock);
    void OnFinishedPart(int id) override EXCLUDES(m_engineLock) { DispatchFinishedPart(id); }
    bool OnFailedPart(int id) override EXCLUDES(m_engineLock) { return DispatchFailedPart(id); }
    void OnRunningPart(int id) override EXCLUDES(m_engineLock) { DispatchStalledPart(id); }
    void OnPassDone() override EXCLUDES(m_engineLock) { FinishWhenIdle(-1); }
    void OnSupervisionEnd() override EXCLUDES(m_engineLock) { FinalCheck(); }
    void FireQueuedEvents() override EXCLUDES(m_engineLock) { FlushEvents(); }
    // Joins the threads of the parts that have ended, so that a download
    // that retries for long holds no more threads than it runs.
    void ReapEndedParts() override EXCLUDES(m_engineLock);
    bool DispatchFailedPart(int id) EXCLUDES(m_engineLock);  // false: no mirror left, the download gives up
    void DispatchStalledPart(int id) EXCLUDES(m_engineLock);
    void DispatchFinishedPart(int id) EXCLUDES(m_engineLock);
    // Runs the finish test when no part is running or waiting for a retry.
    void FinishWhenIdle(int callerId) EXCLUDES(m_engineLock);
    struct TargetDigests {
        bool exists = false;
        bool readable = false;
        std::string whole;                // 32 upper-case hex digits
        bool wholeKnown = false;          // `whole` was computed
        std::vector<std::string> blocks;  // only when the whole digest differs
        bool blocksMatch = false;         // every block equals the manifest's (whole then not needed)
    };
    // The hasher thread's body.
    void HashPrefix() EXCLUDES(m_engineLock);
    // Reads and digests the target; called without the engine lock held.
    // After a first test it reads only the blocks written since, and reads
    // the whole file only when those digests leave a block bad. Without
    // `wholeIfBlocksDiffer` the first test leaves the whole digest out
    // when a block differs (a repair follows; the test after it decides).
    TargetDigests DigestTarget(bool wholeIfBlocksDiffer = true) EXCLUDES(m_engineLock);
    // Compares with the manifest and starts the repairs.
    HashVerdict JudgeTargetLocked(const TargetDigests& digests, bool allowRepair) REQUIRES(m_engineLock);
    // Both; the caller must not hold the engine lock.
    HashVerdict VerifyTarget(bool allowRepair) EXCLUDES(m_engineLock);
    void FinalCheck() EXCLUDES(m_engineLock);
    // The mirrors a block's repair asks, tier by tier: those that are no
    // suspect of the block, the suspects not known bad, the known bad.
    std::vector<std::uint32_t> RepairTiersLocked(std::size_t block) const REQUIRES(m_engineLock);
    // The repair's mirror: the fastest of the first tier that has one.
    const char* BestUrlForBlockLocked(std::size_t block, const char* containingUrl) REQUIRES(m_engineLock);
    // The mirrors a part's stall move or split keeps off: for a piece of a
    // repair, the block's suspects, or, when the repair had to ask a
    // suspect, every mirror but its own (so that a bad copy names its one
    // writer); none for another part.
    std::uint32_t KeepOffLocked(const DownloadItem& part) const REQUIRES(m_engineLock);
    std::uint32_t MirrorBitLocked(const char* url) const REQUIRES(m_engineLock);
    // MirrorBitLocked as a function the choice can call: it holds the mirror
    // urls as they are now (they stay while the download runs).
    MirrorBitOf MirrorBitsLocked() const REQUIRES(m_engineLock);
    bool CdnRecordValidLocked() const REQUIRES(m_engineLock) { return m_cdnRecord.sizeConsistent; }
    bool IsOnCdnLocked(const char* url) const REQUIRES(m_engineLock);

    void ThreadDownloadInternal(DownloadItem* item, const std::atomic<std::uint64_t>& limit) EXCLUDES(m_engineLock);
    // A part's body bytes: writes what its range still takes, below its
    // write limit, then counts them under the engine lock; the count written.
    size_t OnItemData(DownloadItem* item, const std::atomic<std::uint64_t>& limit, const char* bytes, size_t size)
        EXCLUDES(m_engineLock);
    // The write of WriteData and OnItemData, with WriteData's log lines; no
    // engine lock held. Without a limit every byte may be written.
    TargetFile::Written WriteTarget(const char* bytes, size_t length, std::uint64_t offset,
                                    const std::atomic<std::uint64_t>* limit) EXCLUDES(m_engineLock);
    // The one writer of the downloaded count (after a write): adds, fires
    // the progress event.
    void CountWrittenLocked(std::uint64_t bytes) REQUIRES(m_engineLock);
    // False once the part's transfer should stop (cancel, or the part retired).
    bool KeepTransferring(const std::atomic<std::uint64_t>& limit) const;
    void WakeSupervisor(bool slotFreed);
    void JoinAllThreads() EXCLUDES(m_engineLock);
    DownloadSummary SummaryOver(const std::vector<const DownloadItem*>& parts, const std::string& domain, bool print);

    mutable AnnotatedMutex m_engineLock;
    // The callback and the queue of events not fired yet; a leaf lock, taken
    // under m_engineLock or alone, with nothing taken under it.
    std::mutex m_queueLock;
    EventCallback m_callback;
    struct PendingEvent {
        int event;
        int value;
        void* data;
    };
    std::vector<PendingEvent> m_pendingEvents;
    std::mutex m_eventLock;  // held while firing; taken before m_engineLock, never after
    PartTable m_parts GUARDED_BY(m_engineLock);
    WriteLimits m_writeLimits GUARDED_BY(m_engineLock);
    DownloadConfig m_settings GUARDED_BY(m_engineLock);
    std::vector<DownloadUrlInfo> m_vecUrlCfg GUARDED_BY(m_engineLock);
    TargetFile m_target;  // a lock of its own
    std::uint64_t m_nFileSize GUARDED_BY(m_engineLock) = 0;
    std::uint64_t m_downloaded GUARDED_BY(m_engineLock) = 0;  // zeroed by Reset, raised by CountWrittenLocked
    int m_partLimit GUARDED_BY(m_engineLock) = 0;
    // Connections a mirror takes at the start; the choice counts free ones.
    int m_partsPerMirror GUARDED_BY(m_engineLock) = 0;
    std::atomic<bool> m_bRunning{false};  // written by SetRunningLocked only
    std::atomic<bool> m_cancel{false};
    int m_state GUARDED_BY(m_engineLock) = DownloadState_Idle;
    DownloadItem m_cfgItem GUARDED_BY(m_engineLock);
    char m_cfgUrl[520] GUARDED_BY(m_engineLock) = {};
    char m_sideFilePath[MAX_PATH] GUARDED_BY(m_engineLock) = {};
    char m_targetPath[MAX_PATH] GUARDED_BY(m_engineLock) = {};
    DownloadUrlInfo m_cdnRecord GUARDED_BY(m_engineLock);
    bool m_switchedToCdn GUARDED_BY(m_engineLock) = false;  // cleared by the probe, set by NoteMirrorChosenLocked
    DownloadProxy m_proxy GUARDED_BY(m_engineLock);
    int m_errorCode GUARDED_BY(m_engineLock) = NoError;
    // A failed part found no mirror: the final test ends with this.
    int m_giveUpError GUARDED_BY(m_engineLock) = NoError;
    std::string m_lastFailLink GUARDED_BY(m_engineLock);
    std::string m_repairLink GUARDED_BY(m_engineLock);
    int m_curlError GUARDED_BY(m_engineLock) = 0;
    bool m_repairing GUARDED_BY(m_engineLock) = false;
    std::vector<DownloadUrlInfo> m_allUrls GUARDED_BY(m_engineLock);
    std::vector<DownloadUrlSwitch> m_switchLog GUARDED_BY(m_engineLock);

    // Written by SetTuning before a start; read without the lock while a download runs.
    DownloadTuning m_tuning;
    const char* m_startBytes GUARDED_BY(m_engineLock) = nullptr;  // StartFromBuffer's manifest, owned by the caller
    int m_startSize GUARDED_BY(m_engineLock) = 0;
    // Per range, the mirrors that refused it; per block, who wrote it and
    // who sent bad copies of it, and the repair rounds.
    RefusalBook m_refusals GUARDED_BY(m_engineLock);
    RepairBook m_repairs GUARDED_BY(m_engineLock);
    std::uint64_t m_pass GUARDED_BY(m_engineLock) = 0;  // supervisor passes begun in this download
    // The pass in which the last byte was served (or the download or the
    // last repair round began). The silence is counted in passes, so that
    // the time the process is stopped or the machine sleeps never counts.
    std::uint64_t m_lastServedPass GUARDED_BY(m_engineLock) = 0;
    // Block digests of the last finish test (empty before it or when the
    // file's block count differed), and the blocks written since: a later
    // test reads only those.
    std::vector<std::string> m_heldBlocks GUARDED_BY(m_engineLock);
    std::vector<char> m_blockWritten GUARDED_BY(m_engineLock);
    std::atomic<DWORD> m_threadSerial{0};

    std::thread m_manifestThread;
    Supervisor m_supervisor;
    std::map<int, std::thread> m_partThreads GUARDED_BY(m_engineLock);  // by part id, until joined
    std::vector<int> m_endedParts GUARDED_BY(m_engineLock);             // parts whose thread has ended, not joined yet
    bool m_verifying GUARDED_BY(m_engineLock) = false;                  // a finish test is reading the target
    Holder m_holder GUARDED_BY(m_engineLock) = Holder::None;
    std::uint64_t m_claimSerial GUARDED_BY(m_engineLock) = 0;  // claims taken, the present one's number
    std::uint64_t m_boundClaim GUARDED_BY(m_engineLock) = 0;   // the claim the present download was set up under

    // The hasher thread digests the target while the parts run, so that the
    // first finish test reads only what is left; the digests are usable
    // until that first test takes them (repairs rewrite bytes).
    TargetHasher m_targetHasher;
    std::atomic<bool> m_prefixUsable{false};
    std::thread m_hasher;
};

// Host of a mirror url: the text between the scheme and "/download/", "" otherwise.
std::string GetHostFromDownloadUrl(const char* url);
// The text between the first "//" and the next "/", for logs and summaries.
std::string GetUrlDomain(const char* url);
// CDN class: the url contains "//dl." or one of the patterns.
bool IsCdnClassUrl(const char* url, const std::vector<std::string>& patterns);
