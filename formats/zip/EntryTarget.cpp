#include "formats/zip/EntryTarget.h"

#include "platform/base/LastError.h"
#include "platform/files/FileTimes.h"

ZRESULT EntryTarget::Create(const TargetFolders::Place& place) {
    m_names = place.names;
    // The listing of a folder below the base stands in for the name lock.
    DWORD error = m_names != nullptr ? place.folder.BeginNewFile(m_file) : place.folder.BeginFile(m_file);
    return error == ERROR_SUCCESS ? ZR_OK : ZR_NOFILE;
}

ZRESULT EntryTarget::Commit(const std::wstring& name, const FILETIME& creation, const FILETIME& access,
                            const FILETIME& write, bool readOnly) {
    SetFileTime(m_file.file(), &creation, &access, &write);
    // The attribute is set through the file's own handle, before it has a
    // name that another process could swap.
    if (readOnly && m_file.MakeReadOnly() != ERROR_SUCCESS) {
        m_file.Close();
        return ZR_NOFILE;
    }
    // A name the folder's listing lacks in every case takes one link, and a
    // name it holds is replaced under the name it has; what another process
    // made or removed meanwhile is met the way that finds names in any case.
    DWORD error = ERROR_FILE_EXISTS;
    platform::files::FolderEntry existing;
    const bool listed = m_names != nullptr && m_names->Claim(name, &existing);
    if (listed) error = m_file.CommitOver(existing);
    else if (m_names != nullptr) error = m_file.CommitNew(name);
    if (error == ERROR_FILE_EXISTS || error == ERROR_FILE_NOT_FOUND) error = m_file.Commit(name, true);
    m_file.Close();
    if (error == ERROR_SUCCESS) return ZR_OK;
    if (m_names != nullptr && !listed) m_names->Release(name);
    return ZR_NOFILE;
}
