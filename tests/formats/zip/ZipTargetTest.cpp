// What an extraction does at its target: what stood there before a failed
// entry, and what stands at the target's name (a link, a hard link, a FIFO,
// a read-only file, a folder).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/zip/JUnzip.h"
#include "formats/zip/ZipReaderApi.h"
#include "formats/zip/ZipWriterApi.h"
#include "platform/Win32.h"
#include "platform/files/FolderHandle.h"
#include "tests/formats/zip/ZipFolderTest.h"
#include "tests/formats/zip/ZipTestTools.h"
#include "tests/support/MachineFixture.h"

namespace {

class ZipTargetTest : public ziptest::ZipFolderTest {
protected:
    void SetUp() override {
        ZipFolderTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(L"C:\\elsewhere", nullptr));
    }

    // The names in the output folder, sorted.
    std::vector<std::string> OutNames() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Host(L"C:\\out")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The same with the file system's unnamed files (O_TMPFILE) and with the
// temporary names the reader takes where the file system has none.
class ZipTargetForms : public ZipTargetTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ZipTargetTest::SetUp();
        platform::files::SetFolderKernelForms({true, GetParam()});
    }
    void TearDown() override { platform::files::SetFolderKernelForms({}); }
};
std::string FormsName(bool unnamedFiles) { return unnamedFiles ? "UnnamedFiles" : "TemporaryNames"; }

// An entry that fails in its data leaves the file that stood at its target
// as it was, and no other file beside it: a CRC that does not match, a
// stream that ends short of its size, a cancel.
TEST_P(ZipTargetForms, AFailedEntryLeavesTheFileAtItsTarget) {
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
TEST_P(ZipTargetForms, WhatStandsAtTheNameIsReplacedNeverWrittenThrough) {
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

// Entries whose names test the rules of Windows names: trailing dots and
// blanks are dropped, a name in another case is the name already there (the
// later entry replaces the earlier one's bytes under the earlier one's
// name, and a file never takes the name of a folder in another case), a full
// path of MAX_PATH characters or more and a stored name too long to read
// whole are refused rather than cut, and device names are no names.
TEST_P(ZipTargetForms, NamesFollowTheWindowsRulesAndAreNeverCut) {
    const std::string longest(252, 'n');  // "C:\out\" and this: 259 characters
    const char* script = R"(
import sys, zipfile
longest = "n" * 252
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, data in [("dots./name. .", "dots"), ("twin.txt", "first"), ("TWIN.TXT", "second"),
                       ("keep.txt", "replaced"), ("sub/", ""), ("SUB", "not a folder"), ("sub/In.txt", "in"),
                       ("SUB/in.TXT", "in again"), (longest, "longest"), (longest + "x", "too long"),
                       ("d/" * 50 + "\u65e5" * 54, "cut"), ("nul.txt", "device"), ("a/../../x", "climbs")]:
        z.writestr(zipfile.ZipInfo(name), data)
)";
    ziptest::ToolRun made = ziptest::Python(script, {Host(L"C:\\names.zip")});
    ASSERT_EQ(made.status, 0) << made.output;
    WriteHostFile(Host(L"C:\\out\\Keep.TXT"), "kept name");
    HZIP zip = ZipOpenFile(L"C:\\names.zip", nullptr);
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out"), ZR_OK);
    const ZRESULT expected[] = {ZR_OK, ZR_OK, ZR_OK,     ZR_OK,     ZR_OK,     ZR_NOFILE,    ZR_OK,
                                ZR_OK, ZR_OK, ZR_NOFILE, ZR_NOFILE, ZR_NOFILE, ZR_UNSAFENAME};
    for (int index = 0; index < static_cast<int>(std::size(expected)); ++index) {
        ZipEntryInfo info{};
        ASSERT_EQ(ZipGetItem(zip, index, &info), ZR_OK);
        EXPECT_EQ(ZipUnzipToFile(zip, index, info.name), expected[index]) << index;
    }
    EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"Keep.TXT", "dots", longest, "sub", "twin.txt"}));
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out\\dots\\name")), "dots");
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out\\twin.txt")), "second");
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out\\Keep.TXT")), "replaced");
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out") + "/" + longest), "longest");
    std::vector<std::string> inSub;
    for (const auto& entry : std::filesystem::directory_iterator(Host(L"C:\\out\\sub")))
        inSub.push_back(entry.path().filename().string());
    EXPECT_EQ(inSub, std::vector<std::string>{"In.txt"});
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out\\sub\\In.txt")), "in again");
}

INSTANTIATE_TEST_SUITE_P(KernelForms, ZipTargetForms, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return FormsName(info.param); });

