#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/zip/JUnzip.h"
#include "formats/zip/ZipReaderApi.h"
#include "formats/zip/ZipWriterApi.h"
#include "platform/Win32.h"
#include "tests/formats/zip/ZipFolderTest.h"
#include "tests/formats/zip/ZipTestTools.h"
#include "tests/support/MachineFixture.h"

namespace {

using ziptest::Quote;

using ZipReaderTest = ziptest::ZipFolderTest;

const char* kPythonArchive = R"(
import sys, zipfile
archive, method = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED if method == "deflated" else zipfile.ZIP_STORED) as z:
    z.write("log.txt")
    z.write("sub")
    z.write("sub/empty.txt")
    z.write("sub/notes.txt")
)";

TEST_F(ZipReaderTest, ExtractsArchivesOfInfoZipAndPythonByteForByte) {
    struct Case {
        const char* name;
        std::string make;
        const char* password;
    } cases[] = {
        {"stored.zip", "zip -q -0 -r ../stored.zip log.txt sub", nullptr},
        {"deflated.zip", "zip -q -9 -r ../deflated.zip log.txt sub", nullptr},
        {"encrypted.zip", "zip -q -P s3cret -r ../encrypted.zip log.txt sub", "s3cret"},
        // A stub ahead of the archive, whose offsets do not count it.
        {"stub.zip",
         "zip -q -9 -r ../plain.zip log.txt sub && { printf 'MZ stub %01000d' 0; cat ../plain.zip; } > ../stub.zip",
         nullptr},
        {"encrypted-stub.zip",
         "zip -q -P s3cret -r ../sealed.zip log.txt sub && { printf 'MZ stub %01000d' 0; cat ../sealed.zip; } > "
         "../encrypted-stub.zip",
         "s3cret"},
        {"py-deflated.zip", "", nullptr},
        {"py-stored.zip", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = Host(L"C:\\") + "/" + c.name;
        if (c.make.empty()) {
            std::string method = std::string(c.name).find("deflated") != std::string::npos ? "deflated" : "stored";
            ziptest::ToolRun run =
                ziptest::Run("cd " + Quote(Host(L"C:\\src")) + " && /usr/bin/python3 - " + Quote(archive) + " " +
                             method + " <<'END'\n" + kPythonArchive + "\nEND");
            ASSERT_EQ(run.status, 0) << run.output;
        } else {
            Tool(c.make);
        }
        std::filesystem::remove_all(Host(L"C:\\out"));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
        JUnzip unzip;
        std::wstring path = L"C:\\" + std::wstring(c.name, c.name + std::strlen(c.name));
        ASSERT_TRUE(unzip.OpenFromFile(path.c_str(), c.password));
        ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
        EXPECT_EQ(unzip.GetItemCount(), 4);
        EXPECT_TRUE(unzip.UnzipAll());
        EXPECT_TRUE(Out(L"log.txt") == text);
        EXPECT_EQ(Out(L"sub\\notes.txt"), "notes\n");
        EXPECT_TRUE(PathFileExistsW(L"C:\\out\\sub\\empty.txt"));
        EXPECT_TRUE(PathIsDirectoryW(L"C:\\out\\sub"));
        std::vector<JUnzipItem> items;
        ASSERT_TRUE(unzip.ListItems(&items));
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].name, L"log.txt");
        EXPECT_EQ(items[0].size, text.size());
    }
}

