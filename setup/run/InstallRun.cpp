/*
 * Keeps one install run's record as atomic flags plus two lock-guarded texts, reached process-wide
 * through Process(). Each event from the dialog, its worker or the download engine goes through
 * one method that sets the matching flags. The engine's callback hands the download's end to a
 * waiting worker through m_endLock and m_endCv: DownloadEnded signals, and WaitDownloadEnd waits,
 * with WakeWaiters to release it. CloseSnapshot copies the values out for the close statistics.
 */
#include "setup/run/InstallRun.h"

const std::shared_ptr<InstallRun>& InstallRun::Process() {
    // Never destroyed: threads that end late may still hold and write it.
    static const std::shared_ptr<InstallRun>* const record = new std::shared_ptr<InstallRun>(new InstallRun);
    return *record;
}

void InstallRun::CloseBegins(std::chrono::steady_clock::time_point deadline) {
    m_closeDeadline = deadline.time_since_epoch().count();
}

bool InstallRun::PastCloseDeadline() const {
    const std::chrono::steady_clock::rep deadline = m_closeDeadline.load();
    // A zero count means no close has begun, so the clock is not compared; otherwise the check
    // holds from the deadline's own tick onward.
    return deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= deadline;
}

void InstallRun::BeginDialog() {
    m_closeDeadline = 0;
    m_flags.installStarted = false;
    m_flags.downloadEnded = false;
    m_flags.downloadSucceeded = false;
    m_flags.downloadErrorCode = 0;
    m_flags.cdnSwitch = false;
    m_flags.packageAttempts = 0;
    m_flags.packageRun = false;
    m_flags.finishPage = false;
    m_flags.restartNeeded = false;
    // The run counts as succeeded until SetInstallSucceeded(false) says otherwise.
    m_flags.installSucceeded = 1;
    m_flags.elevation.asked = false;
    m_flags.elevation.callReturned = false;
    m_flags.elevation.processStarted = false;
    m_flags.elevation.declined = false;
    m_flags.elevation.continueChosen = false;
    std::lock_guard<std::mutex> guard(m_textLock);
    m_downloadErrorName.clear();
}

void InstallRun::Reset() {
    m_flags.pathChanged = false;
    m_flags.productStarted = false;
    m_flags.autoStarted = false;
    m_flags.alreadyDownloaded = false;
    m_flags.downloadDone = false;
    m_flags.downloadStartTick = 0;
    m_flags.downloadSeconds = 0;
    m_flags.rangeErrorReportPending = true;
    m_flags.countdownSeconds = 30;
    m_flags.pageOpenResult = -1;
    m_flags.runAfter = true;
    m_flags.desktopBox = true;
    m_flags.joinBox = true;
    BeginDialog();
    SetCloseReason("");
}

bool InstallRun::CountdownTick(int& shownSeconds) {
    // fetch_sub returns the value before the decrement. From 30, the first tick shows 30 and
    // leaves 29. The tick that shows 0 leaves -1, fails the test and auto-starts the run, so the
    // 31st tick runs out, and every later tick also returns true.
    shownSeconds = m_flags.countdownSeconds.fetch_sub(1);
    if (shownSeconds - 1 >= 0) return false;
    m_flags.autoStarted = true;
    return true;
}

std::string InstallRun::CloseReason() const {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_closeReason;
}

void InstallRun::SetCloseReason(const std::string& reason) {
    std::lock_guard<std::mutex> guard(m_textLock);
    m_closeReason = reason;
}

void InstallRun::DownloadStarting() { m_flags.downloadDone = false; }

void InstallRun::DownloadEnded(bool finished, bool alreadyThere) {
    if (finished) {
        m_flags.downloadEnded = true;
        if (alreadyThere) m_flags.alreadyDownloaded = true;
    }
    // Told first, then set, both under the lock: a worker that sees the flag
    // (and may end the run) comes after this call.
    std::lock_guard<std::mutex> guard(m_endLock);
    m_endCv.notify_all();
    m_flags.downloadDone = true;
}

void InstallRun::WaitDownloadEnd(std::chrono::milliseconds limit, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(m_endLock);
    m_endCv.wait_for(lock, limit, [this, &stop] { return m_flags.downloadDone.load() || stop.load(); });
}

void InstallRun::WakeWaiters() {
    { std::lock_guard<std::mutex> guard(m_endLock); }
    m_endCv.notify_all();
}

void InstallRun::DownloadTimed(DWORD nowTick) {
    // DWORD subtraction wraps, so a tick count that rolled over still gives the gap: a start of
    // 4294967000 and a now of 704 give 1000 ms, which is 1 second.
    m_flags.downloadSeconds = (nowTick - m_flags.downloadStartTick) / 1000;
}

void InstallRun::DownloadResult(bool succeeded, int errorCode, const std::string& errorName, bool cdnSwitch) {
    m_flags.downloadSucceeded = succeeded;
    m_flags.downloadErrorCode = errorCode;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        m_downloadErrorName = errorName;
    }
    m_flags.cdnSwitch = cdnSwitch;
}

void InstallRun::DownloadTimeSettled() {
    if (m_flags.alreadyDownloaded) m_flags.downloadSeconds = 1;
}

std::string InstallRun::DownloadErrorName() const {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_downloadErrorName;
}

void InstallRun::PackageStartAsked() {
    ++m_flags.packageAttempts;
    m_flags.elevation.asked = true;
}

void InstallRun::PackageCallReturned(bool started) {
    m_flags.elevation.callReturned = true;
    if (started) m_flags.elevation.processStarted = true;
}

void InstallRun::ElevationDeclined() {
    m_flags.elevation.declined = true;
    m_flags.elevation.processStarted = false;
}

DialogCloseState InstallRun::CloseSnapshot() {
    // This clears the record itself, not only the copy, so later reads of the flag see it cleared
    // too.
    if (m_flags.runAfter) m_flags.productStarted = false;
    DialogCloseState state;
    state.downloadDone = m_flags.downloadDone;
    state.autoStarted = m_flags.autoStarted;
    state.productStarted = m_flags.productStarted;
    state.runAfter = m_flags.runAfter;
    state.pathChanged = m_flags.pathChanged;
    state.joinBox = m_flags.joinBox;
    state.desktopBox = m_flags.desktopBox;
    state.pageOpenResult = m_flags.pageOpenResult;
    state.closeReason = CloseReason();
    state.elevationAsked = m_flags.elevation.asked;
    state.continueChosen = m_flags.elevation.continueChosen;
    state.processStarted = m_flags.elevation.processStarted;
    state.callReturned = m_flags.elevation.callReturned;
    state.elevationDeclined = m_flags.elevation.declined;
    return state;
}
