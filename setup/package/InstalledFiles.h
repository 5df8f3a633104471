// What an install wrote into its folder, recorded there beside the
// uninstaller as "uninstall.exe.files", so that the uninstall removes that
// and leaves everything else: a folder the user chose keeps the user's own
// files, and goes only when the uninstall has emptied it.
//
// The record is UTF-8 text, one path a line, relative to the install folder
// with "\" between its steps: every file and folder that the install added
// (the unpacked payload, the uninstaller and its record copy, what the
// product's first run wrote there), and what an earlier install of the
// same folder had recorded, as far as it is still there. Entries that were
// in the folder before the install are not the install's, even where the
// payload wrote over them: they stay.
//
// Limits: a folder of more than kMaxEntries entries, or deeper than
// kMaxDepth folders, is not listed, and then nothing is recorded; a record
// larger than kMaxEntries lines of MAX_PATH characters, or holding an entry
// that is no plain relative path inside the folder, is no record. Without a
// record the uninstall removes only the uninstaller's own files and the
// product's main programs. No walk and no removal follows a link: a link is
// an entry itself, and nothing below a link is touched.
//
// Every act goes through folder handles (platform/files/FolderHandle.h): the
// install folder is opened once, no link on the way in, and the listing, the
// record and every removal work relative to it, sub-folders opened relative
// to it with no link followed; so a folder swapped for a link by its path,
// before or during the act, leads nowhere outside. The record is written
// whole under no name and renamed into place: a symbolic link planted at its
// name is replaced, never followed; a hard link there loses that name only,
// and the file it shares stays as it was. The removal removes a recorded
// name (a hard link's other names keep the file and its content; a read-only
// attribute cleared on the way is the file's, as on Windows).
//
// Threads: the install worker and the uninstall thread, each on its own folder.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

class InstalledFiles {
public:
    static constexpr const wchar_t* kRecordName = L"uninstall.exe.files";
    static constexpr std::size_t kMaxEntries = 65536;
    static constexpr int kMaxDepth = 32;

    // The folder as an install found it: its entries and its record.
    struct Before {
        bool listed = false;  // false: the folder could not be listed in full
        std::set<std::wstring> entries;
        std::vector<std::wstring> recorded;
    };
    static Before Look(const std::wstring& folder);
    // Records what the folder holds now that `before` lacked, with what was
    // recorded before and is still there. False when nothing was written.
    static bool Record(const std::wstring& folder, const Before& before);

    // The relative paths of the folder's entries; empty for a folder that
    // does not exist; nothing past the limits.
    static std::optional<std::set<std::wstring>> List(const std::wstring& folder);
    // The record's entries; nothing when there is no record or it is none.
    static std::optional<std::vector<std::wstring>> Read(const std::wstring& folder);
    // True for a plain relative path inside a folder: steps of at least one
    // character joined by "\", none of them "." or "..", no drive, stream,
    // wildcard, quote or control character.
    static bool IsEntry(const std::wstring& entry);

    // Removes the recorded entries (files and links; folders only once they
    // are empty), then the uninstaller, its record copy and this record, then
    // the folder itself when nothing is left in it.
    struct Removal {
        bool recorded = false;  // a record named what to remove
        int removed = 0;        // entries removed
        int kept = 0;           // recorded entries that stay (a folder the user's files keep)
        bool folderRemoved = false;
    };
    static Removal Remove(const std::wstring& folder, const std::vector<std::wstring>& programs);
};
