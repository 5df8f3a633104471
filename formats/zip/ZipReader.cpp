/*
 * Reads zip archives for a ZipReader. Open sets the default base folder, has the library open the
 * archive through m_input, and has m_table read the central records so that entries can be reached
 * by index. GetItem builds an entry's ZipEntryInfo from the record that GoTo loads into m_info and
 * m_name, and from the local header, and it caches the result. UnzipToFile, UnzipToHandle and
 * UnzipToMemory open the entry's data through m_entry and copy it out. m_current tracks which
 * record is loaded, m_cachedIndex which info is cached, and m_openEntry and m_abandonedEntry which
 * memory read is in progress.
 */
#include "formats/zip/ZipReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "formats/zip/EntryNames.h"
#include "formats/zip/EntryTarget.h"
#include "formats/zip/ZipCalendar.h"
#include "platform/base/HostPaths.h"
#include "platform/base/LastError.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FileTimes.h"
#include "platform/kernel/KernelObjects.h"
#include "util/StringConvert.h"

namespace {

// The size of each chunk that CopyOpenEntry reads and writes; the buffer stays in m_transfer
// between extractions.
constexpr DWORD kTransferBytes = 16 * 1024;
// The general-purpose flag bit that makes DecodeEntryName read the stored name as UTF-8.
constexpr std::uint16_t kFlagUtf8Name = 0x800;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
// The fixed part of a local header; GetItem reads the name length at offsets 26–27 and the extra
// length at offsets 28–29.
constexpr std::size_t kLocalBytes = 30;
// Only these attribute bits are kept from a DOS-style host's external attributes.
constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

// Reads a little-endian value: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t Get32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Replaces times from an extended-timestamp field ("UT") of an extra block.
void ApplyTimestamps(const std::vector<BYTE>& extra, ZipEntryInfo* info) {
    // The extra block is a run of records, each a 2-byte id, a 2-byte size, and then that many
    // bytes of data.
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        unsigned id = extra[at] | (extra[at + 1] << 8);
        std::size_t size = extra[at + 2] | (extra[at + 3] << 8);
        std::size_t data = at + 4;
        // A record that runs past the block ends the walk, and the times already applied stay.
        if (data + size > extra.size()) break;
        // Bits 0, 1 and 2 of the flag byte say whether the write, access and creation times
        // follow, in that order and 4 bytes each. With flags 0x05 and size 9, the write time is at
        // data+1 and the creation time at data+5, and the access time keeps its DOS value.
        if (id == 0x5455 && size >= 1) {
            BYTE flags = extra[data];
            std::size_t value = data + 1;
            FILETIME* targets[3] = {&info->writeTime, &info->accessTime, &info->creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if ((flags & (1 << bit)) == 0) continue;
                // The flags may promise more times than the record holds; the loop stops at the
                // first time that does not fit.
                if (value + 4 > data + size) break;
                *targets[bit] = UnixTimeToFileTime(static_cast<std::int32_t>(Get32(&extra[value])));
                value += 4;
            }
        }
        // The next record starts right after this one's data, whatever its id.
        at = data + size;
    }
}

}  // namespace

// A null password leaves m_hasPassword false, so OpenEntry passes no password. An empty string
// still counts as a password here.
ZipReader::ZipReader(const char* password) {
    if (password != nullptr) {
        m_password = password;
        m_hasPassword = true;
    }
}

// The open entry is ended before the archive it reads from is closed.
ZipReader::~ZipReader() {
    CloseEntry();
    if (m_archive != nullptr) unzClose(m_archive);
}