TEST_F(ZipReaderTest, WrongPasswordCrcErrorAndTruncationAreErrors) {
    Tool("zip -q -P right ../secret.zip log.txt");
    // zip picks the encryption header's bytes at random, so a wrong password passes the one
    // check byte in one archive of 256; the inflater or the CRC check refuses the entry then.
    // Such an archive is made again, so that what follows sees the check byte's own refusal.
    for (int attempt = 0; attempt < 8; ++attempt) {
        HZIP probe = ZipOpenFile(L"C:\\secret.zip", "wrong");
        ASSERT_NE(probe, nullptr);
        ASSERT_EQ(ZipSetBaseDir(probe, L"C:\\out"), ZR_OK);
        ZRESULT result = ZipUnzipToFile(probe, 0, L"probe.txt");
        ZipCloseReader(probe);
        DeleteFileW(L"C:\\out\\probe.txt");
        if (result == ZR_PASSWORD) break;
        Tool("rm -f ../secret.zip && zip -q -P right ../secret.zip log.txt");
    }
    for (const char* password : {"wrong", static_cast<const char*>(nullptr)}) {
        HZIP zip = ZipOpenFile(L"C:\\secret.zip", password);
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out"), ZR_OK);
        EXPECT_EQ(ZipUnzipToFile(zip, 0, L"log.txt"), ZR_PASSWORD);
        EXPECT_FALSE(PathFileExistsW(L"C:\\out\\log.txt"));
        char buffer[64];
        EXPECT_EQ(ZipUnzipToMemory(zip, 0, buffer, sizeof(buffer)), ZR_PASSWORD);
        wchar_t message[64];
        ZipFormatMessageW(ZR_RECENT, message, 64);
        EXPECT_STREQ(message, L"Correct password required");
        ZipCloseReader(zip);
    }

    // A stored entry with one data byte changed fails its CRC check.
    Tool("zip -q -0 ../stored.zip log.txt");
    std::string bytes = ReadHostFile(Host(L"C:\\stored.zip"));
    bytes[30 + 7 + 28 + 1000] ^= 0x01;  // inside the data, past the header and its extra field
    WriteHostFile(Host(L"C:\\bad-crc.zip"), bytes);
    HZIP zip = ZipOpenFile(L"C:\\bad-crc.zip", nullptr);
    ASSERT_NE(zip, nullptr);
    ZipSetBaseDir(zip, L"C:\\out");
    EXPECT_EQ(ZipUnzipToFile(zip, 0, L"log.txt"), ZR_CORRUPT);
    EXPECT_FALSE(PathFileExistsW(L"C:\\out\\log.txt"));
    ZipCloseReader(zip);

    // Cut archives: no end record, or data missing before the directory.
    std::string good = ReadHostFile(Host(L"C:\\stored.zip"));
    WriteHostFile(Host(L"C:\\cut.zip"), good.substr(0, good.size() / 2));
    EXPECT_EQ(ZipOpenFile(L"C:\\cut.zip", nullptr), nullptr);
    EXPECT_EQ(ZipLastReaderResult(), ZR_NOFILE);
    EXPECT_EQ(ZipOpenMemory(good.data(), static_cast<DWORD>(good.size() - 30), nullptr), nullptr);
    EXPECT_EQ(ZipOpenFile(L"C:\\none.zip", nullptr), nullptr);
}

TEST_F(ZipReaderTest, HostileNamesNeverLeaveTheBaseFolder) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\elsewhere", nullptr));
    std::filesystem::create_directory_symlink(Host(L"C:\\elsewhere"), Host(L"C:\\out\\linked"));
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["../x", "a/../../x", "/etc/x", "C:\\x", "a\\..\\..\\x", "..\\x", "linked/x", "a/./b/../ok.txt"]:
        z.writestr(zipfile.ZipInfo(name), "hostile " + name)
    link = zipfile.ZipInfo("link")
    link.create_system = 3
    link.external_attr = 0xA1FF << 16
    z.writestr(link, "../../elsewhere")
    z.writestr(zipfile.ZipInfo("link/y"), "through the link")
)";
    ziptest::ToolRun made = ziptest::Python(script, {Host(L"C:\\hostile.zip")});
    ASSERT_EQ(made.status, 0) << made.output;
    HZIP zip = ZipOpenFile(L"C:\\hostile.zip", nullptr);
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out\\"), ZR_OK);
    struct Case {
        int index;
        ZRESULT expected;
    };
    // Entry 8, the link entry, becomes a plain file holding its text.
    const Case cases[] = {{0, ZR_UNSAFENAME}, {1, ZR_UNSAFENAME}, {2, ZR_UNSAFENAME}, {3, ZR_UNSAFENAME},
                          {4, ZR_UNSAFENAME}, {5, ZR_UNSAFENAME}, {6, ZR_UNSAFENAME}, {7, ZR_OK},
                          {8, ZR_OK},         {9, ZR_NOFILE}};
    for (const Case& c : cases) {
        ZipEntryInfo info{};
        ASSERT_EQ(ZipGetItem(zip, c.index, &info), ZR_OK);
        EXPECT_EQ(ZipUnzipToFile(zip, c.index, info.name), c.expected) << c.index;
    }
    ZipCloseReader(zip);
    EXPECT_EQ(Out(L"a\\ok.txt"), "hostile a/./b/../ok.txt");
    EXPECT_EQ(Out(L"link"), "../../elsewhere");
    EXPECT_FALSE(PathIsDirectoryW(L"C:\\out\\link"));
    EXPECT_TRUE(std::filesystem::is_empty(Host(L"C:\\elsewhere")));
    EXPECT_FALSE(PathFileExistsW(L"C:\\x"));
    EXPECT_FALSE(PathFileExistsW(L"C:\\out\\x"));
    // Nothing was written anywhere on the machine but inside the base folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Host(L"C:\\"))) {
        std::string path = entry.path().string();
        EXPECT_TRUE(path.find("hostile") == std::string::npos || path.find("hostile.zip") != std::string::npos) << path;
    }
    // A caller's relative target that climbs out is refused as well.
    JUnzip unzip;
    ASSERT_TRUE(unzip.OpenFromFile(L"C:\\hostile.zip", nullptr));
    ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
    EXPECT_FALSE(unzip.UnzipItem(L"A/./B/../OK.TXT", L"..\\escaped.txt", nullptr));
    EXPECT_FALSE(PathFileExistsW(L"C:\\escaped.txt"));
    EXPECT_TRUE(unzip.UnzipItem(L"A/./B/../OK.TXT", L"C:\\chosen\\ok.txt", nullptr));
    EXPECT_TRUE(PathFileExistsW(L"C:\\chosen\\ok.txt"));
    EXPECT_FALSE(unzip.UnzipAll());
}

