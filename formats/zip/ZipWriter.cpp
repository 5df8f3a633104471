/*
 * Writes zip archives to a file, a caller's handle or a memory buffer. For each entry, Add opens a
 * Source and writes a local header, then the 12-byte encryption header if a password is set, then
 * the data, stored or deflated, through WriteOut. It then either rewrites the local header with
 * the real sizes (seekable, unencrypted output) or appends a data descriptor, and it keeps the
 * entry's record in m_entries. WriteCentral, run by Close or GetMemory, writes the central
 * directory and end record once. WriteOut keeps the archive below m_limit while holding room for
 * the directory. m_lastError is sticky: later Adds fail with ZR_FAILED.
 */
#include "formats/zip/ZipWriter.h"

#include <algorithm>
#include <cstring>

#include "formats/zip/ZipCalendar.h"
#include "platform/base/Clock.h"
#include "platform/base/Random.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FileTimes.h"
#include "platform/kernel/KernelObjects.h"
#include "platform/kernel/SharedMemory.h"
#include "util/StringConvert.h"

namespace {

// The chunk size for reading sources and for deflate output.
constexpr DWORD kTransferBytes = 16 * 1024;
// General-purpose flag bits as written into the local and central headers.
constexpr WORD kFlagEncrypted = 0x1;
constexpr WORD kFlagMaximum = 0x2;
constexpr WORD kFlagDescriptor = 0x8;
constexpr WORD kFlagUtf8Name = 0x800;
constexpr WORD kMethodStored = 0;
constexpr WORD kMethodDeflate = 8;
// The name limit counts UTF-8 bytes after the slashes are converted, so "é" counts as 2.
constexpr std::size_t kMaxNameBytes = 260;
// Sizes and offsets must stay below 0xFFFFFFFF, which readers take as the
// mark of a 64-bit extension; the entry count below 0xFFFF.
constexpr ULONGLONG kSizeLimit = 0xFFFFFFFFull;
constexpr std::size_t kEntryLimit = 0xFFFF;
// What each entry's headers and data descriptor take beside its name.
constexpr ULONGLONG kCentralHeaderBytes = 46 + 9;
// 30 fixed bytes plus the 17-byte timestamp field that LocalHeader writes: head, flag and three
// times.
constexpr ULONGLONG kLocalHeaderBytes = 30 + 17;
// The descriptor's signature, CRC and two sizes, 4 bytes each.
constexpr ULONGLONG kDescriptorBytes = 16;

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Unix mode bits, placed in the high half of the external attributes.
constexpr DWORD kUnixRegular = 0x8000;
constexpr DWORD kUnixOwnerRead = 0x100;
constexpr DWORD kUnixOwnerWrite = 0x80;
constexpr DWORD kUnixOwnerExecute = 0x40;
// The attributes given to memory sources and unseekable handles.
constexpr DWORD kStreamAttributes = 0x80000000u;
constexpr DWORD kFolderAttributes = 0x41C00010u;

// Little-endian, low byte first: Put16 of 0x1234 pushes 34 and then 12.
void Put16(std::vector<BYTE>& out, DWORD value) {
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void Put32(std::vector<BYTE>& out, DWORD value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::uint16_t Get16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const BYTE* p) { return Get16(p) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16); }

// Only ASCII letters are lowered, so suffix matching ignores case for ASCII alone.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The fallback entry time from the local clock, used when the source has no times of its own.
DWORD CurrentLocalDosTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return CalendarToDosDateTime(
        ZipCalendarTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds});
}

// Unix seconds from the UTC clock.
std::int64_t CurrentUnixTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return FileTimeToUnixTime(now);
}

