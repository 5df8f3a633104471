// The uninstall page: the uninstall button of both presentations, which asks
// what it must (the large layout's confirmation and running-program
// question), shows the progress and starts the uninstall's thread; and the
// page's controls as the uninstall (uninstall/Uninstaller.h) changes them.
#include "platform/Win32.h"
#include "setup/startup/ProductConfig.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/startup/SetupOptions.h"
#include "ui/SkinMessageBox.h"
#include "ui/UninstallMessageBox.h"
#include "ui/lang/Language.h"
#include "util/ProcessControl.h"

// The position is set under the lock and the repaint asked for outside it; started also switches
// the question label to text 26.
void SetupDlg::ShowUninstallBar(int percent, bool started) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_uiLock);
        if (m_uninstallBar != nullptr) m_uninstallBar->SetPos(percent);
        if (started && m_questionLabel != nullptr) m_questionLabel->SetText(GetLangText(26));
    }
    HWND hwnd = GetHwnd();
    if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, FALSE);
}

// A detail goes on its own line under the language text.
void SetupDlg::ShowUninstallResult(int textId, const std::wstring& detail) {
    const std::wstring text =
        detail.empty() ? std::wstring(GetLangText(textId)) : std::wstring(GetLangText(textId)) + L"\n" + detail;
    {
        std::lock_guard<std::recursive_mutex> guard(m_uiLock);
        if (m_large) {
            // The large layout's result page says it; its page table set the rest.
            if (m_resultLabel != nullptr) m_resultLabel->SetText(text);
        } else {
            // The small layout's result is shown on the uninstall page's own controls.
            ShowUninstallLayoutResult(text);
        }
    }
    HWND hwnd = GetHwnd();
    if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, FALSE);
}

void SetupDlg::ShowUninstallLayoutResult(const std::wstring& text) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_uiLock);
        if (m_uninstallBar != nullptr) m_uninstallBar->SetVisible(false);
        if (m_keepDataLabel != nullptr) m_keepDataLabel->SetVisible(false);
        if (m_cancelButton != nullptr) {
            // The cancel button is reused to close the dialog: its id changes to
            // IDC_SETUP_CLOSE_THIRD and its text to 28.
            m_cancelButton->SetId(IDC_SETUP_CLOSE_THIRD);
            m_cancelButton->SetText(GetLangText(28));
            m_cancelButton->SetVisible(true);
        }
        if (m_questionLabel != nullptr) m_questionLabel->SetText(text);
    }
}

void SetupDlg::OnBtnUninstall() {
    // The exchange makes a second or re-entrant click a no-op while an uninstall is under way.
    if (m_uninstallStarted.exchange(true)) return;
    const bool silent = SetupOptions::IsSilent() != 0;
    // The small layout asks nothing: it hides the keep-data box and the window buttons, turns the
    // keep-data label into the status line at y 348..378 with text 26, shows the bar at 0 and
    // starts the thread at once.
    if (!GetProductConfig()->UseLargeLayout()) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_uiLock);
            for (CommonCtrl* control :
                 std::initializer_list<CommonCtrl*>{m_keepDataBox, m_keepDataLabel, m_uninstallButton, m_cancelButton,
                                                    m_minimizeButton, m_closeButton})
                if (control != nullptr) control->SetVisible(false);
            if (m_keepDataLabel != nullptr) {
                const CommonRect rect = m_keepDataLabel->GetRect();
                RECT moved{10, 348, rect.GetRECT()->right, 378};
                m_keepDataLabel->SetRect(&moved);
                m_keepDataLabel->SetText(GetLangText(26));
                m_keepDataLabel->SetVisible(true);
            }
            if (m_uninstallBar != nullptr) {
                m_uninstallBar->SetVisible(true);
                m_uninstallBar->SetPos(0);
            }
        }
        InvalidateRect(GetHwnd(), nullptr, FALSE);
        // The thread is started under m_threadLock.
        std::lock_guard<std::mutex> guard(m_threadLock);
        StartThread(m_installThread, UninstallThread);
        return;
    }

    HWND hwnd = GetHwnd();
    bool removeData = false;
    // Silent mode skips the confirmation; otherwise a declined box resets the flag, so the button
    // can start an uninstall again, and the dialog is closed.
    if (!silent && !UninstallMessageBox::Show(hwnd, &removeData)) {
        m_uninstallStarted = false;
        OnBtnClose();
        return;
    }
    // Silent always keeps the data; otherwise the data is kept unless the box asked for it to be
    // removed.
    m_keepData = silent || !removeData;
    ShowPage(PAGE_UNINSTALLING);
    {
        std::lock_guard<std::recursive_mutex> guard(m_uiLock);
        if (m_uninstallBar != nullptr) {
            m_uninstallBar->SetVisible(true);
            m_uninstallBar->SetPos(0);
        }
    }
    if (!silent) {
        const std::wstring executable = m_setupInfo.m_is64Bit ? GetMainExeName64W() : GetMainExeNameW();
        const std::wstring package = GetPackagePath();
        const std::size_t slash = package.find_last_of(L'\\');
        // The package's folder; a path without a backslash gives an empty folder, and the loop
        // below is skipped.
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : package.substr(0, slash);
        // Without a folder every copy of the program would count as ours.
        while (!folder.empty() && IsProcessRunning(executable.c_str(), folder.c_str())) {
            const int answer = SkinMessageBox::ShowYesNo(hwnd, GetProductNameW() + L" " + GetLangText(24),
                                                         std::wstring(GetLangText(75)) + L"\n\n" + GetLangText(76),
                                                         GetLangText(11), GetLangText(12));
            // Any answer but the first button ends on the failed page without starting the thread.
            if (answer != SkinMessageBox::kFirstButtonId) {
                ShowPage(PAGE_UNINSTALL_FAILED);
                return;
            }
            // The check repeats after 200 ms until the program has closed or the user declines.
            Sleep(200);
        }
    }
    // The countdown timer ticks every second from before the thread starts.
    SetTimer(hwnd, TIMER_UNINSTALL_COUNTDOWN, 1000, nullptr);
    std::lock_guard<std::mutex> guard(m_threadLock);
    StartThread(m_installThread, UninstallThread);
}
