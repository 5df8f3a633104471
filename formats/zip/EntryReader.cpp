/*
 * Open checks an entry's method, cipher, sizes and bounds, then readies one of two paths. Plain
 * entries go through the zip library's current-file reading. Encrypted entries and those with
 * zip64 values go through the own path, which reads the input at a tracked position, decrypting
 * and inflating it itself. m_library or m_input shows which path is live, and Read dispatches on
 * that. Finish checks the result against the record and calls Close, which Open also calls first,
 * so one reader serves entry after entry.
 */
#include "formats/zip/EntryReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kLocalBytes = 30;
constexpr std::size_t kCipherHeaderBytes = 12;
constexpr DWORD kCompressedChunk = 16 * 1024;
// The library returns a read's count as an int.
constexpr DWORD kLibraryReadLimit = 1u << 30;
constexpr uLong kFlagEncrypted = 0x01;
constexpr uLong kFlagDescriptor = 0x08;
constexpr uLong kFlagStrongEncryption = 0x40;
constexpr std::uint32_t kMark32 = 0xFFFFFFFFu;

std::uint16_t Get16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const BYTE* p) { return Get16(p) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16); }

}  // namespace

void EntryReader::Close() {
    // Each release is guarded by the state it resets, so Close may run again or on a reader never
    // opened.
    if (m_library != nullptr) unzCloseCurrentFile(m_library);
    m_library = nullptr;
    if (m_streamReady) inflateEnd(&m_stream);
    m_streamReady = false;
    m_keys.reset();
    m_input = nullptr;
    m_ended = false;
}

ZRESULT EntryReader::Open(ReaderInput& input, unzFile archive, const unz_file_info64& info, const ZipEntryRecord& entry,
                          const std::string* password) {
    Close();
    // Only stored and DEFLATE data, and only the traditional cipher: AES
    // (method 99) and the strong encryption (flag bit 6) are not corrupt,
    // just beyond this reader.
    if ((info.compression_method != 0 && info.compression_method != Z_DEFLATED) ||
        (info.flag & kFlagStrongEncryption) != 0) {
        return ZR_UNSUPPORTED;
    }
    if (entry.incomplete) return ZR_CORRUPT;
    const bool encrypted = (info.flag & kFlagEncrypted) != 0;
    if (encrypted && password == nullptr) return ZR_PASSWORD;
    const std::uint64_t headerLength = encrypted ? kCipherHeaderBytes : 0;
    // An encrypted entry's compressed size counts the 12-byte cipher header, so it must hold at
    // least that; an encrypted stored entry of 112 compressed bytes must have 100 uncompressed.
    if (entry.compressedSize < headerLength) return ZR_CORRUPT;
    // Stored data is the entry itself: its two sizes must agree, whichever
    // field holds them.
    if (info.compression_method == 0 && entry.compressedSize - headerLength != entry.uncompressedSize) {
        return ZR_CORRUPT;
    }
    // Data that another entry shares is read for neither of them.
    if (entry.overlapping) return ZR_CORRUPT;
    return encrypted || entry.wide ? OpenOwn(input, info, entry, password) : OpenThroughLibrary(archive, info, entry);
}

ZRESULT EntryReader::OpenThroughLibrary(unzFile archive, const unz_file_info64& info, const ZipEntryRecord& entry) {
    // The library checks the local header against the record.
    if (unzOpenCurrentFile(archive) != UNZ_OK) return ZR_CORRUPT;
    m_library = archive;
    // It must read the header the table bounded, and the data must end
    // within the entry's bound.
    const std::uint64_t data = unzGetCurrentFileZStreamPos64(archive);
    // With no buffer the library returns the local extra field's length, or a negative error that
    // the check below refuses.
    const int localExtra = unzGetLocalExtrafield(archive, nullptr, 0);
    const std::uint64_t headerBytes = kLocalBytes + info.size_filename + static_cast<std::uint64_t>(localExtra);
    // Example: a header at 1,000 with an 8-byte name and no extra puts the data at 1,038; with a
    // limit of 2,000 the compressed size may be at most 962.
    if (localExtra < 0 || data < headerBytes || data - headerBytes != entry.localHeader || data > entry.dataLimit ||
        entry.compressedSize > entry.dataLimit - data) {
        Close();
        return ZR_CORRUPT;
    }
    m_uncompressedLeft = entry.uncompressedSize;
    return ZR_OK;
}

