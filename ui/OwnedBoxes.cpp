#include "ui/OwnedBoxes.h"

namespace {

struct BoxSearch {
    HWND owner;
    std::vector<HWND> found;
};

BOOL CollectBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    if (window != search->owner && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == search->owner &&
        (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED) == 0)
        search->found.push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> OwnedBoxes(HWND owner) {
    BoxSearch search{owner, {}};
    if (owner != nullptr) EnumDesktopWindows(nullptr, CollectBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void CloseOwnedBoxes(HWND owner) {
    const DWORD thread = GetCurrentThreadId();
    for (HWND box : OwnedBoxes(owner)) {
        ShowWindow(box, SW_HIDE);
        // A box of this thread: its loop ends once the handler that closes
        // its owner returns. Another thread's box ends in its own loop.
        if (GetWindowThreadProcessId(box, nullptr) == thread) SendMessageW(box, WM_CLOSE, 0, 0);
        else PostMessageW(box, WM_CLOSE, 0, 0);
    }
}
