// Preloaded into the programs of the ThreadSanitizer build: tells the sanitizer about Qt 5's
// locks. Qt takes its mutexes with futexes in code the sanitizer never sees, so every hand-over
// through a QMutex, QReadWriteLock, QSemaphore, QWaitCondition or a QThreadPool task looked like
// a race. Each entry
// point below forwards to Qt's own and marks the acquire or release on the lock's address, the
// address Qt's inline fast paths (atomics in our own, instrumented code) already use.
//
// Only calls that cross into Qt's core library pass through here (Qt binds its own calls
// internally); those are the ones our code and Qt's other libraries make.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

class QBasicMutex;
class QMutex;
class QReadWriteLock;
class QSemaphore;
class QWaitCondition;
class QThreadPool;

// QDeadlineTimer as Qt passes it by value: a trivially copyable 16 bytes, two words in registers.
// Only forwarded, never looked into.
struct DeadlineTimer
{
    long long t1;
    unsigned t2;
    unsigned type;
};
static_assert(sizeof(DeadlineTimer) == 16, "QDeadlineTimer is two words");

// Weak: the library is harmless in a process without the sanitizer (ctest starts shells too).
extern "C" void __tsan_acquire(void* address) __attribute__((weak));
extern "C" void __tsan_release(void* address) __attribute__((weak));

