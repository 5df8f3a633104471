// The boxes a window has open over it: the visible top-level windows it
// owns, its shadow (a layered window) aside.
#pragma once

#include <vector>

#include "platform/Win32.h"

// The boxes open over `owner`, on any thread, topmost first.
std::vector<HWND> OwnedBoxes(HWND owner);
// Closes the boxes open over `owner`, on any thread, as a WM_CLOSE does
// (each ends with its default result), and hides them at once: a window
// that closes takes its boxes with it. A box of the calling thread is sent
// the close; a box of another thread is posted it, so that its own loop
// ends it without this thread waiting for that one.
void CloseOwnedBoxes(HWND owner);