// What stands at a file entry's target: a link (to a file elsewhere, or to
// nothing yet) is replaced, never written through, a plain file is replaced,
// and an entry refused before its data (no password for it) leaves that file
// as it was instead of removing it.
TEST_F(ZipReaderTest, TargetsAreReplacedNeverWrittenThroughAndOnlyByReadableEntries) {
    Tool("zip -q ../plain.zip log.txt sub/notes.txt && zip -q -P right ../secret.zip log.txt");
    ASSERT_TRUE(CreateDirectoryW(L"C:\\elsewhere", nullptr));
    ASSERT_TRUE(CreateDirectoryW(L"C:\\out\\sub", nullptr));
    WriteHostFile(Host(L"C:\\elsewhere\\kept.txt"), "kept");
    std::filesystem::create_symlink(Host(L"C:\\elsewhere\\kept.txt"), Host(L"C:\\out\\log.txt"));
    std::filesystem::create_symlink(Host(L"C:\\elsewhere\\made.txt"), Host(L"C:\\out\\sub\\notes.txt"));
    JUnzip plain;
    ASSERT_TRUE(plain.OpenFromFile(L"C:\\plain.zip", nullptr));
    ASSERT_TRUE(plain.SetBaseDir(L"C:\\out"));
    for (const wchar_t* name : {L"log.txt", L"sub\\notes.txt"}) {
        EXPECT_TRUE(plain.UnzipItem(name, name, nullptr));
        EXPECT_FALSE(std::filesystem::is_symlink(Host(std::wstring(L"C:\\out\\") + name)));
    }
    EXPECT_TRUE(ReadHostFile(Host(L"C:\\elsewhere\\kept.txt")) == "kept");
    EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\elsewhere\\made.txt")));
    EXPECT_EQ(Out(L"sub\\notes.txt"), "notes\n");

    WriteHostFile(Host(L"C:\\out\\log.txt"), "mine");
    JUnzip secret;
    ASSERT_TRUE(secret.OpenFromFile(L"C:\\secret.zip", nullptr));
    ASSERT_TRUE(secret.SetBaseDir(L"C:\\out"));
    EXPECT_FALSE(secret.UnzipItem(L"log.txt", L"log.txt", nullptr));
    EXPECT_EQ(ZipLastReaderResult(), ZR_PASSWORD);
    EXPECT_TRUE(Out(L"log.txt") == "mine");
    EXPECT_TRUE(plain.UnzipItem(L"log.txt", L"log.txt", nullptr));
    EXPECT_TRUE(Out(L"log.txt") == text);
}

TEST_F(ZipReaderTest, CancelRemovesThePartialFileAndReportsFailure) {
    std::string big = ziptest::LogText(3 * 1024 * 1024);
    HZIP writer = ZipCreateFile(L"C:\\big.zip", nullptr);
    ASSERT_EQ(ZipAddMemory(writer, L"big.log", big.data(), static_cast<DWORD>(big.size())), ZR_OK);
    ASSERT_EQ(ZipClose(writer), ZR_OK);
    JUnzip unzip;
    ASSERT_TRUE(unzip.OpenFromFile(L"C:\\big.zip", nullptr));
    ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
    std::atomic<int> cancel{1};
    EXPECT_FALSE(unzip.UnzipItem(L"big.log", L"big.log", &cancel));
    EXPECT_EQ(ZipLastReaderResult(), ZR_CANCELLED);
    EXPECT_FALSE(PathFileExistsW(L"C:\\out\\big.log"));
    cancel = 0;
    EXPECT_TRUE(unzip.UnzipItem(L"big.log", L"big.log", &cancel));
    EXPECT_TRUE(Out(L"big.log") == big);
}

