// The install worker's online road: download the package named by the
// embedded manifest, then hand it to the package step.
#include <string>

#include "platform/Win32.h"
#include "platform/files/FileSystem.h"
#include "setup/install/InstallWorker.h"
#include "setup/reporting/DownloadResults.h"
#include "setup/startup/ProductConfig.h"
#include "setup/startup/SetupOptions.h"
#include "stats/InstallStatsReport.h"
#include "util/Log.h"
#include "util/ShellPaths.h"
#include "util/StringConvert.h"

namespace {

// How long an engine that stopped without its final event is waited for.
constexpr DWORD kSilentEngineLimitMs = 10000;

// libcurl's result for a transfer whose bytes the target did not take whole.
constexpr int kWriteErrorResult = 23;

// The parts that failed because the target refused their bytes (a full
// disk). A shortened part also ends with this result, but as a success.
int PartsEndedByWriteError(IDownloader& engine) {
    DownloadProgress progress;
    if (engine.GetProgress(&progress) != S_OK) return 0;
    int count = 0;
    for (const auto& [id, item] : progress.items)
        if (item.result == kWriteErrorResult && (item.status == E_Status_Fail || item.status == E_Status_StopByFail))
            ++count;
    return count;
}

}  // namespace

void InstallWorker::DoInstall() {
    m_host.Run().InstallStarted();
    const InstallTexts texts = m_host.Texts();
    std::shared_ptr<InstallStatsReport> report = m_host.InstallReport();
    if (report) report->MarkStarted();
    std::shared_ptr<IInstallSteps> steps;
    {
        std::lock_guard<std::mutex> guard(m_engineLock);
        steps = m_steps;
        m_downloader.reset();  // an engine of an earlier try goes when its last reader lets go
    }
    // The target: <product>(<version>).exe in Downloads\<company data folder>.
    std::wstring folder = GetDownloadsSubPath(GetCompanyDataFolderW().c_str(), nullptr, true);
    std::wstring name = GetProductNameW();
    if (!texts.version.empty()) name += L"(" + ToWideString(texts.version) + L")";
    // Joined here, not within a 260-character buffer, which would drop the
    // file name of a long path and leave the folder.
    std::wstring wideTarget = folder;
    if (!wideTarget.empty() && wideTarget.back() != L'\\') wideTarget += L'\\';
    wideTarget += name + L".exe";
    const std::string target = WideToAnsi(wideTarget);

    auto fail = [this](const char* line) {
        if (line != nullptr) WriteLog("%s", line);
        m_host.ShowPage(PAGE_FAILED);
        // A silent run ends by itself: nobody is there to try again.
        if (m_host.Options().silent) m_host.CloseWithReason("silent");
    };
    // A path past the limit is refused, not cut: a cut name could lose its
    // ".exe" and still be downloaded and run. A folder that did not fit
    // itself is none (empty), and the target would be a bare name.
    if (folder.empty() || wideTarget.size() > MAX_PATH - 1 || target.size() > MAX_PATH - 1) {
        if (folder.empty())
            WriteLog("Download target longer than %d characters: Downloads\\%s\\%s\n", MAX_PATH - 1,
                     ToOemString(GetCompanyDataFolderW()).c_str(), ToOemString(name).c_str());
        else
            WriteLog("Download target longer than %d characters (%d): %s\n", MAX_PATH - 1,
                     static_cast<int>(wideTarget.size()), target.c_str());
        fail("Download Failed. Show retry.\n");
        return;
    }

    IDownloader* raw = steps->CreateDownloader();
    if (raw == nullptr) {
        fail("Download Failed. Show retry.\n");
        return;
    }
    // Released through the steps when the last holder (worker or painter) lets go.
    std::shared_ptr<IDownloader> engine(raw, [steps](IDownloader* gone) { steps->ReleaseDownloader(gone); });
    if (report) report->OnDownloadBegin();
    m_host.Run().DownloadStarting();
    m_downloadPercent = 0;
    engine->SetEventCallback([this](int event, int value, void* data) { return OnDownloadEvent(event, value, data); });
    {
        std::lock_guard<std::mutex> guard(m_engineLock);
        m_downloader = engine;
    }
    auto forgetEngine = [this, &engine] {
        {
            std::lock_guard<std::mutex> guard(m_engineLock);
            m_downloader.reset();
        }
        engine.reset();
    };

    std::string manifest;
    if (!LoadResourceData(texts.is64Bit ? 502 : 501, L"xml", manifest) || manifest.empty()) {
        engine->Stop();
        forgetEngine();
        fail(nullptr);
        return;
    }
    // The done flag was cleared before the start: an engine that fails at once
    // reports inside the start call, and that report must not be lost.
    engine->StartFromBuffer(manifest.data(), static_cast<int>(manifest.size()), target);
    m_host.Run().DownloadClockStarts(GetTickCount());

    DWORD silentSince = 0;
    while (engine->IsRunning() || !m_host.Run().Flags().downloadDone) {
        if (m_stop) {
            engine->Stop();
            break;
        }
        m_host.Run().SetCdnSwitch(engine->GetSwitchAmazon());
        m_host.Run().WaitDownloadEnd(std::chrono::milliseconds(1000), m_stop);
        // An engine that stopped without reporting its end is not waited for
        // for ever.
        if (!engine->IsRunning() && !m_host.Run().Flags().downloadDone) {
            DWORD now = GetTickCount();
            if (silentSince == 0) silentSince = now == 0 ? 1 : now;
            else if (now - silentSince >= kSilentEngineLimitMs) {
                WriteLog("Download_Wait: the engine stopped without a result.\n");
                break;
            }
        }
    }
    m_host.Run().DownloadTimed(GetTickCount());
    steps->Pause(2000, m_stop);
    m_host.Run().DownloadTimeSettled();

    int result = engine->GetState();
    WriteLog("Download Finish Result : %s(%d).\n", result == DownloadState_Finished ? "succeed" : "failed", result);
    if (report) report->OnDownloadEnd(CollectDownloadResults(*engine));
    const int writeErrors = result == DownloadState_Finished ? 0 : PartsEndedByWriteError(*engine);
    m_host.Run().DownloadResult(result == DownloadState_Finished, engine->GetErrorCode(), engine->GetErrorName(),
                                engine->GetSwitchAmazon());
    engine->Stop();
    forgetEngine();

    std::string sideFile = target + ".cfg";
    if (PathFileExistsA(sideFile.c_str())) DeleteFileA(sideFile.c_str());
    if (m_stop) return;  // closing: no page changes any more

    if (PathFileExistsA(target.c_str()) && result == DownloadState_Finished) {
        WriteLog("Begin install...\n");
        m_host.SetPackagePath(ToWideString(target));
        // The verified package stays open against writers (read shared only)
        // until its run has returned, so nothing can change it before it starts.
        HANDLE verified = CreateFileW(ToWideString(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        if (verified == INVALID_HANDLE_VALUE)
            WriteLog("Begin install: the package cannot be held (%lu).\n", static_cast<unsigned long>(GetLastError()));
        m_host.ShowPage(PAGE_BUSY);
        m_host.SetAnimationMode(ANIMATION_INSTALL);
        steps->Pause(1000, m_stop);
        if (!m_stop) steps->RunPackage(*this);
        if (verified != INVALID_HANDLE_VALUE) CloseHandle(verified);
        return;
    }
    // A download the disk could not take says so, with the space left.
    if (writeErrors > 0) {
        const char drive = target.size() > 1 && target[1] == ':' ? target[0] : '\0';
        WriteLog(
            "Download write error: %d part(s) could not write to the target (result %d). Free space on %c: %llu "
            "MB.\n",
            writeErrors, kWriteErrorResult, drive != '\0' ? drive : '?',
            static_cast<unsigned long long>(drive != '\0' ? GetDiskFreeMB(drive) : 0));
    }
    fail("Download Failed. Show retry.\n");
}
