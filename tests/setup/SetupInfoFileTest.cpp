// The record and its file routines: layout, bounded texts, package files
// that lie about their offsets, the uninstaller digest and the packing step.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/windowing/Dialogs.h"
#include "platform/windowing/TestDriver.h"
#include "platform/windowing/Windowing.h"
#include "setup/package/SetupInfoBlock.h"
#include "setup/package/SetupInfoErrors.h"
#include "setup/package/SetupInfoFile.h"
#include "setup/package/SetupInfoPack.h"
#include "tests/support/MachineFixture.h"

namespace {

// Fixed paths in the machine model; Host maps them to the files the tests read and write directly.
const std::wstring kPackage = L"C:\\Users\\Public\\package.exe";
const std::wstring kPayload = L"C:\\Users\\Public\\payload.7z";

// Little-endian, two's complement: Le64(40) is 0x28 followed by seven zero bytes, and Le64(-8) is
// 0xF8 followed by seven 0xFF bytes.
std::string Le64(std::int64_t value) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
    return bytes;
}

// The record's raw in-memory bytes, used both to compare record files and to splice a changed
// record into a package.
std::string RecordBytes(const SetupInfoBlock& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

class SetupInfoFileTest : public testsupport::MachineTest {
protected:
    void WritePackage(const std::string& bytes) { WriteHostFile(Host(kPackage), bytes); }

    // A packed package with `uninstaller` and a small payload.
    SetupInfoBlock Pack(const std::string& uninstaller, const std::string& payload = "7z payload") {
        WriteHostFile(Host(kPayload), payload);
        SetupInfoBlock record;
        WriteText(record.m_productName, "Demo");
        std::vector<unsigned char> image(uninstaller.begin(), uninstaller.end());
        EXPECT_EQ(S_OK, PackPackage(kPackage.c_str(), image, kPayload.c_str(), record));
        SetupInfoBlock read;
        EXPECT_EQ(S_OK, ReadPackageInfo(kPackage.c_str(), read));
        return read;
    }
    // Rewrites the package's record (at its own offset).
    void Rewrite(const SetupInfoBlock& record) {
        std::string bytes = ReadHostFile(Host(kPackage));
        // The record sits at kPackageHeadSize, the offset stored at byte 32. Only those bytes are
        // replaced, so the uninstaller and payload stay as packed.
        bytes.replace(kPackageHeadSize, kSetupInfoBlockSize, RecordBytes(record));
        WritePackage(bytes);
    }
};

TEST(SetupInfoBlockTest, StartsZeroWithTheMagic) {
    SetupInfoBlock record;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    EXPECT_EQ(0, std::memcmp(bytes, "Vontarbe", 8));
    // Every byte after the magic is checked, padding included, so the record can be written to
    // disk as it stands.
    for (size_t i = 8; i < sizeof(record); ++i) ASSERT_EQ(0, bytes[i]) << "byte " << i;
}

TEST(SetupInfoBlockTest, TextsStayInsideTheirFields) {
    SetupInfoBlock record;
    // m_version takes at most 31 characters plus a NUL: 100 characters are cut to 31.
    WriteText(record.m_version, std::string(100, '9'));
    EXPECT_EQ(std::string(31, '9'), ReadText(record.m_version));
    EXPECT_EQ(0, record.m_shortProductName[0]) << "the next field is untouched";
    // A field with no NUL (as a hostile package may hold) reads as its width only.
    std::memset(record.m_date, 'x', sizeof(record.m_date));
    // m_helpLink is also filled, so a read that ran past m_date would show 'y's.
    std::memset(record.m_helpLink, 'y', sizeof(record.m_helpLink));
    EXPECT_EQ(std::string(16, 'x'), ReadText(record.m_date));
    WriteText(record.m_date, "2026-11-27");
    EXPECT_EQ("2026-11-27", ReadText(record.m_date));
    // Byte 15 was 'x' before, so WriteText clears the rest of the field, not just the byte after
    // the text.
    EXPECT_EQ(0, record.m_date[15]);
}

TEST(SetupInfoBlockTest, ErrorNames) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {{0, "NoError"},
                 {10000, "PointNull"},
                 {10001, "SetupFileError"},
                 {10002, "DirWriteError"},
                 {10003, "MallocBrror"},
                 {10004, "InstallFileError"},
                 {10005, "OpenFileError"},
                 {10006, "OffsetError"},
                 {10007, "ReadFileError"},
                 {10008, "UnzipFileError"},
                 {2, "2"},
                 {-1, "-1"}};
    // Unknown codes, such as 2 and -1, fall back to their decimal text.
    for (const Case& c : cases) EXPECT_EQ(c.name, GetUnpackErrorName(c.code)) << c.code;
}

