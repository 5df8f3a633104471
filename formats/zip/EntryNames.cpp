/*
 * Turns an entry's stored name bytes into text, then into a relative path with no leading
 * separator, colon or climb above its start. NormaliseEntryName refuses what IsAbsoluteTarget
 * flags before it splits the rest.
 */
#include "formats/zip/EntryNames.h"

#include <vector>

#include "platform/base/CodePages.h"
#include "util/StringConvert.h"
#include "util/StringUtil.h"

namespace {

// UTF-8 with U+FFFD in place of each byte that starts no valid sequence.
std::wstring Utf8WithReplacements(const std::string& raw) {
    std::wstring text;
    std::string valid;  // the sequences read since the last bad byte
    const char* cursor = raw.data();
    const char* end = cursor + raw.size();
    while (cursor < end) {
        const char* start = cursor;
        std::uint32_t codePoint = 0;
        // On success the cursor has moved past the sequence, which joins the run converted at
        // once. A bad byte flushes that run, adds U+FFFD and is skipped alone, so the bytes a,
        // 0xFF, b yield a, U+FFFD, b.
        if (DecodeUtf8Sequence(cursor, end, codePoint) == UTF8_OK) {
            valid.append(start, cursor);
        } else {
            text += Utf8ToWide(valid) + L'\uFFFD';
            valid.clear();
            ++cursor;
        }
    }
    return text + Utf8ToWide(valid);
}

}  // namespace

std::wstring DecodeEntryName(const std::string& raw, bool utf8Flag) {
    if (utf8Flag) return Utf8WithReplacements(raw);
    std::wstring text = Utf8ToWide(raw);
    // An empty conversion of non-empty bytes is taken as invalid UTF-8, and the bytes are read as
    // code page 437 instead, asking first for the length and then converting.
    if (!text.empty() || raw.empty()) return text;
    int units = MultiByteToWideChar(437, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
    if (units <= 0) return {};
    text.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(437, 0, raw.data(), static_cast<int>(raw.size()), text.data(), units);
    return text;
}

bool IsAbsoluteTarget(const std::wstring& path) {
    if (path.empty()) return false;
    if (path[0] == L'\\' || path[0] == L'/') return true;
    return path.size() >= 2 && path[1] == L':';
}

bool NormaliseEntryName(const std::wstring& name, std::wstring* relative) {
    // Any colon is refused, not only a drive's, so a name like a:b fails too.
    if (name.empty() || IsAbsoluteTarget(name) || name.find(L':') != std::wstring::npos) return false;
    std::vector<std::wstring> parts;
    std::wstring current;
    bool folder = false;
    auto finish = [&](bool) -> bool {
        if (current.empty() || current == L".") {
            // nothing to keep
        } else if (current == L"..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else {
            parts.push_back(current);
        }
        current.clear();
        return true;
    };
    // Example: "a/./b/../c/" keeps a and b, drops b at "..", keeps c and ends on a separator,
    // giving "a\c\". "../x" is refused at its first "..", and "./" leaves no component and is
    // refused.
    for (wchar_t c : name) {
        if (c == L'\\' || c == L'/') {
            if (!finish(true)) return false;
            folder = true;
        } else {
            current.push_back(c);
            folder = false;
        }
    }
    if (!finish(false)) return false;
    if (parts.empty()) return false;
    std::wstring joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += L'\\';
        joined += parts[i];
    }
    if (folder) joined += L'\\';
    if (relative != nullptr) *relative = joined;
    return true;
}
