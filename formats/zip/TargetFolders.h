// The folders an extraction writes into, held open. The base folder is
// opened once (no link on the way in) and every entry's folders are made and
// opened relative to held descriptors, no link followed and no mount point
// crossed (platform/files/FolderHandle.h). The folders met last stay held for
// the entries that follow. A folder that another process renames or swaps
// for a link meanwhile changes nothing: the entries go on into the folder
// that was opened, never through the link.
//
// Names follow the Windows rules the rest of the machine keeps: trailing dots
// and blanks of each name are dropped, and a name that differs from an
// existing one only in case is that one. For the latter each held folder
// keeps a listing of its names, read once when the extraction first needs it
// and kept up to date with what the extraction makes there: a new name takes
// one mkdir or link and no name lock (MakeNewFolder, CommitNew), and a name
// that is there already, in any case, is the one used or replaced. A name
// another process makes in a held folder during the extraction is met only
// at its exact spelling (the create then refused, and done again the way
// that finds names in any case).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "formats/zip/ZipResult.h"
#include "platform/files/FolderHandle.h"

// The names of one folder, without regard to case.
class FolderNames {
public:
    // Reads the folder's entries; false when it cannot be listed.
    bool Read(const platform::files::FolderHandle& folder);
    // The entry whose name equals `name` without regard to case; false when
    // the folder holds none.
    bool Find(const std::wstring& name, platform::files::FolderEntry* entry) const;
    // A name made in the folder: a file, or a folder with `folder`.
    void Add(const std::wstring& name, bool folder);
    // Find and Add in one step, for a file about to be made: true with the
    // entry when the folder holds the name already; false when it does not,
    // the name then taken as the file's. Release gives back a name taken so
    // when the file could not be made.
    bool Claim(const std::wstring& name, platform::files::FolderEntry* entry);
    void Release(const std::wstring& name);

private:
    struct Name {
        std::string hostName;  // as listed; empty for a name made here, whose host name is its own
        std::wstring name;     // as made here
        bool folder = false;
    };
    std::unordered_map<std::wstring, Name> m_names;  // by folded name
};

class TargetFolders {
public:
    // Where a file goes: its held folder, and that folder's names (null for
    // an absolute target, whose folder the handle's own lookup serves).
    struct Place {
        platform::files::FolderHandle folder;
        FolderNames* names = nullptr;
    };

    // Forgets the held folders; the next Resolve opens `base` (a full path).
    void SetBase(const std::wstring& base);

    // The held folder and the file name of a target: a relative target (as
    // an entry names itself) below the base folder, an absolute one as
    // given. Its folders are made; for a folder target the folder itself is
    // made and `name` is empty. ZR_UNSAFENAME for a name that would leave the
    // base folder and for a link or a mount point on the way; ZR_NOFILE when
    // a folder cannot be made, opened or listed (a file in the way, a name
    // that is not a Windows name, a path too long for a folder).
    ZRESULT Resolve(const std::wstring& target, bool folder, Place& place, std::wstring& name);

private:
    struct Held {
        platform::files::FolderHandle folder;
        FolderNames names;
        bool listed = false;
        std::uint64_t used = 0;  // when it was last used, for the eviction of the longest unused
    };
    // Descriptors held at most besides the base folder's.
    static constexpr std::size_t kHeldFolders = 64;

    // The held folder below the base at `steps` (names joined by "\"), each
    // step opened or made relative to the one before.
    ZRESULT Walk(const std::wstring& steps, Held*& held);
    ZRESULT Listed(Held& held);
    // Holds a folder just opened, letting go of the longest unused one when
    // the held folders are many.
    Held* Keep(const std::wstring& key, Held&& held);

    std::wstring m_base;
    Held m_root;
    std::unordered_map<std::wstring, Held> m_held;  // by folded path below the base
    std::uint64_t m_clock = 0;
};
