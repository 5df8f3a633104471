// The file one entry is extracted to. The data goes to a new file under a
// temporary name in the target's folder, and only a whole, checked entry is
// renamed into place: a failed entry (a bad CRC, data that ends short, a
// cancel) leaves what stood at the target as it was, and a link at the
// target's name is replaced by the rename, never written through.
//
// The temporary name ("~unzip-" and hex digits, ".tmp") never names an
// entry's target, so a file left by a process killed in the middle of an
// entry is never taken for the entry.
#pragma once

#include <string>

#include "formats/zip/ZipResult.h"
#include "platform/base/Win32Types.h"

class EntryTarget {
public:
    EntryTarget() = default;
    // Removes a temporary file that was not put in place.
    ~EntryTarget();
    EntryTarget(const EntryTarget&) = delete;
    EntryTarget& operator=(const EntryTarget&) = delete;

    // Makes the temporary file beside `path` (a full path whose folder
    // exists). ZR_NOFILE when it cannot be made.
    ZRESULT Create(const std::wstring& path);
    // The temporary file, open for writing.
    HANDLE handle() const { return m_file; }
    // Gives the file the entry's times, then puts it at the target, read-only
    // when `readOnly`. A read-only file or a folder at the target is not
    // replaced: ZR_NOFILE, and the temporary file is removed.
    ZRESULT Commit(const FILETIME& creation, const FILETIME& access, const FILETIME& write, bool readOnly);
    // Removes the temporary file; the target stays as it was.
    void Discard();

private:
    std::wstring m_target;
    std::wstring m_temporary;
    HANDLE m_file = nullptr;
};
