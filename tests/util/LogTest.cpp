#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "tests/support/MachineFixture.h"
#include "util/Log.h"

namespace {

class LogTest : public testsupport::MachineTest {
protected:
    void SetUp() override { ILog::Release(); }
    void TearDown() override { ILog::Release(); }

    const std::wstring path = L"C:\\Users\\User\\Documents\\Company\\Product\\Log\\install.log";
    std::string OnDisk() { return ReadHostFile(Host(path)); }
};

constexpr char kOpener[] = "\r\n\r\n----------------------------------------\r\n00:00:00 : Init Log OK.\r\n";

std::vector<std::string> g_received;
int Collect(const char* text) {
    g_received.emplace_back(text);
    return 0;
}

TEST_F(LogTest, InitCreatesTheFolderChainAndWritesTheOpenerInTextMode) {
    EXPECT_EQ(GetLog()->Init(path.c_str()), 1);
    EXPECT_EQ(OnDisk(), kOpener);
    EXPECT_EQ(std::string(kOpener).size(), 43u + 24u + 4u);  // four line feeds stored as CR LF
}

TEST_F(LogTest, EntriesGetTimeStampsAndLineFeedsByTheRules) {
    GetLog()->Init(path.c_str());
    WriteLog("Setup Init. Version %s", "1.0.7.2");
    WriteLog("ends with a line feed\n");
    WriteLog("%s", "");
    WriteLog("first\nsecond");
    std::string body = OnDisk().substr(std::string(kOpener).size());
    std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : ";
    std::regex expected(stamp + "Setup Init\\. Version 1\\.0\\.7\\.2\r\n" + stamp + "ends with a line feed\r\n" +
                        stamp + stamp + "first\r\nsecond\r\n");
    EXPECT_TRUE(std::regex_match(body, expected)) << body;
}

TEST_F(LogTest, TwoStartsLeaveTwoBlocks) {
    GetLog()->Init(path.c_str());
    WriteLog("run one");
    ILog::Release();
    GetLog()->Init(path.c_str());
    std::string text = OnDisk();
    EXPECT_EQ(text.rfind(kOpener, 0), 0u);
    EXPECT_EQ(text.size() - text.rfind(kOpener), std::string(kOpener).size());
    EXPECT_NE(text.find("run one\r\n"), std::string::npos);
}

TEST_F(LogTest, NothingReachesAFileBeforeInitButTheCallbackStillHearsIt) {
    g_received.clear();
    GetLog()->SetCallback(Collect);
    WriteLog("early %d", 1);
    EXPECT_EQ(g_received, std::vector<std::string>{"early 1"});
    // An unwritable path: the entry is dropped, the callback still called.
    GetLog()->Init(L"Q:\\nowhere\\install.log");
    WriteLog("late");
    EXPECT_EQ(g_received.back(), "late");
    GetLog()->SetCallback(nullptr);
}

TEST_F(LogTest, LongTextsAreCutAt12999Characters) {
    GetLog()->Init(path.c_str());
    std::string longText(20000, 'x');
    WriteLog("%s", longText.c_str());
    std::string body = OnDisk().substr(std::string(kOpener).size());
    EXPECT_EQ(body.size(), 22u + 12999u + 2u);
}

TEST_F(LogTest, ManyThreadsWriteWholeLines) {
    GetLog()->Init(path.c_str());
    constexpr int kThreads = 8;
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) WriteLog("thread %d line %d %s", t, i, std::string(200, 'a' + t).c_str());
        });
    for (std::thread& thread : threads) thread.join();
    std::string body = OnDisk().substr(std::string(kOpener).size());
    std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : thread (\\d) line (\\d+) ([a-z])+\r\n");
    int count = 0;
    for (std::sregex_iterator it(body.begin(), body.end(), line), end; it != end; ++it) ++count;
    EXPECT_EQ(count, kThreads * kLines);
    size_t expectedSize = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            expectedSize += 22 + std::string("thread 0 line ").size() + std::to_string(i).size() + 1 + 200 + 2;
    EXPECT_EQ(body.size(), expectedSize);
}

