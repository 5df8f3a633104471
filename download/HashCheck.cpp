// Verifying the target against the manifest's digests and repairing bad blocks.

#include <algorithm>
#include <cstring>
#include <utility>

#include "download/DownloaderCurl.h"
#include "download/BlockVerifier.h"
#include "download/EngineLog.h"
#include "download/MirrorChoice.h"
#include "download/PartTable.h"
#include "platform/base/Clock.h"
#include "platform/files/FileSystem.h"
#include "util/Log.h"

namespace {
bool SameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

HRESULT DownloaderCurl::CheckHash() {
    switch (VerifyTarget(true)) {
        case HashVerdict::Good: return 1;
        case HashVerdict::Unreadable: return E_FAIL;
        default: return 0;
    }
}

void DownloaderCurl::HashPrefix() {
    while (m_bRunning && m_prefixUsable) {
        TargetHasher::Ranges written;
        {
            MutexLock guard(m_engineLock);
            for (const auto& range : m_parts.WrittenRanges()) written.emplace_back(range.first, range.second);
        }
        if (!m_targetHasher.Step(m_target, TargetHasher::Merge(std::move(written)))) Sleep(10);
    }
}

DownloaderCurl::TargetDigests DownloaderCurl::DigestTarget(bool wholeIfBlocksDiffer) {
    TargetDigests digests;
    std::string path;
    std::string expected;
    std::vector<std::string> expectedBlocks;
    std::vector<std::string> held;
    std::vector<std::size_t> written;  // blocks written since the held digests were taken
    std::uint64_t fileSize = 0;
    {
        MutexLock guard(m_engineLock);
        fileSize = m_nFileSize;
        path = m_settings.targetPath;
        expected = m_settings.fileMd5;
        expectedBlocks = m_settings.blockMd5;
        held = m_heldBlocks;
        for (std::size_t block = 0; block < m_blockWritten.size(); ++block)
            if (m_blockWritten[block]) written.push_back(block);
        // Every test from here on digests what it reads; a write from now
        // on marks its block again for the next test.
        std::fill(m_blockWritten.begin(), m_blockWritten.end(), 0);
    }
    auto hold = [this, &expectedBlocks](const TargetDigests& taken) {
        MutexLock guard(m_engineLock);
        if (taken.readable && taken.blocks.size() == expectedBlocks.size()) m_heldBlocks = taken.blocks;
        else m_heldBlocks.clear();
    };
    auto matchesManifest = [&expectedBlocks](const std::vector<std::string>& blocks) {
        return blocks.size() == expectedBlocks.size() &&
               std::equal(blocks.begin(), blocks.end(), expectedBlocks.begin(), SameDigest);
    };
    // The reading and digesting run without the engine lock, so that the
    // painter's and the worker's polls are answered meanwhile.
    digests.exists = PathFileExistsA(path.c_str()) != FALSE;
    if (!digests.exists) return digests;
    if (!held.empty() && m_target.IsOpen()) {
        // A later test (after repairs): the other blocks are as the last
        // test read them, so only the blocks written since are read. When
        // every block then matches the manifest the file is good; otherwise
        // the whole file is read below, for the whole digest.
        std::uint64_t bytes = 0;
        for (const std::size_t block : written) {
            const auto [first, last] = BlockRange(block, held.size(), fileSize);
            held[block] = DigestFileRange(m_target, first, last + 1);
            bytes += last + 1 - first;
        }
        if (m_tuning.debugTrace)
            WriteLog("Download_CheckHash: read (%zu) blocks written since the last test, (%llu) bytes\n",
                     written.size(), static_cast<unsigned long long>(bytes));
        if (matchesManifest(held)) {
            digests.readable = true;
            digests.blocks = std::move(held);
            digests.blocksMatch = true;
            hold(digests);
            return digests;
        }
    }
    if (m_prefixUsable.exchange(false) && m_target.IsOpen()) {
        // The first test: the blocks were digested while they arrived, so
        // only the last few are read now. When every block matches, the file
        // is good whatever the whole digest says (the verdict the block
        // comparison reaches anyway), and the sequential whole-file read,
        // which could not start before the ranges joined, is not needed.
        digests.readable = true;
        digests.blocks = m_targetHasher.FinishBlocks(m_target);
        digests.blocksMatch = matchesManifest(digests.blocks);
        if (!digests.blocksMatch && wholeIfBlocksDiffer) {
            digests.whole = m_targetHasher.FinishWhole(m_target);
            digests.wholeKnown = true;
        }
        hold(digests);
        return digests;
    }
    BlockVerifier verifier(kHashBlockSize);
    digests.readable = DigestFileBlocks(path, &verifier);
    digests.whole = verifier.Whole();
    digests.wholeKnown = digests.readable;
    digests.blocks = verifier.Blocks();
    if (m_tuning.debugTrace)
        WriteLog("Download_CheckHash: read the whole file, (%llu) bytes\n",
                 static_cast<unsigned long long>(verifier.Consumed()));
    hold(digests);
    return digests;
}

DownloaderCurl::HashVerdict DownloaderCurl::VerifyTarget(bool allowRepair) {
    TargetDigests digests = DigestTarget();
    MutexLock guard(m_engineLock);
    return JudgeTargetLocked(digests, allowRepair);
}

DownloaderCurl::HashVerdict DownloaderCurl::JudgeTargetLocked(const TargetDigests& digests, bool allowRepair) {
    if (!digests.exists) return HashVerdict::Bad;
    if (!digests.readable) return HashVerdict::Unreadable;
    if (digests.blocksMatch || SameDigest(digests.whole, m_settings.fileMd5)) return HashVerdict::Good;
    const std::vector<std::string>& blocks = digests.blocks;
    const std::vector<std::string>& expected = m_settings.blockMd5;
    const HashVerdict bad = digests.wholeKnown ? HashVerdict::Bad : HashVerdict::Undecided;
    // A short file lacks its last blocks: they count as bad. A longer one cannot be mended.
    if (blocks.size() > expected.size()) return bad;
    // Every block as listed: nothing to repair, the file is good.
    if (blocks.size() == expected.size() && std::equal(blocks.begin(), blocks.end(), expected.begin(), SameDigest))
        return HashVerdict::Good;
    // The mirrors that wrote a bad block sent a bad copy of it: each is a
    // suspect, unless one of them is known to send it bad. A block whose
    // every mirror is a suspect needs one asked again: such rounds are bounded.
    std::vector<std::size_t> badBlocks;
    bool retryRound = false;
    const std::uint32_t candidates = CandidateMirrorsLocked();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i < blocks.size() && SameDigest(blocks[i], expected[i])) continue;
        badBlocks.push_back(i);
        m_repairs.NoteBad(i);
        if (!(candidates & ~m_repairs.Suspects(i))) retryRound = true;
    }
    if (!allowRepair) return bad;
    // A round that sends every bad block to a mirror that is no suspect of
    // it is free up to a round per mirror (the selected ones and the CDN).
    if (!m_repairs.BeginRound(!retryRound, static_cast<int>(m_vecUrlCfg.size()), m_tuning.maxRepairRounds)) return bad;
    int started = 0;
    for (const std::size_t i : badBlocks) {
        const auto [offset, last] = BlockRange(i, expected.size(), m_nFileSize);
        m_repairing = true;
        if (SUCCEEDED(RepairDataLocked(offset, last))) ++started;
    }
    if (started == 0) return bad;
    // The repairs are served from now on: the silence counts from here.
    m_lastServedPass = m_pass;
    return HashVerdict::RepairsStarted;
}