// A directory whose records end before the count of its end record: a
// damaged record, records zeroed, an end record that counts more records than
// there are. The records that can be read are extracted and listed, but the
// whole is a failure, and the reader's last result says why.
TEST_F(ZipReaderTest, ADirectoryShortOfItsCountIsAFailure) {
    Tool("zip -q -0 ../three.zip log.txt sub/notes.txt sub/empty.txt");
    const std::string good = ReadHostFile(Host(L"C:\\three.zip"));
    const std::size_t end = good.size() - 22;
    ASSERT_EQ(ziptest::Read32(good, end), 0x06054B50u);
    const std::size_t directory = ziptest::Read32(good, end + 16);
    const std::size_t second = good.find("PK\x01\x02", directory + 4);
    ASSERT_NE(second, std::string::npos);
    struct Case {
        const char* name;
        std::string bytes;
        int readable;
    };
    std::string damaged = good;
    damaged[second + 2] = 0x7F;
    std::string zeroed = good;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(directory),
              zeroed.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    std::string overcounted = good;
    overcounted[end + 8] = overcounted[end + 10] = 5;
    const Case cases[] = {{"damaged second record", damaged, 1},
                          {"zeroed records", zeroed, 0},
                          {"end record counts 5 of 3", overcounted, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Host(L"C:\\out"));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
        JUnzip unzip;
        ASSERT_TRUE(unzip.OpenFromMemory(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), nullptr));
        ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
        EXPECT_FALSE(unzip.UnzipAll());
        EXPECT_EQ(ZipLastReaderResult(), ZR_CORRUPT);
        EXPECT_EQ(PathFileExistsW(L"C:\\out\\log.txt"), c.readable >= 1);
        EXPECT_EQ(PathFileExistsW(L"C:\\out\\sub\\empty.txt"), c.readable >= 3);
        std::vector<JUnzipItem> items;
        EXPECT_FALSE(unzip.ListItems(&items));
        EXPECT_EQ(items.size(), static_cast<std::size_t>(c.readable));
        EXPECT_EQ(unzip.GetItemCount(), c.readable);
    }
    JUnzip whole;
    ASSERT_TRUE(whole.OpenFromMemory(good.data(), static_cast<DWORD>(good.size()), nullptr));
    ASSERT_TRUE(whole.SetBaseDir(L"C:\\out"));
    EXPECT_TRUE(whole.UnzipAll());
    EXPECT_EQ(ZipLastReaderResult(), ZR_OK);
}

// An entry read into memory in steps goes on where it stopped whatever is
// looked up between two steps (an entry by index, by name, the count), for
// entries the library reads and entries the reader's own path decrypts. An
// extraction between two steps ends the read: the next step is refused
// instead of starting the entry over unseen, and the one after reads it anew.
TEST_F(ZipReaderTest, LookupsLeaveAMemoryReadIntactAndExtractionsEndItVisibly) {
    Tool("zip -q -9 ../plain.zip log.txt sub/notes.txt && zip -q -P pw ../sealed.zip log.txt sub/notes.txt");
    for (const char* password : {static_cast<const char*>(nullptr), "pw"}) {
        SCOPED_TRACE(password == nullptr ? "plain" : "encrypted");
        HZIP zip = ZipOpenFile(password == nullptr ? L"C:\\plain.zip" : L"C:\\sealed.zip", password);
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out"), ZR_OK);
        std::string collected;
        char chunk[9000];
        DWORD produced = 0;
        ZRESULT result = ZR_MORE;
        for (int step = 0; result == ZR_MORE && step < 1000; ++step) {
            result = ZipUnzipToMemory(zip, 0, chunk, sizeof(chunk), &produced);
            collected.append(chunk, produced);
            ZipEntryInfo info{};
            int index = -1;
            EXPECT_EQ(ZipGetItem(zip, step % 2, &info), ZR_OK);
            EXPECT_EQ(ZipGetItem(zip, -1, &info), ZR_OK);
            EXPECT_EQ(ZipFindItem(zip, step % 2 == 0 ? L"SUB/NOTES.TXT" : L"log.txt", true, &index, &info), ZR_OK);
        }
        EXPECT_EQ(result, ZR_OK);
        EXPECT_EQ(collected.size(), text.size());
        EXPECT_TRUE(collected == text);

        // Two steps, then another entry extracted to a file.
        for (int step = 0; step < 2; ++step) ASSERT_EQ(ZipUnzipToMemory(zip, 0, chunk, sizeof(chunk)), ZR_MORE);
        EXPECT_EQ(ZipUnzipToFile(zip, 1, L"notes.txt"), ZR_OK);
        EXPECT_EQ(ZipUnzipToMemory(zip, 0, chunk, sizeof(chunk), &produced), ZR_PARTIALUNZ);
        EXPECT_EQ(produced, 0u);
        collected.clear();
        result = ZR_MORE;
        for (int step = 0; result == ZR_MORE && step < 1000; ++step) {
            result = ZipUnzipToMemory(zip, 0, chunk, sizeof(chunk), &produced);
            collected.append(chunk, produced);
        }
        EXPECT_EQ(result, ZR_OK);
        EXPECT_TRUE(collected == text);
        EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
    }
}

