// The threads the main dialog starts, and their bounded joins.
#include <chrono>

#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupInstance.h"
#include "ui/SentMessageWait.h"
#include "stats/InstallStatsReport.h"
#include "util/Log.h"

DWORD RepaintThreadProc(LPVOID parameter) {
    auto* dialog = static_cast<SetupDlg*>(parameter);
    if (dialog == nullptr) return 0;
    while (!dialog->m_stop) {
        dialog->OnPaint();
        int page = dialog->m_pageState;
        DWORD period = page == PAGE_BUSY ? 10 : (page == PAGE_SURVEY ? 500 : 200);
        // Sliced, so a closing dialog is not kept waiting for a whole period.
        for (DWORD slept = 0; slept < period && !dialog->m_stop; slept += 10) Sleep(period < 10 ? period : 10);
    }
    return 0;
}

DWORD RenderThreadProc(LPVOID parameter) {
    auto* dialog = static_cast<SetupDlg*>(parameter);
    if (dialog != nullptr) dialog->RenderLoop();
    return 0;
}

DWORD InstallThreadProc(LPVOID parameter) {
    auto* dialog = static_cast<SetupDlg*>(parameter);
    if (dialog == nullptr) return static_cast<DWORD>(-1);
    dialog->DoInstall();
    dialog->WorkerEnds();
    return 0;
}

DWORD UninstallThread(LPVOID parameter) {
    auto* dialog = static_cast<SetupDlg*>(parameter);
    if (dialog == nullptr) return static_cast<DWORD>(-1);
    dialog->UninstallWork();
    dialog->WorkerEnds();
    return 0;
}

void SetupDlg::WorkerEnds() {
    // After the user's close the product stays this setup's until its worker
    // has ended; the close lets go of it as soon as it sees that, but a close
    // the worker sent itself cannot wait for the worker, so the worker lets
    // go here as well (a second release does nothing).
    if (m_closing) ReleaseSetupInstance();
}

void SetupDlg::StartThread(HANDLE& handle, DWORD (*procedure)(LPVOID)) {
    // m_threadLock held by the caller.
    if (handle != nullptr) {
        if (WaitForSingleObject(handle, 0) != WAIT_OBJECT_0) return;  // still running
        CloseHandle(handle);
        handle = nullptr;
    }
    handle = CreateThread(nullptr, 0, procedure, this, 0, nullptr);
    if (handle == nullptr) WriteLog("SetupDlg: a thread could not be started.\n");
}

void SetupDlg::StartRenderThread() {
    // A loop still running from an earlier try (a quick failure, then "Try
    // Again") is told to end and joined, so the new try has a loop of its own.
    m_renderer.NextLoop();
    HANDLE previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        previous = m_renderThread;
        m_renderThread = nullptr;
    }
    if (previous != nullptr) {
        // Joined without the thread lock: the wait serves sent messages.
        if (!WaitForThreadServing(previous, 3000)) WriteLog("SetupDlg: the render loop did not end.\n");
        CloseHandle(previous);
    }
    m_renderer.Frames().Reset();
    std::lock_guard<std::mutex> guard(m_threadLock);
    StartThread(m_renderThread, RenderThreadProc);
}

bool SetupDlg::ThreadEnded(HANDLE& handle) {
    std::lock_guard<std::mutex> guard(m_threadLock);
    return handle == nullptr || WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

void SetupDlg::SignalStop() {
    m_stop = true;
    m_renderer.Frames().Wake();
    m_run->WakeWaiters();
}

bool SetupDlg::StopThreads(DWORD milliseconds) {
    SignalStop();
    m_reports.StopRetries(true);
    if (std::shared_ptr<InstallStatsReport> report = InstallReport()) report->StopWaiting();
    std::vector<HANDLE*> handles;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        for (HANDLE* handle : {&m_repaintThread, &m_renderThread, &m_installThread})
            if (*handle != nullptr) handles.push_back(handle);
    }
    // Real time, not the machine clock that tests move forward.
    const auto start = std::chrono::steady_clock::now();
    auto left = [&] {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return spent >= milliseconds ? DWORD{0} : static_cast<DWORD>(milliseconds - spent);
    };
    bool all = m_reports.StopThreads(milliseconds);
    for (HANDLE* handle : handles) {
        if (!WaitForThreadServing(*handle, left())) {
            all = false;
            continue;
        }
        std::lock_guard<std::mutex> guard(m_threadLock);
        CloseHandle(*handle);
        *handle = nullptr;
    }
    return all;
}