// The local file header of an entry.
std::vector<BYTE> LocalHeader(const ZipEntryRecord& entry, const std::uint32_t times[3]) {
    // Add builds this header twice: first with provisional sizes, then (seekable, unencrypted
    // output) with the final ones. Both versions have the same name and extra length, so the
    // rewrite overwrites exactly the first.
    std::vector<BYTE> out;
    out.reserve(30 + entry.name.size() + 17);
    Put32(out, 0x04034B50);
    Put16(out, entry.versionNeeded);
    Put16(out, entry.flags);
    Put16(out, entry.method);
    Put32(out, entry.dosDateTime);
    Put32(out, entry.crc);
    Put32(out, entry.compressedSize);
    Put32(out, entry.uncompressedSize);
    Put16(out, static_cast<DWORD>(entry.name.size()));
    Put16(out, entry.localExtraLength);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    // Extended timestamp: modification, access and creation time.
    Put16(out, 0x5455);
    Put16(out, 13);
    // Flag 0x07: all three times follow, so the size is 1 + 3 × 4 = 13.
    out.push_back(0x07);
    for (int i = 0; i < 3; ++i) Put32(out, times[i]);
    return out;
}

}  // namespace

bool ZipStoresSuffix(const std::string& name) {
    // The suffix starts at the last dot. "Data.ZIP" gives ".zip" and is stored; "dir.zip/readme"
    // gives ".zip/readme", and a name without a dot is not stored.
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string suffix = LowerAscii(name.substr(dot));
    for (const char* stored : {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"}) {
        if (suffix == stored) return true;
    }
    return false;
}

// The entry being added: where its bytes come from and what was read.
struct ZipWriter::Source {
    ZipSourceKind kind = ZipSourceKind::Memory;
    HANDLE handle = nullptr;
    bool ownHandle = false;
    const BYTE* memory = nullptr;
    ULONGLONG memoryLength = 0;
    ULONGLONG memoryPosition = 0;
    // -1 means the size is unknown (a pipe with no length given); otherwise it is the most that
    // ReadSource will deliver.
    std::int64_t declaredSize = -1;
    ULONGLONG bytesRead = 0;
    DWORD crc = 0;
    bool canSeek = false;
    DWORD attributes = 0;
    std::uint32_t times[3] = {0, 0, 0};  // modification, access, creation (Unix)
    DWORD dosDateTime = 0;
};

ZipWriter::ZipWriter(const char* password) {
    // An empty password counts as none, so no entry is encrypted.
    if (password != nullptr && *password != '\0') m_password = password;
}

// Nothing here writes the central directory; an archive that was not ended with Close or GetMemory
// has none. Only a mapping this object made is unmapped.
ZipWriter::~ZipWriter() {
    if (m_deflate) deflateEnd(m_deflate.get());
    if (m_mapping != nullptr) {
        UnmapViewOfFile(m_buffer);
        CloseHandle(m_mapping);
    }
    if (m_ownOutput && m_output != nullptr) CloseHandle(m_output);
}

ZRESULT ZipWriter::OpenFile(const wchar_t* path) {
    // Each writer takes one output.
    if (m_output != nullptr || m_buffer != nullptr) return ZR_NOTINITED;
    if (path == nullptr) return ZR_ARGS;
    // CREATE_ALWAYS replaces an existing file, and no sharing is allowed while it is written.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ZR_NOFILE;
    m_output = file;
    m_ownOutput = true;
    m_canSeek = true;
    return ZR_OK;
}

ZRESULT ZipWriter::OpenHandle(HANDLE handle) {
    if (m_output != nullptr || m_buffer != nullptr) return ZR_NOTINITED;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ZR_ARGS;
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    // The seek test also gives the current position; the archive is written from there, and its
    // offsets count from the file's start. An unseekable handle starts at 0 and gets data
    // descriptors.
    m_canSeek = SetFilePointerEx(handle, zero, &position, FILE_CURRENT) != FALSE;
    m_startOffset = m_canSeek ? static_cast<ULONGLONG>(position.QuadPart) : 0;
    // An archive that starts at or past 4 GiB could not be reached by 32-bit offsets.
    if (m_startOffset >= kSizeLimit) return ZR_TOOLARGE;
    m_output = handle;
    m_ownOutput = false;
    return ZR_OK;
}

ZRESULT ZipWriter::OpenMemory(void* buffer, DWORD size) {
    if (m_output != nullptr || m_buffer != nullptr) return ZR_NOTINITED;
    if (size == 0) return ZR_MEMSIZE;
    // A caller's buffer is used as it is. A null buffer gets a page-backed mapping of `size`
    // bytes, which GetMemory hands out and the destructor releases.
    if (buffer != nullptr) {
        m_buffer = static_cast<BYTE*>(buffer);
    } else {
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
        if (m_mapping == nullptr) return ZR_NOALLOC;
        m_buffer = static_cast<BYTE*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
        if (m_buffer == nullptr) {
            CloseHandle(m_mapping);
            m_mapping = nullptr;
            return ZR_NOALLOC;
        }
    }
    m_bufferSize = size;
    m_canSeek = true;
    return ZR_OK;
}

// Writes without the limit check, encryption or counting; the header rewrite uses it too. Only the
// first error is recorded.
bool ZipWriter::WriteRaw(const void* data, std::size_t length) {
    if (length == 0) return true;
    if (m_buffer != nullptr) {
        // The whole buffer may be filled: a write that ends exactly at its end fits.
        if (m_outputPosition + length > m_bufferSize) {
            if (m_lastError == ZR_OK) m_lastError = ZR_MEMSIZE;
            return false;
        }
        std::memcpy(m_buffer + m_outputPosition, data, length);
        m_outputPosition += length;
        return true;
    }
    DWORD done = 0;
    // A short write counts as a failure.
    if (!WriteFile(m_output, data, static_cast<DWORD>(length), &done, nullptr) || done != length) {
        if (m_lastError == ZR_OK) m_lastError = ZR_WRITE;
        return false;
    }
    return true;
}

bool ZipWriter::WriteOut(const void* data, std::size_t length) {
    // Writing stops for good at the first error, and until AbandonEntry once over the limit.
    if (m_lastError != ZR_OK || m_overLimit) return false;
    // The central directory of the entries kept, and of the one being added,
    // must still fit after these bytes.
    if (m_startOffset + m_written + length + m_directoryBytes + m_entryReserve >= m_limit) {
        m_overLimit = true;
        return false;
    }
    const void* bytes = data;
    // The data is encrypted in a copy, so the caller's bytes are not changed; the copy buffer
    // grows to twice the length it needs.
    if (m_encrypting && length > 0) {
        if (m_encryptBuffer.size() < length) m_encryptBuffer.resize(length * 2);
        std::memcpy(m_encryptBuffer.data(), data, length);
        m_keys->Encrypt(m_encryptBuffer.data(), length);
        bytes = m_encryptBuffer.data();
    }
    if (!WriteRaw(bytes, length)) return false;
    // m_written counts only the bytes that were accepted.
    m_written += length;
    return true;
}

bool ZipWriter::SeekOutput(ULONGLONG position) {
    if (m_buffer != nullptr) {
        // In memory, a position equal to the buffer size is allowed.
        if (position > m_bufferSize) return false;
        m_outputPosition = position;
        return true;
    }
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(m_output, target, nullptr, FILE_BEGIN) != FALSE;
}

ZRESULT ZipWriter::OpenSource(Source& source, const void* from, std::int64_t length, ZipSourceKind kind) {
    source.kind = kind;
    // Every source starts with the current time; files with readable times override it below.
    DWORD nowDos = CurrentLocalDosTime();
    std::uint32_t nowUnix = static_cast<std::uint32_t>(CurrentUnixTime());
    source.dosDateTime = nowDos;
    source.times[0] = source.times[1] = source.times[2] = nowUnix;
    switch (kind) {
        case ZipSourceKind::Folder:
            source.attributes = kFolderAttributes;
            // A folder has no data and size 0.
            source.declaredSize = 0;
            return ZR_OK;
        case ZipSourceKind::Memory:
            // A null pointer with length 0 gives an empty entry.
            if (from == nullptr && length != 0) return ZR_ARGS;
            if (length < 0) return ZR_ARGS;
            source.memory = static_cast<const BYTE*>(from);
            source.memoryLength = static_cast<ULONGLONG>(length);
            source.declaredSize = length;
            source.canSeek = true;
            source.attributes = kStreamAttributes;
            return ZR_OK;
        case ZipSourceKind::File:
        case ZipSourceKind::Handle: break;
    }
    DWORD dosAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (kind == ZipSourceKind::File) {
        const wchar_t* path = static_cast<const wchar_t*>(from);
        if (path == nullptr) return ZR_ARGS;
        // Others may go on writing, renaming or deleting the source (a log
        // that is still written) while it is read: the entry takes the bytes
        // up to the size it had when opened, and the CRC of what was read.
        source.handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (source.handle == INVALID_HANDLE_VALUE) {
            source.handle = nullptr;
            return ZR_NOFILE;
        }
        source.ownHandle = true;
        // The attributes are read separately by path; only the read-only, hidden, system and
        // archive bits are kept.
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            dosAttributes = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_ARCHIVE);
        }
    } else {
        // A caller's handle is not owned, and it is read from its current position.
        source.handle = const_cast<HANDLE>(from);
        if (source.handle == nullptr || source.handle == INVALID_HANDLE_VALUE) {
            source.handle = nullptr;
            return ZR_ARGS;
        }
    }
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    LARGE_INTEGER size{};
    // A source counts as seekable only when both its position and its size can be read.
    source.canSeek = SetFilePointerEx(source.handle, zero, &position, FILE_CURRENT) != FALSE &&
                     GetFileSizeEx(source.handle, &size) != FALSE;
    if (!source.canSeek) {
        // A pipe: no size, no times of its own.
        source.declaredSize = length >= 0 ? length : -1;
        source.attributes = kStreamAttributes;
        return ZR_OK;
    }
    // The remaining size runs from the current position to the end, and it is 0 for a handle past
    // its end. A 1000-byte file at position 200 gives 500 for length 500, and 800 for length -1.
    std::int64_t remaining = std::max<std::int64_t>(0, size.QuadPart - position.QuadPart);
    source.declaredSize = length >= 0 ? std::min(length, remaining) : remaining;
    FILETIME created{};
    FILETIME accessed{};
    FILETIME modified{};
    if (GetFileTime(source.handle, &created, &accessed, &modified)) {
        // DOS times are local times: readers show them as they stand.
        FILETIME localModified{};
        FileTimeToLocalFileTime(&modified, &localModified);
        source.dosDateTime = CalendarToDosDateTime(FileTimeToCalendar(localModified));
        // Unix times are cut to 32 bits.
        source.times[0] = static_cast<std::uint32_t>(FileTimeToUnixTime(modified));
        source.times[1] = static_cast<std::uint32_t>(FileTimeToUnixTime(accessed));
        source.times[2] = static_cast<std::uint32_t>(FileTimeToUnixTime(created));
    }
    // Every seekable source gets the regular and owner-read bits, and owner-write unless it is
    // read-only; a handle source is never read-only here.
    DWORD mode = kUnixRegular | kUnixOwnerRead;
    if ((dosAttributes & FILE_ATTRIBUTE_READONLY) == 0) mode |= kUnixOwnerWrite;
    // Only named files larger than 64 bytes are probed.
    if (kind == ZipSourceKind::File && source.declaredSize > 64) {
        // A Windows executable: "MZ" at 0, the offset of its new header at 60,
        // and there one of the "PE", "NE" or "LE" signatures.
        BYTE head[64];
        DWORD got = 0;
        if (ReadFile(source.handle, head, sizeof(head), &got, nullptr) && got == sizeof(head) &&
            Get16(head) == 0x5A4D) {
            std::uint32_t header = Get32(head + 60);
            BYTE signature[4] = {0, 0, 0, 0};
            LARGE_INTEGER at{};
            at.QuadPart = header;
            // The signature must lie wholly within the declared size.
            if (static_cast<std::int64_t>(header) + 4 <= source.declaredSize &&
                SetFilePointerEx(source.handle, at, nullptr, FILE_BEGIN) &&
                ReadFile(source.handle, signature, 4, &got, nullptr) && got == 4) {
                bool pe = std::memcmp(signature, "PE\0\0", 4) == 0;
                bool older = std::memcmp(signature, "NE", 2) == 0 || std::memcmp(signature, "LE", 2) == 0;
                if (pe || older) mode |= kUnixOwnerExecute;
            }
        }
        // The position is restored whatever the probe did, so the data is read from where it
        // started.
        SetFilePointerEx(source.handle, position, nullptr, FILE_BEGIN);
    }
    // The mode goes in the high 16 bits and the DOS bits in the low. A read-only file gives 0x8100
    // << 16 | 0x1 = 0x81000001.
    source.attributes = (mode << 16) | dosAttributes;
    return ZR_OK;
}

