// Share modes of file handles and named mutexes, within one process and
// across the processes of one machine (a real child process).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "platform/files/TreeDeletion.h"
#include "tests/support/MachineFixture.h"

namespace {

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

class SharingTest : public testsupport::MachineTest {
protected:
    void SetUp() override { WriteHostFile(Host(kFile), "verified package"); }

    // Runs the child with its arguments; its exit code (0xDEAD when it did not end).
    DWORD Child(const std::wstring& arguments) {
        std::wstring command = L"\"" + platform::FromHostPath(PLATFORM_TEST_CHILD) + L"\" " + arguments;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            return 0xDEAD;
        DWORD code = 0xDEAD;
        if (WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return code;
    }

    const std::wstring kFile = L"C:\\package.exe";
};

TEST_F(SharingTest, ASecondOpenIsRefusedWhenEitherSideForbidsTheOthersAccess) {
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    } cases[] = {
        {R, SR, R, SR, true},      // readers that share reading
        {R, SR, R, SRW, true},     //
        {R, 0, R, SRW, false},     // the first lets nobody read
        {R, SR, W, SRW, false},    // the first lets nobody write
        {R, SRW, W, SRW, true},    //
        {R, SRW, W, SW, false},    // the second lets nobody read, but the first reads
        {W, SR, R, SR, false},     // the first writes, the second does not share writing
        {W, SR, R, SRW, true},     //
        {RW, SR, RW, SR, false},   // the download target against a second download
        {RW, SRW, RW, SRW, true},  //
        {0, 0, RW, 0, true},       // no data access: nothing to refuse
        {RW, 0, 0, 0, true},       //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        HANDLE first = CreateFileW(kFile.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = CreateFileW(kFile.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        else EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        CloseHandle(first);
        // Once the first is closed, the second's open succeeds.
        second = CreateFileW(kFile.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        CloseHandle(second);
    }
}

TEST_F(SharingTest, ARefusedCreateAlwaysLeavesTheFileAsItWas) {
    HANDLE held = CreateFileW(kFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (DWORD creation : {CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
        SCOPED_TRACE(creation);
        HANDLE writer = CreateFileW(kFile.c_str(), RW, SR, nullptr, creation, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(ReadHostFile(Host(kFile)), "verified package");
    }
    CloseHandle(held);
    HANDLE writer = CreateFileW(kFile.c_str(), RW, SR, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadHostFile(Host(kFile)), "");
    CloseHandle(writer);
}

TEST_F(SharingTest, AnotherProcessMeetsTheShareModesOfOurHandles) {
    const std::wstring path = L"\"" + kFile + L"\"";
    HANDLE held = CreateFileW(kFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Child(L"open " + path + L" rw 1"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Child(L"open " + path + L" r 3"), 0u);
    EXPECT_EQ(Child(L"open " + path + L" r 2"), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_EQ(Child(L"open " + path + L" rw 1"), 0u);
}

// The calls that write, replace or delete a file meet the share modes of its
// handles as CreateFileW does: a holder that lets nobody write refuses the
// copy over it, and one that does not share deleting refuses the deletion
// and both sides of a move.
TEST_F(SharingTest, CopyMoveAndDeleteMeetTheShareModesOfOpenHandles) {
    const std::wstring other = L"C:\\other.exe";
    const std::wstring moved = L"C:\\moved.exe";
    constexpr DWORD SD = FILE_SHARE_DELETE;
    struct Case {
        const char* name;
        DWORD holderShare;
        std::function<BOOL()> call;
        DWORD error;  // 0: the call succeeds
    } cases[] = {
        {"copy over a file read with read sharing", SR, [&] { return CopyFileW(other.c_str(), kFile.c_str(), FALSE); },
         ERROR_SHARING_VIOLATION},
        {"copy over a file read with all sharing", SRW | SD,
         [&] { return CopyFileW(other.c_str(), kFile.c_str(), FALSE); }, 0},
        {"replace a file read without delete sharing", SRW,
         [&] { return MoveFileExW(other.c_str(), kFile.c_str(), MOVEFILE_REPLACE_EXISTING); }, ERROR_SHARING_VIOLATION},
        {"replace a file read with delete sharing", SR | SD,
         [&] { return MoveFileExW(other.c_str(), kFile.c_str(), MOVEFILE_REPLACE_EXISTING); }, 0},
        {"move a file read without delete sharing", SRW, [&] { return MoveFileExW(kFile.c_str(), moved.c_str(), 0); },
         ERROR_SHARING_VIOLATION},
        {"delete a file read without delete sharing", SRW, [&] { return DeleteFileW(kFile.c_str()); },
         ERROR_SHARING_VIOLATION},
        {"delete a file read with delete sharing", SR | SD, [&] { return DeleteFileW(kFile.c_str()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(Host(kFile), "verified package");
        WriteHostFile(Host(other), "other bytes");
        DeleteFileW(moved.c_str());
        HANDLE held = CreateFileW(kFile.c_str(), R, c.holderShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        SetLastError(0);
        EXPECT_EQ(c.call() != FALSE, c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(ReadHostFile(Host(kFile)), "verified package");
            EXPECT_EQ(ReadHostFile(Host(other)), "other bytes");
        }
        CloseHandle(held);
    }
    // Another process's handle counts as much as our own.
    WriteHostFile(Host(kFile), "verified package");
    HANDLE held = CreateFileW(kFile.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Child(L"delete \"" + kFile + L"\""), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_EQ(Child(L"delete \"" + kFile + L"\""), 0u);
    EXPECT_EQ(GetFileAttributesW(kFile.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A running program's image cannot be deleted, overwritten or replaced
// (which makes the uninstall end the program first); it can be renamed.
TEST_F(SharingTest, ARunningProgramsImageIsNotDeletedOrOverwritten) {
    const std::wstring image = L"C:\\App\\running.exe";
    const std::wstring other = L"C:\\App\\other.txt";
    ASSERT_TRUE(CreateDirectoryW(L"C:\\App", nullptr));
    std::filesystem::copy_file(PLATFORM_TEST_CHILD, Host(image));
    WriteHostFile(Host(other), "other bytes");
    std::wstring command = L"\"" + image + L"\" sleep 20000";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    const uintmax_t size = std::filesystem::file_size(Host(image));
    EXPECT_FALSE(DeleteFileW(image.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileW(other.c_str(), image.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(other.c_str(), image.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileW(image.c_str(), W, SRW, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(std::filesystem::file_size(Host(image)), size);
    const std::wstring renamed = L"C:\\App\\renamed.exe";
    EXPECT_TRUE(MoveFileExW(image.c_str(), renamed.c_str(), 0));
    TerminateProcess(info.hProcess, 1);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_TRUE(DeleteFileW(renamed.c_str()));
}

// Runs `first` and `second` on two threads released together.
void RunTogether(const std::function<void()>& first, const std::function<void()>& second) {
    std::atomic<int> ready{0};
    auto start = [&ready](const std::function<void()>& act) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        act();
    };
    std::thread other(start, std::cref(second));
    start(first);
    other.join();
}

// A deletion or a replacement and an open that does not share deleting never
// both succeed on one file: the share check holds through the unlink or the
// rename, so one of them is refused or the open finds the file gone.
TEST_F(SharingTest, ADeletionAndAnOpenWithoutDeleteSharingNeverBothSucceed) {
    const std::wstring other = L"C:\\other.exe";
    const std::wstring moved = L"C:\\moved.exe";
    struct Case {
        const char* name;
        std::function<BOOL()> act;
    } cases[] = {
        {"delete", [&] { return DeleteFileW(kFile.c_str()); }},
        {"replace", [&] { return MoveFileExW(other.c_str(), kFile.c_str(), MOVEFILE_REPLACE_EXISTING); }},
        {"move away", [&] { return MoveFileExW(kFile.c_str(), moved.c_str(), 0); }},
    };
    constexpr int kRounds = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int both = 0;
        int acted = 0;
        int opened = 0;
        for (int round = 0; round < kRounds; ++round) {
            WriteHostFile(Host(kFile), "verified package");
            WriteHostFile(Host(other), "other bytes");
            std::filesystem::remove(Host(moved));
            BOOL done = FALSE;
            HANDLE file = INVALID_HANDLE_VALUE;
            RunTogether([&] { done = c.act(); },
                        [&] { file = CreateFileW(kFile.c_str(), R, SRW, nullptr, OPEN_EXISTING, 0, nullptr); });
            std::string seen;
            if (file != INVALID_HANDLE_VALUE) {
                char buffer[64] = {};
                DWORD got = 0;
                ReadFile(file, buffer, sizeof buffer, &got, nullptr);
                seen.assign(buffer, got);
                CloseHandle(file);
            }
            acted += done != FALSE;
            opened += file != INVALID_HANDLE_VALUE;
            // An open after a replacement holds the new file, which is no fault.
            both += done && file != INVALID_HANDLE_VALUE && seen == "verified package";
        }
        EXPECT_EQ(both, 0) << acted << " acts and " << opened << " opens succeeded of " << kRounds;
    }
}

// Whether a program runs is told by a mark its start leaves, not by an
// open for writing, which would stop the program from starting (the kernel
// refuses to run a file open for writing): starts beside a stream of
// refused deletions all succeed.
TEST_F(SharingTest, DeletionChecksNeverStopAProgramFromStarting) {
    const std::wstring image = L"C:\\App\\run.exe";
    ASSERT_TRUE(CreateDirectoryW(L"C:\\App", nullptr));
    std::filesystem::copy_file(PLATFORM_TEST_CHILD, Host(image));
    // Held without delete sharing, so that every deletion is refused.
    HANDLE held = CreateFileW(image.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::atomic<bool> stop{false};
    std::atomic<int> deleted{0};
    std::atomic<int> refused{0};
    std::thread deleter([&] {
        while (!stop) {
            if (DeleteFileW(image.c_str())) ++deleted;
            else ++refused;
        }
    });
    int failed = 0;
    DWORD lastError = 0;
    for (int i = 0; i < 300; ++i) {
        std::wstring command = L"\"" + image + L"\" exit 0";
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
            ++failed;
            lastError = GetLastError();
            continue;
        }
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    stop = true;
    deleter.join();
    CloseHandle(held);
    EXPECT_EQ(failed, 0) << "last error " << lastError;
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_GT(refused.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(Host(image)));
}

// The mark of a running image lasts as long as its program: a program that
// started another and ended leaves its image free, while the one it started
// keeps its own.
TEST_F(SharingTest, AnImageIsFreeOnceItsProgramEnded) {
    const std::wstring package = L"C:\\App\\package.exe";
    const std::wstring product = L"C:\\App\\product.exe";
    ASSERT_TRUE(CreateDirectoryW(L"C:\\App", nullptr));
    std::filesystem::copy_file(PLATFORM_TEST_CHILD, Host(package));
    std::filesystem::copy_file(PLATFORM_TEST_CHILD, Host(product));
    const std::string out = Host(L"C:\\App\\product.pid");
    std::wstring command =
        L"\"" + package + L"\" orphan \"" + platform::Utf8ToUtf16(out) + L"\" 20000 \"" + product + L"\"";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    pid_t started = 0;
    std::ifstream(out) >> started;
    ASSERT_GT(started, 0);
    EXPECT_FALSE(DeleteFileW(product.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DeleteFileW(package.c_str())) << GetLastError();
    ::kill(started, SIGKILL);
}

// A C runtime stream is a handle like any other: it is refused where a
// handle of the same access would be, and a refused "w" mode leaves the
// file as it was; an open stream refuses a handle that does not share its
// access.
TEST_F(SharingTest, StreamsMeetTheShareModesOfHandles) {
    const std::string bytes(4096, 'p');
    struct Case {
        DWORD holderAccess, holderShare;
        const wchar_t* mode;
        bool opens;
    } cases[] = {
        {R, 0, L"wb", false},   {R, 0, L"w", false},    {R, 0, L"w+", false},   {R, 0, L"w+b", false},
        {R, 0, L"ab", false},   {R, 0, L"a+", false},   {R, 0, L"r+b", false},  {R, 0, L"rb", false},
        {R, 0, L"r", false},    {R, SR, L"rb", true},   {R, SR, L"wb", false},  {R, SR, L"ab", false},
        {R, SR, L"r+", false},  {W, SR, L"rb", true},   {W, SR, L"r+b", false}, {RW, SRW, L"wb", true},
        {RW, SRW, L"a+", true}, {RW, SRW, L"r+", true}, {0, 0, L"wb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.holderAccess << "/" << c.holderShare << " then "
                                        << platform::Utf16ToUtf8(c.mode));
        WriteHostFile(Host(kFile), bytes);
        HANDLE held = CreateFileW(kFile.c_str(), c.holderAccess, c.holderShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        FILE* stream = nullptr;
        const errno_t result = _wfopen_s(&stream, kFile.c_str(), c.mode);
        EXPECT_EQ(result == 0, c.opens);
        if (stream != nullptr) std::fclose(stream);
        if (!c.opens) {
            EXPECT_EQ(result, EACCES);
            EXPECT_TRUE(ReadHostFile(Host(kFile)) == bytes) << "the open changed the file";
        }
        CloseHandle(held);
    }
    // An open stream forbids what a handle of its access forbids: nothing
    // to a handle that shares its access, everything to one that does not.
    WriteHostFile(Host(kFile), bytes);
    FILE* stream = nullptr;
    ASSERT_EQ(_wfopen_s(&stream, kFile.c_str(), L"rb"), 0);
    HANDLE writer = CreateFileW(kFile.c_str(), W, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    writer = CreateFileW(kFile.c_str(), W, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    std::fclose(stream);
}

// A host program's flock of a file is none of the machine's business: the
// file opens at once, is deleted, and a tree deletion removes it.
TEST_F(SharingTest, AHostProgramsFlockNeitherStallsNorRefusesOurCalls) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Locked", nullptr));
    const std::wstring files[] = {L"C:\\Locked\\a.log", L"C:\\Locked\\b.log", L"C:\\Locked\\c.log"};
    std::wstring command = L"\"" + platform::FromHostPath(PLATFORM_TEST_CHILD) + L"\" flock \"" +
                           platform::Utf8ToUtf16(Host(L"C:\\ready")) + L"\" 30000";
    for (const std::wstring& file : files) {
        WriteHostFile(Host(file), "log lines");
        command += L" \"" + platform::Utf8ToUtf16(Host(file)) + L"\"";
    }
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    for (int i = 0; i < 2000 && !std::filesystem::exists(Host(L"C:\\ready")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(Host(L"C:\\ready")));
    using Clock = std::chrono::steady_clock;
    const auto elapsed = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    for (const std::wstring& file : files) {
        SCOPED_TRACE(platform::Utf16ToUtf8(file));
        for (DWORD access : {R, RW}) {
            const auto start = Clock::now();
            HANDLE handle =
                CreateFileW(file.c_str(), access, SRW | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_LT(elapsed(start), 100);
            EXPECT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        }
    }
    auto start = Clock::now();
    EXPECT_TRUE(DeleteFileW(files[0].c_str())) << GetLastError();
    EXPECT_LT(elapsed(start), 100);
    start = Clock::now();
    EXPECT_EQ(platform::DeleteFolderTree(L"C:\\Locked", {}), platform::TreeDeletion::Done);
    EXPECT_LT(elapsed(start), 1000);
    EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\Locked")));
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

// True once the thread `tid` of this process waits inside an open() call (bounded by 10 s).
bool WaitsInOpen(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(path);
        long number = -1;
        if (in >> number && (number == SYS_openat || number == SYS_open)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// An open that waits (a FIFO without a writer, in a drive or through Z:)
// keeps only its own caller: other files open meanwhile, and the FIFO's
// writer gets in. Every wait of the test is bounded; whatever is still
// waiting at the end is let go through the host.
TEST_F(SharingTest, AnOpenThatWaitsKeepsOnlyItsOwnCaller) {
    const std::string outside = machine.machine().Root() + "/outside.fifo";
    struct Case {
        std::string host;
        std::wstring path;
    } cases[] = {
        {Host(L"C:\\pipe.fifo"), L"C:\\pipe.fifo"},
        {outside, platform::FromHostPath(outside)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.path));
        ASSERT_EQ(::mkfifo(c.host.c_str(), 0600), 0);
        std::atomic<pid_t> readerThread{0};
        auto reader = std::async(std::launch::async, [&] {
            readerThread = static_cast<pid_t>(::syscall(SYS_gettid));
            HANDLE fifo = CreateFileW(c.path.c_str(), GENERIC_READ, SR, nullptr, OPEN_EXISTING, 0, nullptr);
            if (fifo != INVALID_HANDLE_VALUE) CloseHandle(fifo);
            return fifo != INVALID_HANDLE_VALUE;
        });
        while (readerThread == 0) std::this_thread::yield();
        EXPECT_TRUE(WaitsInOpen(readerThread));
        auto other = std::async(std::launch::async, [&] {
            HANDLE file = CreateFileW(kFile.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            return file != INVALID_HANDLE_VALUE;
        });
        EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "an unrelated open waited";
        auto writer = std::async(std::launch::async, [&] {
            HANDLE fifo = CreateFileW(c.path.c_str(), GENERIC_WRITE, SR, nullptr, OPEN_EXISTING, 0, nullptr);
            if (fifo != INVALID_HANDLE_VALUE) CloseHandle(fifo);
            return fifo != INVALID_HANDLE_VALUE;
        });
        EXPECT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the FIFO's writer waited";
        EXPECT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // Let go whatever still waits: both ends of the FIFO are held open for a moment, again and again.
        for (int round = 0; round < 500; ++round) {
            const auto ready = [](std::future<bool>& f) {
                return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            };
            if (ready(reader) && ready(other) && ready(writer)) break;
            int readEnd = ::open(c.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            int writeEnd = ::open(c.host.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (writeEnd >= 0) ::close(writeEnd);
            if (readEnd >= 0) ::close(readEnd);
        }
        EXPECT_TRUE(other.get());
        EXPECT_TRUE(reader.get());
        EXPECT_TRUE(writer.get());
    }
}

// A handle costs one host descriptor, its share marks included: with 256
// descriptors left, about as many handles open.
TEST_F(SharingTest, AHandleTakesOneDescriptor) {
    // Room for 256 handles and a few spare descriptors: a handle that took two
    // would run out near 136. The spare ones are for the process itself (the
    // sanitizers open pipes to check memory), which must never be starved.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    ::close(next);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(next + 256 + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<HANDLE> handles;
    DWORD error = 0;
    for (int i = 0; i < 256; ++i) {
        HANDLE file = CreateFileW(kFile.c_str(), i % 2 ? R : RW, SRW, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            break;
        }
        handles.push_back(file);
    }
    for (HANDLE file : handles) CloseHandle(file);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(handles.size(), 256u) << "error " << error;
}

TEST_F(SharingTest, ANamedMutexExistsForEveryProcessWhileAHandleIsOpen) {
    HANDLE first = CreateMutexW(nullptr, FALSE, L"Setup.Product.One");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE again = CreateMutexW(nullptr, FALSE, L"Setup.Product.One");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE other = CreateMutexW(nullptr, FALSE, L"Setup.Product.Two");
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(Child(L"mutex Setup.Product.One"), 1u);
    CloseHandle(again);
    EXPECT_EQ(Child(L"mutex Setup.Product.One"), 1u);
    CloseHandle(first);
    CloseHandle(other);
    EXPECT_EQ(Child(L"mutex Setup.Product.One"), 0u);
    HANDLE after = CreateMutexW(nullptr, FALSE, L"Setup.Product.One");
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(after);
}

TEST_F(SharingTest, AMutexHasOneOwningThreadAtATime) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Setup.Owned");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // re-entrant for its owner
    std::atomic<DWORD> waited{0xDEAD};
    std::atomic<BOOL> released{TRUE};
    std::thread([&] {
        waited = WaitForSingleObject(mutex, 0);
        released = ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(waited.load(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(released.load());
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    std::thread([&] {
        waited = WaitForSingleObject(mutex, 0);
        released = ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(waited.load(), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(released.load());
    CloseHandle(mutex);
}

// Names are kept whole, however long: names that differ only past their
// hundredth byte are two mutexes, and so are long names that differ anywhere.
TEST_F(SharingTest, LongMutexNamesAreKeptWhole) {
    const std::wstring stem(120, L'n');
    const std::wstring names[] = {stem + L"1", stem + L"2", L"1" + stem, std::wstring(2000, L'x'),
                                  std::wstring(1999, L'x') + L"y"};
    std::vector<HANDLE> handles;
    for (const std::wstring& name : names) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(GetLastError(), 0u) << name.size() << " characters";
        handles.push_back(mutex);
    }
    HANDLE again = CreateMutexW(nullptr, FALSE, names[3].c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
    EXPECT_EQ(Child(L"mutex " + names[0]), 1u);
    for (HANDLE mutex : handles) CloseHandle(mutex);
}

// A thread that ends owning a mutex abandons it: the next waiter takes it
// and hears WAIT_ABANDONED once; later waits see a plain mutex.
TEST_F(SharingTest, AMutexWhoseOwnerEndsIsAbandonedToTheNextWaiter) {
    for (const wchar_t* name : {L"Setup.Abandoned", static_cast<const wchar_t*>(nullptr)}) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        ASSERT_NE(mutex, nullptr);
        std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
        // Bounded, so that a mutex left owned fails the test instead of hanging it.
        EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
        EXPECT_TRUE(ReleaseMutex(mutex));
        std::thread([&] {
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseMutex(mutex));
        }).join();
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
        // A waiter already waiting is let in as the owning thread ends.
        std::atomic<bool> taken{false};
        std::thread owner([&] {
            WaitForSingleObject(mutex, INFINITE);
            taken = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        while (!taken) std::this_thread::yield();
        EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
        owner.join();
        EXPECT_TRUE(ReleaseMutex(mutex));
        CloseHandle(mutex);
    }
}

// Two processes fill one folder at once and then look up each other's
// names in another case: each finds every name the other made. Then both
// make the same 1,000 names, one in lower and one in upper case, with
// CREATE_NEW: each name is made exactly once, as on Windows.
TEST_F(SharingTest, TwoProcessesMakingNamesInOneFolderSeeEachOthersNames) {
    struct Case {
        const wchar_t* ours;
        const wchar_t* theirs;
        int count;
        bool twins;  // both make the same names
    } cases[] = {
        {L"ours", L"theirs", 300, false},
        {L"ours", L"theirs", 300, false},
        {L"ours", L"theirs", 300, false},
        {L"twin", L"TWIN", 1000, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::wstring folder = L"C:\\Names" + std::to_wstring(round++);
        SCOPED_TRACE(platform::Utf16ToUtf8(folder));
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        const std::string out = machine.machine().Root() + "/names-out.txt";
        std::remove(out.c_str());
        std::wstring command = L"\"" + platform::FromHostPath(PLATFORM_TEST_CHILD) + L"\" names \"" + folder + L"\" " +
                               c.theirs + L" " + c.ours + L" " + std::to_wstring(c.count) + L" \"" +
                               platform::Utf8ToUtf16(out) + L"\"";
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        CloseHandle(CreateFileW((folder + L"\\go").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        int made = 0;
        for (int i = 0; i < c.count; ++i) {
            HANDLE file = CreateFileW((folder + L"\\" + c.ours + std::to_wstring(i)).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) continue;
            ++made;
            CloseHandle(file);
        }
        CloseHandle(
            CreateFileW((folder + L"\\done-" + c.ours).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        // Our lookups wait for the other's names.
        const std::wstring theirDone = folder + L"\\done-" + c.theirs;
        for (int i = 0; i < 2000 && GetFileAttributesW(theirDone.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::wstring upper = c.theirs;
        for (wchar_t& ch : upper) ch = platform::FoldCase(ch);
        int missed = 0;
        for (int i = 0; i < c.count; ++i)
            missed +=
                GetFileAttributesW((folder + L"\\" + upper + std::to_wstring(i)).c_str()) == INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        ASSERT_EQ(code, 0u);
        std::ifstream in(out);
        int theirMade = -1;
        int theirMissed = -1;
        in >> theirMade >> theirMissed;
        EXPECT_EQ(missed, 0);
        EXPECT_EQ(theirMissed, 0);
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Host(folder))) entries += entry.is_regular_file();
        if (c.twins) {
            EXPECT_EQ(made + theirMade, c.count);
            // And "go" and one done file: the two done names are twins too.
            EXPECT_EQ(entries, static_cast<size_t>(c.count) + 2);
        } else {
            EXPECT_EQ(made, c.count);
            EXPECT_EQ(theirMade, c.count);
        }
    }
}

}  // namespace