// The common tail of the three Open calls, run once m_input has its source.
ZRESULT ZipReader::Open() {
    wchar_t current[MAX_PATH];
    DWORD length = GetFullPathNameW(L".", MAX_PATH, current, nullptr);
    m_targets.SetBase(length > 0 && length < MAX_PATH ? std::wstring(current, length) : std::wstring(L"C:\\"));
    zlib_filefunc64_def functions = m_input.Functions();
    // The library gets no name, so all its file access goes through m_input's function table.
    m_archive = unzOpen2_64("", &functions);
    if (m_archive == nullptr) return ZR_NOFILE;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_archive, &global) != UNZ_OK) return ZR_CORRUPT;
    try {
        // A table that cannot be read is reported as "no file", the same as an archive the library
        // cannot open.
        if (!m_table.Read(m_archive, m_input, global.number_entry)) return ZR_NOFILE;
    } catch (const std::bad_alloc&) {
        return ZR_NOALLOC;  // a directory of more records than memory holds
    }
    // The count is capped to the int range; records beyond the cap cannot be reached by index.
    m_count = static_cast<int>(std::min<ZPOS64_T>(global.number_entry, 0x7FFFFFFF));
    m_current = -1;
    return ZR_OK;
}

ZRESULT ZipReader::OpenFile(const wchar_t* path) {
    // A reader opens one archive for its lifetime; a second Open is refused.
    if (m_archive != nullptr) return ZR_NOTINITED;
    if (path == nullptr) return ZR_ARGS;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ZR_NOFILE;
    if (!m_input.OpenHandle(file, true)) return ZR_NOFILE;
    return Open();
}

ZRESULT ZipReader::OpenHandle(HANDLE handle) {
    if (m_archive != nullptr) return ZR_NOTINITED;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ZR_ARGS;
    // A handle that m_input cannot take is reported as ZR_SEEK, not ZR_NOFILE.
    if (!m_input.OpenHandle(handle, false)) return ZR_SEEK;
    return Open();
}

ZRESULT ZipReader::OpenMemory(const void* buffer, std::uint64_t length) {
    if (m_archive != nullptr) return ZR_NOTINITED;
    // An empty buffer is refused as an argument error.
    if (buffer == nullptr || length == 0) return ZR_ARGS;
    m_input.OpenMemory(buffer, length);
    return Open();
}

void ZipReader::CloseEntry() {
    // A memory read ended before its end by another extraction: its next
    // step would start the entry over, which its caller cannot tell.
    if (m_openEntry >= 0) m_abandonedEntry = m_openEntry;
    m_entry.Close();
    m_openEntry = -1;
}

