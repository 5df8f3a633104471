// Mutexes (CreateMutexW, ReleaseMutex; WaitForSingleObject takes one).
//
// A named mutex exists for every process of the machine while any handle of
// any process is open: CreateMutexW of a name that exists answers a handle
// and ERROR_ALREADY_EXISTS (a program uses this to run once per machine).
// Ownership is kept within the process: handles of one name in one process
// share one owner, re-entrant for the owning thread. A thread that ends
// owning a mutex abandons it: the next wait takes it and answers
// WAIT_ABANDONED, as on Windows. A name of any length is kept whole. A
// process stopped (a debugger, Ctrl+Z) in the middle of CreateMutexW of a name
// holds up the creates of that name alone, for 1 s at most: they then fail
// (null, ERROR_TIMEOUT).
#pragma once

#include "platform/base/Win32Types.h"
#include "platform/files/FileSystem.h"  // SECURITY_ATTRIBUTES

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
