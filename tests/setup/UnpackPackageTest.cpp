// The unpack step over real packages: a 7z payload made by 7zz, packed by
// our packing step, unpacked in memory and through a temporary archive; and
// packages that lie about their regions, each with its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/Win32.h"
#include "setup/package/SetupInfoBlock.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/package/SetupInfoFile.h"
#include "setup/package/SetupInfoPack.h"
#include "setup/package/SetupInfoUnpack.h"
#include "tests/formats/zip/ZipTestTools.h"
#include "tests/support/MachineFixture.h"

namespace {

using ziptest::Quote;

const std::wstring kPackage = L"C:\\Users\\Public\\package.exe";
const std::wstring kPayload = L"C:\\Users\\Public\\payload.7z";
const std::wstring kTarget = L"C:\\Program Files\\Demo";
// ExpectInstalled compares the written uninstall.exe with these exact bytes.
const std::string kUninstaller = "MZ uninstaller image";

// Stores every (event, value) callback in the order it arrives; the callback returns 0 for each
// event.
struct Recorder {
    std::vector<std::pair<int, int>> events;
    EventCallback Callback() {
        return [this](int event, int value, void*) {
            events.emplace_back(event, value);
            return 0;
        };
    }
    // The unpack step's own events (0, 1, 2), without the front-end's.
    std::vector<std::pair<int, int>> Own() const {
        // Events below 100 belong to the unpack step; events from 100 up come from the front-end,
        // such as the (100, 100) progress event.
        std::vector<std::pair<int, int>> own;
        for (const auto& e : events)
            if (e.first < 100) own.push_back(e);
        return own;
    }
};

class UnpackPackageTest : public testsupport::MachineTest {
protected:
    void SetUp() override {
        SetUnpackLastError(0);
        std::filesystem::create_directories(Host(L"C:\\src\\bin"));
        // Demo.exe holds 200000 'x' bytes followed by "end", 200003 in all, and ExpectInstalled
        // compares it in full.
        WriteHostFile(Host(L"C:\\src\\bin\\Demo.exe"), std::string(200000, 'x') + "end");
        WriteHostFile(Host(L"C:\\src\\readme.txt"), "hello\n");
        ziptest::ToolRun run = ziptest::Run("cd " + Quote(Host(L"C:\\src")) + " && " + Quote(SEVENZIP_TOOL) +
                                            " a -bd -mx1 " + Quote(Host(kPayload)) + " .");
        ASSERT_EQ(run.status, 0) << run.output;
        SetupInfoBlock record;
        WriteText(record.m_installFolderName, "Demo");
        WriteText(record.m_productName, "Demo");
        WriteText(record.m_version, "2.0.4.9");
        std::vector<unsigned char> image(kUninstaller.begin(), kUninstaller.end());
        ASSERT_EQ(S_OK, PackPackage(kPackage.c_str(), image, kPayload.c_str(), record));
        // The record is read back as PackPackage stored it, and later comparisons and altered
        // copies start from this stored form rather than from the one built above.
        ASSERT_EQ(S_OK, ReadPackageInfo(kPackage.c_str(), packed));
    }

    void ExpectInstalled(const std::wstring& folder) {
        EXPECT_EQ(ReadHostFile(Host(folder + L"\\bin\\Demo.exe")), std::string(200000, 'x') + "end");
        EXPECT_EQ(ReadHostFile(Host(folder + L"\\readme.txt")), "hello\n");
        EXPECT_EQ(ReadHostFile(Host(folder + L"\\uninstall.exe")), kUninstaller);
        // The uninstall.exe.bin copy must be exactly one record in size and equal the stored
        // record byte for byte.
        std::string copy = ReadHostFile(Host(folder + L"\\uninstall.exe.bin"));
        ASSERT_EQ(copy.size(), kSetupInfoBlockSize);
        EXPECT_EQ(std::memcmp(copy.data(), &packed, kSetupInfoBlockSize), 0);
    }

    std::size_t TempEntries() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        std::error_code ignored;
        std::size_t count = 0;
        // Errors are ignored, so a missing temp folder gives an end iterator and a count of 0.
        for (auto it = std::filesystem::directory_iterator(Host(temp), ignored);
             it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }

    void Rewrite(const SetupInfoBlock& record) {
        std::string bytes = ReadHostFile(Host(kPackage));
        // The record is overwritten in place at kPackageHeadSize, so the file keeps its length.
        bytes.replace(kPackageHeadSize, kSetupInfoBlockSize, reinterpret_cast<const char*>(&record),
                      kSetupInfoBlockSize);
        WriteHostFile(Host(kPackage), bytes);
    }

