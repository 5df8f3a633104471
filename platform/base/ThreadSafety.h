// Clang's thread-safety analysis for the locks that guard fields: the
// annotations, a mutex that carries them (libstdc++'s std::mutex carries
// none) and its scoped lock.
//
// A field marked GUARDED_BY(lock) may be read or written only with the lock
// held; a function marked REQUIRES(lock) may be called only with it held
// (bodies named "...Locked"); EXCLUDES(lock) says a door takes the lock
// itself. Clang checks all three at compile time with -Wthread-safety (CI
// builds platform/ and download/ so, with -Werror); other compilers ignore
// the annotations.
#pragma once

#include <mutex>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) THREAD_ANNOTATION(guarded_by(lock))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(lock) THREAD_ANNOTATION(assert_capability(lock))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)

// A plain, non-recursive mutex the analysis knows as a capability.
class CAPABILITY("mutex") AnnotatedMutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds an AnnotatedMutex for its scope; Unlock and Lock let go of it for a
// while (a pause, a blocking call) and take it again.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(AnnotatedMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() RELEASE() {
        if (m_held) m_mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Unlock() RELEASE() {
        m_mutex.unlock();
        m_held = false;
    }
    void Lock() ACQUIRE() {
        m_mutex.lock();
        m_held = true;
    }

private:
    AnnotatedMutex& m_mutex;
    bool m_held = true;
};
