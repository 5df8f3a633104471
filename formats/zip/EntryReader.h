// One entry's data, read from its local header: through the zip library
// where it reads the entry correctly, and otherwise through the reader's own
// path, which reads stored or DEFLATE data from the input, decrypts it first
// when the entry uses the traditional cipher, and checks it against the
// entry's sizes and CRC. The own path takes encrypted entries and entries
// whose sizes or position come from the zip64 field.
#pragma once

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/zip/EntryTable.h"
#include "formats/zip/ReaderInput.h"
#include "formats/zip/ZipCipher.h"
#include "formats/zip/ZipResult.h"

class EntryReader {
public:
    EntryReader() = default;
    ~EntryReader() { Close(); }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Checks the entry and its local header and readies the data. `archive`
    // is the library's open archive, at the entry described by `info` and
    // `entry`. ZR_UNSUPPORTED for methods and ciphers this reader does not
    // have, ZR_PASSWORD without the password or when its check byte
    // differs, ZR_CORRUPT when the header does not match the record or the
    // data leaves the entry's bound.
    ZRESULT Open(ReaderInput& input, unzFile archive, const unz_file_info64& info, const ZipEntryRecord& entry,
                 const std::string* password);
    // Up to `length` bytes of the entry into `buffer`: ZR_OK with the count
    // (0 at the entry's end), ZR_READ when the input fails, ZR_FLATE when the
    // data does not decode or yields more than the entry holds.
    ZRESULT Read(BYTE* buffer, DWORD length, DWORD* produced);
    // Ends the entry: ZR_CORRUPT when it was read to its end and its size or
    // CRC differs from the record's.
    ZRESULT Finish();
    void Close();

private:
    ZRESULT OpenThroughLibrary(unzFile archive, const unz_file_info64& info, const ZipEntryRecord& entry);
    ZRESULT OpenOwn(ReaderInput& input, const unz_file_info64& info, const ZipEntryRecord& entry,
                    const std::string* password);
    ZRESULT ReadThroughLibrary(BYTE* buffer, DWORD length, DWORD* produced);
    ZRESULT ReadOwn(BYTE* buffer, DWORD length, DWORD* produced);
    ZRESULT ReadRaw(BYTE* buffer, DWORD length);

    unzFile m_library = nullptr;     // the archive whose current entry the library reads, or null
    ReaderInput* m_input = nullptr;  // the input the own path reads, or null
    bool m_deflated = false;
    bool m_ended = false;
    std::unique_ptr<ReaderDecryptKeys> m_keys;
    z_stream m_stream{};
    bool m_streamReady = false;
    std::vector<BYTE> m_compressed;
    std::uint64_t m_position = 0;  // of the next data byte in the input
    std::uint64_t m_compressedLeft = 0;
    std::uint64_t m_uncompressedLeft = 0;
    uLong m_crc = 0;
    uLong m_expectedCrc = 0;
};