TEST_F(ZipReaderTest, ReadsTheWritersArchivesWithTimesAttributesAndMemoryChunks) {
    // Our own writer: encrypted entries with descriptors, from a file with known times.
    HANDLE file = CreateFileW(L"C:\\src\\log.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written{};
    written.dwHighDateTime = 0x01D9A000u;  // 2023
    FILETIME accessed = written;
    accessed.dwHighDateTime += 1;
    ASSERT_TRUE(SetFileTime(file, nullptr, &accessed, &written));
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesW(L"C:\\src\\log.txt", FILE_ATTRIBUTE_READONLY));
    HZIP writer = ZipCreateFile(L"C:\\ours.zip", "pw");
    ASSERT_EQ(ZipAddFile(writer, L"dir\\log.txt", L"C:\\src\\log.txt"), ZR_OK);
    ASSERT_EQ(ZipAddFolder(writer, L"empty"), ZR_OK);
    ASSERT_EQ(ZipClose(writer), ZR_OK);

    std::string archive = ReadHostFile(Host(L"C:\\ours.zip"));
    HZIP zip = ZipOpenMemory(archive.data(), static_cast<DWORD>(archive.size()), "pw");
    ASSERT_NE(zip, nullptr);
    ZipEntryInfo info{};
    ASSERT_EQ(ZipGetItem(zip, -1, &info), ZR_OK);
    EXPECT_EQ(info.index, 2);
    EXPECT_EQ(ZipGetItem(zip, 2, &info), ZR_ARGS);
    int index = 7;
    EXPECT_EQ(ZipFindItem(zip, L"missing.txt", true, &index, &info), ZR_NOTFOUND);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(ZipFindItem(zip, L"DIR\\LOG.TXT", false, &index, &info), ZR_NOTFOUND);
    ASSERT_EQ(ZipFindItem(zip, L"DIR\\LOG.TXT", true, &index, &info), ZR_OK);
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(info.name, L"dir\\log.txt");
    EXPECT_EQ(info.uncompressedSize, text.size());
    EXPECT_EQ(info.attributes & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // Whole seconds from the timestamp field.
    auto seconds = [](const FILETIME& t) {
        return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000000ULL;
    };
    EXPECT_EQ(seconds(info.writeTime), seconds(written));
    EXPECT_EQ(seconds(info.accessTime), seconds(accessed));
    ASSERT_EQ(ZipGetItem(zip, 1, &info), ZR_OK);
    EXPECT_EQ(info.attributes & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

    std::string collected;
    char chunk[7000];
    ZRESULT result = ZR_MORE;
    for (int calls = 0; result == ZR_MORE && calls < 1000; ++calls) {
        DWORD produced = 0;
        result = ZipUnzipToMemory(zip, 0, chunk, sizeof(chunk), &produced);
        collected.append(chunk, produced);
    }
    EXPECT_EQ(result, ZR_OK);
    EXPECT_TRUE(collected == text);
    ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out"), ZR_OK);
    EXPECT_EQ(ZipUnzipToFile(zip, 0, L"dir\\log.txt"), ZR_OK);
    EXPECT_TRUE(Out(L"dir\\log.txt") == text);
    EXPECT_EQ(GetFileAttributesW(L"C:\\out\\dir\\log.txt") & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ZipUnzipToFile(zip, 1, L"empty\\"), ZR_OK);
    EXPECT_TRUE(PathIsDirectoryW(L"C:\\out\\empty"));
    EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
    EXPECT_EQ(ZipGetItem(zip, 0, &info), ZR_ARGS);
    HZIP other = ZipCreateMemory(nullptr, 1000, nullptr);
    EXPECT_EQ(ZipGetItem(other, 0, &info), ZR_ZMODE);
    ZipClose(other);
}

// Archives written byte by byte, for what the tools do not make at small
// sizes: zip64 fields, names in code page 437 or with a false UTF-8 flag,
// AES and bzip2 entries, sizes that disagree, entries that overlap.
const char* kCraftArchive = R"(
import sys, struct, zlib
def local(e):
    name, data, method = e["name"], e.get("data", b""), e.get("method", 0)
    payload = e.get("payload", zlib.compress(data)[2:-4] if method == 8 else data)
    usize, csize = e.get("usize", len(data)), len(payload)
    extra = e.get("extra", b"")
    sizes = (csize, usize)
    if e.get("zip64") in ("sizes", "far", "huge"):
        fields = struct.pack("<QQ", usize, 5 << 30 if e["zip64"] == "huge" else csize)
        extra += struct.pack("<HH", 1, len(fields)) + fields
        sizes = (0xFFFFFFFF, 0xFFFFFFFF)
    head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if e.get("zip64") else 20, e.get("flag", 0), method, 0,
                       0x5821, zlib.crc32(data), *sizes, len(name), len(extra))
    return head + name + extra + payload, payload
def build(path, entries, stub=b""):
    out, central, starts = bytearray(), bytearray(), []
    for e in entries:
        record, payload = local(e)
        offset = e["at"] if "at" in e else len(out)
        if "at" not in e:
            out += record
        starts.append(offset)
        name, data, kind = e["name"], e.get("data", b""), e.get("zip64")
        usize, csize = e.get("usize", len(data)), len(payload)
        extra = e.get("extra", b"")
        c_sizes, c_offset, fields = (csize, usize), offset, b""
        if kind in ("sizes", "far", "huge"):
            fields = struct.pack("<QQ", usize, 5 << 30 if kind == "huge" else csize)
            c_sizes = (0xFFFFFFFF, 0xFFFFFFFF)
        if kind in ("far", "offset"):
            fields += struct.pack("<Q", offset)
            c_offset = 0xFFFFFFFF
        if fields:
            extra += struct.pack("<HH", 1, len(fields)) + fields
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 45 if kind else 20, e.get("flag", 0),
                               e.get("method", 0), 0, 0x5821, zlib.crc32(data), *c_sizes, len(name), len(extra),
                               0, 0, 0, 0x81A40000, c_offset)
        central += name + extra
    start = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), start, 0)
    open(path, "wb").write(stub + out)