void ZipWriter::CloseSource(Source& source) {
    // Only handles opened here are closed.
    if (source.ownHandle && source.handle != nullptr) CloseHandle(source.handle);
    source.handle = nullptr;
    source.ownHandle = false;
}

bool ZipWriter::ReadSource(Source& source, BYTE* buffer, DWORD wanted, DWORD* got) {
    *got = 0;
    if (source.declaredSize >= 0) {
        // Reads are capped at the declared size minus what was read, so a file that grows stops at
        // its opened size. With 40000 declared, the reads give 16384, 16384, 7232 and then 0
        // bytes.
        ULONGLONG left = static_cast<ULONGLONG>(source.declaredSize) -
                         std::min<ULONGLONG>(source.bytesRead, static_cast<ULONGLONG>(source.declaredSize));
        wanted = static_cast<DWORD>(std::min<ULONGLONG>(wanted, left));
    }
    if (wanted == 0) return true;
    if (source.kind == ZipSourceKind::Memory) {
        ULONGLONG left = source.memoryLength - source.memoryPosition;
        DWORD count = static_cast<DWORD>(std::min<ULONGLONG>(wanted, left));
        std::memcpy(buffer, source.memory + source.memoryPosition, count);
        source.memoryPosition += count;
        *got = count;
    } else if (!ReadFile(source.handle, buffer, wanted, got, nullptr)) {
        return false;
    }
    source.bytesRead += *got;
    // The CRC covers exactly the bytes delivered.
    source.crc = static_cast<DWORD>(crc32(source.crc, buffer, *got));
    return true;
}