TEST_F(SetupInfoFileTest, PackedPackageReadsBackAndVerifies) {
    SetupInfoBlock record = Pack("uninstaller image", "payload bytes");
    EXPECT_EQ("Demo", ReadText(record.m_productName));
    // The uninstaller starts right after the 4096-byte record. "uninstaller image" is 17 bytes,
    // and the 13-byte "payload bytes" follows it directly.
    EXPECT_EQ(kPackageHeadSize + 4096, record.m_uninstallerOffset);
    EXPECT_EQ(17u, record.m_uninstallerSize);
    EXPECT_EQ(record.m_uninstallerOffset + 17, record.m_payloadOffset);
    EXPECT_EQ(13, record.m_payloadSize);
    const std::string bytes = ReadHostFile(Host(kPackage));
    EXPECT_EQ(Le64(kPackageHeadSize), bytes.substr(32, 8));
    EXPECT_EQ("payload bytes", bytes.substr(static_cast<size_t>(record.m_payloadOffset)));
    EXPECT_TRUE(VerifyPackage(kPackage.c_str()));
    // CheckPackage returns 1 for a package that verifies.
    EXPECT_EQ(1, CheckPackage(kPackage.c_str()));
}

// The offset is read as signed 64 bits, and the whole record must lie inside the file. At 40 +
// 4096 bytes it is accepted; one byte less is refused. A naive offset + 4096 would wrap in the
// overflow case.
TEST_F(SetupInfoFileTest, MalformedPackagesAreRefused) {
    // Each package is a head with its record offset at byte 32, then `tail` bytes.
    struct Case {
        const char* what;
        std::int64_t recordOffset;
        size_t length;  // whole file
        HRESULT expected;
    } cases[] = {
        {"record ends at the end of the file", 40, 40 + 4096, S_OK},
        {"record one byte short", 40, 40 + 4095, E_FAIL},
        {"shorter than the offset field", 0, 20, E_FAIL},
        {"negative offset", -8, 8192, E_FAIL},
        {"offset beyond the file", 9000, 8192, E_FAIL},
        {"offset + 4096 overflows", std::numeric_limits<std::int64_t>::max() - 100, 8192, E_FAIL},
        {"smallest negative offset", std::numeric_limits<std::int64_t>::min(), 8192, E_FAIL},
    };
    for (const Case& c : cases) {
        std::string bytes(c.length, 'z');
        // A file shorter than 40 bytes cannot hold the offset field, so it stays all 'z'.
        if (c.length >= 40) bytes.replace(32, 8, Le64(c.recordOffset));
        WritePackage(bytes);
        SetupInfoBlock record;
        EXPECT_EQ(c.expected, ReadPackageInfo(kPackage.c_str(), record)) << c.what;
        if (c.expected != S_OK) {
            // Whenever the record cannot be read, VerifyPackage refuses too.
            EXPECT_FALSE(VerifyPackage(kPackage.c_str())) << c.what;
        }
    }
    SetupInfoBlock record;
    EXPECT_EQ(E_POINTER, ReadPackageInfo(nullptr, record));
    EXPECT_EQ(E_FAIL, ReadPackageInfo(L"C:\\Users\\Public\\missing.exe", record));
}

