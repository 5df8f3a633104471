#include "ui/SentMessageWait.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Answers the sends; takes nothing else out of the queue.
void ServeSentMessages() {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

DWORD MillisecondsLeft(Clock::time_point start, DWORD milliseconds) {
    if (milliseconds == INFINITE) return INFINITE;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - spent);
}

}  // namespace

DWORD WaitServingSentMessages(HANDLE handle, DWORD milliseconds) {
    // Real time, not the machine clock that tests move forward.
    const Clock::time_point start = Clock::now();
    for (;;) {
        DWORD state =
            MsgWaitForMultipleObjects(1, &handle, FALSE, MillisecondsLeft(start, milliseconds), QS_SENDMESSAGE);
        if (state != WAIT_OBJECT_0 + 1) return state;
        ServeSentMessages();
    }
}

bool WaitServingMessages(const std::function<bool()>& done, DWORD milliseconds) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        ServeSentMessages();
        if (done()) return true;
        const DWORD left = MillisecondsLeft(start, milliseconds);
        if (left == 0) return false;
        // Wakes for a sent message at once, otherwise looks again soon.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 20 ? left : 20, QS_SENDMESSAGE);
    }
}

bool WaitForThreadServing(HANDLE thread, DWORD milliseconds) {
    if (thread == nullptr) return true;
    ServeSentMessages();
    if (WaitServingSentMessages(thread, milliseconds) == WAIT_OBJECT_0) return true;
    return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}
