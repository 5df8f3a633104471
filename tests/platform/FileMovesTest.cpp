// Moves and copies as one step: a move without MOVEFILE_REPLACE_EXISTING
// never replaces what another caller just created, a case-only rename
// renames, and a copy onto itself touches nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"

namespace {

namespace fs = std::filesystem;

class FileMovesTest : public testsupport::MachineTest {
protected:
    std::vector<std::string> Names(const std::wstring& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Host(folder)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A CREATE_NEW and its write race a move to the same name without replacing,
// the name in the same case or another: exactly one of them wins, and what
// it put there stays.
TEST_F(FileMovesTest, AMoveWithoutReplacingNeverTakesTheNameOfAFileJustCreated) {
    fs::create_directories(Host(L"C:\\Race"));
    int lost = 0;
    int bothRefused = 0;
    for (int round = 0; round < 1000; ++round) {
        WriteHostFile(Host(L"C:\\Race") + "/source.txt", "moved");
        const std::wstring target = round % 2 == 0 ? L"C:\\Race\\target.txt" : L"C:\\Race\\TARGET.TXT";
        std::atomic<int> ready{0};
        std::atomic<bool> created{false};
        std::thread creator([&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            HANDLE file = CreateFileW(L"C:\\Race\\target.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return;
            DWORD put = 0;
            created = WriteFile(file, "created", 7, &put, nullptr) && put == 7;
            CloseHandle(file);
        });
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        const bool moved = MoveFileExW(L"C:\\Race\\source.txt", target.c_str(), 0) != FALSE;
        const DWORD moveError = moved ? 0 : GetLastError();
        creator.join();
        // What stands at the target's name (in either case), beside the source when it stayed.
        std::string kept;
        int targets = 0;
        for (const std::string& name : Names(L"C:\\Race")) {
            if (name == "source.txt") continue;
            ++targets;
            kept = ReadHostFile(Host(L"C:\\Race") + "/" + name);
        }
        EXPECT_EQ(targets, 1) << round;
        if (moved && created) ++lost;  // both reported success: one of them is gone
        else if (!moved && !created) ++bothRefused;
        else if (created) EXPECT_TRUE(kept == "created" && moveError == ERROR_ALREADY_EXISTS) << round;
        else EXPECT_EQ(kept, "moved") << round;
        std::error_code error;
        fs::remove_all(Host(L"C:\\Race"), error);
        fs::create_directories(Host(L"C:\\Race"));
    }
    EXPECT_EQ(lost, 0) << "rounds in which the move replaced the new file";
    EXPECT_EQ(bothRefused, 0);
}

// Without replacing, a target whose name differs only in case is a target;
// a name that is the source's own in another case renames the source.
TEST_F(FileMovesTest, ACaseOnlyRenameRenamesAndACaseTwinRefuses) {
    for (DWORD flags : {DWORD{0}, MOVEFILE_REPLACE_EXISTING}) {
        fs::create_directories(Host(L"C:\\Docs"));
        WriteHostFile(Host(L"C:\\Docs") + "/readme.txt", "readme");
        WriteHostFile(Host(L"C:\\Docs") + "/other.txt", "other");
        ASSERT_TRUE(MoveFileExW(L"C:\\Docs\\readme.txt", L"C:\\Docs\\ReadMe.TXT", flags)) << GetLastError();
        EXPECT_EQ(Names(L"C:\\Docs"), (std::vector<std::string>{"ReadMe.TXT", "other.txt"})) << flags;
        EXPECT_EQ(ReadHostFile(Host(L"C:\\Docs") + "/ReadMe.TXT"), "readme");
        // A folder, too.
        fs::create_directories(Host(L"C:\\Docs") + "/sub");
        ASSERT_TRUE(MoveFileExW(L"C:\\Docs\\sub", L"C:\\Docs\\Sub", flags)) << GetLastError();
        EXPECT_TRUE(fs::is_directory(Host(L"C:\\Docs") + "/Sub"));
        std::error_code error;
        fs::remove_all(Host(L"C:\\Docs") + "/Sub", error);
        if (flags == 0) {
            EXPECT_FALSE(MoveFileExW(L"C:\\Docs\\ReadMe.TXT", L"C:\\Docs\\OTHER.txt", 0));
            EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
            EXPECT_EQ(Names(L"C:\\Docs"), (std::vector<std::string>{"ReadMe.TXT", "other.txt"}));
        } else {
            ASSERT_TRUE(MoveFileExW(L"C:\\Docs\\ReadMe.TXT", L"C:\\Docs\\OTHER.txt", flags));
            EXPECT_EQ(Names(L"C:\\Docs"), (std::vector<std::string>{"other.txt"}));
            EXPECT_EQ(ReadHostFile(Host(L"C:\\Docs") + "/other.txt"), "readme");
        }
        fs::remove_all(Host(L"C:\\Docs"), error);
    }
}

// A file copied onto itself in any spelling is refused and keeps every byte.
TEST_F(FileMovesTest, ACopyOntoItselfIsRefusedAndTouchesNothing) {
    const std::string host = Host(L"C:\\Data\\video.bin");
    fs::create_directories(Host(L"C:\\Data\\Sub"));
    const std::string bytes(1 << 20, 'v');
    WriteHostFile(host, bytes);
    fs::create_hard_link(host, Host(L"C:\\Data") + "/link.bin");
    struct stat before {};
    ASSERT_EQ(::stat(host.c_str(), &before), 0);
    for (const wchar_t* spelling :
         {L"C:\\Data\\video.bin", L"c:\\DATA\\VIDEO.BIN", L"C:\\Data\\Sub\\..\\video.bin", L"C:\\Data\\link.bin"}) {
        SetLastError(0);
        EXPECT_FALSE(CopyFileW(L"C:\\Data\\video.bin", spelling, FALSE)) << fs::path(spelling);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << fs::path(spelling);
        EXPECT_FALSE(CopyFileW(spelling, L"C:\\Data\\video.bin", FALSE)) << fs::path(spelling);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << fs::path(spelling);
    }
    struct stat after {};
    ASSERT_EQ(::stat(host.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 1 << 20);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(ReadHostFile(host) == bytes);
    EXPECT_TRUE(fs::exists(Host(L"C:\\Data") + "/link.bin"));
    // Another file is still copied over, and a new one made.
    WriteHostFile(Host(L"C:\\Data") + "/old.bin", "an older, longer file");
    EXPECT_TRUE(CopyFileW(L"C:\\Data\\Sub\\..\\video.bin", L"C:\\Data\\old.bin", FALSE));
    EXPECT_TRUE(ReadHostFile(Host(L"C:\\Data") + "/old.bin") == bytes);
    EXPECT_TRUE(CopyFileW(L"C:\\Data\\video.bin", L"C:\\Data\\new.bin", TRUE));
    EXPECT_FALSE(CopyFileW(L"C:\\Data\\video.bin", L"C:\\Data\\new.bin", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

}  // namespace
