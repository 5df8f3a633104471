// The file one entry is extracted to: a new file of the entry's held folder,
// written under no name (or a temporary one where the file system has no
// unnamed files) and given its name only when whole and checked
// (FolderHandle::NewFile). A failed entry (a bad CRC, data that ends short, a
// cancel) leaves what stood at the target as it was. What stands at the name
// at the commit is replaced as one step: a link is replaced, never written
// through; a hard link's name is replaced while its other names keep their
// bytes; a FIFO is replaced, never opened. A folder or a read-only file at the
// name is not replaced. A name that the folder holds in another case is
// replaced under the name it has.
#pragma once

#include <string>

#include "formats/zip/TargetFolders.h"
#include "formats/zip/ZipResult.h"

class EntryTarget {
public:
    // Starts the file in the place's folder; ZR_NOFILE when it cannot be made.
    ZRESULT Create(const TargetFolders::Place& place);
    // The new file, open for writing.
    HANDLE handle() const { return m_file.file(); }
    // Gives the file the entry's times (and the read-only attribute when
    // `readOnly`), then the name `name` in its folder. ZR_NOFILE when the
    // name cannot be given; the file is removed then.
    ZRESULT Commit(const std::wstring& name, const FILETIME& creation, const FILETIME& access, const FILETIME& write,
                   bool readOnly);

private:
    platform::files::FolderHandle::NewFile m_file;
    FolderNames* m_names = nullptr;
};
