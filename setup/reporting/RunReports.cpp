// The run's statistics (RunReports.h): the report threads, the install-folder
// scan before the close statistics, and the registered user name.
#include "setup/reporting/RunReports.h"

#include <chrono>

#include "platform/Win32.h"
#include "platform/files/FileSystem.h"
#include "setup/reporting/CloseStatistics.h"
#include "setup/startup/ProductConfig.h"
#include "stats/StatsRetry.h"
#include "ui/SentMessageWait.h"
#include "util/Log.h"
#include "util/RegKey.h"
#include "util/StringConvert.h"

namespace {

// Reads "Key" of the open key; true with the text when there is one.
bool ReadUserNameValue(CMyRegKey& key, std::string& out) {
    char buffer[780] = {};
    DWORD size = sizeof buffer;
    if (key.QueryStringValue("Key", buffer, size) != ERROR_SUCCESS) return false;
    out = buffer;
    return !out.empty();
}

}  // namespace

DWORD StartReportThreadProc(LPVOID parameter) {
    auto* reports = static_cast<RunReports*>(parameter);
    if (reports != nullptr) reports->RetryRunReport(&InstallStatsReport::PostStartReport);
    return 0;
}

DWORD RangeErrorReportThreadProc(LPVOID parameter) {
    auto* reports = static_cast<RunReports*>(parameter);
    if (reports != nullptr) reports->RetryRunReport(&InstallStatsReport::PostRangeErrorReport);
    return 0;
}

DWORD CloseStatsThreadProc(LPVOID parameter) {
    auto* reports = static_cast<RunReports*>(parameter);
    if (reports != nullptr) reports->m_host.SendCloseStatistics();
    return 0;
}

DWORD ScanInstallDirThreadProc(LPVOID parameter) {
    auto* reports = static_cast<RunReports*>(parameter);
    if (reports != nullptr) reports->m_host.ScanInstallDir();
    return 0;
}

void RunReports::RetryRunReport(bool (InstallStatsReport::*post)()) {
    std::shared_ptr<InstallStatsReport> report = Report();
    if (!report) return;
    auto stopping = [this] { return m_retriesStop || m_runReportsEnding; };
    for (int attempt = 0; attempt < 10 && !stopping(); ++attempt) {
        if (((*report).*post)()) return;
        for (int slept = 0; slept < 500 && !stopping(); slept += 10) Sleep(10);
    }
}

void RunReports::Begin(const StatsReportSettings& settings, const std::string& appFrom) {
    StopRetries(false);
    m_runReportsEnding = false;
    auto report = std::make_shared<InstallStatsReport>(GetStatsUrl(), settings);
    report->SetAppFrom(appFrom);
    std::lock_guard<std::mutex> guard(m_lock);
    m_report = report;
    if (m_startReportThread == nullptr) StartThread(m_startReportThread, StartReportThreadProc, this);
}

std::shared_ptr<InstallStatsReport> RunReports::Report() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_report;
}

void RunReports::UseReport(std::shared_ptr<InstallStatsReport> report) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_report = std::move(report);
}

void RunReports::StartRangeErrorReport() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_report) return;
    HANDLE thread = CreateThread(nullptr, 0, RangeErrorReportThreadProc, this, 0, nullptr);
    if (thread != nullptr) m_rangeReportThreads.push_back(thread);
}

void RunReports::StartScan() {
    std::lock_guard<std::mutex> guard(m_lock);
    StartThread(m_scanThread, ScanInstallDirThreadProc, this);
}

void RunReports::StartCloseStatistics() {
    std::lock_guard<std::mutex> guard(m_lock);
    StartThread(m_closeStatsThread, CloseStatsThreadProc, this);
}

void RunReports::StartThread(HANDLE& handle, DWORD (*procedure)(LPVOID), LPVOID parameter) {
    // m_lock held by the caller.
    if (handle != nullptr) {
        if (WaitForSingleObject(handle, 0) != WAIT_OBJECT_0) return;  // still running
        CloseHandle(handle);
        handle = nullptr;
    }
    handle = CreateThread(nullptr, 0, procedure, parameter, 0, nullptr);
    if (handle == nullptr) WriteLog("RunReports: a thread could not be started.\n");
}

