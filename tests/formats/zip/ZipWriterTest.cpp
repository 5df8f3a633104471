/*
 * Tests the archive writer through its plain functions and the JZip class by taking apart the
 * bytes it produces. Each check rebuilds the central directory with Central and compares it with
 * the local headers. The archives are also run through external unzip and a Python zipfile script,
 * kCheckArchive, which compares each entry with the source file of the same name. The outputs
 * covered are a file, a caller's buffer, a page-file mapping and a pipe, plus encryption, size
 * limits and a log that other processes write to while it is being zipped.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "formats/zip/JZip.h"
#include "formats/zip/ZipCipher.h"
#include "formats/zip/ZipReaderApi.h"
#include "formats/zip/ZipWriterApi.h"
#include "platform/Win32.h"
#include "platform/base/HostPaths.h"
#include "tests/formats/zip/ZipTestTools.h"
#include "tests/support/MachineFixture.h"

namespace {

using ziptest::Quote;
using ziptest::Read16;
using ziptest::Read32;

// Each test gets an empty C:\work on the machine that MachineTest sets up. Put and Bytes reach it
// through the Host paths, and write and read the bytes directly rather than through the writer
// under test.
class ZipWriterTest : public testsupport::MachineTest {
protected:
    void SetUp() override { ASSERT_TRUE(CreateDirectoryW(L"C:\\work", nullptr)); }

    void Put(const std::wstring& path, const std::string& bytes) { WriteHostFile(Host(path), bytes); }
    std::string Bytes(const std::wstring& path) { return ReadHostFile(Host(path)); }
};

// Central directory entries of an archive, read from its end record.
struct CentralEntry {
    // These field names follow the order of the central directory header. The brace initialiser in
    // Central fills them in this declared order, not in the order of their offsets in the record.
    std::uint16_t madeBy, needed, flags, method;
    std::uint32_t dosTime, crc, compressed, uncompressed, attributes, offset;
    std::uint16_t extraLength;
    std::string name;
};

// This assumes the archive has no comment, so the end record is exactly its last 22 bytes. With a
// comment, the signature check fails and the offsets read are wrong.
std::vector<CentralEntry> Central(const std::string& zip) {
    std::vector<CentralEntry> entries;
    std::size_t end = zip.size() - 22;
    EXPECT_EQ(Read32(zip, end), 0x06054B50u);
    // Bytes 16 to 19 of the end record hold where the central directory starts. Bytes 10 and 11
    // hold how many entries it has.
    std::size_t at = Read32(zip, end + 16);
    for (unsigned i = 0; i < Read16(zip, end + 10); ++i) {
        EXPECT_EQ(Read32(zip, at), 0x02014B50u);
        // These are the fixed offsets of the central header: flags at 8, method at 10, CRC at 16,
        // external attributes at 38 and the local header offset at 42. The extra field's length is
        // at 30 and the name's length is at 28.
        CentralEntry e{Read16(zip, at + 4),  Read16(zip, at + 6),  Read16(zip, at + 8),  Read16(zip, at + 10),
                       Read32(zip, at + 12), Read32(zip, at + 16), Read32(zip, at + 20), Read32(zip, at + 24),
                       Read32(zip, at + 38), Read32(zip, at + 42), Read16(zip, at + 30), {}};
        e.name = zip.substr(at + 46, Read16(zip, at + 28));
        entries.push_back(e);
        // Each record is 46 fixed bytes plus its name, its extra field and its comment, whose
        // length is at 32. A name of 16 bytes with a 9-byte extra field and no comment moves on by
        // 71.
        at += 46 + e.name.size() + e.extraLength + Read16(zip, at + 32);
    }
    return entries;
}

// Pass the archive, the folder that holds the source files and, optionally, the password. testzip
// checks every CRC. Folder entries are read but not compared, because the source folder has no
// file of that name. On success the script prints "ok" and the entry count.
const char* kCheckArchive = R"(
import sys, zipfile
archive, folder = sys.argv[1], sys.argv[2]
password = sys.argv[3].encode() if len(sys.argv) > 3 else None
with zipfile.ZipFile(archive) as z:
    if password: z.setpassword(password)
    bad = z.testzip()
    if bad: sys.exit("bad entry " + bad)
    for info in z.infolist():
        data = z.read(info)
        if info.is_dir(): continue
        with open(folder + "/" + info.filename, "rb") as f:
            if f.read() != data: sys.exit("differs: " + info.filename)
print("ok", len(z.infolist()))
)";

// JZip lists entries in the order they were added and turns backslashes in names into forward
// slashes. The test expects ".GZ" to be stored (method 0, 20 bytes) and the log to be deflated
// (method 8) with flag 0x2.
TEST_F(ZipWriterTest, JZipLayoutHasSizesInTheLocalHeadersAndNoDescriptors) {
    Put(L"C:\\work\\install.log", ziptest::LogText(5000));
    Put(L"C:\\work\\trace.GZ", "already packed bytes");
    JZip zip;
    ASSERT_TRUE(zip.Create(L"C:\\work\\logs.zip", ""));
    EXPECT_TRUE(zip.AddFile(L"C:\\work\\install.log", L"logs\\install.log"));
    EXPECT_TRUE(zip.AddFile(L"C:\\work\\trace.GZ", L"trace.GZ"));
    EXPECT_TRUE(zip.NoOp(7));
    EXPECT_TRUE(zip.Close());
    std::string bytes = Bytes(L"C:\\work\\logs.zip");

    std::vector<CentralEntry> entries = Central(bytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "logs/install.log");
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_EQ(entries[0].flags, 0x2);
    EXPECT_EQ(entries[1].method, 0);
    EXPECT_EQ(entries[1].flags, 0);
    EXPECT_EQ(entries[1].compressed, 20u);
    for (const CentralEntry& e : entries) {
        EXPECT_EQ(e.madeBy, 0x0B17);
        EXPECT_EQ(e.needed, 20);
        EXPECT_EQ(e.extraLength, 9);
        // The upper 16 bits of the external attributes hold a Unix mode. The test expects a
        // regular file with owner read and write set, and nothing else.
        EXPECT_EQ(e.attributes >> 16, 0x8000u | 0x100 | 0x80) << e.name;
        // The local header repeats the final fields, followed by the 17-byte timestamp field.
        std::size_t at = e.offset;
        // 0x04034B50 is the local header signature. Flags, CRC and both sizes must match the
        // directory, so the writer went back and filled them in instead of leaving them to a
        // trailing descriptor.
        EXPECT_EQ(Read32(bytes, at), 0x04034B50u);
        EXPECT_EQ(Read16(bytes, at + 6), e.flags);
        EXPECT_EQ(Read32(bytes, at + 14), e.crc);
        EXPECT_EQ(Read32(bytes, at + 18), e.compressed);
        EXPECT_EQ(Read32(bytes, at + 22), e.uncompressed);
        EXPECT_EQ(Read16(bytes, at + 28), 17);
        // Each entry's extra field is an extended timestamp (0x5455) of 17 bytes. Its flag byte,
        // 0x07, says that all three times follow.
        EXPECT_EQ(Read16(bytes, at + 30 + e.name.size()), 0x5455);
        EXPECT_EQ(bytes[at + 34 + e.name.size()], 0x07);
        // No descriptor: the next record starts right after the data.
        std::size_t next = at + 30 + e.name.size() + 17 + e.compressed;
        EXPECT_NE(Read32(bytes, next), 0x08074B50u);
    }
    // The first entry starts at offset 0, so the second starts right after the first one's local
    // header and data. Any descriptor or padding between them would fail this equality.
    EXPECT_EQ(entries[1].offset, 30 + entries[0].name.size() + 17 + entries[0].compressed);
}

TEST_F(ZipWriterTest, ArchivesPassInfoZipAndPythonForEveryKindOfEntry) {
    std::string big = ziptest::LogText(10 * 1024 * 1024);
    Put(L"C:\\work\\text.txt", ziptest::LogText(70000));
    Put(L"C:\\work\\packed.GZ", std::string(3000, 'g'));
    Put(L"C:\\work\\empty.txt", "");
    Put(L"C:\\work\\big.log", big);

    // The path goes through C:\work\out, which does not exist, and then "..". The checks below
    // find the archive as C:\work\plain.zip, so the writer resolves ".." before it opens the file.
    HZIP zip = ZipCreateFile(L"C:\\work\\out\\..\\plain.zip", nullptr);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipAddFile(zip, L"text.txt", L"C:\\work\\text.txt"), ZR_OK);
    EXPECT_EQ(ZipAddFile(zip, L"packed.GZ", L"C:\\work\\packed.GZ"), ZR_OK);
    EXPECT_EQ(ZipAddFile(zip, L"empty.txt", L"C:\\work\\empty.txt"), ZR_OK);
    EXPECT_EQ(ZipAddFolder(zip, L"folder"), ZR_OK);
    EXPECT_EQ(ZipAddFile(zip, L"big.log", L"C:\\work\\big.log"), ZR_OK);
    EXPECT_EQ(ZipClose(zip), ZR_OK);

    // The same 10 MiB file into a page-file mapping, kept as a file afterwards.
    HZIP memory = ZipCreateMemory(nullptr, 12 * 1024 * 1024, nullptr);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(ZipAddMemory(memory, L"big.log", big.data(), static_cast<DWORD>(big.size())), ZR_OK);
    void* buffer = nullptr;
    DWORD length = 0;
    EXPECT_EQ(ZipGetMemory(memory, &buffer, &length), ZR_OK);
    ASSERT_NE(buffer, nullptr);
    // The mapping's bytes are copied into a file before ZipClose, so the tools can test the same
    // 10 MiB entry in both archives.
    Put(L"C:\\work\\memory.zip", std::string(static_cast<const char*>(buffer), length));
    EXPECT_EQ(ZipClose(memory), ZR_OK);

    HZIP secret = ZipCreateFile(L"C:\\work\\secret.zip", "pa55word");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(ZipAddFile(secret, L"text.txt", L"C:\\work\\text.txt"), ZR_OK);
    EXPECT_EQ(ZipAddFile(secret, L"packed.GZ", L"C:\\work\\packed.GZ"), ZR_OK);
    EXPECT_EQ(ZipAddFile(secret, L"empty.txt", L"C:\\work\\empty.txt"), ZR_OK);
    EXPECT_EQ(ZipAddFolder(secret, L"folder\\"), ZR_OK);
    EXPECT_EQ(ZipClose(secret), ZR_OK);

    std::string work = Host(L"C:\\work");
    // Both the unencrypted file archive and the memory archive must pass "unzip -t" and the Python
    // comparison against the sources in C:\work.
    for (const char* name : {"plain.zip", "memory.zip"}) {
        std::string archive = work + "/" + name;
        ziptest::ToolRun tested = ziptest::Run("unzip -t " + Quote(archive));
        EXPECT_EQ(tested.status, 0) << name << "\n" << tested.output;
        ziptest::ToolRun python = ziptest::Python(kCheckArchive, {archive, work});
        EXPECT_EQ(python.status, 0) << name << "\n" << python.output;
    }
    std::string secretArchive = work + "/secret.zip";
    ziptest::ToolRun tested = ziptest::Run("unzip -t -P pa55word " + Quote(secretArchive));
    EXPECT_EQ(tested.status, 0) << tested.output;
    // A wrong password must make unzip fail. This shows the entries really are encrypted and not
    // just flagged as encrypted.
    ziptest::ToolRun wrong = ziptest::Run("unzip -t -P wrong " + Quote(secretArchive));
    EXPECT_NE(wrong.status, 0) << wrong.output;
    std::string extracted = work + "/extracted";
    ziptest::ToolRun unpacked =
        ziptest::Run("unzip -q -P pa55word -d " + Quote(extracted) + " " + Quote(secretArchive));
    EXPECT_EQ(unpacked.status, 0) << unpacked.output;
    EXPECT_EQ(ReadHostFile(extracted + "/text.txt"), ReadHostFile(work + "/text.txt"));
    EXPECT_EQ(ReadHostFile(extracted + "/packed.GZ"), std::string(3000, 'g'));
    ziptest::ToolRun python = ziptest::Python(kCheckArchive, {secretArchive, work, "pa55word"});
    EXPECT_EQ(python.status, 0) << python.output;

    // Every kind of entry as the table says: folder stored with its own
    // attributes, ".GZ" stored, the empty file deflated.
    std::vector<CentralEntry> entries = Central(Bytes(L"C:\\work\\plain.zip"));
    // The indices follow the order the entries were added. Index 1 is the ".GZ" file, index 2 the
    // empty file and index 3 the folder, whose name gains a trailing slash.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].method, 0);
    EXPECT_EQ(entries[2].method, 8);
    EXPECT_EQ(entries[2].uncompressed, 0u);
    EXPECT_EQ(entries[3].name, "folder/");
    EXPECT_EQ(entries[3].method, 0);
    EXPECT_EQ(entries[3].attributes, 0x41C00010u);
}

// The same 3000 bytes go in twice, so only the random encryption header can make the two entries'
// data differ.
TEST_F(ZipWriterTest, EncryptedEntriesUseDescriptorsAndCarryTheCheckByte) {
    std::string text = ziptest::LogText(3000);
    HZIP zip = ZipCreateFile(L"C:\\work\\secret.zip", "key");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipAddMemory(zip, L"a.txt", text.data(), static_cast<DWORD>(text.size())), ZR_OK);
    EXPECT_EQ(ZipAddMemory(zip, L"b.txt", text.data(), static_cast<DWORD>(text.size())), ZR_OK);
    EXPECT_EQ(ZipAddFolder(zip, L"dir"), ZR_OK);
    EXPECT_EQ(ZipClose(zip), ZR_OK);
    std::string bytes = Bytes(L"C:\\work\\secret.zip");
    std::vector<CentralEntry> entries = Central(bytes);
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::string> heads;
    for (int i = 0; i < 2; ++i) {
        const CentralEntry& e = entries[static_cast<size_t>(i)];
        // The value 9 is the encryption bit 0 plus bit 3. Bit 3 means the CRC and sizes are in a
        // descriptor after the data, so the local header carries a CRC of zero.
        EXPECT_EQ(e.flags, 9);
        std::size_t data = e.offset + 30 + e.name.size() + 17;
        EXPECT_EQ(Read16(bytes, e.offset + 6), 9);
        EXPECT_EQ(Read32(bytes, e.offset + 14), 0u);  // the CRC follows in the descriptor
        std::size_t descriptor = data + e.compressed;
        EXPECT_EQ(Read32(bytes, descriptor), 0x08074B50u);
        EXPECT_EQ(Read32(bytes, descriptor + 4), e.crc);
        EXPECT_EQ(Read32(bytes, descriptor + 8), e.compressed);
        std::string head = bytes.substr(data, 12);
        // Only the first 11 bytes of the 12-byte encryption header are kept for comparison. The
        // last one is fixed by the entry's time, so it would be the same in both.
        heads.push_back(head.substr(0, 11));
        // The keys are built fresh from the password for each entry, since every entry's
        // encryption starts from the password again. Decrypting the header puts the check byte in
        // head[11].
        ReaderDecryptKeys keys("key");
        keys.Decrypt(reinterpret_cast<std::uint8_t*>(head.data()), head.size());
        // With a descriptor, the check byte is the high byte of the DOS time rather than of the
        // CRC, which is unknown when the header is written. It is bits 8 to 15 of the time field.
        EXPECT_EQ(static_cast<std::uint8_t>(head[11]), (e.dosTime >> 8) & 0xFF);
    }
    // The random part of the headers comes from the system generator.
    EXPECT_NE(heads[0], heads[1]);
    // A folder is never encrypted.
    EXPECT_EQ(entries[2].flags, 0);
}

// A pipe cannot seek, so the writer cannot go back into the local headers. Every entry it accepts
// must therefore carry a descriptor (flag 8).
TEST_F(ZipWriterTest, UnseekableOutputGetsDescriptorsAndPassesTheTools) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    std::string collected;
    // The drain thread empties the pipe while the writer works, so a full pipe buffer never blocks
    // the writer. The loop ends when ReadFile fails or returns 0 after the write end is closed.
    std::thread drain([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) collected.append(buffer, got);
    });
    std::string text = ziptest::LogText(100000);
    HZIP zip = ZipCreateHandle(writeEnd, nullptr);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipAddMemory(zip, L"log.txt", text.data(), static_cast<DWORD>(text.size())), ZR_OK);
    EXPECT_EQ(ZipAddMemory(zip, L"copy.gz", "gz", 2), ZR_OK);
    // A stored entry whose size nobody knows cannot be described afterwards.
    HANDLE sourceRead = nullptr;
    HANDLE sourceWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&sourceRead, &sourceWrite, nullptr, 0));
    DWORD put = 0;
    WriteFile(sourceWrite, "abc", 3, &put, nullptr);
    CloseHandle(sourceWrite);
    // "stream.zip" is expected to be stored. Its size is unknown and the output cannot seek, so it
    // is refused with ZR_NOCHANGE and left out of the directory, as the count of 2 below confirms.
    EXPECT_EQ(ZipAddHandle(zip, L"stream.zip", sourceRead), ZR_NOCHANGE);
    CloseHandle(sourceRead);
    EXPECT_EQ(ZipClose(zip), ZR_OK);
    // The write end is closed only after ZipClose, so the drain thread sees the end of the stream
    // only after the whole directory has gone through the pipe.
    CloseHandle(writeEnd);
    drain.join();
    CloseHandle(readEnd);

    std::vector<CentralEntry> entries = Central(collected);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].flags, 8);
    EXPECT_EQ(entries[1].flags, 8);
    // An entry from memory has no source file, so its mode is the regular-file type with no
    // permission bits.
    EXPECT_EQ(entries[0].attributes, 0x80000000u);
    Put(L"C:\\work\\piped.zip", collected);
    WriteHostFile(Host(L"C:\\work\\log.txt"), text);
    WriteHostFile(Host(L"C:\\work\\copy.gz"), "gz");
    std::string archive = Host(L"C:\\work\\piped.zip");
    ziptest::ToolRun tested = ziptest::Run("unzip -t " + Quote(archive));
    EXPECT_EQ(tested.status, 0) << tested.output;
    ziptest::ToolRun python = ziptest::Python(kCheckArchive, {archive, Host(L"C:\\work")});
    EXPECT_EQ(python.status, 0) << python.output;
}

// The buffer belongs to the caller, and ZipGetMemory hands back that same pointer. The length it
// returns is the archive's exact size, and the cases below use that size as the buffer size.
TEST_F(ZipWriterTest, MemoryBufferOfExactlyTheArchiveSizeIsEnough) {
    std::string text = ziptest::LogText(20000);
    std::vector<char> large(100000);
    HZIP first = ZipCreateMemory(large.data(), static_cast<DWORD>(large.size()), nullptr);
    ASSERT_EQ(ZipAddMemory(first, L"a.txt", text.data(), static_cast<DWORD>(text.size())), ZR_OK);
    void* buffer = nullptr;
    DWORD needed = 0;
    ASSERT_EQ(ZipGetMemory(first, &buffer, &needed), ZR_OK);
    EXPECT_EQ(buffer, large.data());
    // A second call does not write the directory again.
    DWORD again = 0;
    // The first call finishes the archive. A second call returns the same length, and any later
    // add is refused with ZR_ENDED.
    EXPECT_EQ(ZipGetMemory(first, &buffer, &again), ZR_OK);
    EXPECT_EQ(again, needed);
    EXPECT_EQ(ZipAddMemory(first, L"late.txt", "x", 1), ZR_ENDED);
    EXPECT_EQ(ZipClose(first), ZR_OK);

    std::vector<char> exact(needed);
    HZIP fits = ZipCreateMemory(exact.data(), needed, nullptr);
    EXPECT_EQ(ZipAddMemory(fits, L"a.txt", text.data(), static_cast<DWORD>(text.size())), ZR_OK);
    DWORD length = 0;
    EXPECT_EQ(ZipGetMemory(fits, &buffer, &length), ZR_OK);
    EXPECT_EQ(length, needed);
    EXPECT_EQ(ZipClose(fits), ZR_OK);

    // The data still fits one byte short. Only writing the directory overflows, which returns
    // ZR_WRITE and leaves the handle failed, so later adds return ZR_FAILED.
    std::vector<char> small(needed - 1);
    HZIP tooSmall = ZipCreateMemory(small.data(), needed - 1, nullptr);
    EXPECT_EQ(ZipAddMemory(tooSmall, L"a.txt", text.data(), static_cast<DWORD>(text.size())), ZR_OK);
    EXPECT_EQ(ZipGetMemory(tooSmall, &buffer, &length), ZR_WRITE);
    EXPECT_EQ(ZipAddMemory(tooSmall, L"b.txt", "b", 1), ZR_FAILED);
    EXPECT_EQ(ZipClose(tooSmall), ZR_OK);

    std::vector<char> tiny(100);
    HZIP full = ZipCreateMemory(tiny.data(), 100, nullptr);
    // The 20000-byte entry overflows 100 bytes at once with ZR_MEMSIZE. ZipClose then reports
    // ZR_WRITE because it cannot finish the archive.
    EXPECT_EQ(ZipAddMemory(full, L"a.txt", text.data(), static_cast<DWORD>(text.size())), ZR_MEMSIZE);
    EXPECT_EQ(ZipAddMemory(full, L"b.txt", "b", 1), ZR_FAILED);
    EXPECT_EQ(ZipClose(full), ZR_WRITE);
    // A zero-length buffer gives no handle at all. The reason can only be read through
    // ZipLastWriterResult.
    EXPECT_EQ(ZipCreateMemory(tiny.data(), 0, nullptr), nullptr);
    EXPECT_EQ(ZipLastWriterResult(), ZR_MEMSIZE);
}

// 0x100000000 is 2^32, one more than the largest size a 32-bit field can hold. SetEndOfFile
// extends the file to that size without writing its bytes.
TEST_F(ZipWriterTest, SourcesOfFourGibibytesAreRefusedAndTheArchiveStaysSound) {
    HANDLE sparse = CreateFileW(L"C:\\work\\huge.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(sparse, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    size.QuadPart = 0x100000000LL;
    ASSERT_TRUE(SetFilePointerEx(sparse, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(sparse));
    CloseHandle(sparse);
    Put(L"C:\\work\\small.txt", "small");

    JZip zip;
    ASSERT_TRUE(zip.Create(L"C:\\work\\logs.zip", nullptr));
    // The file's size is known before any data is written, so it is refused whole. The next entry
    // is then added and the archive lists just that one.
    EXPECT_FALSE(zip.AddFile(L"C:\\work\\huge.bin", L"huge.bin"));
    EXPECT_EQ(zip.LastResult(), ZR_TOOLARGE);
    char text[80];
    // ZR_RECENT asks for the text of the last result, not of a fixed code.
    ZipFormatMessage(ZR_RECENT, text, sizeof(text));
    EXPECT_STREQ(text, "Caller: entry or archive too large (4 GiB or more)");
    EXPECT_TRUE(zip.AddFile(L"C:\\work\\small.txt", L"small.txt"));
    zip.Close();
    ziptest::ToolRun tested = ziptest::Run("unzip -t " + Quote(Host(L"C:\\work\\logs.zip")));
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_EQ(Central(Bytes(L"C:\\work\\logs.zip")).size(), 1u);
}

// Bytes that DEFLATE cannot shrink, the same on every run.
std::string Noise(std::size_t length, std::uint32_t seed) {
    // Each byte is the top eight bits of a linear congruential generator, whose high bits vary
    // more than its low ones. The same seed always gives the same bytes.
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// An archive that would pass its size limit (lowered here from 4 GiB) refuses
// only the entry that crosses it, whether its size is known beforehand (a
// buffer) or not (a pipe), and on every kind of output; the entries that fit
// before and after it are listed, and the archive passes unzip. An output that
// cannot seek keeps what it took of the crossing entry (unlisted), so what
// fits after it depends on how much that was.
TEST_F(ZipWriterTest, AnEntryCrossingTheArchiveLimitIsRefusedAloneAndTheDirectoryWritten) {
    // Each of the two 1000-byte entries takes about 1100 bytes with its headers and directory
    // record. Adding 3000 more would pass 4096, while the four bytes of last.txt fit once the
    // crossing entry is gone.
    const std::uint64_t limit = 4096;
    const std::string first = Noise(1000, 1);
    const std::string second = Noise(1000, 2);
    const std::string large = Noise(3000, 3);
    enum class Output { File, Memory, Pipe };
    for (Output output : {Output::File, Output::Memory, Output::Pipe}) {
        SCOPED_TRACE(static_cast<int>(output));
        // Whichever output the case uses, all the handles and buffers are declared in each round.
        // The drain thread exists only for the pipe and is joined after the write end is closed.
        std::vector<char> memory(1 << 16);
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        std::string collected;
        std::thread drain;
        HZIP zip = nullptr;
        if (output == Output::File) zip = ZipCreateFile(L"C:\\work\\limit.zip", nullptr);
        if (output == Output::Memory) zip = ZipCreateMemory(memory.data(), static_cast<DWORD>(memory.size()), nullptr);
        if (output == Output::Pipe) {
            ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
            drain = std::thread([&] {
                char buffer[4096];
                DWORD got = 0;
                while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
                    collected.append(buffer, got);
            });
            zip = ZipCreateHandle(writeEnd, nullptr);
        }
        ASSERT_NE(zip, nullptr);
        // The limit must be set before the first entry, because it applies to the whole archive as
        // it grows.
        ASSERT_EQ(ZipSetArchiveLimit(zip, limit), ZR_OK);
        EXPECT_EQ(ZipAddMemory(zip, L"first.gz", first.data(), 1000), ZR_OK);
        EXPECT_EQ(ZipAddMemory(zip, L"second.bin", second.data(), 1000), ZR_OK);
        // Known size: refused before a byte of it is written.
        EXPECT_EQ(ZipAddMemory(zip, L"large.gz", large.data(), 3000), ZR_TOOLARGE);
        // Unknown size: refused when it reaches the limit, and taken back out.
        HANDLE sourceRead = nullptr;
        HANDLE sourceWrite = nullptr;
        ASSERT_TRUE(CreatePipe(&sourceRead, &sourceWrite, nullptr, 0));
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(sourceWrite, large.data(), 3000, &put, nullptr));
        CloseHandle(sourceWrite);
        EXPECT_EQ(ZipAddHandle(zip, L"streamed.bin", sourceRead), ZR_TOOLARGE);
        CloseHandle(sourceRead);
        // What still fits is added after the refusals.
        const bool rewinds = output != Output::Pipe;
        ZRESULT last = ZipAddMemory(zip, L"last.txt", "last", 4);
        EXPECT_TRUE(!rewinds || last == ZR_OK) << last;
        EXPECT_TRUE(last == ZR_OK || last == ZR_TOOLARGE) << last;
        std::string archive;
        if (output == Output::Memory) {
            void* buffer = nullptr;
            DWORD length = 0;
            EXPECT_EQ(ZipGetMemory(zip, &buffer, &length), ZR_OK);
            archive.assign(static_cast<const char*>(buffer), length);
        }
        EXPECT_EQ(ZipClose(zip), ZR_OK);
        if (output == Output::File) archive = Bytes(L"C:\\work\\limit.zip");
        if (output == Output::Pipe) {
            CloseHandle(writeEnd);
            drain.join();
            CloseHandle(readEnd);
            archive = collected;
        }
        // However the refusals went, the finished archive, directory included, stays under the
        // limit.
        EXPECT_LT(archive.size(), limit);
        std::vector<CentralEntry> entries = Central(archive);
        // Only the entries that were accepted are listed. The bytes a pipe kept of the streamed
        // entry stay in the archive but unlisted, and unzip still passes it.
        ASSERT_EQ(entries.size(), last == ZR_OK ? 3u : 2u);
        EXPECT_EQ(entries[0].name, "first.gz");
        EXPECT_EQ(entries[1].name, "second.bin");
        if (last == ZR_OK) {
            EXPECT_EQ(entries[2].name, "last.txt");
        }
        Put(L"C:\\work\\checked.zip", archive);
        ziptest::ToolRun tested = ziptest::Run("unzip -t " + Quote(Host(L"C:\\work\\checked.zip")));
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
}

// Names beyond ASCII carry the UTF-8 flag (bit 11) in both headers, so that
// other tools read them as written; ASCII names keep the flags they had.
TEST_F(ZipWriterTest, NamesBeyondAsciiCarryTheUtf8Flag) {
    // The script writes the names as UTF-8 bytes joined by "|", so the output can be compared with
    // the bytes the test expects.
    const char* kListNames = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.stdout.buffer.write("|".join(z.namelist()).encode("utf-8"))
)";
    HZIP zip = ZipCreateFile(L"C:\\work\\names.zip", nullptr);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipAddMemory(zip, L"install.log", "log", 3), ZR_OK);
    EXPECT_EQ(ZipAddMemory(zip, L"caf\u00e9.txt", "x", 1), ZR_OK);
    EXPECT_EQ(ZipAddMemory(zip, L"\u65e5\u672c\\\u00e4.gz", "y", 1), ZR_OK);
    EXPECT_EQ(ZipClose(zip), ZR_OK);
    std::string archive = Bytes(L"C:\\work\\names.zip");
    std::vector<CentralEntry> entries = Central(archive);
    ASSERT_EQ(entries.size(), 3u);
    // 0x2 is the deflate flag seen in the layout test, which .txt and .log names get. The .gz name
    // is stored, so it carries only 0x800, the UTF-8 bit.
    const std::uint16_t expected[] = {0x2, 0x802, 0x800};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].flags, expected[i]) << entries[i].name;
        EXPECT_EQ(Read16(archive, entries[i].offset + 6), expected[i]) << entries[i].name;
    }
    ziptest::ToolRun listed = ziptest::Python(kListNames, {Host(L"C:\\work\\names.zip")});
    EXPECT_EQ(listed.status, 0);
    // The backslash inside the third name comes out as a forward slash, and each non-ASCII
    // character as its UTF-8 bytes.
    EXPECT_EQ(listed.output, "install.log|caf\xc3\xa9.txt|\xe6\x97\xa5\xe6\x9c\xac/\xc3\xa4.gz");
}

// Every refused call returns false, and LastResult keeps the code of the latest failure until
// another call replaces it.
TEST_F(ZipWriterTest, JZipReportsEveryRefusal) {
    Put(L"C:\\work\\a.txt", "a");
    JZip zip;
    EXPECT_FALSE(zip.AddFile(L"C:\\work\\a.txt", L"a.txt"));  // no archive yet
    EXPECT_FALSE(zip.Create(L"C:\\missing\\folder\\x.zip", nullptr));
    EXPECT_EQ(zip.LastResult(), ZR_NOFILE);
    ASSERT_TRUE(zip.Create(L"C:\\work\\x.zip", nullptr));
    EXPECT_FALSE(zip.AddFile(L"C:\\work\\none.txt", L"none.txt"));
    // An empty entry name is refused with ZR_ARGS. A 300-character name is refused as well, but
    // only the boolean result is checked.
    EXPECT_FALSE(zip.AddFile(L"C:\\work\\a.txt", L""));
    EXPECT_EQ(zip.LastResult(), ZR_ARGS);
    EXPECT_FALSE(zip.AddFile(L"C:\\work\\a.txt", std::wstring(300, L'n').c_str()));
    EXPECT_TRUE(zip.AddFile(L"C:\\work\\a.txt", L"a.txt"));
    EXPECT_TRUE(zip.Close());
    // After Close the object has no archive, so an add fails and x.zip keeps its single entry.
    EXPECT_FALSE(zip.AddFile(L"C:\\work\\a.txt", L"b.txt"));
    EXPECT_EQ(Central(Bytes(L"C:\\work\\x.zip")).size(), 1u);
    // Creating again closes the first archive, which keeps its entry.
    ASSERT_TRUE(zip.Create(L"C:\\work\\y.zip", nullptr));
    EXPECT_TRUE(zip.AddFile(L"C:\\work\\a.txt", L"a.txt"));
    ASSERT_TRUE(zip.Create(L"C:\\work\\z.zip", nullptr));
    EXPECT_EQ(Central(Bytes(L"C:\\work\\y.zip")).size(), 1u);
}

TEST_F(ZipWriterTest, HandlesAreCheckedAndClosedHandlesRefused) {
    EXPECT_EQ(ZipAddFolder(nullptr, L"x"), ZR_ARGS);
    void* buffer = reinterpret_cast<void*>(1);
    DWORD length = 5;
    // On a null handle, ZipGetMemory still clears both outputs, so the caller never gets back its
    // old pointer or length.
    EXPECT_EQ(ZipGetMemory(nullptr, &buffer, &length), ZR_ARGS);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    HZIP zip = ZipCreateFile(L"C:\\work\\x.zip", nullptr);
    ASSERT_TRUE(IsZipWriterHandle(zip));
    // A writer that goes to a file has no memory to hand back, so the call returns ZR_NOTMMAP
    // rather than ZR_ARGS.
    EXPECT_EQ(ZipGetMemory(zip, &buffer, &length), ZR_NOTMMAP);
    EXPECT_EQ(ZipClose(zip), ZR_OK);
    // Closing unregisters the handle. Every later use of it gets ZR_ARGS, including a second
    // ZipClose.
    EXPECT_FALSE(IsZipWriterHandle(zip));
    EXPECT_EQ(ZipAddFolder(zip, L"late"), ZR_ARGS);
    EXPECT_EQ(ZipClose(zip), ZR_ARGS);
    // A handle registered as a reader is known but of the wrong kind, so writer calls return
    // ZR_ZMODE and not ZR_ARGS.
    HZIP reader = ZipRegisterHandle(ZIP_HANDLE_READER, nullptr);
    EXPECT_EQ(ZipAddFolder(reader, L"x"), ZR_ZMODE);
    EXPECT_EQ(ZipClose(reader), ZR_ZMODE);
    ZipUnregisterHandle(reader);
}

// The install log zipped over and over (as a failure report zips it) while
// three processes append to it: every entry of the three reaches the log,
// and every archive holds a sound entry (its CRC checked as it is read back)
// that is the log as it stood when the zip opened it.
TEST_F(ZipWriterTest, ALogZippedOverAndOverStaysWritableForItsWriters) {
    // Each child process is started in its "log" mode with the log path, its own name and an entry
    // count. It then appends its 3000 lines while the parent keeps zipping the same file.
    const std::wstring log = L"C:\\work\\Log\\install.log";
    constexpr int kProcesses = 3;
    constexpr int kEntries = 3000;
    std::vector<PROCESS_INFORMATION> children;
    for (int p = 0; p < kProcesses; ++p) {
        std::wstring command = L"\"" + platform::FromHostPath(UTIL_TEST_CHILD) + L"\" log \"" + log + L"\" child" +
                               std::to_wstring(p) + L" " + std::to_wstring(kEntries);
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        children.push_back(info);
    }
    struct Snapshot {
        DWORD size;
        DWORD crc;
    };
    std::vector<Snapshot> snapshots;
    std::vector<char> data;
    bool running = true;
    const DWORD started = GetTickCount();
    // The loop zips for as long as any child runs, up to two minutes measured with GetTickCount.
    // Unsigned subtraction keeps the difference correct even if the tick count wraps.
    while (running && GetTickCount() - started < 120000) {
        JZip zip;
        ASSERT_TRUE(zip.Create(L"C:\\work\\report.zip", ""));
        bool added = zip.AddFile(log.c_str(), L"install.log");
        zip.Close();
        // Whether the children are still running is checked after each zip, so every zip that
        // overlapped a child's writes is followed by one more round.
        running = false;
        for (const PROCESS_INFORMATION& child : children)
            running = running || WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
        // Until a child has created the log, AddFile fails. Those rounds are skipped without a
        // snapshot.
        if (!added) continue;  // the log is not there yet
        HZIP reader = ZipOpenFile(L"C:\\work\\report.zip", nullptr);
        ASSERT_NE(reader, nullptr);
        ZipEntryInfo info{};
        ASSERT_EQ(ZipGetItem(reader, 0, &info), ZR_OK);
        // The buffer has one byte more than the listed size. Output longer than the header says
        // would then show up in produced instead of being cut off by the buffer.
        data.resize(info.uncompressedSize + 1);
        DWORD produced = 0;
        EXPECT_EQ(ZipUnzipToMemory(reader, 0, data.data(), static_cast<DWORD>(data.size()), &produced), ZR_OK);
        EXPECT_EQ(produced, info.uncompressedSize);
        // Each snapshot keeps the entry's size and its zlib CRC. Those are compared later with the
        // same-length start of the final log.
        snapshots.push_back(
            {produced, static_cast<DWORD>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), produced))});
        ZipCloseReader(reader);
    }
    for (const PROCESS_INFORMATION& child : children) {
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    const std::string text = Bytes(log);
    // Each log line has a timestamp, the child's digit and the entry number, and ends in CRLF.
    // Counting the lines per child and entry shows lines that are lost or duplicated.
    std::regex entry("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : child(\\d) entry (\\d+)\r\n");
    std::vector<std::vector<int>> seen(kProcesses, std::vector<int>(kEntries, 0));
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
        ++seen[std::stoi((*it)[1])][std::stoi((*it)[2])];
    for (int p = 0; p < kProcesses; ++p) {
        int lost = 0;
        // A count other than one means that entry was lost or written twice.
        for (int count : seen[p]) lost += count != 1;
        EXPECT_EQ(lost, 0) << "child " << p << ", during " << snapshots.size() << " zips";
    }
    // The log only grows: each archive holds the start of it.
    EXPECT_GT(snapshots.size(), 3u);
    int differing = 0;
    // A snapshot larger than the final log, or one whose CRC differs from the log's first
    // snapshot.size bytes, means the zip read something other than a state of the growing log.
    for (const Snapshot& snapshot : snapshots) {
        differing += snapshot.size > text.size() ||
                     crc32(0, reinterpret_cast<const Bytef*>(text.data()), snapshot.size) != snapshot.crc;
    }
    EXPECT_EQ(differing, 0);
}

// ZipFormatMessage returns the full length of the text, 25 for ZR_NOFILE, even when the buffer is
// smaller or null. It writes at most size - 1 characters and a terminator, which gives 9
// characters here.
TEST(ZipMessages, TextsAreCutToTheBufferAndTheFullLengthReturned) {
    char text[10];
    EXPECT_EQ(ZipFormatMessage(ZR_NOFILE, text, sizeof(text)), 25u);
    EXPECT_STREQ(text, "Couldn't ");
    EXPECT_EQ(ZipFormatMessage(ZR_NOFILE, nullptr, 0), 25u);
    struct Case {
        ZRESULT code;
        const char* text;
    } cases[] = {{ZR_OK, "Success"},
                 {ZR_NODUPH, "Culdn't duplicate handle"},
                 {ZR_MEMSIZE, "Caller: not enough space allocated for memory zipfile"},
                 {ZR_FLATE, "Zip-bug: an internal error during flation"},
                 {0x12345, "unknown zip result code"}};
    for (const Case& c : cases) {
        char buffer[100];
        ZipFormatMessage(c.code, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text);
    }
    // The failed call sets the most recent result, which ZR_RECENT then turns into text.
    ZipAddFolder(nullptr, L"x");
    char recent[100];
    ZipFormatMessage(ZR_RECENT, recent, sizeof(recent));
    EXPECT_STREQ(recent, "Caller: faulty arguments");
}

TEST_F(ZipWriterTest, DosTimesAreLocalAndExecutablesGetTheExecuteBit) {
    // A zone far from UTC shows whether the DOS time is the local reading.
    const char* previous = std::getenv("TZ");
    // TZ is saved before it is changed, and at the end it is restored or removed so the other
    // tests see the zone they had before.
    std::string saved = previous != nullptr ? previous : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // The file has the "MZ" signature and, at offset 60, the offset 0x80 of a "PE\0\0" header.
    // data.bin differs only in that header's first byte.
    std::string exe(512, '\0');
    exe[0] = 'M';
    exe[1] = 'Z';
    exe[60] = static_cast<char>(0x80);
    exe.replace(0x80, 4, std::string("PE\0\0", 4));
    Put(L"C:\\work\\setup.exe", exe);
    std::string notExe = exe;
    notExe[0x80] = 'X';
    Put(L"C:\\work\\data.bin", notExe);
    HZIP zip = ZipCreateFile(L"C:\\work\\x.zip", nullptr);
    EXPECT_EQ(ZipAddFile(zip, L"setup.exe", L"C:\\work\\setup.exe"), ZR_OK);
    EXPECT_EQ(ZipAddFile(zip, L"data.bin", L"C:\\work\\data.bin"), ZR_OK);
    EXPECT_EQ(ZipClose(zip), ZR_OK);
    std::vector<CentralEntry> entries = Central(Bytes(L"C:\\work\\x.zip"));
    ASSERT_EQ(entries.size(), 2u);
    // 0x400000 is bit 0x40 of the Unix mode in the upper half, the owner's execute bit. It is set
    // only when the PE signature is found, not because of the name.
    EXPECT_EQ(entries[0].attributes & 0x400000u, 0x400000u);
    EXPECT_EQ(entries[1].attributes & 0x400000u, 0u);

    HANDLE file =
        CreateFileW(L"C:\\work\\setup.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written{};
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    // FILETIME counts 100-ns intervals since 1601. Dividing by 10^7 gives seconds, and 11644473600
    // seconds between 1601 and 1970 turns that into a Unix time.
    std::time_t seconds = static_cast<std::time_t>(
        ((static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime) / 10000000ULL) -
        11644473600ULL);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The DOS date is the year from 1980 times 512, plus the month times 32, plus the day. The
    // time is the hour times 2048, plus the minute times 32, plus the seconds halved. So 13:45:31
    // on 2 March 2024 gives a date of 44*512 + 3*32 + 2 = 22626 and a time of 26624 + 1440 + 15 =
    // 28079.
    std::uint32_t expected =
        static_cast<std::uint32_t>(((local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday)
                                   << 16) |
        static_cast<std::uint32_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    EXPECT_EQ(entries[0].dosTime, expected);
    // The zone is restored even though the checks above did not stop the test. A failed ASSERT on
    // GetFileTime would return early and leave TZ unrestored.
    if (previous != nullptr) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
