// One entry's data, read from the input at its local header: stored or
// DEFLATE data, decrypted first when the entry uses the traditional cipher,
// checked against the entry's sizes and CRC.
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

    // Checks the local header against the record (`info` as the zip library
    // read it, and `entry`) and readies the data. ZR_UNSUPPORTED for methods
    // and ciphers this reader does not have, ZR_PASSWORD without the password
    // or when its check byte differs, ZR_CORRUPT when the header does not
    // match the record.
    ZRESULT Open(ReaderInput& input, const unz_file_info64& info, const ZipEntryRecord& entry,
                 const std::string* password);
    // Up to `length` bytes of the entry into `buffer`: ZR_OK with the count
    // (0 at the entry's end), ZR_READ when the input fails, ZR_FLATE when the
    // data does not decode or yields more than the entry holds.
    ZRESULT Read(BYTE* buffer, DWORD length, DWORD* produced);
    // Ends the entry: ZR_CORRUPT when it was read to its end and its size or
    // CRC differs from the record's.
    ZRESULT Finish();
    void Close();
    bool IsOpen() const { return m_input != nullptr; }

private:
    ZRESULT ReadRaw(BYTE* buffer, DWORD length);

    ReaderInput* m_input = nullptr;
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
