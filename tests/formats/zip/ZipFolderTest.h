// The fixture of the zip reader's suites: a fresh machine with a source
// folder C:\src (a log of 200,000 bytes in log.txt, and sub\empty.txt and
// sub\notes.txt) and an empty output folder C:\out, the reference tools run
// in the source folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Win32.h"
#include "tests/formats/zip/ZipTestTools.h"
#include "tests/support/MachineFixture.h"

namespace ziptest {

class ZipFolderTest : public testsupport::MachineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(L"C:\\src", nullptr));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\src\\sub", nullptr));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
        text = LogText(200000);
        WriteHostFile(Host(L"C:\\src\\log.txt"), text);
        WriteHostFile(Host(L"C:\\src\\sub\\empty.txt"), "");
        WriteHostFile(Host(L"C:\\src\\sub\\notes.txt"), "notes\n");
    }

    // Runs a tool in the source folder.
    void Tool(const std::string& command) {
        ToolRun run = ziptest::Run("cd " + Quote(Host(L"C:\\src")) + " && " + command);
        ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
    }

    std::string Out(const std::wstring& relative) { return ReadHostFile(Host(L"C:\\out\\" + relative)); }

    std::string text;  // the bytes of C:\src\log.txt
};

}  // namespace ziptest