// A drive that fills while the log is written: an entry the disk does not take
// whole is taken back, so the file always ends with a whole line, and the next
// entry that fits follows it whole.
TEST_F(LogTest, AFullDiskNeverLeavesPartOfAnEntry) {
    GetLog()->Init(path.c_str());
    WriteLog("before the disk fills");
    const std::string before = OnDisk();
    const std::string entry = "an entry of some length that the disk cannot take";
    machine.profile().drivesFill = true;
    for (ULONGLONG space : {ULONGLONG{0}, ULONGLONG{10}, ULONGLONG{22 + 30}}) {
        machine.profile().freeBytes[L'C'] = space;
        WriteLog("%s", entry.c_str());
        EXPECT_EQ(OnDisk(), before) << "free bytes " << space;
    }
    machine.profile().freeBytes[L'C'] = 1000;
    WriteLog("there is room again");
    const std::string text = OnDisk();
    ASSERT_EQ(text.compare(0, before.size(), before), 0);
    std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : there is room again\r\n");
    EXPECT_TRUE(std::regex_match(text.substr(before.size()), line)) << text;
}

// A writer that keeps the log's turn and never lets go (a process stopped
// in its append) holds the others up once, for a bounded wait: every entry
// still arrives whole and in order, and once the turn is free again the
// entries take it.
TEST_F(LogTest, AWriterThatKeepsItsTurnHoldsTheOthersUpOnlyBriefly) {
    GetLog()->Init(path.c_str());
    // Another open of the log, as another process has it, keeps the turn.
    HANDLE keeper =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(keeper, INVALID_HANDLE_VALUE);
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(keeper, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn));
    constexpr int kEntries = 10;
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < kEntries; ++i) {
            WriteLog("entry %d while the turn is kept", i);
            ++written;
        }
    });
    const DWORD started = GetTickCount();
    while (written < kEntries && GetTickCount() - started < 10000) Sleep(10);
    const DWORD took = GetTickCount() - started;
    // Lets a writer that waits for the turn without end go, so the test ends.
    UnlockFileEx(keeper, 0, 1, 0, &turn);
    writer.join();
    CloseHandle(keeper);
    // One wait of 2 s for the kept turn, then 0.1 s an entry.
    EXPECT_LT(took, 6000u) << "the entries waited for a turn that was never given up";
    WriteLog("after the turn is free");
    const std::string text = OnDisk();
    size_t at = 0;
    for (int i = 0; i < kEntries; ++i) {
        at = text.find(" : entry " + std::to_string(i) + " while the turn is kept\r\n", at);
        EXPECT_NE(at, std::string::npos) << "entry " << i;
    }
    EXPECT_NE(text.find(" : after the turn is free\r\n"), std::string::npos);
}

// Three processes append 2,000 entries each to one log while this one's
// entries keep coming back short (a drive that fills): every entry of the
// three arrives once and whole, and every line of the file is whole.
TEST_F(LogTest, ProcessesAppendingToOneLogLoseNothing) {
    GetLog()->Init(path.c_str());
    constexpr int kProcesses = 3;
    constexpr int kEntries = 2000;
    std::vector<PROCESS_INFORMATION> children;
    for (int p = 0; p < kProcesses; ++p) {
        std::wstring command = L"\"" + platform::FromHostPath(UTIL_TEST_CHILD) + L"\" log \"" + path + L"\" child" +
                               std::to_wstring(p) + L" " + std::to_wstring(kEntries);
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        children.push_back(info);
    }
    machine.profile().drivesFill = true;
    bool running = true;
    const DWORD started = GetTickCount();
    while (running && GetTickCount() - started < 120000) {
        machine.profile().freeBytes[L'C'] = 30;  // a part of the entry below
        WriteLog("a short entry of this process %s", std::string(40, 'p').c_str());
        running = false;
        for (const PROCESS_INFORMATION& child : children)
            running = running || WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
    }
    for (const PROCESS_INFORMATION& child : children) {
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    const std::string text = OnDisk();
    std::regex entry("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : child(\\d) entry (\\d+)");
    std::vector<std::vector<int>> seen(kProcesses, std::vector<int>(kEntries, 0));
    int malformed = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ++malformed;  // the file ends inside a line
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        std::smatch match;
        if (std::regex_match(line, match, entry)) {
            ++seen[std::stoi(match[1])][std::stoi(match[2])];
        } else if (!line.empty() && line != std::string(40, '-') && line != "00:00:00 : Init Log OK.") {
            ++malformed;
        }
    }
    EXPECT_EQ(malformed, 0);
    for (int p = 0; p < kProcesses; ++p) {
        int lost = 0;
        for (int count : seen[p]) lost += count != 1;
        EXPECT_EQ(lost, 0) << "child " << p;
    }
}

}  // namespace