ZRESULT EntryReader::OpenOwn(ReaderInput& input, const unz_file_info64& info, const ZipEntryRecord& entry,
                             const std::string* password) {
    const bool encrypted = (info.flag & kFlagEncrypted) != 0;
    const std::uint64_t headerLength = encrypted ? kCipherHeaderBytes : 0;
    // The local header repeats the method, the name's length and, unless a
    // descriptor follows the data, the CRC and the sizes.
    BYTE local[kLocalBytes];
    if (!input.ReadAt(entry.localHeader, local, sizeof local) || Get32(local) != kLocalSignature ||
        Get16(local + 8) != info.compression_method || Get16(local + 26) != info.size_filename) {
        return ZR_CORRUPT;
    }
    std::uint16_t localFlag = Get16(local + 6);
    if ((localFlag & kFlagDescriptor) == 0) {
        std::uint32_t compressed = Get32(local + 18);
        std::uint32_t uncompressed = Get32(local + 22);
        // A local size of 0xFFFFFFFF is accepted as it stands, since its value lives in a zip64
        // field; the record's sizes are used either way.
        if (Get32(local + 14) != info.crc || (compressed != kMark32 && compressed != entry.compressedSize) ||
            (uncompressed != kMark32 && uncompressed != entry.uncompressedSize)) {
            return ZR_CORRUPT;
        }
    }
    m_position = entry.localHeader + kLocalBytes + Get16(local + 26) + Get16(local + 28);
    // The same bound as the library path: the start is checked against the limit before the
    // subtraction, so it cannot wrap.
    if (m_position > entry.dataLimit || entry.compressedSize > entry.dataLimit - m_position) return ZR_CORRUPT;
    m_input = &input;
    if (encrypted) {
        auto keys = std::make_unique<ReaderDecryptKeys>(password->c_str());
        BYTE header[kCipherHeaderBytes];
        if (!input.ReadAt(m_position, header, sizeof header)) {
            Close();
            return ZR_CORRUPT;
        }
        m_position += sizeof header;
        // The cipher header goes through the keys first, in stream order, before any data byte.
        keys->Decrypt(header, sizeof header);
        // The last header byte checks the password: the CRC's high byte, or
        // the DOS time's when the sizes follow the data.
        BYTE expected = (info.flag & kFlagDescriptor) != 0 ? static_cast<BYTE>((info.dosDate >> 8) & 0xFF)
                                                           : static_cast<BYTE>((info.crc >> 24) & 0xFF);
        if (header[kCipherHeaderBytes - 1] != expected) {
            Close();
            return ZR_PASSWORD;
        }
        m_keys = std::move(keys);
    }
    m_deflated = info.compression_method == Z_DEFLATED;
    m_compressedLeft = entry.compressedSize - headerLength;
    m_uncompressedLeft = entry.uncompressedSize;
    m_crc = crc32(0, nullptr, 0);
    m_expectedCrc = info.crc;
    if (m_deflated) {
        std::memset(&m_stream, 0, sizeof(m_stream));
        // A negative window size makes zlib inflate raw DEFLATE data with no zlib header or
        // trailer, as zip stores it.
        if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) {
            Close();
            return ZR_FLATE;
        }
        m_streamReady = true;
    }
    return ZR_OK;
}

ZRESULT EntryReader::Read(BYTE* buffer, DWORD length, DWORD* produced) {
    *produced = 0;
    // After the end every Read gives 0 bytes, and it does the same when neither path is open.
    if (m_ended || length == 0) return ZR_OK;
    if (m_library != nullptr) return ReadThroughLibrary(buffer, length, produced);
    if (m_input != nullptr) return ReadOwn(buffer, length, produced);
    return ZR_OK;
}

