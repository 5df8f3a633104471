// The checks before an install: a 64-bit product on a 32-bit system (text
// 36), a system older than the product supports (33), a drive without room
// (35), and an install path that holds a quote or a control character or
// leaves no room for the files the install writes below it (34), refuse
// with a box and keep the welcome page; a silent run asks nothing and
// closes with "silent". A machine that passes starts the download.
#include <gtest/gtest.h>

#include <string>

#include "setup/run/RunFlags.h"
#include "setup/startup/SetupOptions.h"
#include "tests/setup/support/SetupDlgProbe.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "ui/OwnedBoxes.h"
#include "ui/SkinMessageBox.h"
#include "ui/lang/Language.h"

namespace setuptest {
namespace {

class PreCheckTest : public SetupProgramTest {};

struct PreCheckCase {
    const char* name;
    bool os64Bit;
    DWORD osMajor, osMinor;
    bool fullDrive;
    const wchar_t* installPath;  // typed, or the options record's in a silent run; null: the default
    int refusal;                 // the text of the box; 0: the install starts
};

// A typed folder of `length` characters.
std::wstring FolderOfLength(std::size_t length) {
    const std::wstring parent = L"C:\\Users\\User\\Documents\\Mine\\";
    return parent + std::wstring(length - parent.size(), L'f');
}

TEST_F(PreCheckTest, EachRefusalShowsItsTextAndASilentRunClosesWithSilent) {
    // The install writes its record ("uninstall.exe.files", 19 characters)
    // below the folder: a folder too long for that path is refused like any
    // path that does not fit, before anything is written.
    const std::wstring fits = FolderOfLength(239), tooLong = FolderOfLength(240), farTooLong = FolderOfLength(245);
    const PreCheckCase cases[] = {
        {"a folder of 240 characters", true, 10, 0, false, tooLong.c_str(), 34},
        {"a folder of 245 characters", true, 10, 0, false, farTooLong.c_str(), 34},
        {"a folder of 239 characters", true, 10, 0, false, fits.c_str(), 0},
        {"64-bit product on a 32-bit system", false, 10, 0, false, nullptr, 36},
        {"Windows Vista", true, 6, 0, false, nullptr, 33},
        {"no room on the install drive", true, 10, 0, true, nullptr, 35},
        {"a path with a quote", true, 10, 0, false, L"C:\\Ga\" /uninstall \"x", 34},
        {"a path with a control character", true, 10, 0, false, L"C:\\Games\n/uninstall", 34},
        {"a machine that passes", true, 10, 0, false, nullptr, 0},
    };
    const platform::MachineProfile original = machine.profile();
    for (const PreCheckCase& c : cases) {
        for (bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ", with the dialog"));
            platform::MachineProfile& profile = machine.profile();
            profile = original;
            profile.os64Bit = c.os64Bit;
            profile.osMajor = c.osMajor;
            profile.osMinor = c.osMinor;
            if (c.fullDrive) profile.freeBytes[L'C'] = 0;
            SetupOptions::Values values;
            values.silent = silent ? 1 : 0;
            if (silent && c.installPath != nullptr) values.installPath = c.installPath;
            SetupOptions::ScopedOverride options(values);
            steps = std::make_shared<FakeSteps>();
            ResetRun();
            // A silent run that refuses may close before the driver sees it.
            const bool started = StartProgram();
            if (!(silent && c.refusal != 0)) {
                ASSERT_TRUE(started);
            }
            SetupDlg* dialog = Dialog();
            if (silent) {
                if (c.refusal != 0) {
                    // No box: the dialog closes by itself.
                    EXPECT_TRUE(driver->WaitFinished(10000));
                    EXPECT_EQ(GetCloseReason(), "silent");
                    EXPECT_EQ(steps->Created(), 0);
                } else {
                    // The install starts at once (before the test's steps are
                    // in): the checks passed, so the reason is not "silent".
                    EXPECT_TRUE(WaitFor([&] { return dialog == nullptr || dialog->GetPageState() != PAGE_WELCOME; }));
                    EXPECT_NE(GetCloseReason(), "silent");
                }
            } else {
                ASSERT_NE(dialog, nullptr);
                if (c.installPath != nullptr) SetWindowTextW(Probe(dialog).EditBox(), c.installPath);
                if (c.refusal != 0) {
                    ClickInstall();
                    ASSERT_TRUE(WaitFor([&] { return driver->TopWindow() != driver->Window(); }));
                    SkinMessageBox* box = SkinMessageBox::FromWindow(driver->TopWindow());
                    ASSERT_NE(box, nullptr);
                    EXPECT_EQ(box->MessageText(), GetLangText(c.refusal));
                    EXPECT_TRUE(AnswerBox(true));
                    EXPECT_EQ(dialog->GetPageState(), PAGE_WELCOME);
                    EXPECT_EQ(steps->Created(), 0);
                    // A refused path is not kept as the install path.
                    if (c.installPath != nullptr) {
                        EXPECT_NE(dialog->GetInstallPath(), c.installPath);
                    }
                } else {
                    ClickInstall();
                    EXPECT_EQ(dialog->GetPageState(), PAGE_BUSY);
                    EXPECT_NE(steps->WaitForEngine(1), nullptr);
                }
                EXPECT_EQ(GetCloseReason(), "");
            }
            driver.reset();  // ends the dialog and joins its thread
        }
    }
    machine.profile() = original;
}

// A close that comes while the dialog's own box is open (the free-space
// refusal: Alt+F4, the session's end) takes the box with it: the dialog ends
// at once and no box stays on the screen, waiting for an answer.
TEST_F(PreCheckTest, ACloseWhileTheFreeSpaceBoxIsOpenClosesTheBoxToo) {
    machine.profile().freeBytes[L'C'] = 0;
    steps = std::make_shared<FakeSteps>();
    ResetRun();
    ASSERT_TRUE(StartProgram());
    const HWND window = driver->Window();
    ClickInstall();
    ASSERT_TRUE(WaitFor([&] { return OwnedBox(window) != nullptr; }));
    const HWND box = OwnedBox(window);
    ASSERT_NE(SkinMessageBox::FromWindow(box), nullptr);
    EXPECT_EQ(SkinMessageBox::FromWindow(box)->MessageText(), GetLangText(35));
    // The close asks first; "Yes" closes.
    PostMessageW(window, WM_CLOSE, 0, 0);
    HWND question = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (HWND open : OwnedBoxes(window))
            if (open != box) question = open;
        return question != nullptr;
    }));
    SkinMessageBox* asked = SkinMessageBox::FromWindow(question);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->MessageText(), GetLangText(92));
    const CommonRect yes = asked->FirstButtonRect();
    driver->Click((yes.Left() + yes.Right()) / 2, (yes.Top() + yes.Bottom()) / 2, question);
    const bool ended = driver->WaitFinished(10000);
    const bool boxGone = !IsWindow(box) || !IsWindowVisible(box);
    if (!ended && IsWindow(box)) EndDialog(box, 0);  // lets the old behaviour end
    EXPECT_TRUE(ended);
    EXPECT_TRUE(boxGone) << "the box outlived the dialog";
    ASSERT_TRUE(driver->WaitFinished(10000));
    EXPECT_EQ(steps->Created(), 0);
}

}  // namespace
}  // namespace setuptest
