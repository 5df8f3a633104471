#include "platform/kernel/Mutexes.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/BoundedLocks.h"
#include "platform/base/CodePages.h"
#include "platform/base/LastError.h"
#include "platform/base/Machine.h"
#include "platform/kernel/KernelObjects.h"

namespace {

struct Ownership;

// The mutexes a thread owns, abandoned when the thread ends without releasing them.
struct HeldMutexes {
    std::vector<std::weak_ptr<Ownership>> owned;
    ~HeldMutexes();
};
thread_local HeldMutexes t_held;

// The owner of one mutex in this process, shared by its handles.
struct Ownership : std::enable_shared_from_this<Ownership> {
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    unsigned count = 0;
    bool abandoned = false;  // the last owner ended owning it; the next owner hears WAIT_ABANDONED

    DWORD Acquire(DWORD milliseconds) {
        std::unique_lock<std::mutex> guard(lock);
        const std::thread::id self = std::this_thread::get_id();
        auto free = [&] { return count == 0 || owner == self; };
        if (milliseconds == INFINITE) released.wait(guard, free);
        else if (!released.wait_for(guard, std::chrono::milliseconds(milliseconds), free)) return WAIT_TIMEOUT;
        if (count++ == 0) {
            owner = self;
            t_held.owned.push_back(weak_from_this());
        }
        if (!abandoned) return WAIT_OBJECT_0;
        abandoned = false;
        return WAIT_ABANDONED;
    }
    bool Release() {
        std::lock_guard<std::mutex> guard(lock);
        if (count == 0 || owner != std::this_thread::get_id()) return false;
        if (--count == 0) {
            owner = std::thread::id();
            std::erase_if(t_held.owned, [this](const std::weak_ptr<Ownership>& held) {
                std::shared_ptr<Ownership> alive = held.lock();
                return !alive || alive.get() == this;
            });
            released.notify_one();
        }
        return true;
    }
    // Called on the owning thread as it ends.
    void Abandon() {
        std::lock_guard<std::mutex> guard(lock);
        if (count == 0 || owner != std::this_thread::get_id()) return;
        count = 0;
        owner = std::thread::id();
        abandoned = true;
        released.notify_one();
    }
};

HeldMutexes::~HeldMutexes() {
    for (const std::weak_ptr<Ownership>& held : owned)
        if (std::shared_ptr<Ownership> ownership = held.lock()) ownership->Abandon();
}

// The ownership of each named mutex this process holds a handle of.
std::mutex g_namesLock;
std::map<std::wstring, std::weak_ptr<Ownership>> g_names;

// Each handle of a named mutex keeps a shared lock on the handle byte of the
// name's state file; a name whose handle byte can be locked exclusively has
// no handle left anywhere. The test and the marking run under the name's
// gate, an exclusive lock on another byte of that file, taken for a few
// microseconds. The locks are open file description locks: two handles of
// one process count as two. The gate is waited for a bounded time, with no
// lock of this process held: a process stopped while it holds a name's gate
// fails the creates of that name alone, with ERROR_TIMEOUT.
constexpr long long kGateByte = 0;
constexpr long long kHandleByte = 1;
constexpr std::chrono::milliseconds kGateWait{1000};

// Sets the lock of the handle byte without waiting; false with errno set.
bool LockHandleByte(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHandleByte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

class MutexObject : public platform::KernelObject {
public:
    MutexObject(std::shared_ptr<Ownership> ownership, int nameFd)
        : m_ownership(std::move(ownership)), m_nameFd(nameFd) {}
    ~MutexObject() override {
        if (m_nameFd >= 0) ::close(m_nameFd);
    }
    bool IsWaitable() const override { return true; }
    bool Wait(DWORD milliseconds) override { return WaitResult(milliseconds) != WAIT_TIMEOUT; }
    DWORD WaitResult(DWORD milliseconds) override { return m_ownership->Acquire(milliseconds); }
    bool Release() { return m_ownership->Release(); }

private:
    std::shared_ptr<Ownership> m_ownership;
    int m_nameFd;
};

// The state file of a name: its UTF-8 bytes in hexadecimal, so that any
// name is one file name. A name too long for one file name keeps its first
// 64 bytes and adds the SHA-256 digest of the whole name, so that names that
// differ anywhere stay apart.
std::string NamePath(const std::wstring& name) {
    const std::string bytes = platform::Utf16ToUtf8(name);
    auto hex = [](const unsigned char* data, size_t size) {
        std::string text;
        for (size_t i = 0; i < size; ++i) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", data[i]);
            text += digits;
        }
        return text;
    };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    constexpr size_t kWholeBytes = 100;  // 200 hexadecimal digits: within a file name's 255 bytes
    if (bytes.size() <= kWholeBytes)
        return platform::Machine::Current().StatePath("mutex-" + hex(data, bytes.size()) + ".lock");
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data, bytes.size(), digest);
    return platform::Machine::Current().StatePath("mutex-" + hex(data, 64) + "-" + hex(digest, sizeof digest) +
                                                  ".lock");
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    std::shared_ptr<Ownership> ownership;
    int nameFd = -1;
    bool existed = false;
    if (name != nullptr && *name != 0) {
        const std::wstring key = name;
        nameFd = ::open(NamePath(key).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (nameFd < 0) {
            SetLastError(platform::ErrorFromErrno(errno));
            return nullptr;
        }
        DWORD error = ERROR_SUCCESS;
        if (platform::LockByteWithin(nameFd, kGateByte, kGateWait)) {
            // A handle byte that no other handle holds: the name is new. The
            // exclusive lock becomes a shared one in one step.
            existed = !LockHandleByte(nameFd, F_WRLCK);
            if (existed && errno != EAGAIN && errno != EACCES) error = platform::ErrorFromErrno(errno);
            else if (!LockHandleByte(nameFd, F_RDLCK)) error = platform::ErrorFromErrno(errno);
            platform::UnlockByte(nameFd, kGateByte);
        } else {
            error = errno == EWOULDBLOCK ? ERROR_TIMEOUT : platform::ErrorFromErrno(errno);
        }
        if (error != ERROR_SUCCESS) {
            ::close(nameFd);
            SetLastError(error);
            return nullptr;
        }
        std::lock_guard<std::mutex> names(g_namesLock);
        for (auto it = g_names.begin(); it != g_names.end();) it = it->second.expired() ? g_names.erase(it) : ++it;
        ownership = g_names[key].lock();
        if (!ownership) {
            ownership = std::make_shared<Ownership>();
            g_names[key] = ownership;
        }
    } else {
        ownership = std::make_shared<Ownership>();
    }
    // As on Windows, the caller of an existing mutex does not become its owner.
    if (initialOwner && !existed) ownership->Acquire(INFINITE);
    HANDLE handle = platform::RegisterHandle(std::make_shared<MutexObject>(ownership, nameFd));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
    std::shared_ptr<MutexObject> object = platform::LookupHandle<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