// Only the record as packed verifies. Flipping one digest bit, reading one extra byte, a negative
// offset, an offset past the end, or a 4 GiB size each fail.
TEST_F(SetupInfoFileTest, UninstallerDigestAndRegionAreChecked) {
    SetupInfoBlock record = Pack("the uninstaller");
    struct Case {
        const char* what;
        std::int64_t offset;
        std::uint32_t size;
        bool flipDigest;
        bool expected;
    } cases[] = {
        {"as packed", record.m_uninstallerOffset, record.m_uninstallerSize, false, true},
        {"digest of other bytes", record.m_uninstallerOffset, record.m_uninstallerSize, true, false},
        {"one byte more", record.m_uninstallerOffset, record.m_uninstallerSize + 1, false, false},
        {"negative offset", -1, record.m_uninstallerSize, false, false},
        {"beyond the end", 1 << 30, 16, false, false},
        {"4 GiB request", record.m_uninstallerOffset, 0xFFFFFFFFu, false, false},
    };
    for (const Case& c : cases) {
        SetupInfoBlock changed = record;
        changed.m_uninstallerOffset = c.offset;
        changed.m_uninstallerSize = c.size;
        if (c.flipDigest) changed.m_uninstallerDigest[5] ^= 1;
        Rewrite(changed);
        EXPECT_EQ(c.expected, VerifyPackage(kPackage.c_str())) << c.what;
    }
    EXPECT_FALSE(VerifyPackage(nullptr));
}

TEST_F(SetupInfoFileTest, CorruptedPackageShowsTheMessage) {
    SetupInfoBlock record = Pack("uninstaller");
    record.m_uninstallerDigest[0] ^= 0xFF;
    Rewrite(record);
    // -1 tells a CheckPackage that never returned apart from its 0.
    std::atomic<int> result{-1};
    // CheckPackage runs on the driver's thread and blocks in its message box until Enter dismisses
    // it.
    platform::DialogDriver driver([&] { result = CheckPackage(kPackage.c_str()); });
    ASSERT_NE(driver.Window(), nullptr);
    wchar_t text[128];
    GetDlgItemTextW(driver.Window(), platform::MessageBoxTextId, text, 128);
    EXPECT_STREQ(L"It looks like the setup file has been corrupted, please download again.", text);
    GetWindowTextW(driver.Window(), text, 128);
    EXPECT_STREQ(L"Error:", text);
    driver.Key(VK_RETURN);
    ASSERT_TRUE(driver.WaitFinished());
    EXPECT_EQ(0, result.load());
}

TEST_F(SetupInfoFileTest, RecordFilesHoldExactlyTheRecord) {
    SetupInfoBlock record;
    WriteText(record.m_version, "2.0.4.9");
    record.m_is64Bit = 1;
    const std::wstring path = L"C:\\Program Files\\Demo\\sub\\uninstall.exe.bin";
    ASSERT_EQ(S_OK, WriteInfoFile(path.c_str(), record));
    // The file holds exactly sizeof(record) bytes, with no header or trailer.
    EXPECT_EQ(RecordBytes(record), ReadHostFile(Host(path)));
    SetupInfoBlock read;
    ASSERT_EQ(S_OK, ReadInfoFile(path.c_str(), read));
    EXPECT_EQ(0, std::memcmp(&read, &record, sizeof(record)));

    // A 4095-byte file is one byte short of a record. It is refused, and the earlier contents of
    // `read` stay.
    WriteHostFile(Host(path), std::string(4095, 'a'));
    EXPECT_EQ(E_FAIL, ReadInfoFile(path.c_str(), read));
    EXPECT_EQ("2.0.4.9", ReadText(read.m_version)) << "a failed read leaves the record";
    EXPECT_EQ(E_FAIL, ReadInfoFile(L"C:\\nowhere.bin", read));
    EXPECT_EQ(E_POINTER, ReadInfoFile(nullptr, read));
    EXPECT_EQ(E_POINTER, WriteInfoFile(nullptr, record));
}

}  // namespace