ZRESULT ZipWriter::CopyData(Source& source, bool compress, DWORD* compressed) {
    *compressed = 0;
    // Folders write no data, and their compressed size is 0.
    if (source.kind == ZipSourceKind::Folder) return ZR_OK;
    m_transfer.resize(kTransferBytes);
    // The count starts after any encryption header, so *compressed covers only the data; Add adds
    // the header length.
    ULONGLONG before = m_written;
    if (!compress) {
        for (;;) {
            DWORD got = 0;
            if (!ReadSource(source, m_transfer.data(), kTransferBytes, &got)) return ZR_READ;
            if (got == 0) break;
            // The size is checked after the read and before the write, so a source reaching 4 GiB
            // stops with ZR_TOOLARGE.
            if (source.bytesRead >= kSizeLimit) return ZR_TOOLARGE;
            if (!WriteOut(m_transfer.data(), got)) return OutputError();
        }
        *compressed = static_cast<DWORD>(m_written - before);
        return ZR_OK;
    }
    if (!m_deflate) {
        m_deflate = std::make_unique<z_stream>();
        std::memset(m_deflate.get(), 0, sizeof(z_stream));
        // Negative window bits give raw deflate with no zlib wrapper, at level 8 and memory level
        // 8.
        if (deflateInit2(m_deflate.get(), 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            m_deflate.reset();
            return ZR_FLATE;
        }
    } else if (deflateReset(m_deflate.get()) != Z_OK) {
        return ZR_FLATE;
    }
    m_compressed.resize(kTransferBytes);
    z_stream& stream = *m_deflate;
    bool finished = false;
    while (!finished) {
        DWORD got = 0;
        if (!ReadSource(source, m_transfer.data(), kTransferBytes, &got)) return ZR_READ;
        if (source.bytesRead >= kSizeLimit) return ZR_TOOLARGE;
        // The stream is finished only once the source delivers 0 bytes.
        int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = m_transfer.data();
        stream.avail_in = got;
        do {
            stream.next_out = m_compressed.data();
            stream.avail_out = kTransferBytes;
            int status = deflate(&stream, flush);
            // Only Z_STREAM_ERROR fails; a call that makes no progress just ends the inner loop.
            if (status == Z_STREAM_ERROR) return ZR_FLATE;
            std::size_t produced = kTransferBytes - stream.avail_out;
            if (!WriteOut(m_compressed.data(), produced)) return OutputError();
            if (status == Z_STREAM_END) finished = true;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && !finished));
    }
    *compressed = static_cast<DWORD>(m_written - before);
    return ZR_OK;
}

