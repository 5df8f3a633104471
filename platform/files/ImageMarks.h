// The mark that tells every process of the machine that a program file is
// the image of a running program, as Windows knows it: such a file is not
// deleted, overwritten or replaced (it may be renamed). The mark is a share
// mark of the file (files/detail/ShareMarks.h) on a descriptor that the
// started program inherits, so it stands exactly as long as the program
// runs. Reading the file never stops it from running.
#pragma once

#include <string>

#include "platform/base/Win32Types.h"

namespace platform::files {

// Opens the program file at `hostPath` and marks it as the image of a
// program about to start; the caller hands the descriptor to the new process
// and then closes its own. -1 with `error` ERROR_SHARING_VIOLATION while a
// handle writes the file (the start is refused, as Windows refuses it); -1
// with ERROR_SUCCESS when the file cannot be marked (not a readable regular
// file): the start goes on unmarked.
int MarkRunningImage(const std::string& hostPath, DWORD& error);

}  // namespace platform::files