// Another process at work in the output folder while entries are extracted:
// a racing thread swaps the entries' folder, or the target itself, for a
// link to a place outside. Nothing is ever written there.
class ZipTargetRace : public ZipTargetTest {
protected:
    // A racer that runs `step` over and over until the object goes.
    class Racer {
    public:
        template <typename Step>
        explicit Racer(Step step)
            : m_thread([this, step] {
                  while (!m_stop.load()) {
                      step();
                      ++m_rounds;
                  }
              }) {}
        ~Racer() {
            m_stop = true;
            m_thread.join();
        }
        int rounds() const { return m_rounds.load(); }

    private:
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_rounds{0};
        std::thread m_thread;
    };

    std::size_t CountIn(const std::string& folder) {
        std::error_code error;
        std::size_t count = 0;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            ++count;
        return count;
    }
};

// A folder of the entries' path, at each depth in turn, is swapped for a
// link to a folder outside (the real one moved aside) and back, again and
// again, while the entries of three nested folders are extracted one after
// another: nothing lands outside, neither a file nor a folder.
TEST_F(ZipTargetRace, AFolderSwappedForALinkBetweenEntriesLeadsNowhere) {
    const std::wstring folders[] = {L"d1", L"d1/d2", L"d1/d2/d3"};
    HZIP writer = ZipCreateFile(L"C:\\swap.zip", nullptr);
    for (const std::wstring& folder : folders) {
        for (int i = 0; i < 20; ++i) {
            std::wstring name = folder + L"/f" + std::to_wstring(i) + L".txt";
            ASSERT_EQ(ZipAddMemory(writer, name.c_str(), "entry", 5), ZR_OK);
        }
    }
    ASSERT_EQ(ZipClose(writer), ZR_OK);
    const std::string victim = Host(L"C:\\elsewhere");
    JUnzip unzip;
    ASSERT_TRUE(unzip.OpenFromFile(L"C:\\swap.zip", nullptr));
    ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
    for (const std::wstring& folder : folders) {
        SCOPED_TRACE(std::string(folder.begin(), folder.end()));
        const std::string swapped = Host(L"C:\\out\\" + folder);
        std::filesystem::remove_all(victim);
        std::filesystem::create_directory(victim);
        std::size_t outside = 0;
        int rounds = 0;
        {
            int swaps = 0;
            Racer racer([&] {
                // A fresh name each time, so that a folder the extraction
                // made again meanwhile never stops the swaps.
                const std::string aside = swapped + ".aside" + std::to_string(++swaps);
                std::error_code error;
                std::filesystem::rename(swapped, aside, error);
                if (error) return;
                std::filesystem::create_directory_symlink(victim, swapped, error);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::filesystem::remove(swapped, error);
                std::filesystem::rename(aside, swapped, error);
                if (error) std::filesystem::remove_all(aside, error);
            });
            for (; rounds < 40 && outside == 0; ++rounds) {
                unzip.UnzipAll();
                outside = CountIn(victim);
            }
            EXPECT_GT(racer.rounds(), 0);
        }
        EXPECT_EQ(outside, 0u) << "after " << rounds << " extractions of the archive";
    }
}

// The target is flipped between a plain file and a link to a file outside
// while the entry is extracted over it 3,000 times: the outside file never
// changes.
TEST_F(ZipTargetRace, ATargetFlippedBetweenAFileAndALinkIsNeverWrittenThrough) {
    HZIP writer = ZipCreateFile(L"C:\\flip.zip", nullptr);
    ASSERT_EQ(ZipAddMemory(writer, L"log.txt", "archive bytes", 13), ZR_OK);
    ASSERT_EQ(ZipClose(writer), ZR_OK);
    const std::string target = Host(L"C:\\out\\log.txt");
    const std::string outside = Host(L"C:\\elsewhere\\victim.txt");
    WriteHostFile(outside, "VICTIM");
    JUnzip unzip;
    ASSERT_TRUE(unzip.OpenFromFile(L"C:\\flip.zip", nullptr));
    ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
    int changed = 0;
    int extraction = 0;
    {
        const std::string flipped = Host(L"C:\\out") + "/flipped";
        Racer racer([&] {
            std::error_code error;
            std::filesystem::create_symlink(outside, flipped, error);
            std::filesystem::rename(flipped, target, error);
            std::this_thread::yield();
            WriteHostFile(flipped, "plain");
            std::filesystem::rename(flipped, target, error);
        });
        for (; extraction < 3000 && changed == 0; ++extraction) {
            unzip.UnzipItem(L"log.txt", L"log.txt", nullptr);
            changed = ReadHostFile(outside) != "VICTIM";
        }
        EXPECT_GT(racer.rounds(), 0);
    }
    EXPECT_EQ(changed, 0) << "outside file changed at extraction " << extraction;
    EXPECT_EQ(ReadHostFile(outside), "VICTIM");
}

}  // namespace
