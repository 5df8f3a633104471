// What an extraction does at its target: what stood there before a failed
// entry, and what stands at the target's name (a link, a hard link, a FIFO,
// a read-only file, a folder).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/zip/JUnzip.h"
#include "formats/zip/ZipReaderApi.h"
#include "formats/zip/ZipWriterApi.h"
#include "platform/Win32.h"
#include "tests/formats/zip/ZipTestTools.h"
#include "tests/support/MachineFixture.h"

namespace {

using ziptest::Quote;

class ZipTargetTest : public testsupport::MachineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(L"C:\\src", nullptr));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\elsewhere", nullptr));
        text = ziptest::LogText(200000);
        WriteHostFile(Host(L"C:\\src\\log.txt"), text);
    }

    void Tool(const std::string& command) {
        ziptest::ToolRun run = ziptest::Run("cd " + Quote(Host(L"C:\\src")) + " && " + command);
        ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
    }

    // The names in the output folder, sorted.
    std::vector<std::string> OutNames() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Host(L"C:\\out")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string text;
};

// An entry that fails in its data leaves the file that stood at its target
// as it was, and no other file beside it: a CRC that does not match, a
// stream that ends short of its size, a cancel.
TEST_F(ZipTargetTest, AFailedEntryLeavesTheFileAtItsTarget) {
    Tool("zip -q -0 ../stored.zip log.txt && zip -q -9 ../deflated.zip log.txt");
    std::string badCrc = ReadHostFile(Host(L"C:\\stored.zip"));
    badCrc[30 + 7 + 28 + 1000] ^= 0x01;  // a data byte, past the header and its extra field
    // The stream yields 100 bytes less than both headers say.
    std::string shortStream = ReadHostFile(Host(L"C:\\deflated.zip"));
    const std::size_t directory = ziptest::Read32(shortStream, shortStream.size() - 22 + 16);
    for (std::size_t field : {std::size_t{22}, directory + 24}) {
        std::uint32_t size = ziptest::Read32(shortStream, field) + 100;
        for (int i = 0; i < 4; ++i) shortStream[field + i] = static_cast<char>(size >> (8 * i));
    }
    const std::string whole = ReadHostFile(Host(L"C:\\deflated.zip"));
    struct Case {
        const char* name;
        const std::string& archive;
        int cancel;
        ZRESULT expected;
    } cases[] = {{"bad CRC", badCrc, 0, ZR_CORRUPT},
                 {"short stream", shortStream, 0, ZR_CORRUPT},
                 {"cancel", whole, 1, ZR_CANCELLED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(Host(L"C:\\out\\log.txt"), "ORIGINAL FILE");
        JUnzip unzip;
        ASSERT_TRUE(unzip.OpenFromMemory(c.archive.data(), static_cast<DWORD>(c.archive.size()), nullptr));
        ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
        std::atomic<int> cancel{c.cancel};
        EXPECT_FALSE(unzip.UnzipItem(L"log.txt", L"log.txt", &cancel));
        EXPECT_EQ(ZipLastReaderResult(), c.expected);
        EXPECT_EQ(ReadHostFile(Host(L"C:\\out\\log.txt")), "ORIGINAL FILE");
        EXPECT_EQ(OutNames(), std::vector<std::string>{"log.txt"});
    }
    // The sound entry replaces the file.
    JUnzip unzip;
    ASSERT_TRUE(unzip.OpenFromMemory(whole.data(), static_cast<DWORD>(whole.size()), nullptr));
    ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
    EXPECT_TRUE(unzip.UnzipItem(L"log.txt", L"log.txt", nullptr));
    EXPECT_TRUE(ReadHostFile(Host(L"C:\\out\\log.txt")) == text);
    EXPECT_EQ(OutNames(), std::vector<std::string>{"log.txt"});
}

// What stands at an entry's name: a link (to a file elsewhere, or to nothing)
// and a FIFO are replaced by the entry, never written through or waited on; a
// hard link's name is replaced while its other name keeps its bytes; a
// read-only file and a folder are not replaced.
TEST_F(ZipTargetTest, WhatStandsAtTheNameIsReplacedNeverWrittenThrough) {
    Tool("zip -q ../plain.zip log.txt");
    const std::string outside = Host(L"C:\\elsewhere\\victim.txt");
    const std::string target = Host(L"C:\\out\\log.txt");
    struct Case {
        const char* name;
        void (*plant)(const std::string& target, const std::string& outside);
        ZRESULT expected;
    } cases[] = {
        {"plain file", [](const std::string& at, const std::string&) { WriteHostFile(at, "ORIGINAL FILE"); }, ZR_OK},
        {"link to a file elsewhere",
         [](const std::string& at, const std::string& to) { std::filesystem::create_symlink(to, at); }, ZR_OK},
        {"link to nothing",
         [](const std::string& at, const std::string& to) { std::filesystem::create_symlink(to + ".new", at); }, ZR_OK},
        {"hard link", [](const std::string& at, const std::string& to) { std::filesystem::create_hard_link(to, at); },
         ZR_OK},
        {"FIFO", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, ZR_OK},
        {"read-only file",
         [](const std::string& at, const std::string&) {
             WriteHostFile(at, "ORIGINAL FILE");
             ::chmod(at.c_str(), 0444);
         },
         ZR_NOFILE},
        {"folder", [](const std::string& at, const std::string&) { std::filesystem::create_directory(at); }, ZR_NOFILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Host(L"C:\\out"));
        std::filesystem::create_directory(Host(L"C:\\out"));
        WriteHostFile(outside, "VICTIM");
        std::filesystem::remove(outside + ".new");
        c.plant(target, outside);
        const auto before = std::filesystem::symlink_status(target).type();
        JUnzip unzip;
        ASSERT_TRUE(unzip.OpenFromFile(L"C:\\plain.zip", nullptr));
        ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
        EXPECT_EQ(unzip.UnzipItem(L"log.txt", L"log.txt", nullptr), c.expected == ZR_OK);
        EXPECT_EQ(ZipLastReaderResult(), c.expected);
        EXPECT_TRUE(ReadHostFile(outside) == "VICTIM");
        EXPECT_FALSE(std::filesystem::exists(outside + ".new"));
        if (c.expected == ZR_OK) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
            EXPECT_TRUE(ReadHostFile(target) == text);
        } else {
            EXPECT_EQ(std::filesystem::symlink_status(target).type(), before);
        }
        EXPECT_EQ(OutNames(), std::vector<std::string>{"log.txt"});
    }
}

}  // namespace