bool RunReports::ThreadEnded(HANDLE& handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    return handle == nullptr || WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

std::string RunReports::RegisteredUserName() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_userName.empty()) return m_userName;
    const std::string path = "Software\\" + GetProductConfig()->GetCompanyName() + "\\RegInfo\\Username";
    // Read-only: looking for a name must not create the key.
    std::string name;
    {
        CMyRegKey key;
        if (key.OpenWithAccess(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) == ERROR_SUCCESS &&
            ReadUserNameValue(key, name))
            m_userName = name;
    }
    if (m_userName.empty()) {
        CMyRegKey key;
        if (key.OpenWithAccess(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | KEY_WOW64_64KEY) == ERROR_SUCCESS &&
            ReadUserNameValue(key, name))
            m_userName = name;
    }
    return m_userName;
}

void RunReports::ScanInstallDir() {
    std::wstring installPath = m_host.InstallFolder();
    if (installPath.empty()) return;
    m_scanDone = false;
    std::string folder = ToOemString(installPath);
    if (folder.back() != '\\') folder += "\\";
    const std::string checker = folder + "devcon.exe";
    if (!PathFileExistsA(checker.c_str())) {
        WriteLog("TokenChecker not found,wait 2 s\n");
        for (int slept = 0; slept < 2000 && !m_retriesStop && !m_runReportsEnding; slept += 50) Sleep(50);
    }
    if (!PathFileExistsA(checker.c_str())) {
        WriteLog("TokenChecker not found,%s\n", folder.c_str());
        _finddata64i32_t found{};
        const std::string pattern = folder + "*.exe";
        const intptr_t handle = _findfirst64i32(pattern.c_str(), &found);
        if (handle == -1) {
            WriteLog("get install file list not fail\n");
        } else {
            std::string names;
            do {
                const std::string name = found.name;
                if (name != "." && name != "..") names += name + "|";
            } while (_findnext64i32(handle, &found) == 0);
            _findclose(handle);
            if (names.empty()) WriteLog("empty\n");
            else WriteLog("%s\n", names.c_str());
        }
    }
    if (std::shared_ptr<InstallStatsReport> report = Report()) report->GetTokenFromCookies(folder);
    m_scanDone = true;
}

void RunReports::SendCloseStatistics() {
    m_closeStatsDone = false;
    // Both the wait and the retries end early once the dialog's threads are
    // told to stop (StopThreads): the close never outlasts its bound. The
    // wait is for the run's user-profile fetch when one is under way, or for
    // a fetch of its own when the run has no profile text, and for the
    // scan's thread, which a scan that has not begun yet cannot slip past as
    // its flag could, all within the one wait. After it no document fetches
    // the profile any more: each attempt below is one request.
    std::shared_ptr<InstallStatsReport> report = Report();
    const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseScanWaitMs);
    if (report) report->RefreshEmptyProfile(waitEnd, &m_retriesStop);
    while (!ThreadEnded(m_scanThread) && !m_retriesStop && std::chrono::steady_clock::now() < waitEnd) Sleep(50);
    if (report) report->EndProfileFetches();
    if (report) {
        const CloseStatsInfo info = MakeCloseStatsInfo(m_host.Run().CloseSnapshot());
        PostWithRetries([&] { return report->PostFinalReport(info); }, GetProductConfig()->GetStatsUrl(),
                        &m_retriesStop, kCloseStatsAttempts, static_cast<int>(kCloseStatsPauseMs));
    }
    m_closeStatsDone = true;
}

bool RunReports::StopThreads(DWORD milliseconds) {
    std::vector<HANDLE*> handles;
    std::vector<HANDLE> rangeReports;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (HANDLE* handle : {&m_startReportThread, &m_scanThread, &m_closeStatsThread})
            if (*handle != nullptr) handles.push_back(handle);
        rangeReports.swap(m_rangeReportThreads);
    }
    // Real time, not the machine clock that tests move forward.
    const auto start = std::chrono::steady_clock::now();
    auto left = [&] {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return spent >= milliseconds ? DWORD{0} : static_cast<DWORD>(milliseconds - spent);
    };
    bool all = true;
    for (HANDLE handle : rangeReports) {
        if (!WaitForThreadServing(handle, left())) {
            all = false;
            std::lock_guard<std::mutex> guard(m_lock);
            m_rangeReportThreads.push_back(handle);
            continue;
        }
        CloseHandle(handle);
    }
    for (HANDLE* handle : handles) {
        // Read under the lock: a start may have replaced an ended thread.
        HANDLE thread = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            thread = *handle;
        }
        if (!WaitForThreadServing(thread, left())) {
            all = false;
            continue;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (*handle == thread && thread != nullptr) {
            CloseHandle(thread);
            *handle = nullptr;
        }
    }
    return all;
}
