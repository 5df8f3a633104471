/*
 * Exercises the platform's process layer: splitting and joining command lines, launching the test
 * child through CreateProcessW and ShellExecute, exit codes, waits, termination and process
 * snapshots. ProcessTest launches the executable given by PLATFORM_TEST_CHILD either directly
 * through Start, or through StartOrphan, where the child spawns a sleeper that outlives it and
 * reports the sleeper's pid in a file. The child reports back by writing files that the tests read
 * through the fixture's host paths. Some tests also check the machine's event log or change the
 * machine profile, such as elevation and declined prompts, before calling the API under test.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/HostPaths.h"
#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"

namespace {

// Each case pairs a raw line with the arguments expected. Backslashes stay literal unless a quote
// follows them: in p "a\\" b the two backslashes before the closing quote give one, so the result
// is a\. In a\"q\" each backslash-quote gives a literal quote. A doubled quote inside quotes gives
// one quote. A quote glued to text, as in /install_path"C:\A B", only toggles quoting. A line that
// starts with a space gives an empty program name.
TEST(CommandLineTest, SplitsByTheRuntimeRules) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"\"C:\\Program Files\\p.exe\" x", {L"C:\\Program Files\\p.exe", L"x"}},
        {L"p \"a b\"  c\t d", {L"p", L"a b", L"c", L"d"}},
        {L"p a\\\\b \\\"q\\\"", {L"p", L"a\\\\b", L"\"q\""}},
        {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},
        {L"p \"x\"\"y\"", {L"p", L"x\"y"}},
        {L"p \"\"", {L"p", L""}},
        {L"C:\\dir\\p.exe \"C:\\path\\\\\"", {L"C:\\dir\\p.exe", L"C:\\path\\"}},
        {L"p /install_path\"C:\\A B\"", {L"p", L"/install_pathC:\\A B"}},
        {L" --installmode", {L"", L"--installmode"}},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with the line that produced it.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.arguments, platform::SplitCommandLine(c.line));
    }
}

// The joined line must split back to the same list both here and through CommandLineToArgvW, so
// the quoting suits both splitters. The list covers an empty argument, a tab, embedded quotes, and
// trailing backslashes that would otherwise escape the closing quote.
TEST(CommandLineTest, QuotingRoundTrips) {
    std::vector<std::wstring> arguments = {L"C:\\Program Files\\p.exe",
                                           L"plain",
                                           L"with space",
                                           L"quote\"inside",
                                           L"trailing\\",
                                           L"both \\\"",
                                           L"",
                                           L"tab\there",
                                           L"C:\\dir\\"};
    std::wstring line = platform::JoinCommandLine(arguments);
    EXPECT_EQ(arguments, platform::SplitCommandLine(line));
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(nullptr, argv);
    ASSERT_EQ(static_cast<int>(arguments.size()), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(arguments[i], argv[i]);
    // CommandLineToArgvW returns one block, which is released with a single LocalFree.
    LocalFree(argv);
}

class ProcessTest : public testsupport::MachineTest {
protected:
    // Path of the test child in the machine's own path form; every launch in this fixture runs it.
    std::wstring child = platform::FromHostPath(PLATFORM_TEST_CHILD);

    // Quotes the child's path, appends `arguments` unchanged, and closes the thread handle at
    // once. It returns the process handle, which the caller must close, and writes the pid to *pid
    // when asked. A failed launch is only recorded as a test failure; the zero-filled info then
    // returns a null handle.
    HANDLE Start(const std::wstring& arguments, DWORD* pid = nullptr) {
        std::wstring command = L"\"" + child + L"\" " + arguments;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        CloseHandle(info.hThread);
        if (pid != nullptr) *pid = info.dwProcessId;
        return info.hProcess;
    }
    // Runs `program` with "orphan": it starts a sleeper that outlives it (so is
    // no child of ours) and ends; the sleeper's pid, or 0.
    DWORD StartOrphan(const std::wstring& program, int milliseconds) {
        // The orphan mode writes the sleeper's pid as decimal text into this file before it exits.
        std::string out = Host(L"C:\\orphan.txt");
        std::wstring command =
            L"\"" + program + L"\" orphan \"" + platform::Utf8ToUtf16(out) + L"\" " + std::to_wstring(milliseconds);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            return 0;
        // The pid file is read only if the intermediate process ended within 10 s with code 0;
        // otherwise 0 is returned, and callers assert against that.
        bool ended = WaitForSingleObject(info.hProcess, 10000) == WAIT_OBJECT_0 && ExitCode(info.hProcess) == 0;
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return ended ? static_cast<DWORD>(std::strtoul(ReadHostFile(out).c_str(), nullptr, 10)) : 0;
    }
    // Starts from 0xDEAD so that a failed query, already flagged by EXPECT_TRUE, returns no code
    // that any test expects.
    static DWORD ExitCode(HANDLE process) {
        DWORD code = 0xDEAD;
        EXPECT_TRUE(GetExitCodeProcess(process, &code));
        return code;
    }
};

// With two declines queued, the first two runas calls fail with ERROR_CANCELLED and leave no
// process handle. The third runs the child, which writes elevated=1 and then each argument on its
// own line. The expected text shows the runtime splitting rules at work: the escaped quote, the
// trailing backslash before a closing quote, the doubled backslash outside quotes, and the quote
// glued into /install_path.
TEST_F(ProcessTest, RunasArgumentsArriveExactlyAfterDeclinedPrompts) {
    machine.profile().elevationDeclines = 2;
    std::string out = Host(L"C:\\args.txt");
    std::wstring parameters =
        L"args \"" + platform::Utf8ToUtf16(out) +
        L"\" plain \"with space\" \"quote\\\"inside\" \"C:\\dir\\\\\" a\\\\b /install_path\"C:\\A B\"";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = child.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(ShellExecuteExW(&info));
        EXPECT_EQ(ERROR_CANCELLED, GetLastError());
        EXPECT_EQ(nullptr, info.hProcess);
    }
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 10000));
    EXPECT_EQ(0u, ExitCode(info.hProcess));
    CloseHandle(info.hProcess);
    EXPECT_EQ("elevated=1\nplain\nwith space\nquote\"inside\nC:\\dir\\\na\\\\b\n/install_pathC:\\A B\n",
              ReadHostFile(out));
    std::vector<std::string> events = platform::MachineEvents();
    ASSERT_EQ(3u, events.size());
    // rfind with position 0 tests for a prefix; the middle event is not checked.
    EXPECT_EQ(0u, events[0].rfind("Elevation declined", 0));
    EXPECT_EQ(0u, events[2].rfind("Elevation accepted", 0));

    // An elevated process is not asked at all.
    machine.profile().elevated = true;
    // Declines are set while the process is already elevated: an unchanged count of 5 afterwards
    // shows that no prompt was consumed.
    machine.profile().elevationDeclines = 5;
    info.lpParameters = L"exit 0";
    ASSERT_TRUE(ShellExecuteExW(&info));
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hProcess);
    EXPECT_EQ(5, machine.profile().elevationDeclines);
}

// The open verb starts the child unelevated. The child writes asynchronously, so the loop polls
// for up to 500 × 10 ms. Results above 32 mean success.
TEST_F(ProcessTest, ShellExecuteOpenRunsUnelevatedAndRecordsDocuments) {
    std::string out = Host(L"C:\\open.txt");
    std::wstring parameters = L"args \"" + platform::Utf8ToUtf16(out) + L"\" one";
    HINSTANCE result = ShellExecuteW(nullptr, L"open", child.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
    for (int i = 0; i < 500 && ReadHostFile(out).find("one\n") == std::string::npos; ++i) Sleep(10);
    EXPECT_EQ("elevated=0\none\n", ReadHostFile(out));

    EXPECT_GT(reinterpret_cast<INT_PTR>(
                  ShellExecuteW(nullptr, L"open", L"https://example.invalid/finish", nullptr, nullptr, SW_SHOWNORMAL)),
              32);
    // The missing program fails with SE_ERR_FNF and adds no event, so the web address stays the
    // last event.
    EXPECT_EQ(SE_ERR_FNF, static_cast<int>(reinterpret_cast<INT_PTR>(
                              ShellExecuteW(nullptr, L"open", L"C:\\missing.exe", nullptr, nullptr, SW_SHOWNORMAL))));
    std::vector<std::string> events = platform::MachineEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("ShellExecute open https://example.invalid/finish", events.back());
}

TEST_F(ProcessTest, WebPagesGoToTheDesktopOpenerOnlyWhenAsked) {
    // A stand-in opener first on PATH writes down every address it is given.
    const std::string folder = Host(L"C:\\opener");
    // This folder holds a shell script named after the desktop opener. The script appends its
    // first argument, as one line, to opened.txt.
    std::filesystem::create_directories(folder);
    const std::string opened = folder + "/opened.txt";
    {
        std::ofstream script(folder + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    }
    std::filesystem::permissions(folder + "/xdg-open", std::filesystem::perms::owner_all);
    // Falls back to a minimal PATH when none is set; the original is restored at the end of the
    // test.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    // Prepending the folder makes the script the first opener found on PATH.
    setenv("PATH", (folder + ":" + path).c_str(), 1);
    // Characters a shell would act on stay part of the one address.
    const std::wstring page =
        L"https://example.invalid/finish?a=1&b=$(touch " + platform::Utf8ToUtf16(folder) + L"/x)&c='`id`\"; true";
    // Each case is still recorded as a ShellExecute event, but must never reach the opener: the
    // variable unset, set to 0, or set to 1 with a file: address.
    const struct {
        const char* asked;  // WEBINSTALLER_OPEN_PAGES, null: unset
        const wchar_t* url;
    } notOpened[] = {
        {nullptr, page.c_str()},
        {"0", page.c_str()},
        {"1", L"file:///etc/passwd"},
    };
    for (const auto& c : notOpened) {
        if (c.asked != nullptr) setenv("WEBINSTALLER_OPEN_PAGES", c.asked, 1);
        else unsetenv("WEBINSTALLER_OPEN_PAGES");
        EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", c.url, nullptr, nullptr, SW_SHOW)), 32);
        EXPECT_EQ(platform::MachineEvents().back(), "ShellExecute open " + platform::Utf16ToUtf8(c.url));
    }
    setenv("WEBINSTALLER_OPEN_PAGES", "1", 1);
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_EQ(platform::MachineEvents().back(), "ShellExecute open " + platform::Utf16ToUtf8(page));
    // Polls for up to 5 s for the one expected write by the opener.
    for (int i = 0; i < 500 && ReadHostFile(opened).empty(); ++i) Sleep(10);
    Sleep(200);  // an opener started by a case before would have written by now
    // Only the asked-for web page was handed over, as it stands.
    EXPECT_EQ(ReadHostFile(opened), platform::Utf16ToUtf8(page) + "\n");
    // No file named x shows that the $(touch ...) part was never run by a shell.
    EXPECT_FALSE(std::filesystem::exists(folder + "/x"));
    // Restores the environment so that later tests do not find the script on PATH.
    unsetenv("WEBINSTALLER_OPEN_PAGES");
    setenv("PATH", path.c_str(), 1);
}

// An exited child keeps its exit code and cannot be terminated again. A sleeping child reports
// STILL_ACTIVE and lets a 30 ms wait time out. Then the child is found in a snapshot, opened by
// pid, and ended through that second handle.
TEST_F(ProcessTest, ExitCodesWaitsAndTermination) {
    HANDLE exits = Start(L"exit 7");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(exits, 10000));
    EXPECT_EQ(7u, ExitCode(exits));
    EXPECT_FALSE(TerminateProcess(exits, 1)) << "an ended process cannot be ended again";
    CloseHandle(exits);

    DWORD pid = 0;
    HANDLE sleeper = Start(L"sleep 20000", &pid);
    EXPECT_EQ(STILL_ACTIVE, ExitCode(sleeper));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(sleeper, 30));

    // Enumeration finds it with its image path; a second handle can end it.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == pid) found = std::wstring(entry.szExeFile) == L"platform_test_child";
    CloseHandle(snapshot);
    EXPECT_TRUE(found);
    HANDLE opened = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    ASSERT_NE(nullptr, opened);
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameExW(opened, nullptr, path, MAX_PATH), 0u);
    EXPECT_EQ(child, path);
    // Code 3 set through the second handle must be seen through both handles.
    ASSERT_TRUE(TerminateProcess(opened, 3));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sleeper, 10000));
    EXPECT_EQ(3u, ExitCode(sleeper));
    EXPECT_EQ(3u, ExitCode(opened));
    CloseHandle(opened);
    CloseHandle(sleeper);
    // Once closed, the handle names nothing, so waiting on it gives WAIT_FAILED.
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(sleeper, 0));
}

// Processes end and are reaped while a snapshot reads their /proc entries:
// the snapshot leaves out what vanished, still lists this process, and
// never throws.
TEST_F(ProcessTest, SnapshotWhileProcessesComeAndGo) {
    std::atomic<bool> stop{false};
    // Starts and reaps children for as long as the main thread keeps taking snapshots, so /proc
    // entries vanish while they are being read.
    std::thread churn([&] {
        while (!stop.load()) {
            HANDLE process = Start(L"exit 0");
            // Start returns a null handle when the launch fails, and that ends the churn.
            if (process == nullptr) break;
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    });
    const DWORD self = GetCurrentProcessId();
    int snapshots = 0, thrown = 0, withoutSelf = 0;
    // Snapshots are taken for 2 s; snapshots that fail to open are skipped without being counted.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        try {
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            if (snapshot == INVALID_HANDLE_VALUE) continue;
            PROCESSENTRY32W entry{};
            entry.dwSize = sizeof entry;
            bool sawSelf = false;
            for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
                sawSelf = sawSelf || entry.th32ProcessID == self;
            CloseHandle(snapshot);
            ++snapshots;
            if (!sawSelf) ++withoutSelf;
        } catch (...) {
            // Any exception, whatever its type, counts as a failure.
            ++thrown;
        }
    }
    // The churn is stopped only after the timed loop, and joined before the counts are checked.
    stop = true;
    churn.join();
    EXPECT_EQ(0, thrown);
    EXPECT_GT(snapshots, 0);
    EXPECT_EQ(0, withoutSelf);
}

// The orphaned sleeper is not a descendant. Opening it succeeds, but TerminateProcess refuses it
// with ERROR_ACCESS_DENIED and the sleeper keeps running. Opening pid 0 fails with
// ERROR_INVALID_PARAMETER.
TEST_F(ProcessTest, ProcessesOutsideOurTreeAreNeverEnded) {
    DWORD orphan = StartOrphan(child, 600);
    ASSERT_NE(0u, orphan);
    EXPECT_FALSE(platform::IsOwnDescendant(orphan));
    HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, orphan);
    ASSERT_NE(nullptr, handle);
    EXPECT_FALSE(TerminateProcess(handle, 1));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(STILL_ACTIVE, ExitCode(handle));
    CloseHandle(handle);

    EXPECT_EQ(nullptr, OpenProcess(PROCESS_TERMINATE, FALSE, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

// A product the user started from its install folder is no child of ours,
// yet the setup application must be able to end it.
TEST_F(ProcessTest, ProgramsInstalledOnTheMachineCanBeEnded) {
    // A copy of the child under C:\Program Files\Product runs as an orphan. Unlike the sleeper in
    // the test above, the test expects TerminateProcess to end it even though IsOwnDescendant is
    // false.
    std::string installed = Host(L"C:\\Program Files\\Product\\app.exe");
    std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
    std::filesystem::copy_file(PLATFORM_TEST_CHILD, installed);
    DWORD product = StartOrphan(L"C:\\Program Files\\Product\\app.exe", 20000);
    ASSERT_NE(0u, product);
    EXPECT_FALSE(platform::IsOwnDescendant(product));
    HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, product);
    ASSERT_NE(nullptr, handle);
    EXPECT_TRUE(TerminateProcess(handle, 5));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 10000));
    CloseHandle(handle);
}

// A handle names one process: once that process is gone, a newcomer that got
// the same pid must not be ended through it.
TEST_F(ProcessTest, HandleNeverReachesAProcessThatReusedThePid) {
    pid_t old = static_cast<pid_t>(StartOrphan(child, 20000));
    // A pid above 1 is needed both to kill the process and to set the pid counter one below it.
    ASSERT_GT(old, 1);
    // The newcomer below is our own child, which TerminateProcess allows: only
    // the handle's hold on the ended process keeps it out of reach.
    HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(old));
    ASSERT_NE(nullptr, handle);
    ::kill(old, SIGKILL);
    struct stat info {};
    // Waits for up to 5 s until the /proc entry is gone, that is, until the ended process is
    // reaped.
    for (int i = 0; i < 500 && ::stat(("/proc/" + std::to_string(old)).c_str(), &info) == 0; ++i) Sleep(10);
    if (::stat(("/proc/" + std::to_string(old)).c_str(), &info) == 0) GTEST_SKIP() << "the ended orphan is not reaped";
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    // Writing old-1 makes the kernel hand out old as the next pid, when this process may write to
    // that file.
    last << (old - 1) << std::flush;
    if (!last)
        GTEST_SKIP() << "the next pid cannot be chosen here: writing /proc/sys/kernel/ns_last_pid needs root over "
                        "the machine's PID namespace, which a user namespace (the tests' without root) does not give";
    last.close();
    DWORD reused = 0;
    HANDLE newcomer = Start(L"sleep 20000", &reused);
    // Another process may have taken the pid in between; the newcomer is cleaned up and the test
    // skipped.
    if (reused != static_cast<DWORD>(old)) {
        TerminateProcess(newcomer, 1);
        CloseHandle(newcomer);
        CloseHandle(handle);
        GTEST_SKIP() << "another process took the pid first";
    }
    // The handle must not end the newcomer that holds the same pid, and it still reports its own
    // ended process as signalled.
    EXPECT_FALSE(TerminateProcess(handle, 1));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 0)) << "the handle's process has ended";
    EXPECT_EQ(STILL_ACTIVE, ExitCode(newcomer));
    EXPECT_TRUE(TerminateProcess(newcomer, 1));
    CloseHandle(newcomer);
    CloseHandle(handle);
}

TEST_F(ProcessTest, ChildSeesTheCommandLineItWasGiven) {
    std::string out = Host(L"C:\\cmdline.txt");
    std::vector<std::wstring> arguments = {child, L"cmdline", platform::Utf8ToUtf16(out), L"a b", L"c\"d", L"e\\"};
    std::wstring rest;
    // Each argument after the program is quoted by QuoteArgument, and Start adds the quoted child
    // path in front. The child writes back the whole line it received, and that line must split
    // into the original list.
    for (size_t i = 1; i < arguments.size(); ++i) rest += (i > 1 ? L" " : L"") + platform::QuoteArgument(arguments[i]);
    HANDLE process = Start(rest);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    CloseHandle(process);
    EXPECT_EQ(arguments, platform::SplitCommandLine(platform::Utf8ToUtf16(ReadHostFile(out))));
}

TEST_F(ProcessTest, MissingProgramsAndFoldersFail) {
    std::wstring command = L"C:\\nowhere\\missing.exe";
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    // A missing program fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    std::wstring valid = L"\"" + child + L"\" exit 0";
    // A valid program with a missing working folder fails instead with
    // ERROR_DIRECTORY_NAME_INVALID.
    EXPECT_FALSE(CreateProcessW(nullptr, valid.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\no-such-folder",
                                nullptr, &info));
    EXPECT_EQ(ERROR_DIRECTORY_NAME_INVALID, GetLastError());
}

}  // namespace