    SetupInfoBlock packed;
};

TEST_F(UnpackPackageTest, InstallsThroughMemoryAndThroughATemporaryArchive) {
    struct Case {
        const char* name;
        // kUnpackMemoryLimit unpacks in memory, while 0 makes the step go through a temporary
        // archive, as the case names say.
        std::int64_t limit;
        const wchar_t* folder;
        std::wstring expected;
    } cases[] = {
        {"in memory, given folder", kUnpackMemoryLimit, L"C:\\Program Files\\Demo", kTarget},
        {"temporary archive", 0, L"C:\\Games\\Demo", L"C:\\Games\\Demo"},
        {"record's folder under Program Files", kUnpackMemoryLimit, nullptr, L"C:\\Program Files (x86)\\Demo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        ASSERT_EQ(S_OK, UnpackPackageWithLimit(kPackage.c_str(), recorder.Callback(), c.folder, true, true, c.limit));
        ExpectInstalled(c.expected);
        EXPECT_EQ(GetUnpackedInstallPath(), c.expected);
        EXPECT_EQ(GetUnpackLastError(), 0);
        ASSERT_FALSE(recorder.events.empty());
        // The unpack step's own events are exactly the start event (0, 0) first and the success
        // event (1, 0) last.
        EXPECT_EQ(recorder.events.front(), std::make_pair(0, 0));
        EXPECT_EQ(recorder.events.back(), std::make_pair(1, 0));
        EXPECT_EQ(recorder.Own().size(), 2u);
        // Progress from the front-end reaches the end; no temporary folder stays.
        EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(), std::make_pair(100, 100)),
                  recorder.events.end());
        // No temp entry remains, including in the temporary-archive case.
        EXPECT_EQ(TempEntries(), 0u);
    }
}

