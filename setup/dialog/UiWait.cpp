/*
 * Waits that keep answering messages other threads send to this thread's windows. Each pass first
 * serves the pending sent messages with a peek that removes nothing, then tests its condition,
 * then sleeps in MsgWaitForMultipleObjects, which wakes early when a new message is sent; posted
 * messages stay queued for the dialog's own loop.
 */
#include "setup/dialog/UiWait.h"

#include "platform/base/Clock.h"

namespace {

// Handles what other threads sent to this thread; posted messages stay queued.
void ServeSentMessages() {
    MSG message{};
    // The sent-message flag makes the peek handle only sent messages; the result and the MSG are
    // not needed.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

}  // namespace

bool WaitServingMessages(const std::function<bool()>& done, DWORD milliseconds) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
        ServeSentMessages();
        if (done()) return true;
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= milliseconds) return false;
        // Wakes for a sent message at once, otherwise looks again soon.
        DWORD slice = static_cast<DWORD>(milliseconds - spent < 20 ? milliseconds - spent : 20);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_SENDMESSAGE);
    }
}

bool WaitForThreadServing(HANDLE thread, DWORD milliseconds) {
    // A null handle counts as a thread that has already ended.
    if (thread == nullptr) return true;
    ULONGLONG start = GetTickCount64();
    for (;;) {
        ServeSentMessages();
        ULONGLONG spent = GetTickCount64() - start;
        // With no time left the wait runs with a timeout of 0, so a thread that has just ended is
        // still seen.
        DWORD left = spent >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - spent);
        DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0) return true;
        // A timeout or failure ends the wait with a zero-time check of the thread itself.
        if (result != WAIT_OBJECT_0 + 1) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    }
}
