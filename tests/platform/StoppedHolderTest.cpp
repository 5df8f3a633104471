// Another process stopped (as a debugger holds it) while it holds a lock of
// the machine's registry, named mutexes or shared memory: a call of this
// process that needs that very lock fails within its bound with the error
// stated, and the unrelated calls of this process's other threads go on.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/SyscallStop.h"

namespace {

using std::chrono::milliseconds;

// A call run on a thread of its own, timed.
class TimedCall {
public:
    explicit TimedCall(std::function<DWORD()> call)
        : m_thread([this, call = std::move(call)] {
              const auto started = std::chrono::steady_clock::now();
              m_result = call();
              m_took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
              m_done = true;
          }) {}
    ~TimedCall() { m_thread.join(); }
    bool done() const { return m_done; }
    // For a message: how long it took, or that it still waits.
    std::string Told() const { return m_done ? "took " + std::to_string(took()) + " ms" : "still waits"; }
    // Valid once done.
    DWORD result() const { return m_result; }
    long long took() const { return m_took.count(); }

private:
    std::atomic<bool> m_done{false};
    DWORD m_result = 0;
    milliseconds m_took{0};
    std::thread m_thread;
};

// Waits until every call is done or `limit` has passed. The holder is let go
// right after, before any check, so that a call that still waits ends.
void AwaitCalls(std::initializer_list<const TimedCall*> calls, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const TimedCall* call : calls)
        while (!call->done() && std::chrono::steady_clock::now() < deadline) Sleep(5);
}

// A call that needs nothing of the stopped holder went through at once.
void ExpectWentOn(const TimedCall& call, const char* what) {
    EXPECT_TRUE(call.done() && call.result() == ERROR_SUCCESS && call.took() < 500) << what << " " << call.Told();
}

// A call behind the stopped holder ended with `error` once its bound of
// `bound` ms had passed, not much later.
void ExpectEndedAtItsBound(const TimedCall& call, DWORD error, long long bound) {
    ASSERT_TRUE(call.done()) << "the call still waits for the stopped holder";
    EXPECT_EQ(call.result(), error);
    EXPECT_GE(call.took(), bound - 10);
    EXPECT_LT(call.took(), bound + 2000);
}

class StoppedHolderTest : public testsupport::MachineTest {
protected:
    PROCESS_INFORMATION Start(const std::wstring& arguments) {
        std::wstring command = L"\"" + platform::FromHostPath(PLATFORM_TEST_CHILD) + L"\" " + arguments;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        return info;
    }
    static void End(PROCESS_INFORMATION& child) {
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, 10000);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    std::string State(const std::string& name) { return machine.machine().StatePath(name); }
};

// A registry writer of another process stopped mid-save (at the flush of the
// hive it is about to rename into place) keeps the hive's writer lock: this
// process's change fails after 5 s with ERROR_LOCK_VIOLATION and changes
// nothing, while another thread's read of the same hive is not held up; once
// the holder is gone the hive is whole and takes changes again.
TEST_F(StoppedHolderTest, ARegistryChangeBehindAStoppedSaveFailsInTimeAndReadsGoOn) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Waits", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const wchar_t kept[] = L"kept";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Kept", 0, REG_SZ, reinterpret_cast<const BYTE*>(kept), sizeof kept));
    PROCESS_INFORMATION saver = Start(L"regloop");
    {
        testsupport::SyscallStop stop(static_cast<pid_t>(saver.dwProcessId));
        if (!stop.traced()) {
            End(saver);
            GTEST_SKIP() << stop.reason();
        }
        ASSERT_TRUE(stop.RunToCall({SYS_fsync}, State("registry-HKCU.hive.tmp"), 1, 30000));
        const wchar_t lost[] = L"never saved";
        TimedCall change([&] {
            return static_cast<DWORD>(
                RegSetValueExW(key, L"Lost", 0, REG_SZ, reinterpret_cast<const BYTE*>(lost), sizeof lost));
        });
        Sleep(100);  // the change waits for the lock by now
        TimedCall read([&] {
            wchar_t text[16] = {};
            DWORD size = sizeof text;
            return static_cast<DWORD>(
                RegQueryValueExW(key, L"Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size));
        });
        AwaitCalls({&change, &read}, milliseconds(10000));
        stop.Release();  // before any check: a call that still waits goes on with the holder
        ExpectWentOn(read, "the read");
        ExpectEndedAtItsBound(change, ERROR_LOCK_VIOLATION, 5000);
        DWORD size = 0;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Lost", nullptr, nullptr, nullptr, &size));
    }
    End(saver);
    DWORD size = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Lost", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Kept", nullptr, nullptr, nullptr, &size));
    const wchar_t after[] = L"after";
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, L"After", 0, REG_SZ, reinterpret_cast<const BYTE*>(after), sizeof after));
    RegCloseKey(key);
}

