// The run of the downloaded package: elevated ("runas"), hidden and silent,
// with the progress channel's name and the install path on its command line;
// then the page its exit code gives, and the start of the installed product.
#include <cstdint>
#include <optional>

#include "platform/Win32.h"
#include "setup/install/CommandLineText.h"
#include "setup/install/ElevatedRun.h"
#include "setup/install/InstallWorker.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/startup/ProductConfig.h"
#include "setup/startup/SetupOptions.h"
#include "stats/InstallStatsReport.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"
#include "util/ExeName.h"
#include "util/Log.h"
#include "util/Restart.h"
#include "util/StringConvert.h"
#include "util/StringUtil.h"

namespace {

// The install error names of a package that ended with a failure code, of
// one that ended with 0 short of a complete install in its channel, and of
// one that could not be started (with the system's error code).
constexpr char kPackageFailedName[] = "PackageFailed";
constexpr char kPackageIncompleteName[] = "PackageIncomplete";
constexpr char kPackageNotStartedName[] = "PackageNotStarted";

}  // namespace

std::wstring InstallWorker::PackageArguments(const std::wstring& channelName, bool desktop,
                                             const std::wstring& installPath, const std::string& option,
                                             const std::string& source) {
    // Each value is one argument of the package's, whatever it holds; the
    // install path always stands in quotes.
    std::wstring arguments = L"/start_mode_online /very_silent /output_progress:" + ArgumentText(channelName);
    if (desktop) arguments += L" /desktop";
    arguments += L" /install_path" + QuotedArgument(installPath);
    if (!option.empty()) arguments += L" /option:" + ArgumentText(AnsiToWideString(option));
    if (!source.empty()) {
        const std::wstring wide = ArgumentText(AnsiToWideString(source));
        arguments += L" /source:" + wide + L" /app_from:" + wide;
    }
    return arguments;
}

