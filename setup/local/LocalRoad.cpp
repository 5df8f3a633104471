// The local road (LocalInstaller.h): a package file named by the options
// record is unpacked into the install folder through the dialog's steps
// (BeforeInstall, InstallFile, AfterInstall; LocalSteps.cpp has their
// bodies), then the finished page, and the product's start or the close.
#include "platform/Win32.h"
#include "setup/install/CommandLineText.h"
#include "setup/local/LocalInstaller.h"
#include "setup/package/InstalledFiles.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/startup/ProductConfig.h"
#include "setup/startup/SetupOptions.h"
#include "stats/InstallStatsReport.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"
#include "util/Log.h"
#include "util/Restart.h"
#include "util/StringConvert.h"
#include "util/UninstallEntry.h"

void LocalInstaller::ReportLocalInstallEnd(bool success) {
    if (std::shared_ptr<InstallStatsReport> report = m_host.InstallReport())
        report->OnInstallEnd(success, GetUnpackLastError(), GetUnpackErrorName(), m_host.Run().Flags().finishPage);
}

void LocalInstaller::RecordInstalledFiles(const std::wstring& installPath, const InstalledFiles::Before& before) {
    // Without its record the uninstall cannot tell the install's files from
    // others: it will keep the install, with its entry, and say so.
    if (!InstalledFiles::Record(installPath, before))
        WriteLog("DoLocalInstall: no record of the installed files in %s; an uninstall will keep them.\n",
                 ToOemString(installPath).c_str());
}

void LocalInstaller::DoLocalInstall() {
    m_host.Run().InstallStarted();
    const SetupOptions::Values options = m_host.Options();
    const InstallTexts texts = m_host.Texts();
    const std::wstring& packagePath = texts.packagePath;
    const std::wstring& installPath = texts.installPath;
    if (std::shared_ptr<InstallStatsReport> report = m_host.InstallReport()) {
        report->MarkLocalPackage();
        report->OnInstallBegin();
    }
    WriteLog("Do Install File : %s", ToOemString(packagePath).c_str());
    m_host.KillProductProcesses(installPath);
    m_host.PrepareInstallPath(installPath, AnsiToWideString(texts.is64Bit ? GetMainExeName64() : GetMainExeName()));
    WriteLog("Install Path : %s", ToOemString(installPath).c_str());
    const bool hasOld = m_host.HasOldVersion();
    const bool isNew = m_host.IsNewInstall(installPath);
    m_host.KillProductProcesses(installPath);
    WriteLog("Begin depack file.\n");
    // The folder as the install finds it: what the install adds to it is
    // recorded, so that the uninstall removes that and nothing else.
    const InstalledFiles::Before before = InstalledFiles::Look(installPath);

    bool restart = false;
    if (!m_host.BeforeInstall(installPath, restart)) WriteLog("process Before Install Error.\n");
    m_host.Run().SetRestartNeeded(restart);
    if (restart) {
        // A silent run asks nothing and leaves the restart to the user. A
        // close of the dialog ends the box: nothing restarts after it.
        const int answer = options.silent ? 0
                                          : SkinMessageBox::Show(m_host.HostWindow(), GetProductNameW(),
                                                                 GetLangText(43), GetLangText(11), &m_stop);
        if (m_stop) return;
        m_host.SetInstallProgress(1, 1000);
        m_host.ShowPage(PAGE_FINISHED);
        std::string name = GetProductName();
        for (char& c : name)
            if (c == ' ') c = '_';
        // The package's command line at the next start: its path in quotes.
        const std::string command = ToOemString(ProgramText(packagePath));
        const bool added = SetRunOnceValue(name + "_Once", command);
        WriteLog("Add Run Once : Rel = %d, path(%s)", added ? 1 : 0, command.c_str());
        ReportLocalInstallEnd(true);
        if (answer == 1628 || answer == 1629) RestartComputer();
        m_host.CloseWithReason("restart");
        return;
    }

    // The unpack is the install phase: nothing is left to download, so the
    // busy page shows the install animation and the unpack's progress. The
    // mode changes under the phase lock, after which no start frame of the
    // busy page resets the progress any more.
    // A close from here on lets the step under way end and starts nothing
    // after it; what the install has written by then is recorded.
    if (m_stop) {
        WriteLog("DoLocalInstall: the dialog has closed before the unpack; nothing is installed.\n");
        return;
    }
    m_host.Run().NothingToDownload();
    m_host.SetAnimationMode(ANIMATION_INSTALL);
    m_host.ShowPage(PAGE_BUSY);
    const HRESULT result = m_host.InstallFile(packagePath, installPath);
    m_host.Run().SetPackageRun(result >= 0);
    if (result < 0) {
        WriteLog("Install File FAILED error code = %0X, last error = %d.\n", static_cast<unsigned>(result),
                 GetUnpackLastError());
        // What a failed unpack wrote is the install's too.
        RecordInstalledFiles(installPath, before);
        if (m_stop) return;
        // A setup run as another setup's package ends with 0 whatever its
        // end: its parent reads the end from the channel, which must not
        // keep a complete progress from before the failure.
        if (options.outputProgress) m_host.SetInstallProgress(0, 0);
        m_host.ShowPage(PAGE_FAILED);
        ReportLocalInstallEnd(false);
        // A silent run ends by itself: nobody is there to try again.
        if (options.silent) m_host.CloseWithReason("silent");
        return;
    }
    m_host.SetInstallProgress(3, 1000);
    if (m_stop) {
        // The files are there: their entry and record keep them removable.
        m_host.WriteUninstallEntry();
        RecordInstalledFiles(installPath, before);
        WriteLog("DoLocalInstall: the dialog has closed; the unpacked files are recorded and nothing is started.\n");
        return;
    }
    m_host.AfterInstall(isNew ? 1 : 0, hasOld);
    RecordInstalledFiles(installPath, before);
    CoUninitialize();
    if (m_stop) {
        WriteLog("DoLocalInstall: the dialog has closed; the install is recorded and nothing more is started.\n");
        return;
    }
    WriteLog("UpdateCtrlStatus(AfterInstall)");
    m_host.SetAnimationMode(ANIMATION_FINISH);
    m_host.ShowPage(PAGE_FINISHED);
    WriteLog("Finish(AfterInstall)");
    ReportLocalInstallEnd(true);

    if (options.silent) {
        m_host.Run().SetRunAfter(false);
        if (options.runApp) m_host.RunProduct(L" --installmode --runapp");
        m_host.CloseWithReason("silent");
        return;
    }
    const bool runAfter = m_host.RunAfterBoxTicked().value_or(false);
    m_host.Run().SetRunAfter(runAfter);
    if (runAfter) {
        m_host.RunProduct(L" --installmode --runapp");
        m_host.CloseWithReason("auto_run_app");
    }
}