folder = sys.argv[1]
text = b"".join(b"line %d of the log\n" % i for i in range(400))
build(folder + "/zip64.zip", [
    {"name": b"stored.txt", "data": b"hello zip64\n", "zip64": "sizes"},
    {"name": b"deflated.txt", "data": text, "method": 8, "zip64": "sizes"},
    {"name": b"plain.txt", "data": b"plain\n"},
])
# Local headers found only through the zip64 field: with the sizes, and
# alone, as a standard writer marks every entry that starts past 4 GiB.
offsets = [
    {"name": b"plain.txt", "data": b"plain\n"},
    {"name": b"offset-only.txt", "data": b"offset only\n", "zip64": "offset"},
    {"name": b"far.txt", "data": b"far away\n", "zip64": "far"},
    {"name": b"far-deflated.txt", "data": text, "method": 8, "zip64": "far"},
]
build(folder + "/zip64-offsets.zip", offsets)
# The same behind a stub that the offsets do not count.
stub = b"MZ" + bytes(998)
build(folder + "/stub-zip64-offsets.zip", offsets, stub)
aes = struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", 3, 8)
build(folder + "/unsupported.zip", [
    {"name": b"secret.txt", "payload": bytes(range(40)), "method": 99, "flag": 1, "extra": aes},
    {"name": b"packed.txt", "payload": b"BZh91AY&SY" + bytes(20), "method": 12},
])
build(folder + "/cp437.zip", [
    {"name": b"caf\x82.txt", "data": b"1"},
    {"name": b"\x80\x81\xe1.txt", "data": b"2"},
    {"name": b"na\xc3\xafve.txt", "data": b"3"},
])
build(folder + "/false-utf8.zip", [
    {"name": b"caf\x82.txt", "data": b"1", "flag": 0x800},
    {"name": b"..\xff/x.txt", "data": b"2", "flag": 0x800},
    {"name": b"\xc3\xa9t\xc3\xa9.txt", "data": b"3", "flag": 0x800},
])
# Stored data whose listed size (10) is not its length, with the CRC of the
# data: in zip64 fields and in the 32-bit ones.
body = text[:8000]
build(folder + "/size-zip64.zip", [{"name": b"sized.txt", "data": body, "usize": 10, "zip64": "sizes"}])
build(folder + "/size-32.zip", [{"name": b"sized.txt", "data": body, "usize": 10}])
# A DEFLATE stream that ends 100 bytes short of the listed size, with the CRC
# of what it yields.
short = {"name": b"short.txt", "data": body, "method": 8, "usize": len(body) + 100}
build(folder + "/short-zip64.zip", [dict(short, zip64="sizes")])
build(folder + "/short-32.zip", [short])
# Three directory entries of one local header; data that runs over the next
# entry's header (which lies inside it); a 5 GiB claim in a small archive.
shared = [
    {"name": b"one.txt", "data": b"the same bytes\n"},
    {"name": b"one.txt", "data": b"the same bytes\n", "at": 0},
    {"name": b"one.txt", "data": b"the same bytes\n", "at": 0},
]
inner, _ = local({"name": b"inner.txt", "data": b"inner\n"})
swallowing = [
    {"name": b"outer.txt", "data": b"outer " + inner},
    {"name": b"inner.txt", "data": b"inner\n", "at": 30 + len(b"outer.txt") + len(b"outer ")},
]
build(folder + "/shared.zip", shared)
build(folder + "/swallowing.zip", swallowing)
build(folder + "/stub-shared.zip", shared, stub)
build(folder + "/stub-swallowing.zip", swallowing, stub)
build(folder + "/huge.zip", [{"name": b"huge.txt", "data": b"huge\n", "zip64": "huge"}])
# Python's own reader takes the zip64 archives as sound.
import zipfile
with zipfile.ZipFile(folder + "/zip64.zip") as z:
    assert z.read("stored.txt") == b"hello zip64\n" and z.read("deflated.txt") == text and z.testzip() is None
with zipfile.ZipFile(folder + "/zip64-offsets.zip") as z:
    assert z.read("offset-only.txt") == b"offset only\n" and z.read("far-deflated.txt") == text
    assert z.testzip() is None
sys.stdout.write(str(len(text)))
)";

class CraftedArchiveTest : public ZipReaderTest {
protected:
    void SetUp() override {
        ZipReaderTest::SetUp();
        ziptest::ToolRun made = ziptest::Python(kCraftArchive, {Host(L"C:\\src")});
        ASSERT_EQ(made.status, 0) << made.output;
        logBytes = std::stoull(made.output);
    }
    std::uint64_t logBytes = 0;