void InstallWorker::RunPackage() {
    bool hasOld = m_host.HasOldVersion();
    InstallTexts texts = m_host.Texts();
    std::wstring installPath = texts.installPath;
    bool isNew = m_host.IsNewInstall(installPath);

    std::wstring channelName = ProgressChannel::Name(GetProductName());
    bool taken = false;
    bool channelOk = m_channel.Create(channelName, &taken);
    // A channel of that name that another run still holds (its package may
    // still be writing there) is not this run's: it takes a name of its own.
    for (int attempt = 0; !channelOk && taken && attempt < 3; ++attempt) {
        WriteLog("RunPackage: the progress channel %s is another run's; this run takes a name of its own.\n",
                 ToOemString(channelName).c_str());
        channelName = ProgressChannel::OwnName(GetProductName());
        channelOk = m_channel.Create(channelName, &taken);
    }

    // The option and source come again from the program's own name, without
    // the default source.
    std::string option = texts.option, source = texts.source;
    {
        std::string name;
        GetExeBaseName(name);
        if (!name.empty()) {
            ToLowerString(name);
            option.clear();
            source.clear();
            ParseSetupFileName(name, option, source);
            m_host.SetOptionAndSource(option, source);
            WriteLog("Option: %s.\n", option.c_str());
            WriteLog("Source: %s.\n", source.c_str());
        }
    }
    // A silent run has no options panel: the options record stands for its boxes.
    const SetupOptions::Values options = m_host.Options();
    bool silent = options.silent != 0;
    const std::optional<bool> desktopBox = m_host.DesktopBoxTicked();
    const std::optional<bool> runAfterBox = m_host.RunAfterBoxTicked();
    bool desktop = silent || !desktopBox ? options.desktop != 0 : *desktopBox;
    bool runAfter = silent || !runAfterBox ? options.runApp != 0 : *runAfterBox;
    std::wstring arguments = PackageArguments(channelName, desktop, installPath, option, source);
    std::wstring packagePath = texts.packagePath;
    HWND hwnd = m_host.HostWindow();
    std::shared_ptr<InstallStatsReport> report = m_host.InstallReport();

    for (;;) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = nullptr;
        info.lpVerb = L"runas";
        info.lpFile = packagePath.c_str();
        info.lpParameters = arguments.c_str();
        info.lpDirectory = nullptr;
        info.nShow = SW_HIDE;

        m_host.Run().PackageStartAsked();
        if (report) report->OnInstallBegin();
        BOOL started = ShellExecuteExW(&info);
        DWORD error = started ? 0 : GetLastError();
        m_host.Run().PackageCallReturned(started != FALSE);

        if (started) {
            DWORD exitCode = 0;
            if (info.hProcess != nullptr) {
                if (hwnd != nullptr) PostMessageW(hwnd, WM_SETUP_PROGRESS_TIMER, 1, 0);
                // A close of the dialog waits for the package, never ending it
                // mid-install, as long as the close's bound allows.
                const ProgramWait wait = WaitForProgram(info.hProcess, INFINITE, m_stop, m_host.Run());
                if (hwnd != nullptr) PostMessageW(hwnd, WM_SETUP_PROGRESS_TIMER, 0, 0);
                if (wait == ProgramWait::Ended) {
                    GetExitCodeProcess(info.hProcess, &exitCode);
                    WriteLog("RunPackage: the package ended with %lu.\n", static_cast<unsigned long>(exitCode));
                } else {
                    // Its code would read STILL_ACTIVE (259): it has not ended.
                    WriteLog("RunPackage: the dialog closes while the package runs; the package is left running.\n");
                }
                CloseHandle(info.hProcess);
            }
            if (m_stop) {
                // The close came while the package ran: nothing follows it
                // (no page, no thank-you page, no product start).
                WriteLog("RunPackage: the dialog has closed; nothing more is started.\n");
                if (channelOk) m_channel.Close();
                return;
            }
            m_host.Run().SetPackageRun(true);
            // The package's last word in its channel, read once more now that
            // it has ended (the timer reads it only every 500 ms).
            std::optional<unsigned> channelProgress;
            if (channelOk) {
                unsigned value = 0;
                channelProgress = ProgressChannel::Parse(m_channel.Read(), value) && value <= 1000 ? value : 0;
                if (*channelProgress > 0) SetInstallProgress(3, *channelProgress);
            }
            const PackageOutcome outcome = PackageOutcomeOf(exitCode, channelProgress);
            if (outcome != PackageOutcome::Installed) {
                if (channelOk) m_channel.Close();
                if (outcome == PackageOutcome::RestartNeeded) {
                    EndPackageRestart(exitCode);
                } else if (outcome == PackageOutcome::Incomplete) {
                    WriteLog("RunPackage: the package ended with 0 but its progress stopped at %u of 1000.\n",
                             *channelProgress);
                    EndPackageFailure(exitCode, kPackageIncompleteName);
                } else {
                    EndPackageFailure(exitCode, kPackageFailedName);
                }
                return;
            }
            m_host.Run().SetFinishPage(m_host.ShowFinishWebPage(isNew ? 1 : 0, hasOld) != 0);
            if (report)
                report->OnInstallEnd(true, GetUnpackLastError(), GetUnpackErrorName(), m_host.Run().Flags().finishPage);
            EndPackageRun(true);
            if (channelOk) m_channel.Close();
            if (silent) {
                // A silent run ends by itself: nothing would close its finished page.
                m_host.Run().SetRunAfter(false);
                if (runAfter) m_host.RunProduct(L" --installmode --runapp");
                m_host.CloseWithReason("silent");
            } else if (runAfter) {
                m_host.Run().SetRunAfter(true);
                m_host.RunProduct(L" --installmode --runapp");
                m_host.CloseWithReason("botton");
            } else {
                m_host.Run().SetRunAfter(false);
            }
            return;
        }
        if (error != ERROR_CANCELLED) {
            // The package cannot be started (it is gone, or it is no
            // program): a failed install, with the system's error.
            WriteLog("Install File FAILED error code = %0X, last error = %d.\n",
                     static_cast<unsigned>(HRESULT_FROM_WIN32(error)), static_cast<int>(error));
            if (channelOk) m_channel.Close();
            m_host.Run().SetPackageRun(false);
            EndInstallFailed(error, kPackageNotStartedName);
            return;
        }
        // The user declined elevation. The log carries the decline and, in a
        // run with the dialog, the answer to the question that follows. A
        // close of the dialog ends the question: the run ends with the dialog.
        m_host.Run().ElevationDeclined();
        // Gives the run up: no package ran, the package path and the channel go.
        auto giveUp = [&](SetupPageState page, const char* reason) {
            m_host.Run().ContinueChosen(false);
            m_host.Run().SetPackageRun(false);
            m_host.ShowPage(page);
            m_host.SetPackagePath(L"");
            if (channelOk) m_channel.Close();
            if (!m_stop) m_host.CloseWithReason(reason);
        };
        if (silent) {
            // A silent run asks nothing: the declined elevation ends it as a
            // failed install (the report counts the declined prompt).
            WriteLog("RunPackage: the elevation was declined in a silent run; the install fails.\n");
            m_host.Run().SetInstallSucceeded(false);
            giveUp(PAGE_FAILED, "silent");
            return;
        }
        WriteLog("RunPackage: the elevation was declined; asking whether to try again.\n");
        std::wstring message = std::wstring(GetLangText(89)) + L"\n" + GetLangText(90) + L"\n\n" + GetLangText(91);
        int answer = SkinMessageBox::ShowYesNoSized(hwnd, GetProductNameW(), message, GetLangText(58), GetLangText(22),
                                                    600, 260, &m_stop);
        if (m_stop) {
            if (channelOk) m_channel.Close();
            return;
        }
        const bool again = answer == SkinMessageBox::kFirstButtonId;
        WriteLog("RunPackage: after the declined elevation the user chose %s.\n", again ? "Continue" : "Abort");
        if (again) {
            m_host.Run().ContinueChosen(true);
            continue;
        }
        giveUp(PAGE_FINISHED, "botton");
        return;
    }
}

