// The folders' name locks and name indexes: the indexes keep their speed
// over many folders and leave one lock file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "tests/support/MachineFixture.h"

namespace {

class NameLockTest : public testsupport::MachineTest {};

// Creates round-robin over 17 folders read each folder into its index about
// once, not once per create.
TEST_F(NameLockTest, CreatesRoundRobinOverSeventeenFoldersKeepTheirIndexes) {
    constexpr int kFolders = 17;
    constexpr int kRounds = 40;
    for (int f = 0; f < kFolders; ++f) {
        const std::wstring folder = L"C:\\Fill" + std::to_wstring(f);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        for (int i = 0; i < 20; ++i) WriteHostFile(Host(folder) + "/Existing" + std::to_string(i) + ".txt", "x");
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