// Repeated calls for the loaded record do no work; FindItem's scan and GetItem rely on this.
ZRESULT ZipReader::GoTo(int index) {
    if (index == m_current) return ZR_OK;
    // m_current is cleared first, so that after a failed move no index claims the contents of
    // m_info.
    m_current = -1;
    // The library jumps to the record's central-directory offset from the table; it does not walk
    // there from the current record.
    const ZipEntryRecord* entry = m_table.At(static_cast<std::uint64_t>(index));
    if (entry == nullptr || unzSetOffset64(m_archive, entry->central) != UNZ_OK) return ZR_CORRUPT;
    // m_name holds MAX_PATH + 1 bytes while the library may fill only MAX_PATH of them, so a
    // full-length name still ends in a NUL.
    std::memset(m_name, 0, sizeof(m_name));
    if (unzGetCurrentFileInfo64(m_archive, &m_info, m_name, MAX_PATH, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return ZR_READ;
    }
    m_current = index;
    return ZR_OK;
}

ZRESULT ZipReader::GetItem(int index, ZipEntryInfo* info) {
    if (m_archive == nullptr) return ZR_NOTINITED;
    // -1 is accepted here only, for the count query below.
    if (info == nullptr || index < -1 || index >= m_count) return ZR_ARGS;
    // An entry being read into memory stays open: its reader keeps its own
    // place in the input, whichever record the library is moved to here.
    if (index == -1) {
        std::memset(info, 0, sizeof(*info));
        info->index = m_count;
        return ZR_OK;
    }
    // A cache hit does not move the library. m_cachedUnsafe and m_cachedCut still describe this
    // index, which UnzipToFile reads right after this call.
    if (index == m_cachedIndex) {
        *info = m_cached;
        return ZR_OK;
    }
    if (ZRESULT found = GoTo(index); found != ZR_OK) return found;
    const ZipEntryRecord* entry = m_table.At(static_cast<std::uint64_t>(index));
    std::memset(info, 0, sizeof(*info));
    info->index = index;
    std::wstring wideName = DecodeEntryName(m_name, (m_info.flag & kFlagUtf8Name) != 0);
    std::wstring safeName;
    // An unsafe name is shown raw, and UnzipToFile refuses the entry.
    m_cachedUnsafe = !NormaliseEntryName(wideName, &safeName);
    std::wstring shown = m_cachedUnsafe ? wideName : safeName;
    // A stored name longer than the record's buffer, or one that does not
    // fit the entry's own, is shown cut; it names no file.
    m_cachedCut = m_info.size_filename > MAX_PATH || shown.size() >= MAX_PATH;
    // At most MAX_PATH - 1 characters are copied, and the NUL comes from the memset. A
    // 300-character name copies 259 characters and sets m_cachedCut.
    std::size_t count = std::min<std::size_t>(shown.size(), MAX_PATH - 1);
    std::copy(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(count), info->name);

    // The high byte of "version made by" names the host system.
    DWORD host = static_cast<DWORD>(m_info.version >> 8);
    DWORD external = static_cast<DWORD>(m_info.external_fa);
    // For these host values the DOS attribute bits are taken as stored.
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        info->attributes = external & kDosBits;
    } else {
        // For any other host the upper 16 bits are read as a mode. 0x40000000 marks a directory,
        // and a clear 0x00800000 bit (the writer's kUnixOwnerWrite shifted by 16) makes the entry
        // read-only.
        info->attributes = FILE_ATTRIBUTE_ARCHIVE;
        if (external & 0x40000000u) info->attributes |= FILE_ATTRIBUTE_DIRECTORY;
        if ((external & 0x00800000u) == 0) info->attributes |= FILE_ATTRIBUTE_READONLY;
    }
    // A trailing slash or backslash marks a folder, whatever the attributes say.
    if (!shown.empty() && (shown.back() == L'\\' || shown.back() == L'/')) {
        info->attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }

    // The DOS time is a local reading.
    FILETIME local{};
    FILETIME utc{};
    // If the DOS date cannot be converted, utc stays zero, and all three times are zero unless the
    // extra field gives them.
    if (CalendarToFileTime(DosDateTimeToCalendar(static_cast<DWORD>(m_info.dosDate)), &local)) {
        LocalFileTimeToFileTime(&local, &utc);
    }
    // The DOS time seeds all three times; ApplyTimestamps replaces only those its field carries.
    info->accessTime = info->creationTime = info->writeTime = utc;
    // The local extra field may hold all three times. It is read where the
    // table places the local header: the library gives it only for an entry
    // it has opened, and opens none that only the zip64 field places.
    BYTE header[kLocalBytes];
    // A short read or a wrong signature leaves the DOS times in place.
    if (m_input.ReadAt(entry->localHeader, header, sizeof header) && Get32(header) == kLocalSignature) {
        std::size_t nameLength = header[26] | (header[27] << 8);
        // The length is taken from the header, so it can be up to 65535 bytes.
        std::vector<BYTE> extra(header[28] | (header[29] << 8));
        // The extra field follows the 30 fixed bytes and the name.
        if (m_input.ReadAt(entry->localHeader + kLocalBytes + nameLength, extra.data(), extra.size())) {
            ApplyTimestamps(extra, info);
        }
    }
    info->compressedSize64 = entry->compressedSize;
    info->uncompressedSize64 = entry->uncompressedSize;
    // The 32-bit sizes are clamped, so a 5 GiB entry shows 0xFFFFFFFF here and its full size in
    // the 64-bit fields.
    info->compressedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry->compressedSize, 0xFFFFFFFFu));
    info->uncompressedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry->uncompressedSize, 0xFFFFFFFFu));
    // The cache is updated only on success; an earlier return leaves the previous index cached.
    m_cachedIndex = index;
    m_cached = *info;
    return ZR_OK;
}

