// The zip reader: the zip library opens the archive through ReaderInput,
// walks its central directory and gives each entry's record; EntryTable adds
// what the library keeps to itself (zip64 values, local header positions,
// the bounds of each entry's data) and EntryReader reads the data, through
// the library where it reads the entry correctly. This object adds entry
// information (names, attributes, times) and extraction to files (through
// TargetFolders and EntryTarget), handles and memory. One thread at a time.
#pragma once

#include <minizip/unzip.h>

#include <atomic>
#include <string>
#include <vector>

#include "formats/zip/EntryReader.h"
#include "formats/zip/EntryTable.h"
#include "formats/zip/ReaderInput.h"
#include "formats/zip/TargetFolders.h"
#include "formats/zip/ZipResult.h"
#include "platform/base/Win32Types.h"

struct ZipEntryInfo {
    int index;
    wchar_t name[MAX_PATH];
    DWORD attributes;  // FILE_ATTRIBUTE_* bits
    FILETIME accessTime;
    FILETIME creationTime;
    FILETIME writeTime;
    std::uint32_t compressedSize;  // 0xFFFFFFFF for 4 GiB or more: see the 64-bit sizes
    std::uint32_t uncompressedSize;
    std::uint64_t compressedSize64;  // the whole sizes, from the zip64 field where there is one
    std::uint64_t uncompressedSize64;
};

class ZipReader {
public:
    explicit ZipReader(const char* password);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    ZRESULT OpenFile(const wchar_t* path);
    ZRESULT OpenHandle(HANDLE handle);
    ZRESULT OpenMemory(const void* buffer, std::uint64_t length);

    // Index -1 gives the entry count in `info->index`. Neither a lookup nor
    // a find disturbs an entry being read into memory.
    ZRESULT GetItem(int index, ZipEntryInfo* info);
    ZRESULT FindItem(const wchar_t* name, bool ignoreCase, int* index, ZipEntryInfo* info);
    // A relative target lands under the base folder; an absolute one is
    // taken as given. An entry whose name would leave the base folder is
    // refused (ZR_UNSAFENAME), as is one whose stored name is too long to be
    // read whole (ZR_NOFILE): it is never extracted under a cut name.
    ZRESULT UnzipToFile(int index, const wchar_t* target);
    ZRESULT UnzipToHandle(int index, HANDLE file);
    // ZR_OK at the end of the entry, ZR_MORE while more data follows. Each
    // call goes on where the last one for the entry stopped. An extraction
    // of any entry (to a file, a handle, or memory for another entry) ends a
    // memory read left in the middle; the next call for that entry is then
    // refused with ZR_PARTIALUNZ instead of starting it over unseen, and the
    // call after that starts it anew.
    ZRESULT UnzipToMemory(int index, void* buffer, DWORD length, DWORD* produced);
    ZRESULT SetBaseDir(const wchar_t* folder);
    // Checked after every written chunk; 1 stops the extraction, which then
    // fails with ZR_CANCELLED and leaves the target as it was.
    void SetCancelFlag(const std::atomic<int>* flag) { m_cancel = flag; }

private:
    ZRESULT Open();
    // Moves the library to the entry and reads its record into m_info and
    // m_name: ZR_CORRUPT past the records the walk reached, ZR_READ when the
    // record cannot be read.
    ZRESULT GoTo(int index);
    // Opens the entry's data for reading (closing the one open before).
    ZRESULT OpenEntry(int index);
    void CloseEntry();
    // Copies the open entry to `out` and ends it.
    ZRESULT CopyOpenEntry(HANDLE out, bool cancellable);

    ReaderInput m_input;
    unzFile m_archive = nullptr;
    EntryTable m_table;
    int m_count = 0;
    int m_current = -1;  // the entry whose record m_info and m_name hold, -1 when none
    unz_file_info64 m_info{};
    char m_name[MAX_PATH + 1] = {};  // the stored name, at most MAX_PATH bytes
    EntryReader m_entry;
    int m_openEntry = -1;       // the entry UnzipToMemory reads, -1 when none
    int m_abandonedEntry = -1;  // a memory read another extraction ended early, -1 when none
    int m_cachedIndex = -1;
    ZipEntryInfo m_cached{};
    bool m_cachedUnsafe = false;
    bool m_cachedCut = false;  // the cached entry's name is shown cut
    std::string m_password;
    bool m_hasPassword = false;
    std::vector<BYTE> m_transfer;
    TargetFolders m_targets;
    const std::atomic<int>* m_cancel = nullptr;
};