    // Each entry of the open archive, in order, has the name and size given
    // and extracts whole into the output folder.
    void ExpectEachExtracted(HZIP zip, std::initializer_list<std::pair<const wchar_t*, std::uint64_t>> entries) {
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out"), ZR_OK);
        int index = 0;
        for (const auto& [name, size] : entries) {
            SCOPED_TRACE(index);
            ZipEntryInfo info{};
            ASSERT_EQ(ZipGetItem(zip, index, &info), ZR_OK);
            EXPECT_STREQ(info.name, name);
            EXPECT_EQ(info.uncompressedSize64, size);
            EXPECT_EQ(info.uncompressedSize, size);
            EXPECT_EQ(ZipUnzipToFile(zip, index, info.name), ZR_OK);
            EXPECT_EQ(Out(info.name).size(), size);
            ++index;
        }
    }

    // Lists an archive of three one-byte entries ("1", "2", "3") made in the
    // source folder, checks the names shown, extracts it and checks each file
    // under its host name (UTF-8) in the output folder.
    void ExpectNamesOfThree(JUnzip& unzip, const std::wstring& archive, const std::wstring (&shown)[3],
                            const std::string (&host)[3]) {
        ASSERT_TRUE(unzip.OpenFromFile((L"C:\\src\\" + archive).c_str(), nullptr));
        ASSERT_TRUE(unzip.SetBaseDir(L"C:\\out"));
        std::vector<JUnzipItem> items;
        ASSERT_TRUE(unzip.ListItems(&items));
        ASSERT_EQ(items.size(), 3u);
        EXPECT_TRUE(unzip.UnzipAll());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(items[i].name, shown[i]) << i;
            EXPECT_EQ(ReadHostFile(Host(L"C:\\out") + "/" + host[i]), std::to_string(i + 1)) << i;
        }
    }
};

// The library leaves the 0xFFFFFFFF marks of a zip64 entry in place of its
// sizes (an entry of 4 GiB or more, or any entry a tool chose to mark): the
// sizes come from the entry's zip64 field, and the data is read within them.
TEST_F(CraftedArchiveTest, Zip64SizesAreReadFromTheirOwnField) {
    HZIP zip = ZipOpenFile(L"C:\\src\\zip64.zip", nullptr);
    ExpectEachExtracted(zip, {{L"stored.txt", 12}, {L"deflated.txt", logBytes}, {L"plain.txt", 6}});
    EXPECT_EQ(Out(L"stored.txt"), "hello zip64\n");
    std::string chunked;
    char buffer[1000];
    DWORD produced = 0;
    ZRESULT result = ZR_MORE;
    while (result == ZR_MORE) {
        result = ZipUnzipToMemory(zip, 1, buffer, sizeof(buffer), &produced);
        chunked.append(buffer, produced);
    }
    EXPECT_EQ(result, ZR_OK);
    EXPECT_EQ(chunked, Out(L"deflated.txt"));
    EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
}

// AES and other methods are unsupported, not corrupt.
TEST_F(CraftedArchiveTest, EntriesBeyondTheReaderAreUnsupportedNotCorrupt) {
    HZIP zip = ZipOpenFile(L"C:\\src\\unsupported.zip", "password");
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out"), ZR_OK);
    for (int i = 0; i < 2; ++i) {
        ZipEntryInfo info{};
        ASSERT_EQ(ZipGetItem(zip, i, &info), ZR_OK);
        EXPECT_EQ(info.uncompressedSize64, 0u) << i;
        EXPECT_EQ(ZipUnzipToFile(zip, i, info.name), ZR_UNSUPPORTED) << i;
        char buffer[64];
        EXPECT_EQ(ZipUnzipToMemory(zip, i, buffer, sizeof(buffer)), ZR_UNSUPPORTED) << i;
        EXPECT_FALSE(std::filesystem::exists(Host(std::wstring(L"C:\\out\\") + info.name))) << i;
    }
    EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
}

// Every entry that starts past 4 GiB of a zip64 archive has its local
// header's position only in its zip64 field, most with sizes that fit the
// 32-bit fields. Such entries read like any other (Python, `unzip` and `7zz`
// take the archive as sound), also behind a stub that the positions do not
// count.
TEST_F(CraftedArchiveTest, LocalHeadersFoundThroughTheZip64FieldAreRead) {
    for (const char* check : {"unzip -tq zip64-offsets.zip", "7zz t zip64-offsets.zip"}) Tool(check);
    for (const wchar_t* archive : {L"C:\\src\\zip64-offsets.zip", L"C:\\src\\stub-zip64-offsets.zip"}) {
        SCOPED_TRACE(std::filesystem::path(archive).string());
        HZIP zip = ZipOpenFile(archive, nullptr);
        ExpectEachExtracted(
            zip, {{L"plain.txt", 6}, {L"offset-only.txt", 12}, {L"far.txt", 9}, {L"far-deflated.txt", logBytes}});
        EXPECT_EQ(Out(L"offset-only.txt"), "offset only\n");
        EXPECT_EQ(Out(L"far.txt"), "far away\n");
        EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
    }
}