ZRESULT ZipReader::FindItem(const wchar_t* name, bool ignoreCase, int* index, ZipEntryInfo* info) {
    // The outputs are reset first, so a miss or an error leaves index -1 and a zeroed info with
    // index -1.
    if (index != nullptr) *index = -1;
    if (info != nullptr) {
        std::memset(info, 0, sizeof(*info));
        info->index = -1;
    }
    if (m_archive == nullptr) return ZR_NOTINITED;
    if (name == nullptr) return ZR_ARGS;
    std::wstring wanted = name;
    // Both sides use forward slashes, so "a\b.txt" finds a stored "a/b.txt".
    std::replace(wanted.begin(), wanted.end(), L'\\', L'/');
    for (int i = 0; i < m_count; ++i) {
        // The scan stops at the first record that cannot be read, and the result is ZR_NOTFOUND.
        if (GoTo(i) != ZR_OK) break;
        // The match is against the decoded stored name, not the normalised name that GetItem
        // shows.
        std::wstring candidate = DecodeEntryName(m_name, (m_info.flag & kFlagUtf8Name) != 0);
        std::replace(candidate.begin(), candidate.end(), L'\\', L'/');
        bool same = ignoreCase ? platform::NamesEqualNoCase(candidate, wanted) : candidate == wanted;
        if (!same) continue;
        ZipEntryInfo found{};
        ZRESULT result = GetItem(i, &found);
        if (result != ZR_OK) return result;
        if (index != nullptr) *index = i;
        if (info != nullptr) *info = found;
        return ZR_OK;
    }
    return ZR_NOTFOUND;
}

ZRESULT ZipReader::SetBaseDir(const wchar_t* folder) {
    if (folder == nullptr) return ZR_ARGS;
    m_targets.SetBase(folder);
    return ZR_OK;
}

ZRESULT ZipReader::OpenEntry(int index) {
    // Closing first marks any memory read in progress as abandoned.
    CloseEntry();
    if (ZRESULT found = GoTo(index); found != ZR_OK) return found;
    return m_entry.Open(m_input, m_archive, m_info, *m_table.At(static_cast<std::uint64_t>(index)),
                        m_hasPassword ? &m_password : nullptr);
}

ZRESULT ZipReader::CopyOpenEntry(HANDLE out, bool cancellable) {
    // The buffer is sized on first use and kept.
    m_transfer.resize(kTransferBytes);
    ZRESULT result = ZR_OK;
    for (;;) {
        DWORD got = 0;
        result = m_entry.Read(m_transfer.data(), kTransferBytes, &got);
        // A read of zero bytes means the entry's data has ended.
        if (result != ZR_OK || got == 0) break;
        DWORD written = 0;
        if (!WriteFile(out, m_transfer.data(), got, &written, nullptr) || written != got) {
            result = ZR_WRITE;
            break;
        }
        // The cancel flag is checked only after a chunk has been written, and only when
        // cancellable; UnzipToHandle passes false.
        if (cancellable && m_cancel != nullptr && m_cancel->load() == 1) {
            result = ZR_CANCELLED;
            break;
        }
    }
    // Finish runs on every path, but its result is returned only when the copy loop itself
    // succeeded.
    ZRESULT finished = m_entry.Finish();
    return result == ZR_OK ? finished : result;
}