namespace {

void acquired(const void* lock)
{
    if (__tsan_acquire)
        __tsan_acquire(const_cast<void*>(lock));
}

void releasing(const void* lock)
{
    if (__tsan_release)
        __tsan_release(const_cast<void*>(lock));
}

// Qt's own definition of a member function (RTLD_NEXT: the next library that has it).
template <typename Function> Function next(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "TsanQtLocks: %s not found\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

// Lazily resolved, so the process pays nothing until it locks.
#define ORVANTA_NEXT(type, symbol) static const auto real = next<type>(symbol)

} // namespace

// Each definition has the mangled name of Qt's member function and takes `this` first.
extern "C" {

// QBasicMutex::lockInternal()
void _ZN11QBasicMutex12lockInternalEv(QBasicMutex* self)
{
    ORVANTA_NEXT(void (*)(QBasicMutex*), "_ZN11QBasicMutex12lockInternalEv");
    real(self);
    acquired(self);
}

// QBasicMutex::lockInternal(int)
bool _ZN11QBasicMutex12lockInternalEi(QBasicMutex* self, int timeout)
{
    ORVANTA_NEXT(bool (*)(QBasicMutex*, int), "_ZN11QBasicMutex12lockInternalEi");
    const bool locked = real(self, timeout);
    if (locked)
        acquired(self);
    return locked;
}

// QBasicMutex::unlockInternal()
void _ZN11QBasicMutex14unlockInternalEv(QBasicMutex* self)
{
    ORVANTA_NEXT(void (*)(QBasicMutex*), "_ZN11QBasicMutex14unlockInternalEv");
    releasing(self);
    real(self);
}

// QMutex::lock()
void _ZN6QMutex4lockEv(QMutex* self)
{
    ORVANTA_NEXT(void (*)(QMutex*), "_ZN6QMutex4lockEv");
    real(self);
    acquired(self);
}

// QMutex::tryLock(int)
bool _ZN6QMutex7tryLockEi(QMutex* self, int timeout)
{
    ORVANTA_NEXT(bool (*)(QMutex*, int), "_ZN6QMutex7tryLockEi");
    const bool locked = real(self, timeout);
    if (locked)
        acquired(self);
    return locked;
}

// QMutex::unlock()
void _ZN6QMutex6unlockEv(QMutex* self)
{
    ORVANTA_NEXT(void (*)(QMutex*), "_ZN6QMutex6unlockEv");
    releasing(self);
    real(self);
}

// QReadWriteLock::lockForRead() and lockForWrite()
void _ZN14QReadWriteLock11lockForReadEv(QReadWriteLock* self)
{
    ORVANTA_NEXT(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock11lockForReadEv");
    real(self);
    acquired(self);
}

void _ZN14QReadWriteLock12lockForWriteEv(QReadWriteLock* self)
{
    ORVANTA_NEXT(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock12lockForWriteEv");
    real(self);
    acquired(self);
}

// QReadWriteLock::tryLockForRead(int) and tryLockForWrite(int)
bool _ZN14QReadWriteLock14tryLockForReadEi(QReadWriteLock* self, int timeout)
{
    ORVANTA_NEXT(bool (*)(QReadWriteLock*, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = real(self, timeout);
    if (locked)
        acquired(self);
    return locked;
}

bool _ZN14QReadWriteLock15tryLockForWriteEi(QReadWriteLock* self, int timeout)
{
    ORVANTA_NEXT(bool (*)(QReadWriteLock*, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = real(self, timeout);
    if (locked)
        acquired(self);
    return locked;
}

// QReadWriteLock::unlock()
void _ZN14QReadWriteLock6unlockEv(QReadWriteLock* self)
{
    ORVANTA_NEXT(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock6unlockEv");
    releasing(self);
    real(self);
}

// QSemaphore::acquire(int), tryAcquire(int), tryAcquire(int, int), release(int)
void _ZN10QSemaphore7acquireEi(QSemaphore* self, int n)
{
    ORVANTA_NEXT(void (*)(QSemaphore*, int), "_ZN10QSemaphore7acquireEi");
    real(self, n);
    acquired(self);
}

bool _ZN10QSemaphore10tryAcquireEi(QSemaphore* self, int n)
{
    ORVANTA_NEXT(bool (*)(QSemaphore*, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool got = real(self, n);
    if (got)
        acquired(self);
    return got;
}

bool _ZN10QSemaphore10tryAcquireEii(QSemaphore* self, int n, int timeout)
{
    ORVANTA_NEXT(bool (*)(QSemaphore*, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool got = real(self, n, timeout);
    if (got)
        acquired(self);
    return got;
}

void _ZN10QSemaphore7releaseEi(QSemaphore* self, int n)
{
    ORVANTA_NEXT(void (*)(QSemaphore*, int), "_ZN10QSemaphore7releaseEi");
    releasing(self);
    real(self, n);
}

// QWaitCondition::wait(QMutex*, unsigned long): Qt lets go of the mutex and takes it back inside.
bool _ZN14QWaitCondition4waitEP6QMutexm(QWaitCondition* self, QMutex* mutex, unsigned long time)
{
    ORVANTA_NEXT(bool (*)(QWaitCondition*, QMutex*, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    releasing(mutex);
    const bool woken = real(self, mutex, time);
    acquired(mutex);
    return woken;
}

// QWaitCondition::wait(QMutex*, QDeadlineTimer): the overload wait(&mutex) without a time calls.
bool _ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer(QWaitCondition* self, QMutex* mutex, DeadlineTimer deadline)
{
    ORVANTA_NEXT(bool (*)(QWaitCondition*, QMutex*, DeadlineTimer), "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    releasing(mutex);
    const bool woken = real(self, mutex, deadline);
    acquired(mutex);
    return woken;
}

// QWaitCondition::wait(QReadWriteLock*, QDeadlineTimer)
bool _ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer(QWaitCondition* self, QReadWriteLock* lock,
                                                                 DeadlineTimer deadline)
{
    ORVANTA_NEXT(bool (*)(QWaitCondition*, QReadWriteLock*, DeadlineTimer),
                 "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    releasing(lock);
    const bool woken = real(self, lock, deadline);
    acquired(lock);
    return woken;
}

// QWaitCondition::wait(QReadWriteLock*, unsigned long)
bool _ZN14QWaitCondition4waitEP14QReadWriteLockm(QWaitCondition* self, QReadWriteLock* lock, unsigned long time)
{
    ORVANTA_NEXT(bool (*)(QWaitCondition*, QReadWriteLock*, unsigned long),
                 "_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    releasing(lock);
    const bool woken = real(self, lock, time);
    acquired(lock);
    return woken;
}

// QThreadPool::start(std::function<void()>, int): Qt queues the task under its own lock and an
// idle pooled thread takes it. The task acquires what the starting thread released just before.
void _ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* self, std::function<void()> task, int priority)
{
    ORVANTA_NEXT(void (*)(QThreadPool*, std::function<void()>, int), "_ZN11QThreadPool5startESt8functionIFvvEEi");
    releasing(self);
    real(self,
         [self, task = std::move(task)] {
             acquired(self);
             task();
         },
         priority);
}

} // extern "C"