TEST_F(UnpackPackageTest, MalformedPackagesFailWithTheirCodes) {
    const std::string good = ReadHostFile(Host(kPackage));
    const std::int64_t length = static_cast<std::int64_t>(good.size());
    // Returns the good package with a changed copy of the record spliced in at the record's place.
    auto withRecord = [&](auto change) {
        SetupInfoBlock record = packed;
        change(record);
        std::string bytes = good;
        bytes.replace(kPackageHeadSize, kSetupInfoBlockSize, reinterpret_cast<const char*>(&record),
                      kSetupInfoBlockSize);
        return bytes;
    };
    auto withRecordOffset = [&](std::int64_t offset) {
        std::string bytes = good;
        // The offset is written little-endian into bytes 32 to 39; for example, -64 becomes
        // 0xFFFFFFFFFFFFFFC0, so the bytes are C0 followed by seven FF.
        for (int i = 0; i < 8; ++i) bytes[32 + i] = static_cast<char>(static_cast<std::uint64_t>(offset) >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* folder;
        int lastError;
        // The value carried by the failure event (2): 10001 for the malformed layouts and 10002
        // for the empty install folder.
        int eventValue;
    } cases[] = {
        {"shorter than its record offset field", good.substr(0, 20), kTarget.c_str(), kUnpackOffsetError, 10001},
        {"shorter than its record", good.substr(0, kPackageHeadSize + 4095), kTarget.c_str(), kUnpackOffsetError,
         10001},
        {"record offset beyond the end", withRecordOffset(length), kTarget.c_str(), kUnpackOffsetError, 10001},
        {"negative record offset", withRecordOffset(-64), kTarget.c_str(), kUnpackOffsetError, 10001},
        {"payload one byte beyond the end", withRecord([](SetupInfoBlock& r) { r.m_payloadSize += 1; }),
         kTarget.c_str(), kUnpackReadFileError, 10001},
        {"negative payload offset", withRecord([](SetupInfoBlock& r) { r.m_payloadOffset = -1; }), kTarget.c_str(),
         kUnpackReadFileError, 10001},
        {"negative payload size", withRecord([](SetupInfoBlock& r) { r.m_payloadSize = -5; }), kTarget.c_str(),
         kUnpackReadFileError, 10001},
        {"offset plus size overflows",
         withRecord([](SetupInfoBlock& r) { r.m_payloadSize = std::numeric_limits<std::int64_t>::max(); }),
         kTarget.c_str(), kUnpackReadFileError, 10001},
        {"uninstaller of 4 GiB", withRecord([](SetupInfoBlock& r) { r.m_uninstallerSize = 0xFFFFFFFFu; }),
         kTarget.c_str(), kUnpackMallocError, 10001},
        {"uninstaller beyond the end", withRecord([&](SetupInfoBlock& r) { r.m_uninstallerOffset = length - 2; }),
         kTarget.c_str(), kUnpackMallocError, 10001},
        {"payload that is no archive", withRecord([](SetupInfoBlock& r) { r.m_payloadOffset = kPackageHeadSize; }),
         kTarget.c_str(), kUnpackUnzipFileError, 10001},
        {"empty install folder", good, L"", kUnpackDirWriteError, 10002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(Host(kPackage), c.bytes);
        // The last error is reset so that the code checked comes from this call alone.
        SetUnpackLastError(0);
        Recorder recorder;
        EXPECT_EQ(E_FAIL, UnpackPackage(kPackage.c_str(), recorder.Callback(), c.folder, true, true));
        EXPECT_EQ(GetUnpackLastError(), c.lastError);
        std::vector<std::pair<int, int>> expected = {{0, 0}, {2, c.eventValue}};
        EXPECT_EQ(recorder.Own(), expected);
        // No failing case leaves an uninstaller in the target folder.
        EXPECT_FALSE(PathFileExistsW((kTarget + L"\\uninstall.exe").c_str()));
    }
    // A missing package: the file layer's open error; a null path: 10000 and no event.
    Recorder missing;
    EXPECT_EQ(E_FAIL, UnpackPackage(L"C:\\absent.exe", missing.Callback(), kTarget.c_str(), true, true));
    // The failed open is reported as -1, and its name is just the number.
    EXPECT_EQ(GetUnpackLastError(), -1);
    EXPECT_EQ(GetUnpackErrorName(), "-1");
    Recorder none;
    // A null path gives E_POINTER rather than E_FAIL, and the callback is never called.
    EXPECT_EQ(E_POINTER, UnpackPackage(nullptr, none.Callback(), kTarget.c_str(), true, true));
    EXPECT_EQ(GetUnpackLastError(), kUnpackPointNull);
    EXPECT_TRUE(none.events.empty());
}

// Without an install folder the record's folder name goes under Program
// Files: a name that could lead anywhere else is refused before any folder
// is made or written.
TEST_F(UnpackPackageTest, RecordFolderNamesThatLeaveProgramFilesAreRefused) {
    const std::string good = ReadHostFile(Host(kPackage));
    // Empty, escaping, absolute, rooted, drive-only and dot names are all refused, and so is
    // "Demo\bin", even though it would stay under Program Files.
    const char* names[] = {"",
                           "..\\..\\..\\Windows\\System32",
                           "C:\\Windows\\System32",
                           "\\Windows",
                           "C:",
                           "Demo\\..\\..\\Windows",
                           "Demo/../../Windows",
                           ".",
                           "..",
                           ". .",
                           "Demo\\bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        SetupInfoBlock record = packed;
        WriteText(record.m_installFolderName, name);
        Rewrite(record);
        SetUnpackLastError(0);
        Recorder recorder;
        EXPECT_EQ(E_FAIL, UnpackPackage(kPackage.c_str(), recorder.Callback(), nullptr, true, true));
        EXPECT_EQ(GetUnpackLastError(), kUnpackDirWriteError);
        // The failure event's value is the same code as the last error.
        std::vector<std::pair<int, int>> expected = {{0, 0}, {2, kUnpackDirWriteError}};
        EXPECT_EQ(recorder.Own(), expected);
        EXPECT_FALSE(PathFileExistsW(L"C:\\Windows\\System32\\uninstall.exe"));
        EXPECT_FALSE(PathFileExistsW(L"C:\\Windows\\uninstall.exe"));
        EXPECT_FALSE(PathFileExistsW(L"C:\\Program Files (x86)\\uninstall.exe"));
        // None of these names leaves a file or folder in the places they point to, nor a Demo
        // folder under Program Files.
        EXPECT_FALSE(PathFileExistsW(L"C:\\Program Files (x86)\\Demo"));
    }
    // The good package is written back after the loop.
    WriteHostFile(Host(kPackage), good);
}

TEST_F(UnpackPackageTest, WithoutTheUninstallerFlagOnlyThePayloadIsWritten) {
    // With the last flag false, only the payload is written; a null callback is also accepted.
    ASSERT_EQ(S_OK, UnpackPackage(kPackage.c_str(), nullptr, kTarget.c_str(), true, false));
    EXPECT_EQ(ReadHostFile(Host(kTarget + L"\\readme.txt")), "hello\n");
    EXPECT_FALSE(PathFileExistsW((kTarget + L"\\uninstall.exe").c_str()));
}

}  // namespace
