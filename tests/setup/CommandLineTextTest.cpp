// The command lines this system writes, split back into arguments the way
// the started program's C runtime splits them (the layer's splitter): every
// value comes back as exactly one argument, unchanged, whatever it holds;
// and the install path's own rules (the trailing separators, the refused
// characters).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/CommandLine.h"
#include "setup/local/LocalInstaller.h"
#include "setup/dialog/SetupDlg.h"
#include "setup/install/CommandLineText.h"
#include "setup/install/InstallWorker.h"
#include "tests/setup/support/RecordedDialog.h"
#include "tests/setup/support/SetupTestSupport.h"
#include "util/Folders.h"

namespace setuptest {
namespace {

class ProductStartTest : public testsupport::MachineTest {};

// The arguments a program receives for `arguments` after its name.
std::vector<std::wstring> Received(const std::wstring& arguments) {
    std::vector<std::wstring> argv = platform::SplitCommandLine(L"\"C:\\Program Files\\x.exe\" " + arguments);
    argv.erase(argv.begin());
    return argv;
}

// Values that each break a naive command line one way or another.
const std::wstring kHostileValues[] = {
    L"plain",
    L"two words",
    L"tab\there",
    L"C:\\Games\\",
    L"D:\\",
    L"\\\\server\\share\\",
    L"C:\\Ga\" /uninstall \"x",
    L"\"",
    L"\\",
    L"a\\\\\"b",
    L"ends in a quote\"",
    L"",
};

TEST(CommandLineTextTest, EveryValueIsOneArgumentUnchanged) {
    for (const std::wstring& value : kHostileValues) {
        SCOPED_TRACE(std::string(value.begin(), value.end()));
        EXPECT_EQ(Received(ArgumentText(value) + L" next"), (std::vector<std::wstring>{value, L"next"}));
        EXPECT_EQ(Received(L"/switch:" + QuotedArgument(value) + L" next"),
                  (std::vector<std::wstring>{L"/switch:" + value, L"next"}));
    }
    // Plain values stand as they are; the program's path always in quotes.
    EXPECT_EQ(ArgumentText(L"abc"), L"abc");
    EXPECT_EQ(ProgramText(L"C:\\Program Files\\x.exe"), L"\"C:\\Program Files\\x.exe\"");
    EXPECT_EQ(platform::SplitCommandLine(ProgramText(L"C:\\Program Files\\x.exe") + L" a")[0],
              L"C:\\Program Files\\x.exe");
    // A program name takes no escapes: a path with a quote has no form.
    EXPECT_EQ(ProgramText(L"C:\\a\"b.exe"), L"");
}

// The package's, the product's and the main program's arguments: each
// value one argument, and nothing else in between.
TEST(CommandLineTextTest, ThePackageProductAndMainProgramEachGetTheirValuesWhole) {
    for (const std::wstring& folder :
         {std::wstring(L"C:\\Games"), std::wstring(L"D:\\"), std::wstring(L"C:\\Program Files (x86)\\Tessarovinde")}) {
        SCOPED_TRACE(std::string(folder.begin(), folder.end()));
        EXPECT_EQ(Received(InstallWorker::PackageArguments(L"ABC123", true, folder, "o p", "s\"t")),
                  (std::vector<std::wstring>{L"/start_mode_online", L"/very_silent", L"/output_progress:ABC123",
                                             L"/desktop", L"/install_path" + folder, L"/option:o p", L"/source:s\"t",
                                             L"/app_from:s\"t"}));
    }
    EXPECT_EQ(Received(L"--installmode" + SetupDlg::ProductArgumentPieces("o p", "s\\")),
              (std::vector<std::wstring>{L"--installmode", L"--option", L"o p", L"/uimodule=o p", L"--module=o p",
                                         L"--ui-module=o p", L"--installsource", L"s\\", L"/source=s\\",
                                         L"--source=s\\", L"--app_from=s\\"}));
    LocalInstaller::MainExeInstallTexts texts;
    texts.installId = "abc";
    texts.appFrom = "a b";
    texts.option = "o\"p";
    texts.source = "s t";
    EXPECT_EQ(Received(LocalInstaller::MainExeInstallArguments(texts)),
              (std::vector<std::wstring>{L"/install", L"/ID:abc", L"--app-from", L"a b", L"/option:o\"p",
                                         L"/uimodule=o\"p", L"--module=o\"p", L"--ui-module=o\"p", L"/source:s t",
                                         L"/source=s t", L"--source=s t"}));
}

// The product's start: a command line that does not fit the 779 characters
// of its buffer starts nothing, where a cut would hand the product a value
// cut short (or a quote without its end); one that fits starts it.
TEST_F(ProductStartTest, ACommandLineThatDoesNotFitStartsNothing) {
    const std::wstring folder = L"C:\\Program Files (x86)\\Tessarovinde";
    CreateDirectoryPath(folder.c_str());
    std::filesystem::copy_file(STAND_IN_PACKAGE, Host(folder + L"\\Tessarovinde.exe"));
    RecordedDialog dialog;
    dialog.SetInstallPath(folder);
    const std::string recorded = Host(folder + L"\\started-with.txt");
    const struct {
        size_t length;
        bool started;
    } cases[] = {{700, true}, {780, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::filesystem::remove(recorded);
        const std::wstring value(c.length - 14, L'v');
        dialog.RunProduct(L"--installmode " + value);
        EXPECT_EQ(WaitFor([&] { return !ReadHostFile(recorded).empty(); }, c.started ? 10000 : 1500), c.started);
        if (c.started) {
            EXPECT_EQ(ReadHostFile(recorded), "--installmode " + std::string(value.begin(), value.end()) + "\n");
        }
    }
}

TEST(CommandLineTextTest, InstallPathRules) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
    } folders[] = {
        {L"C:\\Games\\", L"C:\\Games"},
        {L"C:\\Games\\\\/", L"C:\\Games"},
        {L"C:\\Games", L"C:\\Games"},
        {L"D:\\", L"D:\\"},
        {L"D:/", L"D:\\"},
        {L"D:", L"D:\\"},
        {L"D:\\\\", L"D:\\"},
        {L"\\", L"\\"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"", L""},
    };
    for (const auto& c : folders) EXPECT_EQ(FolderWithoutTrailingSeparator(c.path), c.folder) << c.path;
    const struct {
        std::wstring path;
        bool plain;
    } texts[] = {
        {L"C:\\Program Files (x86)\\Tessarovinde", true},
        {L"C:\\Ga\" /uninstall \"x", false},
        {L"C:\\Games\n", false},
        {std::wstring(L"C:\\a") + L'\t', false},
        {std::wstring(L"C:\\a") + wchar_t(0x7F), false},
        {L"C:\\Vid\u00e9os", true},
    };
    for (const auto& c : texts)
        EXPECT_EQ(IsPlainPathText(c.path), c.plain) << std::string(c.path.begin(), c.path.end());
}

}  // namespace
}  // namespace setuptest
