// Share modes of file handles and named mutexes, within one process and
// across the processes of one machine (a real child process).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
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

}  // namespace