ZRESULT EntryReader::ReadThroughLibrary(BYTE* buffer, DWORD length, DWORD* produced) {
    // Asks for at most 2^30 bytes so the count stays a positive int; a negative count is an error,
    // with UNZ_ERRNO meaning the input failed.
    int got = unzReadCurrentFile(m_library, buffer, std::min(length, kLibraryReadLimit));
    if (got < 0) return got == UNZ_ERRNO ? ZR_READ : ZR_FLATE;
    if (got == 0) {
        m_ended = true;
        return ZR_OK;
    }
    DWORD count = static_cast<DWORD>(got);
    if (count > m_uncompressedLeft) return ZR_FLATE;  // more than the entry holds
    m_uncompressedLeft -= count;
    *produced = count;
    return ZR_OK;
}

ZRESULT EntryReader::ReadRaw(BYTE* buffer, DWORD length) {
    if (!m_input->ReadAt(m_position, buffer, length)) return ZR_READ;
    m_position += length;
    // Callers never ask for more than m_compressedLeft, so this cannot wrap; decryption works in
    // place on the bytes read.
    m_compressedLeft -= length;
    if (m_keys) m_keys->Decrypt(buffer, length);
    return ZR_OK;
}

ZRESULT EntryReader::ReadOwn(BYTE* buffer, DWORD length, DWORD* produced) {
    if (!m_deflated) {
        DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(length, m_compressedLeft));
        if (wanted == 0) {
            m_ended = true;
            return ZR_OK;
        }
        if (ZRESULT read = ReadRaw(buffer, wanted); read != ZR_OK) return read;
        m_crc = crc32(m_crc, buffer, wanted);
        m_uncompressedLeft -= std::min<std::uint64_t>(m_uncompressedLeft, wanted);
        *produced = wanted;
        return ZR_OK;
    }
    m_stream.next_out = buffer;
    m_stream.avail_out = length;
    // Loops until inflate yields at least one byte. A refill of up to 16 KiB is read whenever
    // input runs out, and if input is gone and nothing has come out, the stream was cut short.
    while (m_stream.avail_out == length) {
        if (m_stream.avail_in == 0 && m_compressedLeft > 0) {
            m_compressed.resize(kCompressedChunk);
            DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(kCompressedChunk, m_compressedLeft));
            if (ZRESULT read = ReadRaw(m_compressed.data(), wanted); read != ZR_OK) return read;
            m_stream.next_in = m_compressed.data();
            m_stream.avail_in = wanted;
        }
        int status = inflate(&m_stream, Z_SYNC_FLUSH);
        if (status == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        if (status != Z_OK) return ZR_FLATE;
        if (m_stream.avail_in == 0 && m_compressedLeft == 0 && m_stream.avail_out == length) return ZR_FLATE;
    }
    DWORD count = length - m_stream.avail_out;
    m_crc = crc32(m_crc, buffer, count);
    // The CRC already covers the bytes; a count above what remains is refused, so a stream that
    // inflates to 12 bytes for an entry holding 10 fails here.
    if (count > m_uncompressedLeft) return ZR_FLATE;  // more than the entry holds
    m_uncompressedLeft -= count;
    *produced = count;
    return ZR_OK;
}

ZRESULT EntryReader::Finish() {
    bool complete = m_ended;
    bool whole = m_uncompressedLeft == 0;
    // The library checks the CRC as it closes an entry read whole.
    bool matches = m_library != nullptr ? unzCloseCurrentFile(m_library) != UNZ_CRCERROR : m_crc == m_expectedCrc;
    // Clearing m_library first stops Close from closing the current file a second time.
    m_library = nullptr;
    Close();
    // Only an entry read to its end is judged: a CRC or size mismatch then gives ZR_CORRUPT, while
    // an entry left part-read ends ZR_OK.
    return complete && (!matches || !whole) ? ZR_CORRUPT : ZR_OK;
}