// Another process stopped in the middle of CreateMutexW of a name: a create
// of that name here fails after 1 s with ERROR_TIMEOUT; a create of another
// product's name and the use of a mutex this process holds are not held up.
TEST_F(StoppedHolderTest, AMutexCreateBehindAStoppedCreateOfItsNameFailsInTimeAndOthersGoOn) {
    HANDLE owned = CreateMutexW(nullptr, FALSE, L"Setup.Product.Owned");
    ASSERT_NE(owned, nullptr);
    PROCESS_INFORMATION creator = Start(L"mutex Setup.Product.Stopped C:\\go");
    // The name's state file: its UTF-8 bytes in hexadecimal.
    std::string file = "mutex-";
    for (char c : std::string("Setup.Product.Stopped")) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        file += digits;
    }
    {
        testsupport::SyscallStop stop(static_cast<pid_t>(creator.dwProcessId));
        if (!stop.traced()) {
            End(creator);
            GTEST_SKIP() << stop.reason();
        }
        WriteHostFile(Host(L"C:\\go"), "");
        // Its second lock call on the name's file: the decision has begun.
        ASSERT_TRUE(stop.RunToCall({SYS_flock, SYS_fcntl}, State(file + ".lock"), 2, 30000));
        TimedCall same([] {
            HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Setup.Product.Stopped");
            const DWORD error = GetLastError();
            if (mutex != nullptr) CloseHandle(mutex);
            return mutex == nullptr ? error : ERROR_SUCCESS;
        });
        Sleep(100);
        TimedCall other([] {
            HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Setup.Other.Product");
            const DWORD error = GetLastError();
            if (mutex != nullptr) CloseHandle(mutex);
            return mutex == nullptr ? ERROR_INVALID_HANDLE : error;
        });
        TimedCall held([owned] {
            const DWORD waited = WaitForSingleObject(owned, 0);
            return waited == WAIT_OBJECT_0 && ReleaseMutex(owned) ? ERROR_SUCCESS : waited;
        });
        AwaitCalls({&same, &other, &held}, milliseconds(10000));
        stop.Release();
        ExpectWentOn(other, "the other name's create");
        ExpectWentOn(held, "the held mutex's wait");
        ExpectEndedAtItsBound(same, ERROR_TIMEOUT, 1000);
    }
    End(creator);
    CloseHandle(owned);
}

// Another process stopped while it opens a named mapping: a create of that
// name here fails after 1 s with ERROR_TIMEOUT; a create of another name and
// a view of a mapping this process holds are not held up.
TEST_F(StoppedHolderTest, AMappingCreateBehindAStoppedOpenOfItsNameFailsInTimeAndOthersGoOn) {
    const std::wstring name = L"Stopped.Channel";
    HANDLE mine = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"Mine.Channel");
    ASSERT_NE(mine, nullptr);
    // A first child holds the name, and this process lets go of it.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(mapping, nullptr);
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    PROCESS_INFORMATION holder = Start(L"shmhold " + name + L" held");
    for (int i = 0; i < 2000 && std::strcmp(view, "held") != 0; ++i) Sleep(5);
    ASSERT_STREQ(view, "held");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    PROCESS_INFORMATION opener = Start(L"shm " + name + L" opened C:\\go");
    {
        testsupport::SyscallStop stop(static_cast<pid_t>(opener.dwProcessId));
        if (!stop.traced()) {
            End(opener);
            End(holder);
            GTEST_SKIP() << stop.reason();
        }
        WriteHostFile(Host(L"C:\\go"), "");
        // Its first lock call on the segment: it checks whether it has holders.
        ASSERT_TRUE(stop.RunToCall({SYS_flock}, "/dev/shm" + platform::SharedMemoryName(name), 1, 30000));
        TimedCall same([&] {
            HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
            const DWORD error = GetLastError();
            if (again != nullptr) CloseHandle(again);
            return again == nullptr ? error : ERROR_SUCCESS;
        });
        Sleep(100);
        TimedCall other([] {
            HANDLE made = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"Other.Channel");
            const DWORD error = GetLastError();
            if (made != nullptr) CloseHandle(made);
            return made == nullptr ? ERROR_INVALID_HANDLE : error;
        });
        TimedCall mapped([mine] {
            void* seen = MapViewOfFile(mine, FILE_MAP_ALL_ACCESS, 0, 0, 0);
            return seen != nullptr && UnmapViewOfFile(seen) ? ERROR_SUCCESS : GetLastError();
        });
        AwaitCalls({&same, &other, &mapped}, milliseconds(10000));
        stop.Release();
        ExpectWentOn(other, "the other name's create");
        ExpectWentOn(mapped, "the view");
        ExpectEndedAtItsBound(same, ERROR_TIMEOUT, 1000);
    }
    End(opener);
    End(holder);
    CloseHandle(mine);
}

}  // namespace
