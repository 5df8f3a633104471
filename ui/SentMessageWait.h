// The wait of a UI thread: while it waits for another thread, messages that
// other threads send to its windows are answered, so a worker that sends to
// the dialog cannot deadlock with a dialog that waits for the worker.
// Posted messages, input and paints stay queued for the message loop.
#pragma once

#include <functional>

#include "platform/Win32.h"

// Waits up to `milliseconds` (INFINITE: for ever) for `handle` to be
// signalled. Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitServingSentMessages(HANDLE handle, DWORD milliseconds);
// Waits until `done` returns true or `milliseconds` pass, answering sent
// messages meanwhile; true when done.
bool WaitServingMessages(const std::function<bool()>& done, DWORD milliseconds);
// Waits for a thread handle to be signalled, answering sent messages
// meanwhile; true when it was (a null handle has nothing to wait for).
bool WaitForThreadServing(HANDLE thread, DWORD milliseconds);
