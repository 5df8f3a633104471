/*
 * Builds Windows command-line text: QuotedArgument escapes a value by the backslash-and-quote
 * rules of CommandLineToArgvW and the C runtime, ArgumentText quotes only when it must,
 * ProgramText quotes an executable path, and the last two helpers check or tidy path text.
 */
#include "setup/install/CommandLineText.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

std::wstring QuotedArgument(const std::wstring& value) {
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : value) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped;
        // elsewhere they stand as they are.
        if (c == L'"') text.append(backslashes * 2 + 1, L'\\');
        else text.append(backslashes, L'\\');
        backslashes = 0;
        text.push_back(c);
    }
    // Those before the closing quote are doubled, so the quote closes.
    text.append(backslashes * 2, L'\\');
    text.push_back(L'"');
    return text;
}

std::wstring ArgumentText(const std::wstring& value) {
    // An empty value is always quoted as "", so it still counts as one argument.
    if (!value.empty() && value.find_first_of(L" \t\"") == std::wstring::npos) return value;
    return QuotedArgument(value);
}

std::wstring ProgramText(const std::wstring& path) {
    // A program path cannot carry an escaped quote, so a path with one gives an empty string.
    if (path.find(L'"') != std::wstring::npos) return std::wstring();
    return L"\"" + path + L"\"";
}

bool IsPlainPathText(const std::wstring& path) {
    for (wchar_t c : path) {
        // Quotes, control characters and DEL make a path not plain.
        if (c == L'"' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::wstring FolderWithoutTrailingSeparator(std::wstring folder) {
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    if (folder.size() == 2 && folder[1] == L':' && IsDriveLetter(folder[0])) folder += L'\\';
    return folder;
}
