/*
 * Names the setup mutex after the configured company and product and claims it with CreateMutexW.
 * It keeps the one handle in a lock-guarded global until ReleaseSetupInstance swaps it out and
 * closes it.
 */
#include "setup/startup/SetupInstance.h"

#include <memory>
#include <mutex>
#include <utility>

#include "platform/Win32.h"
#include "setup/startup/ProductConfig.h"
#include "util/StringConvert.h"

namespace {

std::mutex g_instanceLock;
HANDLE g_instanceMutex = nullptr;  // this setup's handle (null once released)

std::wstring InstanceMutexName() {
    const std::shared_ptr<IProductConfig>& product = GetProductConfig();
    // For this product the name is "Local\Tessarovinde.Tessarovinde.Setup".
    return L"Local\\" + AnsiToWideString(product->GetCompanyName() + "." + product->GetProductName()) + L".Setup";
}

}  // namespace

SetupInstanceClaim ClaimSetupInstance(bool packageOfParent) {
    SetupInstanceClaim claim;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, InstanceMutexName().c_str());
    // A failed creation is not refused: the claim then carries a null handle.
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS && !packageOfParent) {
        CloseHandle(mutex);
        claim.refused = true;
        return claim;
    }
    claim.handle = mutex;
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_instanceMutex = mutex;
    return claim;
}

void ReleaseSetupInstance(HANDLE only) {
    HANDLE mutex = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        // The handle is swapped out under the lock, so a second call finds null and closes
        // nothing.
        if (only == nullptr || g_instanceMutex == only) std::swap(mutex, g_instanceMutex);
    }
    if (mutex != nullptr) CloseHandle(mutex);
}
