// The folders' name locks and name indexes across the processes of one
// machine: a process stopped while it holds a folder's name lock stalls
// only new names in that folder, and only for a bounded time; the indexes
// keep their speed over many folders and leave one lock file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "tests/support/MachineFixture.h"
#include "tests/support/OwnTime.h"
#include "tests/support/StoppedNameLock.h"

namespace {

using Clock = std::chrono::steady_clock;

long long Milliseconds(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class NameLockTest : public testsupport::MachineTest {};

// With the holder of C:\Logs's name lock stopped: an existing file there
// opens with OPEN_ALWAYS (and CREATE_ALWAYS, and as an append stream) and
// takes its write at once, round after round; a new name there fails after
// the lock's bound with an error the caller sees; and meanwhile another
// thread's lookups, of this folder and of another, wait for nothing. The
// calls are timed by their own time, the time they stood ready while a
// loaded machine ran others left out.
TEST_F(NameLockTest, AStoppedHolderOfAFoldersNameLockStallsOnlyNewNamesThere) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Logs", nullptr));
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Other", nullptr));
    WriteHostFile(Host(L"C:\\Logs\\app.log"), "");
    WriteHostFile(Host(L"C:\\Logs\\state.bin"), "old state");
    testsupport::StoppedNameLock holder(PLATFORM_TEST_CHILD, Host(L"C:\\Logs"), Host(L"C:\\ready"));
    ASSERT_TRUE(holder.stopped());

    std::atomic<bool> creating{true};
    long long createMs = 0;
    DWORD createError = 0;
    std::thread creator([&] {
        const auto start = Clock::now();
        HANDLE file = CreateFileW(L"C:\\Logs\\new.log", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        createError = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        createMs = Milliseconds(start);
        creating = false;
    });
    long long slowestLookup = 0;
    int lookups = 0;
    std::thread looker([&] {
        while (creating) {
            for (const wchar_t* path : {L"C:\\OTHER\\MISSING.TXT", L"c:\\logs\\APP.LOG"}) {
                const testsupport::OwnTime took;
                GetFileAttributesW(path);
                slowestLookup = std::max(slowestLookup, took.Milliseconds());
                ++lookups;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    constexpr int kEntries = 10;
    long long slowestEntry = 0;
    for (int i = 0; i < kEntries; ++i) {
        const testsupport::OwnTime took;
        HANDLE file = CreateFileW(L"C:\\Logs\\app.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        if (file == INVALID_HANDLE_VALUE) continue;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        LARGE_INTEGER zero{};
        SetFilePointerEx(file, zero, nullptr, FILE_END);
        const std::string entry = "entry " + std::to_string(i) + "\r\n";
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr));
        CloseHandle(file);
        slowestEntry = std::max(slowestEntry, took.Milliseconds());
    }
    testsupport::OwnTime took;
    HANDLE state = CreateFileW(L"C:\\Logs\\state.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(state, INVALID_HANDLE_VALUE);
    if (state != INVALID_HANDLE_VALUE) CloseHandle(state);
    EXPECT_LT(took.Milliseconds(), 100);
    took.Restart();
    FILE* stream = nullptr;
    EXPECT_EQ(_wfopen_s(&stream, L"C:\\Logs\\app.log", L"ab"), 0);
    if (stream != nullptr) {
        std::fputs("streamed\r\n", stream);
        std::fclose(stream);
    }
    EXPECT_LT(took.Milliseconds(), 100);

    creator.join();
    looker.join();
    EXPECT_LT(slowestEntry, 100) << "an OPEN_ALWAYS of an existing file waited for the name lock";
    EXPECT_LT(slowestLookup, 50) << "a lookup waited while another thread waited for the name lock (" << lookups
                                 << " lookups)";
    // The new name waited for the lock's bound (5 s), then failed visibly.
    EXPECT_EQ(createError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_LT(createMs, 7000);
    EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\Logs\\new.log")));
    std::string expected;
    for (int i = 0; i < kEntries; ++i) expected += "entry " + std::to_string(i) + "\r\n";
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Logs\\app.log")), expected + "streamed\r\n");
    EXPECT_EQ(ReadHostFile(Host(L"C:\\Logs\\state.bin")), "");
}

// Creates round-robin over 17 folders read each folder into its index about
// once, not once per create.
TEST_F(NameLockTest, CreatesRoundRobinOverSeventeenFoldersKeepTheirIndexes) {
    constexpr int kFolders = 17;
    constexpr int kRounds = 40;
    // Folders of slots of their own: two that share a slot count each
    // other's creates, and that costs a read each, by design.
    std::set<std::uint64_t> slots;
    for (int f = 0, skipped = 0; f < kFolders;) {
        const std::wstring folder = L"C:\\Fill" + std::to_wstring(f);
        const std::wstring spare = L"C:\\Spare" + std::to_wstring(skipped);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        const std::optional<std::uint64_t> slot = platform::NameLockSlot(Host(folder));
        ASSERT_TRUE(slot.has_value());
        if (!slots.insert(*slot).second) {
            ASSERT_TRUE(MoveFileExW(folder.c_str(), spare.c_str(), 0));
            ASSERT_LT(++skipped, 100);
            continue;
        }
        for (int i = 0; i < 20; ++i) WriteHostFile(Host(folder) + "/Existing" + std::to_string(i) + ".txt", "x");
        ++f;
    }
    const std::uint64_t before = platform::FolderIndexReads();
    int made = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int f = 0; f < kFolders; ++f) {
            const std::wstring path = L"C:\\Fill" + std::to_wstring(f) + L"\\new" + std::to_wstring(round) + L".txt";
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) continue;
            ++made;
            CloseHandle(file);
        }
    }
    const std::uint64_t reads = platform::FolderIndexReads() - before;
    EXPECT_EQ(made, kFolders * kRounds);
    // A first read, and one more where it fell in the tick of the folder's last change.
    EXPECT_LE(reads, static_cast<std::uint64_t>(3 * kFolders)) << "for " << made << " creates";
    // The names made are found in another case.
    EXPECT_NE(GetFileAttributesW(L"C:\\FILL16\\NEW39.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(L"c:\\fill0\\existing19.TXT"), INVALID_FILE_ATTRIBUTES);
}

// Looking into many folders leaves one name lock file in the machine's
// state folder, not one per folder.
TEST_F(NameLockTest, LookingIntoManyFoldersLeavesOneLockFile) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Many", nullptr));
    for (int i = 0; i < 1000; ++i) {
        const std::wstring folder = L"C:\\Many\\F" + std::to_wstring(i);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        EXPECT_EQ(GetFileAttributesW((folder + L"\\MISSING.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    int lockFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(machine.machine().StatePath("")))
        lockFiles += entry.path().filename().string().rfind("names", 0) == 0;
    EXPECT_LE(lockFiles, 1);
}

}  // namespace
