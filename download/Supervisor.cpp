/*
 * Runs a download's supervision loop on a thread of its own. Start records the download and period
 * and launches Run; Wake sets the freed-slot flag and signals the condition variable that
 * SleepUntilPass waits on. Each pass reaps ended parts, hands parts to the SupervisedDownload
 * handlers by status, then fires queued events. The final step runs once, after the loop ends.
 * Join waits for the thread except from the thread itself.
 */
#include "download/Supervisor.h"

#include <system_error>

#include "download/DownloadTypes.h"
#include "util/Log.h"

bool Supervisor::Start(SupervisedDownload* download, DWORD periodMs, bool promptSplits) {
    // A finished thread that was never joined still counts as present, so Start refuses until Join
    // has run.
    if (!download || m_thread.joinable()) return false;
    m_download = download;
    m_periodMs = periodMs;
    m_promptSplits = promptSplits;
    // Clears a wake left over from an earlier run.
    m_slotFreed = false;
    try {
        m_thread = std::thread([this] {
            WriteLog("Download_Dispatch Begining.\n");
            Run();
            WriteLog("Download_Dispatch Endding.\n");
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Supervisor::Join() {
    // A thread cannot join itself; that call would throw, so the join is skipped instead.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void Supervisor::Wake(bool slotFreed) {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    // The flag is set under the wait mutex, so the waiter's predicate check cannot miss it between
    // test and sleep.
    if (slotFreed) m_slotFreed = true;
    m_wake.notify_all();
}

bool Supervisor::SleepUntilPass(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(m_wakeLock);
    // The predicate ignores spurious wakeups; a stop ends the wait as well.
    m_wake.wait_until(guard, deadline, [this] { return !m_download->SupervisionRunning() || m_slotFreed.load(); });
    // exchange consumes the flag. A wake seen only at or after the deadline counts as a full pass.
    return m_slotFreed.exchange(false) && std::chrono::steady_clock::now() < deadline;
}

void Supervisor::Run() {
    SupervisedDownload& download = *m_download;
    const auto period = std::chrono::milliseconds(m_periodMs);
    auto nextPass = std::chrono::steady_clock::now() + period;
    while (download.SupervisionRunning()) {
        // A part that finished wakes the supervisor early, for its splits only;
        // retries, stall moves and the idle finish test keep the full period.
        const bool splitsOnly = SleepUntilPass(nextPass) && m_promptSplits;
        if (!download.SupervisionRunning()) break;
        download.ReapEndedParts();
        // A splits-only pass keeps the old deadline, so full passes stay on the period.
        if (!splitsOnly) nextPass = std::chrono::steady_clock::now() + period;
        // Parts entered during this pass wait for the next one.
        const int count = download.SupervisedPartCount();
        bool gaveUp = !splitsOnly && !download.OnPassBegin();
        for (int id = 0; !gaveUp && id < count && download.SupervisionRunning(); ++id) {
            const int status = download.SupervisedPartStatus(id);
            if (status == E_Status_Succeed) {
                download.OnFinishedPart(id);
            } else if (splitsOnly) {
                // In a splits-only pass, failed and running parts wait for the next full pass.
                continue;
            } else if (status == E_Status_Fail) {
                if (!download.OnFailedPart(id)) {
                    gaveUp = true;
                    break;
                }
            } else if (status == E_Status_Runing) {
                download.OnRunningPart(id);
            }
        }
        if (!gaveUp && !splitsOnly) download.OnPassDone();
        // Events are fired before a give-up breaks the loop, so none queued in this pass are lost.
        download.FireQueuedEvents();
        // No mirror is left for a failed part: the final step ends the download.
        if (gaveUp) break;
    }
    download.OnSupervisionEnd();
    download.FireQueuedEvents();
}