std::vector<std::uint32_t> DownloaderCurl::RepairTiersLocked(std::size_t block) const {
    const std::uint32_t candidates = CandidateMirrorsLocked();
    const std::uint32_t suspects = m_repairs.Suspects(block);
    const std::uint32_t knownBad = m_repairs.KnownBad(block);
    return {candidates & ~suspects, candidates & suspects & ~knownBad, candidates & knownBad};
}

const char* DownloaderCurl::BestUrlForBlockLocked(std::size_t block, const char* containingUrl) {
    // No suspect yet (a block whose writers are unknown): the fastest other
    // than the containing part's mirror comes first.
    const bool suspected = m_repairs.Suspects(block) != 0;
    for (const std::uint32_t tier : RepairTiersLocked(block)) {
        if (!tier) continue;
        // The fastest, the CDN, then any other of the tier, measured or not.
        const std::uint32_t avoid = ~tier;
        if (const char* url = ChooseUrlLocked(suspected ? nullptr : containingUrl, avoid)) return url;
        if (const char* url = CdnFallbackLocked(avoid)) return url;
        if (const char* url = AnyMirrorOffLocked(avoid)) return url;
    }
    if (containingUrl) return containingUrl;
    return m_vecUrlCfg.empty() ? nullptr : m_vecUrlCfg.front().url;
}

HRESULT DownloaderCurl::RepairData(std::uint64_t start, std::uint64_t end) {
    MutexLock guard(m_engineLock);
    return RepairDataLocked(start, end);
}

HRESULT DownloaderCurl::RepairDataLocked(std::uint64_t start, std::uint64_t end) {
    const DownloadItem* containing = m_parts.Containing(start, end);
    const char* containingUrl = containing ? containing->url : nullptr;
    const std::size_t block = static_cast<std::size_t>(start / kHashBlockSize);
    const char* url = BestUrlForBlockLocked(block, containingUrl);
    if (!url) {
        WriteLog("Download_RepairData : GetBestURL error, start(%lld), end(%lld).\n", Signed(start), Signed(end));
        m_repairLink.clear();
        return E_INVALIDARG;
    }
    const CdnSwitchReason reason = CdnSwitchReason::Repair;
    NoteMirrorChosenLocked(url, &reason, containingUrl);
    m_repairLink = url;
    const DownloadItem* first = m_parts.Find(0);
    const DownloadItem model = containing ? *containing : first ? *first : DownloadItem();
    DownloadItem& repair = EnterPartLocked(model, url, start, end);
    const int newId = repair.id;
    m_refusals.Open(newId);
    m_repairs.OpenRepair(newId, block);
    m_repairs.NoteRepairStarted(start, end);
    WriteLog("Download_RepairData : GetBestURL Info, start(%lld), end(%lld), ID(%d) url(%s).\n", Signed(start),
             Signed(end), newId, GetHostFromDownloadUrl(url).c_str());
    return BeginDownloadItemLocked(&repair);
}
