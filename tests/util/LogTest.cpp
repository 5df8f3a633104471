#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/SyscallStop.h"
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

const std::string kStamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : ";

// The lines of a log as its writers leave them: whole entries
// "<tag> entry <i> xxx." and "<tag> done." by tag, the lines that tell of
// lost entries, the first parts of entries or of such lines that a full
// drive cut short (their line ended in place), and every other line.
struct LogLines {
    std::map<std::string, std::map<int, int>> entries;  // tag, number: times seen whole
    std::map<std::string, int> done;
    std::vector<int> lost;  // the count each line of lost entries told
    int parts = 0;
    std::vector<std::string> other;

    explicit LogLines(const std::string& text) {
        static const std::regex last(kStamp + "([a-z]+) done\\.");
        static const std::regex told(kStamp + "ILog: (\\d+) earlier log entr(y|ies) could not be written whole\\.");
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                other.push_back(text.substr(start) + " (the file ends inside this line)");
                break;
            }
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty()) continue;  // a part of one byte ends with a lone line feed
            if (line.back() != '\r') {
                other.push_back(line);
                continue;
            }
            line.pop_back();
            if (line.empty()) continue;
            std::smatch match;
            std::string tag;
            int number = 0;
            if (ParseEntry(line, tag, number)) {
                ++entries[tag][number];
            } else if (line.size() > 200) {
                if (!IsPart(line)) other.push_back(line.substr(0, 200) + "...");
                else ++parts;
            } else if (std::regex_match(line, match, last)) {
                ++done[match[1]];
            } else if (std::regex_match(line, match, told)) {
                lost.push_back(std::stoi(match[1]));
            } else if (IsPart(line)) {
                ++parts;
            } else if (line != std::string(40, '-') && line != "00:00:00 : Init Log OK.") {
                other.push_back(line);
            }
        }
    }

    // Whether every entry of `tag` from 0 to count - 1 is there whole, once.
    bool AllOnce(const std::string& tag, int count) const {
        auto it = entries.find(tag);
        if (it == entries.end() || static_cast<int>(it->second.size()) != count) return false;
        for (const auto& [number, times] : it->second)
            if (number < 0 || number >= count || times != 1) return false;
        return true;
    }

    // A whole entry "<stamp><tag> entry <number> xxx.", read by hand (a
    // regular expression recurses once for every character of a long one).
    static bool ParseEntry(const std::string& line, std::string& tag, int& number) {
        static const std::string stamp = "0000-00-00 00:00:00 : ";
        if (line.size() < stamp.size() || line.back() != '.') return false;
        for (size_t i = 0; i < stamp.size(); ++i)
            if (stamp[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != stamp[i])
                return false;
        size_t at = stamp.size();
        while (at < line.size() && std::islower(static_cast<unsigned char>(line[at]))) ++at;
        const size_t digits = at + std::string(" entry ").size();
        if (at == stamp.size() || line.compare(at, digits - at, " entry ") != 0) return false;
        size_t end = digits;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        if (end == digits || end >= line.size() || line[end] != ' ' ||
            line.find_first_not_of('x', end + 1) != line.size() - 1)
            return false;
        tag = line.substr(stamp.size(), at - stamp.size());
        number = std::stoi(line.substr(digits, end - digits));
        return true;
    }

    // A line that is the first part of a stamped line: digits stand as "#".
    static bool IsPart(const std::string& line) {
        std::string shape;
        for (char c : line)
            if (!std::isdigit(static_cast<unsigned char>(c)) || shape.empty() || shape.back() != '#')
                shape.push_back(std::isdigit(static_cast<unsigned char>(c)) ? '#' : c);
        const std::string stamp = "#-#-# #:#:# : ";
        if (shape.size() <= stamp.size()) return stamp.compare(0, shape.size(), shape) == 0;
        if (shape.compare(0, stamp.size(), stamp) != 0) return false;
        const std::string rest = shape.substr(stamp.size());
        for (const std::string whole : {"ILog: # earlier log entry could not be written whole.",
                                        "ILog: # earlier log entries could not be written whole."})
            if (rest.size() < whole.size() && whole.compare(0, rest.size(), rest) == 0) return true;
        // "<tag> entry # xxx..." or "<tag> done", cut anywhere.
        size_t at = 0;
        while (at < rest.size() && std::islower(static_cast<unsigned char>(rest[at]))) ++at;
        if (at == 0) return false;
        const std::string tail = rest.substr(at);
        for (const std::string form : {" entry # ", " done"}) {
            if (tail.size() <= form.size()) {
                if (form.compare(0, tail.size(), tail) == 0) return true;
            } else if (tail.compare(0, form.size(), form) == 0 && form != " done" &&
                       tail.find_first_not_of('x', form.size()) == std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Writers of `tags` on drives that fill ("tight=1"), `entries` each: each
// ended with its "done." line, each entry of theirs is there whole at most
// once, and the lines of lost entries tell of all the others. Returns the
// count those lines tell of.
int ExpectWholeOnceOrToldOf(const LogLines& lines, const std::vector<std::string>& tags, int entries) {
    int whole = 0;
    for (const std::string& tag : tags) {
        EXPECT_EQ(lines.done.count(tag) ? lines.done.at(tag) : 0, 1) << tag;
        if (lines.entries.count(tag) == 0) continue;
        for (const auto& [number, times] : lines.entries.at(tag)) {
            EXPECT_EQ(times, 1) << tag << " entry " << number;
            whole += times;
        }
    }
    int told = 0;
    for (int count : lines.lost) told += count;
    EXPECT_EQ(whole + told, static_cast<int>(tags.size()) * entries)
        << whole << " whole, " << told << " told of as lost";
    return told;
}

// A run of the utility library's child program that writes log entries
// ("log <path> <tag> <count> [option=value]...", see UtilTestChild.cpp).
PROCESS_INFORMATION StartLogWriter(const std::wstring& path, const std::string& tag, int count,
                                   const std::string& options = "") {
    std::wstring command = L"\"" + platform::FromHostPath(UTIL_TEST_CHILD) + L"\" log \"" + path + L"\" " +
                           platform::Utf8ToUtf16(tag) + L" " + std::to_wstring(count) + L" " +
                           platform::Utf8ToUtf16(options);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        info.hProcess = nullptr;
    return info;
}

// Waits for the writer's end (bounded); true when it ended with 0.
bool EndedWell(PROCESS_INFORMATION& writer, DWORD milliseconds = 60000) {
    if (writer.hProcess == nullptr) return false;
    const bool ended = WaitForSingleObject(writer.hProcess, milliseconds) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(writer.hProcess, 9);
    DWORD code = 1;
    GetExitCodeProcess(writer.hProcess, &code);
    CloseHandle(writer.hProcess);
    CloseHandle(writer.hThread);
    writer.hProcess = nullptr;
    return ended && code == 0;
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

// Entries that cannot be written whole are counted, and the next entry that
// is written is preceded by a line that says how many: a drive that takes
// only part of an entry (or nothing) and a log that cannot be opened. A part
// keeps the bytes the drive took, no more, with its last line ended in place,
// so the next line starts whole.
TEST_F(LogTest, EntriesNotWrittenWholeAreToldOfByTheNextOne) {
    GetLog()->Init(path.c_str());
    WriteLog("before the disk fills");
    const std::string before = OnDisk();
    const std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : ";
    machine.profile().drivesFill = true;
    size_t taken = 0;
    for (ULONGLONG space : {0, 1, 10, 22 + 30}) {
        machine.profile().freeBytes[L'C'] = space;
        WriteLog("an entry of some length that the disk cannot take");
        taken += space;
        const std::string text = OnDisk();
        ASSERT_EQ(text.compare(0, before.size(), before), 0) << "free bytes " << space;
        EXPECT_EQ(text.size(), before.size() + taken) << "free bytes " << space;
        EXPECT_EQ(text.back(), '\n') << "free bytes " << space;
    }
    machine.profile().freeBytes[L'C'] = 1000;
    WriteLog("there is room again");
    std::regex tail("\n\\d{4}-\\d{2}-\r\n" + stamp + "ILog: 3 earlier log entries \r\n" + stamp +
                    "ILog: 4 earlier log entries could not be written whole\\.\r\n" + stamp +
                    "there is room again\r\n");
    EXPECT_TRUE(std::regex_match(OnDisk().substr(before.size()), tail)) << OnDisk();
    // A log that another handle keeps to itself cannot be opened.
    machine.profile().drivesFill = false;
    const std::string roomy = OnDisk();
    HANDLE keeper = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(keeper, INVALID_HANDLE_VALUE);
    WriteLog("refused");
    WriteLog("refused too");
    CloseHandle(keeper);
    WriteLog("open again");
    std::regex told(stamp + "ILog: 2 earlier log entries could not be written whole\\.\r\n" + stamp + "open again\r\n");
    EXPECT_TRUE(std::regex_match(OnDisk().substr(roomy.size()), told)) << OnDisk();
}

// Locks that another handle keeps on the log (an older writer's turn, or a
// lock of the whole file) hold no entry up: an entry waits for no one.
TEST_F(LogTest, LocksKeptOnTheLogHoldNoEntryUp) {
    GetLog()->Init(path.c_str());
    HANDLE keeper =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(keeper, INVALID_HANDLE_VALUE);
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(keeper, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn));
    OVERLAPPED whole{};
    ASSERT_TRUE(
        LockFileEx(keeper, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0x7FFFFFFF, &whole));
    constexpr int kEntries = 10;
    const DWORD started = GetTickCount();
    for (int i = 0; i < kEntries; ++i) WriteLog("entry %d while the log is locked", i);
    const DWORD took = GetTickCount() - started;
    CloseHandle(keeper);
    EXPECT_LT(took, 1000u) << "the entries waited for a lock";
    const std::string text = OnDisk();
    for (int i = 0; i < kEntries; ++i)
        EXPECT_NE(text.find(" : entry " + std::to_string(i) + " while the log is locked\r\n"), std::string::npos) << i;
}

// Three processes append 2,000 entries each to one log while this one's
// entries keep coming back short (a drive that fills): every entry of the
// three arrives once and whole, and every other line is a part of this
// process's entries, ended where the drive cut it. With the drive full for
// all of them at once (each of their entries given a random room, from none
// to twice its length), every line is still whole or such a part, and each
// entry of theirs is there whole, once, or told of as lost.
TEST_F(LogTest, ProcessesAppendingToOneLogLoseNothing) {
    constexpr int kEntries = 2000;
    const std::vector<std::string> tags = {"alpha", "bravo", "charlie"};
    for (const bool everyoneShort : {false, true}) {
        SCOPED_TRACE(everyoneShort ? "every writer's drive full" : "only this writer's drive full");
        const std::wstring log = path.substr(0, path.rfind(L'\\') + 1) + (everyoneShort ? L"all.log" : L"self.log");
        ILog::Release();  // a fresh start: nothing lost before is told of here
        GetLog()->Init(log.c_str());
        std::vector<PROCESS_INFORMATION> writers;
        for (const std::string& tag : tags)
            writers.push_back(StartLogWriter(log, tag, kEntries, everyoneShort ? "size=40 tight=1" : "size=40"));
        machine.profile().drivesFill = true;
        bool running = true;
        int attempts = 0;
        const DWORD started = GetTickCount();
        while (running && GetTickCount() - started < 120000) {
            machine.profile().freeBytes[L'C'] = 30;  // a part of the entry below
            WriteLog("self entry %d %s.", attempts++, std::string(40, 'x').c_str());
            running = false;
            for (const PROCESS_INFORMATION& writer : writers)
                running = running || WaitForSingleObject(writer.hProcess, 0) == WAIT_TIMEOUT;
        }
        machine.profile().drivesFill = false;
        for (PROCESS_INFORMATION& writer : writers) EXPECT_TRUE(EndedWell(writer));
        const LogLines lines(ReadHostFile(Host(log)));
        EXPECT_TRUE(lines.other.empty()) << lines.other.front();
        if (!everyoneShort) {
            for (const std::string& tag : tags) EXPECT_TRUE(lines.AllOnce(tag, kEntries)) << tag;
            EXPECT_EQ(lines.parts, attempts);
            continue;
        }
        // This process's lines of lost entries are never whole (30 bytes), so
        // every whole one is theirs.
        EXPECT_GT(ExpectWholeOnceOrToldOf(lines, tags, kEntries), 0);
        EXPECT_GE(lines.parts, attempts);
    }
}

// A writer held at the very write of its entry (after it opened the log, as
// a debugger's breakpoint holds it; an earlier version had found the end
// there) while another process appends its block and entries: when it goes
// on, its entry lands after them, and nothing of theirs is written over or
// cut, also when the drive takes only part of its entry. Held instead after
// that part reached the file, before it looks where its part ended, it ends
// the line at the part's own last bytes when it goes on, and changes nothing
// else.
TEST_F(LogTest, AWriterHeldAtItsWriteOverwritesAndCutsNothingWhenItGoesOn) {
    struct Case {
        const char* name;
        bool nearFull;
        std::set<long> calls;  // of the log's descriptor, to hold it at
        int heldAt;            // the call's count: its first write is its block, the second its first entry
        size_t ownBytesSet;    // bytes of what was there meanwhile that it wrote on going on
    };
    const Case cases[] = {{"roomy", false, testsupport::WriteCalls(), 2, 0},
                          {"full", true, testsupport::WriteCalls(), 2, 0},
                          {"lineend", true, {SYS_lseek}, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring log = path.substr(0, path.rfind(L'\\') + 1) + platform::Utf8ToUtf16(c.name) + L".log";
        const std::string go = Host(L"C:\\go-") + c.name;
        // The held writer's block takes 71 bytes; then its first entry, of
        // 12,000 characters, gets 5,000 on a drive near full.
        PROCESS_INFORMATION held =
            StartLogWriter(log, "alpha", 3,
                           "size=150 go=" + go + (c.nearFull ? " first=12000 free=5071 refill=100000" : ""));
        ASSERT_NE(held.hProcess, nullptr);
        std::string meanwhile;
        {
            testsupport::SyscallStop stop(static_cast<pid_t>(held.dwProcessId));
            if (!stop.traced()) {
                TerminateProcess(held.hProcess, 9);
                EndedWell(held);
                GTEST_SKIP() << stop.reason();
            }
            WriteHostFile(go, "");
            ASSERT_TRUE(stop.RunToCall(c.calls, Host(log), c.heldAt, 30000));
            PROCESS_INFORMATION other = StartLogWriter(log, "bravo", 3, "size=150");
            EXPECT_TRUE(EndedWell(other));
            meanwhile = ReadHostFile(Host(log));
        }
        EXPECT_TRUE(EndedWell(held));
        const std::string text = ReadHostFile(Host(log));
        ASSERT_GE(text.size(), meanwhile.size());
        size_t changed = 0;
        for (size_t i = 0; i < meanwhile.size(); ++i) changed += text[i] != meanwhile[i];
        EXPECT_EQ(changed, c.ownBytesSet) << "what was written meanwhile changed";
        const LogLines lines(text);
        EXPECT_TRUE(lines.other.empty()) << lines.other.front();
        EXPECT_TRUE(lines.AllOnce("bravo", 3));
        size_t blocks = 0;
        for (size_t at = text.find("00:00:00 : Init Log OK.\r\n"); at != std::string::npos;
             at = text.find("00:00:00 : Init Log OK.\r\n", at + 1))
            ++blocks;
        EXPECT_EQ(blocks, 2u);
        if (!c.nearFull) {
            EXPECT_TRUE(lines.AllOnce("alpha", 3));
            continue;
        }
        // The part of the first entry ends its line; the next entry tells of it.
        EXPECT_EQ(lines.entries.at("alpha"), (std::map<int, int>{{1, 1}, {2, 1}}));
        EXPECT_EQ(lines.parts, 1);
        EXPECT_EQ(lines.lost, std::vector<int>{1});
    }
}

// Writers stopped (SIGSTOP) at random moments, again and again, while
// others append, two of them on drives that fill and empty at random: while
// one is stopped the others go on, and when all have ended every entry is
// there whole and once, or told of as lost, and every line is whole.
TEST_F(LogTest, WritersStoppedAtRandomMomentsHoldUpAndLoseNothing) {
    constexpr int kEntries = 10000;
    std::vector<PROCESS_INFORMATION> writers = {
        StartLogWriter(path, "alpha", kEntries, "size=200"),
        StartLogWriter(path, "bravo", kEntries, "size=300 tight=1"),
        StartLogWriter(path, "charlie", kEntries, "first=12000 size=100 tight=1"),
    };
    for (const PROCESS_INFORMATION& writer : writers) ASSERT_NE(writer.hProcess, nullptr);
    const std::string lastLines[] = {" alpha entry " + std::to_string(kEntries - 1) + " ", " bravo done.",
                                     " charlie done."};
    // A writer seen ended has been reaped: its number may be another
    // process's by now, so it is never signalled again.
    std::vector<bool> alive(writers.size(), true);
    auto look = [&] {
        bool any = false;
        for (size_t i = 0; i < writers.size(); ++i) {
            alive[i] = alive[i] && WaitForSingleObject(writers[i].hProcess, 0) == WAIT_TIMEOUT;
            any = any || alive[i];
        }
        return any;
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    int stops = 0;
    int heldUp = 0;
    const DWORD started = GetTickCount();
    for (int round = 0; (round % 16 != 0 || look()) && GetTickCount() - started < 60000; ++round) {
        const size_t index = random() % writers.size();
        if (!alive[index]) continue;
        const pid_t pid = static_cast<pid_t>(writers[index].dwProcessId);
        ::kill(pid, SIGSTOP);
        if (++stops % 100 == 0) {
            // A long stop: a writer that has entries left and runs all through
            // it appends meanwhile (within a second, on a loaded machine).
            const uintmax_t before = std::filesystem::file_size(Host(path));
            bool grew = false;
            for (int wait = 0; wait < 100 && !grew; ++wait) {
                Sleep(10);
                grew = std::filesystem::file_size(Host(path)) > before;
            }
            if (!grew) {
                const std::string after = ReadHostFile(Host(path));
                look();
                for (size_t other = 0; other < writers.size(); ++other)
                    if (other != index && alive[other] && after.find(lastLines[other]) == std::string::npos) {
                        ++heldUp;
                        break;
                    }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
        }
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
    }
    for (size_t i = 0; i < writers.size(); ++i)
        if (alive[i]) ::kill(static_cast<pid_t>(writers[i].dwProcessId), SIGCONT);
    for (PROCESS_INFORMATION& writer : writers) EXPECT_TRUE(EndedWell(writer));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(stops) + " stops");
    EXPECT_GT(stops, 100);
    EXPECT_EQ(heldUp, 0) << "a stopped writer held the others up";
    const LogLines lines(OnDisk());
    EXPECT_TRUE(lines.other.empty()) << lines.other.front();
    EXPECT_TRUE(lines.AllOnce("alpha", kEntries));
    ExpectWholeOnceOrToldOf(lines, {"bravo", "charlie"}, kEntries);
}

}  // namespace
