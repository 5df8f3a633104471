/*
 * Maps HANDLE values to shared kernel objects in one process-wide table, with every access under
 * one mutex. RegisterHandle hands out the next value, LookupKernelObject returns a shared owner,
 * and ReleaseHandle removes the entry. CloseHandle and WaitForSingleObject report
 * ERROR_INVALID_HANDLE for any value not in the table.
 */
#include "platform/kernel/KernelObjects.h"

#include <mutex>
#include <unordered_map>

#include "platform/base/LastError.h"

namespace platform {

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
    UINT_PTR next = 0x1000;  // multiples of 4, never null or INVALID_HANDLE_VALUE
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable();  // lives to exit: handles may close late
    return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    UINT_PTR value = table.next;
    // Stepping by 4 from 0x1000 gives 0x1000, 0x1004, 0x1008, and so on.
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupKernelObject(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<UINT_PTR>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool ReleaseHandle(HANDLE handle) {
    // Declared before the guard, so it is destroyed after the guard unlocks, and the object's
    // destructor runs without the table lock.
    std::shared_ptr<KernelObject> object;  // destroyed outside the lock
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<UINT_PTR>(handle));
    if (it == table.objects.end()) return false;
    object = std::move(it->second);
    table.objects.erase(it);
    return true;
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
    if (!platform::ReleaseHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<platform::KernelObject> object = platform::LookupKernelObject(handle);
    if (!object || !object->IsWaitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The shared_ptr keeps the object alive through the wait even if another thread closes the
    // handle meanwhile.
    return object->WaitResult(milliseconds);
}
