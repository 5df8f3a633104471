// What the setup tests look at inside the main dialog: its controls, the
// uninstall and large layouts' state and the run's flags. A friend of the
// dialog, so that none of this is part of the dialog's own interface.
// Probe(dialog) takes a dialog, a pointer or a smart pointer to one.
#pragma once

#include <mutex>
#include <vector>

#include "setup/dialog/SetupDlg.h"

class SetupDlgProbe {
public:
    explicit SetupDlgProbe(SetupDlg& dialog) : m_dialog(dialog) {}

    // --- Controls of the compact layout ---
    ButtonColorCtrlEx* InstallButton() const { return m_dialog.m_installButton; }
    ButtonCtrlEx* CloseButton() const { return m_dialog.m_closeButton; }
    StaticCtrl* CountdownLabel() const { return m_dialog.m_countdownLabel; }
    StaticCtrl* VersionLabel() const { return m_dialog.m_versionLabel; }
    StaticCtrl* FinishLogoPicture() const { return m_dialog.m_finishLogoPicture; }
    CheckButtonCtrlEx* OptionsToggle() const { return m_dialog.m_optionsToggle; }
    CheckButtonCtrlEx* DesktopBox() const { return m_dialog.m_desktopBox; }
    CheckButtonCtrlEx* JoinBox() const { return m_dialog.m_joinBox; }
    HWND EditBox() const { return m_dialog.m_editBox; }
    bool IsCompactLayout() const { return m_dialog.m_compact.load() != 0; }
    const SetupInfoBlock& GetSetupInfo() const { return m_dialog.m_setupInfo; }

    // --- The uninstall layout, and the large layout's pages ---
    StaticCtrl* QuestionLabel() const { return m_dialog.m_questionLabel; }
    CheckButtonCtrl* KeepDataBox() const { return m_dialog.m_keepDataBox; }
    ButtonCtrlEx* UninstallButton() const { return m_dialog.m_uninstallButton; }
    ButtonCtrlEx* CancelButton() const { return m_dialog.m_cancelButton; }
    ProcessCtrl* UninstallBar() const { return m_dialog.m_uninstallBar; }
    // The large layout's continue button is the uninstall button's place.
    ButtonCtrlEx* ContinueButton() const { return m_dialog.m_large ? m_dialog.m_uninstallButton : nullptr; }
    StaticCtrl* ResultLabel() const { return m_dialog.m_resultLabel; }
    StaticCtrl* RemainingTimeLabel() const { return m_dialog.m_remainingLabel; }
    ButtonCtrlEx* FinishButton() const { return m_dialog.m_finishButton; }
    bool IsKeepData() const { return m_dialog.m_keepData.load(); }
    bool IsLargeLayout() const { return m_dialog.m_large.load(); }
    int UninstallEstimate() const { return m_dialog.m_uninstallEstimate; }
    int GetUninstallProgress() const { return m_dialog.m_uninstaller.Progress(); }
    bool IsUninstallDone() const { return m_dialog.m_uninstaller.Done(); }
    // Copies, taken under the UI lock.
    std::vector<SurveyRowEntry> SurveyRows() const {
        std::lock_guard<std::recursive_mutex> guard(m_dialog.m_uiLock);
        return m_dialog.m_surveyRows;
    }
    std::vector<MoreAppsRowEntry> MoreAppsRows() const {
        std::lock_guard<std::recursive_mutex> guard(m_dialog.m_uiLock);
        return m_dialog.m_moreAppsRows;
    }
    RECT SurveyPanel() const {
        std::lock_guard<std::recursive_mutex> guard(m_dialog.m_uiLock);
        return m_dialog.m_surveyPanel;
    }

    // --- The run ---
    const ElevationRecord& Elevation() const { return m_dialog.m_run->Flags().elevation; }
    // Starts of the package attempted so far (each reports its start).
    int PackageAttempts() const { return m_dialog.m_run->Flags().packageAttempts.load(); }
    bool IsPackageRun() const { return m_dialog.m_run->Flags().packageRun.load(); }
    bool IsFinishPageShown() const { return m_dialog.m_run->Flags().finishPage.load(); }
    RunReports& Reports() const { return m_dialog.m_reports; }
    bool HasProgressChannel() const { return m_dialog.m_worker.Channel().IsOpen(); }
    // The steps every later install of this dialog uses.
    void SetInstallSteps(std::shared_ptr<IInstallSteps> steps) const { m_dialog.m_worker.SetSteps(std::move(steps)); }

private:
    SetupDlg& m_dialog;
};

namespace setuptest {

inline SetupDlgProbe Probe(SetupDlg& dialog) { return SetupDlgProbe(dialog); }
template <typename Pointer>
requires requires(const Pointer& pointer) { *pointer; }
SetupDlgProbe Probe(const Pointer& pointer) { return SetupDlgProbe(*pointer); }

}  // namespace setuptest