InstallWorker::PackageOutcome InstallWorker::PackageOutcomeOf(DWORD exitCode, std::optional<unsigned> channelProgress) {
    if (exitCode == 0) {
        // A package reports its install through the channel and ends it at
        // 1000; one that ended short of that (or wrote nothing at all) did not
        // install, whatever its exit code says. Without a channel the code
        // alone tells.
        return channelProgress && *channelProgress < 1000 ? PackageOutcome::Incomplete : PackageOutcome::Installed;
    }
    // ERROR_SUCCESS_REBOOT_REQUIRED and ERROR_SUCCESS_REBOOT_INITIATED: installed, once the computer restarts.
    if (exitCode == 3010 || exitCode == 1641) return PackageOutcome::RestartNeeded;
    return PackageOutcome::Failed;
}

void InstallWorker::EndPackageRun(bool started) {
    m_host.Run().SetPackageRun(started);
    if (started) {
        SetInstallProgress(1, 100);
        m_host.SetAnimationMode(ANIMATION_FINISH);
    }
    m_host.ShowPage(PAGE_FINISHED);
    // The run's end, said once: the install's length is the time from the
    // install click to this line.
    WriteLog("EndPackageRun: the finished page is shown.\n");
}

void InstallWorker::EndPackageFailure(DWORD exitCode, const char* errorName) {
    WriteLog("RunPackage: the install failed, the package's exit code is %lu.\n", static_cast<unsigned long>(exitCode));
    EndInstallFailed(exitCode, errorName);
}

void InstallWorker::EndInstallFailed(DWORD code, const char* errorName) {
    m_host.Run().SetInstallSucceeded(false);
    if (std::shared_ptr<InstallStatsReport> report = m_host.InstallReport())
        report->OnInstallEnd(false, static_cast<std::int32_t>(code), errorName, false);
    m_host.ShowPage(PAGE_FAILED);
    if (m_host.Options().silent) m_host.CloseWithReason("silent");
}

void InstallWorker::EndPackageRestart(DWORD exitCode) {
    WriteLog("RunPackage: the package asks for a restart (%lu).\n", static_cast<unsigned long>(exitCode));
    m_host.Run().SetRestartNeeded(true);
    // The package installed: that is the run's result, reported before the
    // box, so that a close while the box is open keeps it.
    SetInstallProgress(1, 1000);
    if (std::shared_ptr<InstallStatsReport> report = m_host.InstallReport())
        report->OnInstallEnd(true, static_cast<std::int32_t>(exitCode), GetUnpackErrorName(), false);
    // As the local road's restart: the box, the finished page, then the
    // restart when the box was answered; the product does not start before
    // it. A silent run asks nothing and leaves the restart to the user. A
    // close of the dialog ends the box, and nothing restarts after it.
    const bool silent = m_host.Options().silent != 0;
    int answer = 0;
    if (!silent)
        answer =
            SkinMessageBox::Show(m_host.HostWindow(), GetProductNameW(), GetLangText(43), GetLangText(11), &m_stop);
    if (m_stop) {
        WriteLog("RunPackage: the dialog closes; the computer is not restarted.\n");
        return;
    }
    m_host.SetAnimationMode(ANIMATION_FINISH);
    m_host.ShowPage(PAGE_FINISHED);
    if (answer == SkinMessageBox::kDefaultResult || answer == SkinMessageBox::kFirstButtonId) RestartComputer();
    m_host.CloseWithReason("restart");
}
