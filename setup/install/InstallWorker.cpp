// The install worker (InstallWorker.h): its making, the install progress and
// the channel, the download engine's events and the engine the painters read.
// The roads are OnlineRoad.cpp, PackageRun.cpp and LocalRoad.cpp.
#include "setup/install/InstallWorker.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "platform/Win32.h"
#include "setup/startup/SetupOptions.h"
#include "util/Log.h"

InstallWorker::InstallWorker(IInstallHost& host, const std::atomic<bool>& stop)
    : m_host(host), m_stop(stop), m_steps(std::make_shared<EngineInstallSteps>()) {}

void InstallWorker::SetSteps(std::shared_ptr<IInstallSteps> steps) {
    std::lock_guard<std::mutex> guard(m_engineLock);
    if (steps) m_steps = std::move(steps);
}

std::shared_ptr<IInstallSteps> InstallWorker::Steps() {
    std::lock_guard<std::mutex> guard(m_engineLock);
    return m_steps;
}

std::shared_ptr<IDownloader> InstallWorker::DownloaderSnapshot() {
    std::lock_guard<std::mutex> guard(m_engineLock);
    return m_downloader;
}

int InstallWorker::SetInstallProgress(int mode, unsigned value) {
    const SetupOptions::Values options = m_host.Options();
    switch (mode) {
        case 0: m_installProgress = 0; break;
        case 1:
            m_installProgress = 1000;
            m_host.Run().SetInstallSucceeded(true);
            Steps()->Pause(200, m_stop);
            break;
        case 2:
            // A silent run shows no box, nor does a dialog that is closing: the
            // road logs and reports the failure. A box that opens as the close
            // begins is closed by the close.
            if (options.silent || m_stop) WriteLog("SetInstallProgress: Install Failed!\n");
            else MessageBoxW(m_host.HostWindow(), L"Install Failed!", L"ERROR", MB_OK);
            m_host.Run().SetInstallSucceeded(false);
            Steps()->Pause(200, m_stop);
            break;
        case 3:
            if (value <= 1000) m_installProgress = static_cast<int>(value);
            break;
        case 100: {
            long long scaled = static_cast<long long>(static_cast<int>(value)) * 10;
            m_installProgress = scaled < 0 ? 0 : static_cast<int>(scaled > 1000 ? 1000 : scaled);
            break;
        }
        default: break;
    }
    // A setup started with a channel of its own passes every change on.
    if (options.outputProgress) m_channel.Write("pos:" + std::to_string(m_installProgress.load()));
    return 1;
}

void InstallWorker::OnProgressTimer() {
    unsigned value = 0;
    if (ProgressChannel::Parse(m_channel.Read(), value)) SetInstallProgress(3, value);
}

int InstallWorker::ProgressPercent(int value, void* data) {
    // Both travel as their low 32 bits: read as unsigned, a size of 2 GiB or
    // more is not negative. No size gives 0, never a division by zero.
    auto done = static_cast<std::uint32_t>(value);
    auto total = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
    if (total == 0) return 0;
    double percent = static_cast<double>(done) * 100.0 / total;
    if (!(percent >= 0.0)) return 0;
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

int InstallWorker::OnDownloadEvent(int event, int value, void* data) {
    switch (event) {
        case DOWNLOAD_EVENT_PROGRESS: {
            int percent = ProgressPercent(value, data);
            m_downloadPercent = percent;
            wchar_t line[260] = {};
            swprintf(line, 260, L"Current Download Pos : %d.\n", percent);
            OutputDebugStringW(line);
            break;
        }
        case DOWNLOAD_EVENT_FAILED:
            std::fputs("\nDownload Failed!!\n", stdout);
            m_host.Run().DownloadEnded(false, false);
            break;
        case DOWNLOAD_EVENT_FINISHED:
            std::fputs("\nDownload Finish!!\n", stdout);
            m_host.Run().DownloadEnded(true, reinterpret_cast<intptr_t>(data) == 1);
            break;
        case DOWNLOAD_EVENT_RANGE_ERROR:
            // Only the first range error of the run is reported.
            if (m_host.Run().TakeRangeErrorReport()) m_host.StartRangeErrorReport();
            break;
        default: break;
    }
    return 1;
}
