// The option and source tokens of the program's own file name reach the
// package's, the product's and the main program's command lines as whole
// arguments: an ordinary token keeps its argument format, one that a command
// line would split (a blank) or swallow (a quote) is not passed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Win32.h"
#include "setup/local/LocalInstaller.h"
#include "setup/dialog/SetupDlg.h"
#include "util/ExeName.h"

namespace setuptest {
namespace {

std::vector<std::wstring> Split(const std::wstring& commandLine) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> out;
    for (int i = 0; i < count; ++i) out.emplace_back(arguments[i]);
    LocalFree(arguments);
    return out;
}

std::vector<std::wstring> ProductPieces(const std::wstring& option, const std::wstring& source) {
    std::vector<std::wstring> out;
    if (!option.empty())
        out.insert(out.end(),
                   {L"--option", option, L"/uimodule=" + option, L"--module=" + option, L"--ui-module=" + option});
    if (!source.empty())
        out.insert(out.end(),
                   {L"--installsource", source, L"/source=" + source, L"--source=" + source, L"--app_from=" + source});
    return out;
}

std::vector<std::wstring> PackagePieces(const std::wstring& option, const std::wstring& source) {
    std::vector<std::wstring> out;
    if (!option.empty()) out.push_back(L"/option:" + option);
    if (!source.empty()) out.insert(out.end(), {L"/source:" + source, L"/app_from:" + source});
    return out;
}

std::vector<std::wstring> MainProgramPieces(const std::wstring& option, const std::wstring& source) {
    std::vector<std::wstring> out{L"/install", L"--app-from", source.empty() ? L"official" : source};
    if (!option.empty())
        out.insert(out.end(),
                   {L"/option:" + option, L"/uimodule=" + option, L"--module=" + option, L"--ui-module=" + option});
    if (!source.empty()) out.insert(out.end(), {L"/source:" + source, L"/source=" + source, L"--source=" + source});
    return out;
}

TEST(FileNameTokensTest, ReachTheCommandLinesAsWholeArguments) {
    struct Case {
        const char* name;  // the program's file name, lower-cased
        const wchar_t* option;
        const wchar_t* source;
    } cases[] = {
        {"setup_abc_2024_web", L"abc", L"web"}, {"setup_a_b_7_c_d", L"a_b", L"c_d"},
        {"setup_my abc_1_web", L"", L"web"},     // a blank would split the option
        {"setup_abc_1_we\"b", L"abc", L""},      // a quote would be swallowed
        {"setup_abc_1_x\" /evil", L"abc", L""},  // nor may a quote open further arguments
        {"setup_a\tb_1_c", L"", L"c"},           // a tab splits as a blank does
        {"setup_ab\"_1_\"cd", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string option, source;
        ParseSetupFileName(c.name, option, source);

        EXPECT_EQ(Split(L"product.exe" + SetupDlg::ProductArgumentPieces(option, source)), [&] {
            std::vector<std::wstring> expected{L"product.exe"};
            for (const std::wstring& piece : ProductPieces(c.option, c.source)) expected.push_back(piece);
            return expected;
        }());

        std::vector<std::wstring> package =
            Split(L"package.exe " + InstallWorker::PackageArguments(L"channel", false, L"C:\\Product", option, source));
        // package.exe, the three fixed switches and the install path come first.
        ASSERT_GE(package.size(), 5u);
        EXPECT_EQ(std::vector<std::wstring>(package.begin() + 5, package.end()), PackagePieces(c.option, c.source));

        LocalInstaller::MainExeInstallTexts texts;
        texts.option = option;
        texts.source = source;
        texts.appFrom = source;
        EXPECT_EQ(Split(L"main.exe " + LocalInstaller::MainExeInstallArguments(texts)), [&] {
            std::vector<std::wstring> expected{L"main.exe"};
            for (const std::wstring& piece : MainProgramPieces(c.option, c.source)) expected.push_back(piece);
            return expected;
        }());
    }
}

}  // namespace
}  // namespace setuptest
