/*
 * Wraps the zip reader's handle (HZIP) for callers that open one archive, extract one entry or all
 * of them, and list them. Each open first closes any archive already held, so one JUnzip holds at
 * most one reader at a time. Entries are addressed by their index in directory order. UnzipAll and
 * ListItems walk from index 0 up to the count the directory announces and stop at the first record
 * that cannot be read. The reader's last result is left describing the outcome the methods return.
 */
#include "formats/zip/JUnzip.h"

JUnzip::~JUnzip() { Close(); }

bool JUnzip::OpenFromMemory(const void* buffer, DWORD length, const char* password) {
    Close();
    m_handle = ZipOpenMemory(buffer, length, password);
    return m_handle != nullptr;
}

bool JUnzip::OpenFromFile(const wchar_t* path, const char* password) {
    Close();
    m_handle = ZipOpenFile(path, password);
    return m_handle != nullptr;
}

bool JUnzip::UnzipItem(const wchar_t* entryName, const wchar_t* target, const std::atomic<int>* cancel) {
    if (m_handle == nullptr) return false;
    // The cancel flag is handed to the reader only for this call and taken back before returning,
    // so the reader never keeps a pointer to the caller's atomic.
    ZipSetCancelFlag(m_handle, cancel);
    int index = -1;
    ZipEntryInfo info{};
    bool done = ZipFindItem(m_handle, entryName, true, &index, &info) == ZR_OK &&
                ZipUnzipToFile(m_handle, index, target) == ZR_OK;
    // The result is taken before the flag is cleared and set again afterwards, so the caller reads
    // the find's or the extraction's result.
    ZRESULT result = ZipLastReaderResult();
    ZipSetCancelFlag(m_handle, nullptr);
    ZipSetReaderResult(result);
    return done;
}

namespace {

// The entry count the directory announces, or -1 when it cannot be had.
int AnnouncedCount(HZIP zip) {
    ZipEntryInfo info{};
    // Index -1 asks for the directory as a whole; its `index` field then carries the entry count.
    return ZipGetItem(zip, -1, &info) == ZR_OK ? info.index : -1;
}

}  // namespace

bool JUnzip::UnzipAll() {
    if (m_handle == nullptr) return false;
    const int announced = AnnouncedCount(m_handle);
    // With no count the loop never runs, and the reader's own failure is what UnzipAll reports.
    ZRESULT failure = announced < 0 ? ZipLastReaderResult() : ZR_OK;
    ZipEntryInfo info{};
    int index = 0;
    for (; index < announced; ++index) {
        // A record that cannot be read ends the walk: the ones after it are
        // out of reach too.
        if (ZRESULT read = ZipGetItem(m_handle, index, &info); read != ZR_OK) {
            failure = read;
            break;
        }
        ZRESULT result = ZipUnzipToFile(m_handle, index, info.name);
        // Only the first failure is kept: with entry 1 failing and entry 2 extracting, the set
        // result is still entry 1's and the walk returns false.
        if (result != ZR_OK && failure == ZR_OK) failure = result;
    }
    // The last result tells why the walk failed, also when a later entry went well.
    ZipSetReaderResult(failure);
    return failure == ZR_OK;
}

bool JUnzip::ListItems(std::vector<JUnzipItem>* items) {
    if (items == nullptr) return false;
    items->clear();
    if (m_handle == nullptr) return false;
    const int announced = AnnouncedCount(m_handle);
    ZipEntryInfo info{};
    int index = 0;
    while (index < announced && ZipGetItem(m_handle, index, &info) == ZR_OK) {
        items->push_back(JUnzipItem{index, info.uncompressedSize64, info.name});
        ++index;
    }
    // With 5 announced and record 3 unreadable, items holds entries 0 to 2 and the call returns
    // false; an unknown count (-1) also returns false.
    return announced >= 0 && index == announced;
}

int JUnzip::GetItemCount() {
    if (m_handle == nullptr) return 0;
    ZipEntryInfo info{};
    int count = 0;
    while (ZipGetItem(m_handle, count, &info) == ZR_OK) ++count;
    return count;
}

bool JUnzip::SetBaseDir(const wchar_t* folder) {
    return m_handle != nullptr && ZipSetBaseDir(m_handle, folder) == ZR_OK;
}

// Safe to repeat; always true, also with nothing open.
bool JUnzip::Close() {
    if (m_handle != nullptr) {
        ZipCloseReader(m_handle);
        m_handle = nullptr;
    }
    return true;
}