// Entries whose data the reader cannot vouch for: stored data whose length
// is not the listed size and a DEFLATE stream that ends short of it (in
// zip64 fields and in the 32-bit ones), three directory entries of one local
// header, data that runs over the next entry's header, and 5 GiB of data
// claimed in a small archive. Each is refused as corrupt and leaves no file,
// also behind a stub; the entry inside the swallowing one is sound.
TEST_F(CraftedArchiveTest, SizesThatDisagreeAndOverlappingDataAreCorrupt) {
    struct Case {
        const wchar_t* archive;
        int index;
        ZRESULT expected;
    } cases[] = {
        {L"size-zip64.zip", 0, ZR_CORRUPT},  {L"size-32.zip", 0, ZR_CORRUPT},
        {L"short-zip64.zip", 0, ZR_CORRUPT}, {L"short-32.zip", 0, ZR_CORRUPT},
        {L"shared.zip", 0, ZR_CORRUPT},      {L"shared.zip", 1, ZR_CORRUPT},
        {L"shared.zip", 2, ZR_CORRUPT},      {L"swallowing.zip", 0, ZR_CORRUPT},
        {L"swallowing.zip", 1, ZR_OK},       {L"huge.zip", 0, ZR_CORRUPT},
        {L"stub-shared.zip", 0, ZR_CORRUPT}, {L"stub-shared.zip", 1, ZR_CORRUPT},
        {L"stub-shared.zip", 2, ZR_CORRUPT}, {L"stub-swallowing.zip", 0, ZR_CORRUPT},
        {L"stub-swallowing.zip", 1, ZR_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << std::filesystem::path(c.archive).string());
        std::filesystem::remove_all(Host(L"C:\\out"));
        ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
        HZIP zip = ZipOpenFile((std::wstring(L"C:\\src\\") + c.archive).c_str(), nullptr);
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(ZipSetBaseDir(zip, L"C:\\out"), ZR_OK);
        ZipEntryInfo info{};
        ASSERT_EQ(ZipGetItem(zip, c.index, &info), ZR_OK);
        EXPECT_EQ(ZipUnzipToFile(zip, c.index, info.name), c.expected);
        EXPECT_EQ(std::filesystem::exists(Host(std::wstring(L"C:\\out\\") + info.name)), c.expected == ZR_OK);
        std::vector<char> buffer(1 << 16);
        DWORD produced = 0;
        ZRESULT memory = ZipUnzipToMemory(zip, c.index, buffer.data(), static_cast<DWORD>(buffer.size()), &produced);
        EXPECT_EQ(memory, c.expected);
        if (c.expected == ZR_OK) {
            EXPECT_EQ(std::string(buffer.data(), produced), "inner\n");
        }
        EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
    }
    // The claim is still listed in full.
    HZIP zip = ZipOpenFile(L"C:\\src\\huge.zip", nullptr);
    ZipEntryInfo huge{};
    ASSERT_EQ(ZipGetItem(zip, 0, &huge), ZR_OK);
    EXPECT_EQ(huge.compressedSize64, 5ull << 30);
    EXPECT_EQ(huge.compressedSize, 0xFFFFFFFFu);
    EXPECT_EQ(ZipCloseReader(zip), ZR_OK);
}

// A name flagged as UTF-8 that is not valid UTF-8 shows U+FFFD for each byte
// that starts no sequence (as `unzip` and `7zz` show it) and extracts under
// that name; it never reads as a name that leaves the base folder.
TEST_F(CraftedArchiveTest, NamesFalselyFlaggedAsUtf8ShowReplacementCharacters) {
    JUnzip unzip;
    ExpectNamesOfThree(unzip, L"false-utf8.zip", {L"caf\uFFFD.txt", L"..\uFFFD\\x.txt", L"\u00e9t\u00e9.txt"},
                       {"caf\xef\xbf\xbd.txt", "..\xef\xbf\xbd/x.txt", "\xc3\xa9t\xc3\xa9.txt"});
    EXPECT_TRUE(unzip.UnzipItem(L"caf\uFFFD.txt", L"again.txt", nullptr));
    EXPECT_EQ(ReadHostFile(Host(L"C:\\out") + "/again.txt"), "1");
}

// Names stored without the UTF-8 flag that are not valid UTF-8 come from
// older Windows tools in code page 437; valid UTF-8 stays UTF-8.
TEST_F(CraftedArchiveTest, NamesWithoutTheUtf8FlagAreReadAsCodePage437) {
    JUnzip unzip;
    ExpectNamesOfThree(unzip, L"cp437.zip", {L"caf\u00e9.txt", L"\u00c7\u00fc\u00df.txt", L"na\u00efve.txt"},
                       {"caf\xc3\xa9.txt", "\xc3\x87\xc3\xbc\xc3\x9f.txt", "na\xc3\xafve.txt"});
}

}  // namespace
