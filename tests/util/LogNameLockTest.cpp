// The install log beside a process stopped while it holds the name lock of
// the log's folder (a debugger, Ctrl+Z, in the middle of a create there):
// every entry of this process arrives, each at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/OwnTime.h"
#include "tests/support/StoppedNameLock.h"
#include "util/Log.h"

namespace {

class LogNameLockTest : public testsupport::MachineTest {
protected:
    void SetUp() override { ILog::Release(); }
    void TearDown() override { ILog::Release(); }

    const std::wstring folder = L"C:\\Users\\User\\Documents\\Company\\Product\\Log";
    const std::wstring path = folder + L"\\install.log";
};

TEST_F(LogNameLockTest, AStoppedHolderOfTheLogFoldersNameLockDelaysNoEntry) {
    GetLog()->Init(path.c_str());
    testsupport::StoppedNameLock holder(PLATFORM_TEST_CHILD, Host(folder), Host(L"C:\\ready"));
    ASSERT_TRUE(holder.stopped());
    constexpr int kEntries = 10;
    long long slowest = 0;
    for (int i = -1; i < kEntries; ++i) {
        const testsupport::OwnTime took;  // the time a loaded machine ran others left out
        if (i < 0) {
            ILog::Release();  // a second start of the program opens its block
            GetLog()->Init(path.c_str());
        } else {
            WriteLog("entry %d while the name lock is held", i);
        }
        slowest = std::max(slowest, took.Milliseconds());
    }
    EXPECT_LT(slowest, 100);
    const std::string text = ReadHostFile(Host(path));
    for (int i = 0; i < kEntries; ++i) {
        const std::string entry = "entry " + std::to_string(i) + " while the name lock is held\r\n";
        const std::size_t at = text.find(entry);
        EXPECT_NE(at, std::string::npos) << entry;
        if (at != std::string::npos) {
            EXPECT_EQ(text.find(entry, at + 1), std::string::npos) << entry;
        }
    }
    const std::string opener = "----------------------------------------\r\n00:00:00 : Init Log OK.\r\n";
    EXPECT_NE(text.find(opener, text.find(opener) + 1), std::string::npos) << "the second block";
}

}  // namespace