ZRESULT ZipWriter::Add(const wchar_t* name, const void* from, std::int64_t length, ZipSourceKind kind) {
    // A sticky error is reported before anything else, even after the directory was written.
    if (m_lastError != ZR_OK) return ZR_FAILED;
    if (m_centralWritten) return ZR_ENDED;
    if (m_output == nullptr && m_buffer == nullptr) return ZR_NOTINITED;
    if (name == nullptr || *name == L'\0') return ZR_ARGS;
    if (m_entries.size() >= kEntryLimit) return ZR_TOOLARGE;

    std::wstring wideName = name;
    std::replace(wideName.begin(), wideName.end(), L'\\', L'/');
    std::string entryName = WideToUtf8(wideName);
    bool folder = kind == ZipSourceKind::Folder;
    // Folder names always end in '/'.
    if (folder && entryName.back() != '/') entryName.push_back('/');
    if (entryName.size() > kMaxNameBytes) return ZR_ARGS;
    const ULONGLONG centralBytes = kCentralHeaderBytes + entryName.size();

    bool encrypt = !m_password.empty() && !folder;
    // The 12 encryption-header bytes count toward the compressed size.
    DWORD headerLength = encrypt ? 12 : 0;
    // Folders and names with archive-like suffixes are stored; everything else is deflated.
    bool stored = folder || ZipStoresSuffix(entryName);

    Source source;
    ZRESULT opened = OpenSource(source, from, length, kind);
    if (opened != ZR_OK) {
        CloseSource(source);
        return opened;
    }
    // The size plus the encryption header must stay below 4 GiB.
    if (source.declaredSize >= 0 && static_cast<ULONGLONG>(source.declaredSize) + headerLength >= kSizeLimit) {
        CloseSource(source);
        return ZR_TOOLARGE;
    }
    // An entry of known size that could carry the archive past its limit is
    // refused before any of it is written (DEFLATE at its worst expansion).
    if (source.declaredSize >= 0) {
        ULONGLONG size = static_cast<ULONGLONG>(source.declaredSize);
        // compressBound bounds the worst deflate expansion, so a known-size entry that passes this
        // check can only hit the limit if its source grew.
        ULONGLONG data = stored ? size : static_cast<ULONGLONG>(compressBound(static_cast<uLong>(size)));
        ULONGLONG needed = kLocalHeaderBytes + entryName.size() + headerLength + data + kDescriptorBytes;
        if (m_startOffset + m_written + needed + m_directoryBytes + centralBytes >= m_limit) {
            CloseSource(source);
            return ZR_TOOLARGE;
        }
    }
    // Past this point an entry that outgrows the limit anyway (a source of
    // unknown size, or one that grew) is taken back out by AbandonEntry.
    const ULONGLONG entryStart = m_written;
    // This entry's directory room is reserved while its data is written, so WriteOut leaves space
    // for it.
    m_entryReserve = centralBytes;

    ZipEntryRecord entry;
    // The descriptor flag is provisional; seekable, unencrypted output clears it in the rewrite.
    entry.flags = encrypt ? (kFlagDescriptor | kFlagEncrypted) : kFlagDescriptor;
    // Names beyond ASCII are marked as UTF-8, or readers take them as CP437.
    if (!IsAscii(entryName)) entry.flags |= kFlagUtf8Name;
    entry.method = stored ? kMethodStored : kMethodDeflate;
    entry.dosDateTime = source.dosDateTime;
    bool sizeKnown = source.declaredSize >= 0;
    // A stored entry of known size has its sizes in the first header; deflated entries show 0
    // until they are known.
    entry.compressedSize = stored && sizeKnown ? static_cast<DWORD>(source.declaredSize) + headerLength : 0;
    entry.uncompressedSize = sizeKnown ? static_cast<DWORD>(source.declaredSize) : 0;
    entry.localFlags = entry.flags;
    entry.externalAttributes = source.attributes;
    // The offset counts from the start of the file or buffer, not from where this writer began.
    entry.localHeaderOffset = static_cast<DWORD>(m_written + m_startOffset);
    entry.name = entryName;
    // The central field carries the modification time alone, so its size is 5.
    Put16(entry.centralExtra, 0x5455);
    Put16(entry.centralExtra, 5);
    entry.centralExtra.push_back(0x07);
    Put32(entry.centralExtra, source.times[0]);

    std::vector<BYTE> header = LocalHeader(entry, source.times);
    if (!WriteOut(header.data(), header.size())) {
        CloseSource(source);
        return m_overLimit ? AbandonEntry(entryStart) : ZR_WRITE;
    }

    if (encrypt) {
        // New keys are made from the password for each encrypted entry.
        m_keys = std::make_unique<ZipEncryptKeys>(m_password.c_str());
        BYTE head[12];
        // 11 random bytes; a failure is recorded as a sticky ZR_NOALLOC.
        if (BCryptGenRandom(nullptr, head, 11, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != STATUS_SUCCESS) {
            CloseSource(source);
            m_entryReserve = 0;
            m_lastError = ZR_NOALLOC;
            return ZR_NOALLOC;
        }
        // The last byte lets readers check the password: with sizes in a
        // descriptor it is the high byte of the DOS time.
        head[11] = static_cast<BYTE>((entry.dosDateTime >> 8) & 0xFF);
        // While this is set, WriteOut encrypts everything: the 12 header bytes and then the
        // entry's data.
        m_encrypting = true;
        bool written = WriteOut(head, sizeof(head));
        if (!written) {
            m_encrypting = false;
            CloseSource(source);
            if (m_overLimit) return AbandonEntry(entryStart);
            m_entryReserve = 0;
            return m_lastError;
        }
    }

    if (!stored) {
        // The bit is set after the first local header was written, so it reaches a local header
        // only through the rewrite.
        entry.flags |= kFlagMaximum;
    }
    DWORD compressed = 0;
    ZRESULT copied = CopyData(source, !stored, &compressed);
    // Encryption is off before any unencrypted bytes (header rewrite, descriptor) are written.
    m_encrypting = false;
    CloseSource(source);
    if (copied != ZR_OK) {
        // An error of the output sticks (WriteOut recorded it). An entry that
        // outgrew the limit is taken back out; a source that failed otherwise
        // leaves its bytes unlisted; later entries still find their place.
        if (m_lastError != ZR_OK) return m_lastError;
        if (m_overLimit || copied == ZR_TOOLARGE) return AbandonEntry(entryStart);
        // A source that failed on its own leaves its bytes in the archive, unlisted; later entries
        // follow after them.
        m_entryReserve = 0;
        return ZR_WRITE;
    }
    entry.crc = source.crc;
    entry.compressedSize = compressed + headerLength;
    entry.uncompressedSize = static_cast<DWORD>(source.bytesRead);

    // Seekable, unencrypted output: seek back, rewrite the header with the real CRC and sizes and
    // no descriptor flag, then return to the end.
    if (m_canSeek && !encrypt) {
        entry.flags &= static_cast<WORD>(~kFlagDescriptor);
        entry.localFlags = entry.flags;
        std::vector<BYTE> final = LocalHeader(entry, source.times);
        ULONGLONG end = m_startOffset + m_written;
        if (!SeekOutput(entry.localHeaderOffset)) {
            m_lastError = ZR_SEEK;
            return ZR_SEEK;
        }
        // The rewrite bypasses the limit and the count, because it overwrites bytes already
        // counted.
        bool rewritten = WriteRaw(final.data(), final.size());
        // The output returns to the end even when the rewrite failed.
        if (!SeekOutput(end)) {
            m_lastError = ZR_SEEK;
            return ZR_SEEK;
        }
        if (!rewritten) {
            m_entryReserve = 0;
            return ZR_WRITE;
        }
    } else {
        // A stored entry's sizes went into the first header and cannot be changed here. An unknown
        // size, or a source that delivered a different amount, fails with ZR_NOCHANGE after its
        // data was written.
        if (stored && (!sizeKnown || entry.compressedSize != static_cast<DWORD>(source.declaredSize) + headerLength)) {
            m_entryReserve = 0;
            return ZR_NOCHANGE;
        }
        // The central header repeats the flags of the local header.
        entry.flags = entry.localFlags;
        std::vector<BYTE> descriptor;
        // The descriptor carries the final CRC and sizes, 16 bytes with its signature.
        Put32(descriptor, 0x08074B50);
        Put32(descriptor, entry.crc);
        Put32(descriptor, entry.compressedSize);
        Put32(descriptor, entry.uncompressedSize);
        if (!WriteOut(descriptor.data(), descriptor.size()))
            return m_overLimit ? AbandonEntry(entryStart) : m_lastError;
    }
    // Only now is the entry listed, and its reserved room moves into m_directoryBytes.
    m_entries.push_back(std::move(entry));
    m_directoryBytes += centralBytes;
    m_entryReserve = 0;
    return ZR_OK;
}

ZRESULT ZipWriter::AbandonEntry(ULONGLONG entryStart) {
    // The over-limit state is cleared, so smaller entries can still be added after this one.
    m_overLimit = false;
    m_entryReserve = 0;
    m_encrypting = false;
    if (!m_canSeek) return ZR_TOOLARGE;  // its bytes stay, unlisted, below the limit
    // The output is cut back to the entry's start; for a file the end is also truncated.
    if (!SeekOutput(m_startOffset + entryStart) || (m_output != nullptr && !SetEndOfFile(m_output))) {
        m_lastError = ZR_SEEK;
        return ZR_SEEK;
    }
    m_written = entryStart;
    return ZR_TOOLARGE;
}

// The limit is capped below the 4 GiB mark.
void ZipWriter::SetArchiveLimit(ULONGLONG limit) { m_limit = std::min(limit, kSizeLimit); }

ZRESULT ZipWriter::WriteCentral() {
    // A second call returns ZR_OK without writing again.
    if (m_centralWritten) return ZR_OK;
    m_centralWritten = true;
    ULONGLONG start = m_written;
    // The directory's room was kept free while the entries were added.
    m_directoryBytes = 0;
    m_entryReserve = 0;
    // After a sticky error the output is unusable: nothing more is written.
    bool failed = m_lastError != ZR_OK;
    // The count is taken before the list is cleared below.
    DWORD count = static_cast<DWORD>(m_entries.size());
    for (const ZipEntryRecord& entry : m_entries) {
        if (failed) break;
        std::vector<BYTE> out;
        out.reserve(46 + entry.name.size() + entry.centralExtra.size());
        Put32(out, 0x02014B50);
        Put16(out, entry.versionMadeBy);
        Put16(out, entry.versionNeeded);
        Put16(out, entry.flags);
        Put16(out, entry.method);
        Put32(out, entry.dosDateTime);
        Put32(out, entry.crc);
        Put32(out, entry.compressedSize);
        Put32(out, entry.uncompressedSize);
        Put16(out, static_cast<DWORD>(entry.name.size()));
        Put16(out, entry.centralExtraLength);
        Put16(out, entry.commentLength);
        Put16(out, entry.disk);
        Put16(out, entry.internalAttributes);
        Put32(out, entry.externalAttributes);
        Put32(out, entry.localHeaderOffset);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), entry.centralExtra.begin(), entry.centralExtra.end());
        if (!WriteOut(out.data(), out.size())) failed = true;
    }
    // The list is cleared even on failure.
    m_entries.clear();
    if (failed) return ZR_WRITE;
    std::vector<BYTE> end;
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, count);
    Put16(end, count);
    // The directory size is the bytes written since its start; its offset counts from the start of
    // the output.
    Put32(end, static_cast<DWORD>(m_written - start));
    Put32(end, static_cast<DWORD>(start + m_startOffset));
    Put16(end, 0);
    return WriteOut(end.data(), end.size()) ? ZR_OK : ZR_WRITE;
}

ZRESULT ZipWriter::GetMemory(void** buffer, DWORD* length) {
    if (m_buffer == nullptr) return ZR_NOTMMAP;
    // The directory is written first, so the length returned includes it; the buffer is handed out
    // even if writing failed.
    ZRESULT result = WriteCentral();
    if (buffer != nullptr) *buffer = m_buffer;
    if (length != nullptr) *length = static_cast<DWORD>(m_written);
    return result;
}

ZRESULT ZipWriter::Close() {
    ZRESULT result = WriteCentral();
    if (m_ownOutput && m_output != nullptr) {
        // A failed close is reported only when no earlier error was; a caller's handle stays open.
        if (!CloseHandle(m_output) && result == ZR_OK) result = ZR_WRITE;
        m_output = nullptr;
        m_ownOutput = false;
    }
    return result;
}