ZRESULT ZipReader::UnzipToFile(int index, const wchar_t* target) {
    if (m_archive == nullptr) return ZR_NOTINITED;
    if (target == nullptr) return ZR_ARGS;
    ZipEntryInfo info{};
    // This call also sets m_cachedUnsafe and m_cachedCut for this index, which the next two lines
    // read.
    ZRESULT got = GetItem(index, &info);
    if (got != ZR_OK) return got;
    if (m_cachedUnsafe) return ZR_UNSAFENAME;
    if (m_cachedCut) return ZR_NOFILE;
    bool folder = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    TargetFolders::Place place;
    std::wstring name;
    ZRESULT resolved = m_targets.Resolve(target, folder, place, name);
    // A folder entry returns right after Resolve, with Resolve's result; no data is read for it.
    if (resolved != ZR_OK || folder) return resolved;
    // An entry that cannot be read (its method, password or header) is
    // refused before its file is made.
    ZRESULT opened = OpenEntry(index);
    if (opened != ZR_OK) return opened;
    EntryTarget file;
    // The target file is created only after the entry opened.
    ZRESULT created = file.Create(place);
    if (created != ZR_OK) {
        // The open entry is closed when no target could be made for it.
        CloseEntry();
        return created;
    }
    ZRESULT result = CopyOpenEntry(file.handle(), true);
    if (result != ZR_OK) return result;  // the target stays as it was
    return file.Commit(name, info.creationTime, info.accessTime, info.writeTime,
                       (info.attributes & FILE_ATTRIBUTE_READONLY) != 0);
}

ZRESULT ZipReader::UnzipToHandle(int index, HANDLE file) {
    if (m_archive == nullptr) return ZR_NOTINITED;
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return ZR_ARGS;
    ZipEntryInfo info{};
    ZRESULT got = GetItem(index, &info);
    if (got != ZR_OK) return got;
    // Folder entries write nothing and succeed.
    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) return ZR_OK;
    ZRESULT opened = OpenEntry(index);
    return opened == ZR_OK ? CopyOpenEntry(file, false) : opened;
}

ZRESULT ZipReader::UnzipToMemory(int index, void* buffer, DWORD length, DWORD* produced) {
    if (produced != nullptr) *produced = 0;
    if (m_archive == nullptr) return ZR_NOTINITED;
    // Unlike GetItem, -1 is refused here.
    if (buffer == nullptr || length == 0 || index < 0 || index >= m_count) return ZR_ARGS;
    // A call for the entry already being read skips opening it and goes on from where the last
    // call stopped.
    if (m_openEntry != index) {
        if (m_abandonedEntry == index) {
            // Refused once; the call after this one reads the entry anew.
            m_abandonedEntry = -1;
            return ZR_PARTIALUNZ;
        }
        // OpenEntry's CloseEntry marks another entry's unfinished memory read as abandoned.
        ZRESULT opened = OpenEntry(index);
        if (opened != ZR_OK) return opened;
        // m_openEntry is set after the open, because CloseEntry inside OpenEntry resets it.
        m_openEntry = index;
    }
    DWORD total = 0;
    // The buffer is filled until it is full or the data ends. A 10000-byte entry read with a
    // 4096-byte buffer gives ZR_MORE, then ZR_MORE, then 1808 bytes with Finish's result.
    while (total < length) {
        DWORD got = 0;
        ZRESULT read = m_entry.Read(static_cast<BYTE*>(buffer) + total, length - total, &got);
        if (read != ZR_OK) {
            // m_openEntry is cleared before CloseEntry, so a failed read is not recorded as
            // abandoned, and the next call opens the entry anew.
            m_openEntry = -1;
            CloseEntry();
            return read;
        }
        if (got == 0) {
            if (produced != nullptr) *produced = total;
            // It is cleared before Finish, so a later extraction does not mark this finished read
            // as abandoned.
            m_openEntry = -1;
            return m_entry.Finish();
        }
        total += got;
    }
    if (produced != nullptr) *produced = total;
    // A full buffer gives ZR_MORE even when the data ended exactly at its end; the next call then
    // produces 0 bytes and Finish's result.
    return ZR_MORE;
}
