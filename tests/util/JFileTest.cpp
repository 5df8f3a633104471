/*
 * Tests JFile, a file wrapper that turns flag sets into C-style mode strings through JFileModeOf
 * and opens files on the fixture's simulated drives. Each test checks what JFile reports against
 * what ReadHostFile finds on the host, so text-mode line-feed translation, refused modes and short
 * writes are seen from both sides. A failed open leaves the object answering every later call with
 * an error value.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"
#include "util/JFile.h"

namespace {

class JFileTest : public testsupport::MachineTest {};

// Read plus write gives the append mode "at" only with TEXT. TEXT together with BINARY yields
// "rt", so text wins. An unknown bit such as 0x4000 is refused.
TEST(JFileModes, ComeFromTheTableAndRefuseUnsoundCombinations) {
    struct Case {
        int flags;
        const wchar_t* mode;  // null: refused
    } cases[] = {
        {JFILE_READ, L"r"},
        {JFILE_WRITE, L"w"},
        {JFILE_READ | JFILE_TEXT, L"rt"},
        {JFILE_READ | JFILE_BINARY, L"rb"},
        {JFILE_WRITE | JFILE_BINARY, L"wb"},
        {JFILE_READ | JFILE_WRITE | JFILE_TEXT, L"at"},
        {JFILE_READ | JFILE_TEXT | JFILE_BINARY, L"rt"},
        {JFILE_READ | JFILE_WRITE | JFILE_BINARY, nullptr},
        {JFILE_READ | JFILE_WRITE, nullptr},
        {JFILE_TEXT, nullptr},
        {0, nullptr},
        {JFILE_READ | 0x4000, nullptr},
    };
    for (const Case& c : cases) {
        const wchar_t* mode = JFileModeOf(c.flags);
        if (c.mode == nullptr) {
            EXPECT_EQ(mode, nullptr) << std::hex << c.flags;
        } else {
            // ASSERT stops the test here, so EXPECT_STREQ never receives a null mode.
            ASSERT_NE(mode, nullptr) << std::hex << c.flags;
            EXPECT_STREQ(mode, c.mode) << std::hex << c.flags;
        }
    }
}

TEST_F(JFileTest, MissingFileWithoutWriteFailsWithMinusOne) {
    JFile file;
    // After a failed open, Read and Seek return -1 and GetSize returns all ones.
    EXPECT_EQ(file.Open(L"C:\\nothing\\here.bin", JFILE_READ | JFILE_BINARY), 0);
    EXPECT_EQ(file.GetError(), -1);
    EXPECT_EQ(file.Read(nullptr, 1), -1);
    EXPECT_EQ(file.Seek(0, SEEK_SET), -1);
    EXPECT_EQ(file.GetSize(), ~0ULL);
}

TEST_F(JFileTest, RefusedCombinationDoesNotTruncateAnExistingFile) {
    WriteHostFile(Host(L"C:\\data.bin"), "precious");
    JFile file;
    // The refusal comes before the file is touched, so the file keeps its contents.
    EXPECT_EQ(file.Open(L"C:\\data.bin", JFILE_READ | JFILE_WRITE | JFILE_BINARY), 0);
    EXPECT_EQ(file.GetError(), EINVAL);
    EXPECT_EQ(ReadHostFile(Host(L"C:\\data.bin")), "precious");
}

TEST_F(JFileTest, TextAppendCreatesFoldersAndStoresCrLf) {
    const wchar_t* path = L"C:\\a\\b\\c\\log.txt";
    // The second round appends after the first. Each "\n" is stored as CR LF, so the disk holds 12
    // bytes and a text-mode read returns 10.
    for (int round = 0; round < 2; ++round) {
        JFile file;
        ASSERT_EQ(file.Open(path, JFILE_READ | JFILE_WRITE | JFILE_TEXT), 1);
        file.SeekToEnd();
        EXPECT_EQ(file.Write("line\n", 5), 5);
        file.Close();
    }
    EXPECT_EQ(ReadHostFile(Host(path)), "line\r\nline\r\n");
    JFile reader;
    ASSERT_EQ(reader.Open(path, JFILE_READ | JFILE_TEXT), 1);
    char buffer[32] = {0};
    EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 10);
    EXPECT_STREQ(buffer, "line\nline\n");
}

TEST_F(JFileTest, BinaryRoundTripSizeAndSeek) {
    const wchar_t* path = L"C:\\bin\\blob.dat";
    JFile writer;
    ASSERT_EQ(writer.Open(path, JFILE_WRITE | JFILE_BINARY), 1);
    std::string bytes = "ab\ncd\r\nef";
    writer.Write(bytes.data(), static_cast<int>(bytes.size()));
    // In binary mode no bytes are translated: a, b, \n, c, d, \r, \n, e, f gives 9.
    EXPECT_EQ(writer.Tell(), 9);
    writer.Close();
    JFile reader;
    ASSERT_EQ(reader.Open(path, JFILE_READ | JFILE_BINARY), 1);
    EXPECT_EQ(reader.Seek(3, SEEK_SET), 0);
    EXPECT_EQ(reader.GetSize(), 9u);
    EXPECT_EQ(reader.Tell(), 3);  // GetSize keeps the position
    char buffer[16] = {0};
    // From offset 3, 6 of the 9 bytes remain, so asking for 16 returns 6 with CR LF kept.
    EXPECT_EQ(reader.Read(buffer, 16), 6);
    EXPECT_STREQ(buffer, "cd\r\nef");
}

TEST_F(JFileTest, ReadOnlyFileCannotBeOpenedForWritingOrDeleted) {
    WriteHostFile(Host(L"C:\\ro.txt"), "keep");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
    JFile file;
    EXPECT_EQ(file.Open(L"C:\\ro.txt", JFILE_WRITE | JFILE_BINARY), 0);
    EXPECT_EQ(file.GetError(), EACCES);
    // The read-only attribute also makes deletion fail with access denied.
    EXPECT_FALSE(DeleteFileW(L"C:\\ro.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadHostFile(Host(L"C:\\ro.txt")), "keep");
}

// A text write the drive cannot take whole reports fewer bytes, and no more
// than the free bytes reach the disk.
TEST_F(JFileTest, AWritePastTheFreeBytesComesBackShort) {
    // With 10 free bytes, "line one" plus CR LF fills the drive. Write reports 9 bytes, the 8
    // characters and their "\n".
    machine.profile().freeBytes[L'C'] = 10;
    machine.profile().drivesFill = true;
    JFile file;
    ASSERT_EQ(file.Open(L"C:\\full.txt", JFILE_WRITE | JFILE_TEXT), 1);
    EXPECT_EQ(file.Write("line one\nline two\n", 18), 9);  // "line one" and its CR LF
    file.Close();
    EXPECT_EQ(ReadHostFile(Host(L"C:\\full.txt")), "line one\r\n");
}

TEST_F(JFileTest, DestructorClosesAForgottenStream) {
    {
        JFile file;
        ASSERT_EQ(file.Open(L"C:\\left-open.txt", JFILE_WRITE | JFILE_BINARY), 1);
        // There is no Close, so the destructor must put "data" on disk.
        file.Write("data", 4);
    }
    EXPECT_EQ(ReadHostFile(Host(L"C:\\left-open.txt")), "data");
}

}  // namespace
