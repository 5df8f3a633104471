// The command lines this system writes for the programs it starts: the
// package, the product, its main program's "/install" run, the uninstaller
// and the restart's RunOnce value.
//
// A started program splits its command line into arguments by the Windows
// C runtime's rules: blanks and tabs separate; double quotes group; a
// backslash is literal unless a run of them ends at a quote, where 2n
// backslashes give n and the quote groups, and 2n+1 give n and a literal
// quote. The program's name (the first piece) takes no escapes: quotes only
// group there. Each value placed through these functions reaches its
// receiver as exactly one argument, unchanged.
#pragma once

#include <string>

// The value in double quotes, with its quotes, and the backslashes before
// them and before the closing quote, escaped.
std::wstring QuotedArgument(const std::wstring& value);
// The value as it is when it needs no quotes (not empty, no blank, tab or
// double quote); QuotedArgument otherwise.
std::wstring ArgumentText(const std::wstring& value);
// A program's path as the first piece of a command line, in quotes. The
// name takes no escapes, so a path holding a double quote has no such
// form: the result is then empty.
std::wstring ProgramText(const std::wstring& path);

// True when a path may stand in a command line, the registry and the log as
// it is: it holds no double quote and no control character.
bool IsPlainPathText(const std::wstring& path);
// The folder without the separators it ends with ("C:\Games\" gives
// "C:\Games"); a drive's root stays a root ("D:\", "D:/" and "D:" give
// "D:\"), and a bare separator stays.
std::wstring FolderWithoutTrailingSeparator(std::wstring folder);
