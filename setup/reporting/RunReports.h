// The run's statistics and their threads: the install report made when the
// dialog opens, its start report, the range-error reports, the scan of the
// install folder, the close statistics, and the registered user name that
// the reports and the web pages send.
//
// The dialog owns one and reaches it by its own names (SetupDlg's
// CreateInstallReport, SendCloseStatistics, ScanInstallDir, ...); the owner
// reaches the dialog only through IReportsHost.
//
// Threads: Begin, StartScan and StartCloseStatistics on the dialog's thread;
// StartRangeErrorReport on a download engine's thread; the report threads
// run the posts; StopThreads on whichever thread ends the dialog. The report
// and the thread handles are under m_lock; the retry flags are atomics.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Win32Types.h"
#include "setup/run/RunHost.h"
#include "stats/InstallStatsReport.h"

class IReportsHost : public IRunHost {
public:
    // The install folder as the dialog has it now.
    virtual std::wstring InstallFolder() = 0;
    // The product's own steps (the dialog's virtual operations), which run on
    // the threads below: the install-folder scan and the close statistics.
    virtual void ScanInstallDir() = 0;
    virtual void SendCloseStatistics() = 0;
};

// Thread entries, each taking the RunReports and returning 0 (a null
// argument: at once).
DWORD StartReportThreadProc(LPVOID report);
DWORD RangeErrorReportThreadProc(LPVOID report);
DWORD CloseStatsThreadProc(LPVOID reports);
DWORD ScanInstallDirThreadProc(LPVOID reports);

class RunReports {
public:
    // `host` outlives the object.
    explicit RunReports(IReportsHost& host) : m_host(host) {}
    RunReports(const RunReports&) = delete;
    RunReports& operator=(const RunReports&) = delete;

    // --- The install report ---
    // Makes the run's report from `settings` and starts the start report
    // (retries allowed again).
    void Begin(const StatsReportSettings& settings, const std::string& appFrom);
    // The run's report (null before Begin).
    std::shared_ptr<InstallStatsReport> Report();
    // Tests: a report made elsewhere, with no start report.
    void UseReport(std::shared_ptr<InstallStatsReport> report);
    // The range-error report on a thread of its own.
    void StartRangeErrorReport();

    // --- The scan and the close statistics ---
    void StartScan();
    void StartCloseStatistics();
    bool CloseStatisticsEnded() { return ThreadEnded(m_closeStatsThread); }
    // The bodies the host's virtual operations run by default: the scan
    // signals its done flag at the end, the close statistics theirs.
    void ScanInstallDir();
    void SendCloseStatistics();
    bool ScanDone() const { return m_scanDone.load(); }
    bool CloseStatisticsDone() const { return m_closeStatsDone.load(); }
    // The registered user name, read once and kept.
    std::string RegisteredUserName();

    // --- Retries and the end ---
    // Report threads still retrying give up (true) or may retry again (false).
    void StopRetries(bool stop) { m_retriesStop = stop; }
    // The close begins: the start and range-error reports try no more (the
    // close statistics go on).
    void EndRunReportRetries() { m_runReportsEnding = true; }
    // Set while report threads are told to give up (the close statistics too).
    const std::atomic<bool>& RetriesStop() const { return m_retriesStop; }
    // Joins every report thread, waiting at most `milliseconds` in all and
    // answering sent messages meanwhile; true when all have ended. Threads
    // that still run are kept, so a later call waits for them again.
    bool StopThreads(DWORD milliseconds);

private:
    friend DWORD StartReportThreadProc(LPVOID);
    friend DWORD RangeErrorReportThreadProc(LPVOID);
    friend DWORD CloseStatsThreadProc(LPVOID);
    friend DWORD ScanInstallDirThreadProc(LPVOID);
    // The start or the range-error report: up to 10 tries, 500 ms apart,
    // until the retries end.
    void RetryRunReport(bool (InstallStatsReport::*post)());
    void StartThread(HANDLE& handle, DWORD (*procedure)(LPVOID), LPVOID parameter);
    bool ThreadEnded(HANDLE& handle);

    IReportsHost& m_host;
    std::atomic<bool> m_retriesStop{false};
    std::atomic<bool> m_runReportsEnding{false};
    // Written only by the work they belong to; the close waits for those
    // threads' ends instead, which it cannot miss before they have begun.
    std::atomic<bool> m_closeStatsDone{true};
    std::atomic<bool> m_scanDone{true};
    std::mutex m_lock;  // the report, the user name and the handles below
    std::shared_ptr<InstallStatsReport> m_report;
    std::string m_userName;
    HANDLE m_startReportThread = nullptr;
    HANDLE m_scanThread = nullptr;
    HANDLE m_closeStatsThread = nullptr;
    std::vector<HANDLE> m_rangeReportThreads;
};
