// Preloaded into the programs of the ThreadSanitizer build: tells the sanitizer about Qt 5's
// locks and queues. Qt takes its mutexes with futexes in code the sanitizer never sees, so every
// hand-over through a QMutex, QReadWriteLock, QSemaphore, QWaitCondition, a QThreadPool task or a
// queued call looked like a race. Each entry point below forwards to Qt's own and marks the
// acquire or release on the lock's address, the address Qt's inline fast paths (atomics in our
// own, instrumented code) already use, or on the one address of queued calls; the copy of a
// queued signal's argument releases that address too, once it is made (types registered from
// outside Qt's core library: ours, and those of Qt's other libraries).
//
// Only calls that cross into Qt's core library pass through here (Qt binds its own calls
// internally); those are the ones our code and Qt's other libraries make.

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <unordered_map>
#include <utility>

class QBasicMutex;
class QByteArray;
class QEvent;
class QMetaObject;
class QMutex;
class QObject;
class QReadWriteLock;
class QSemaphore;
class QWaitCondition;
class QThread;
class QThreadPool;

namespace QtPrivate {
class QSlotObjectBase;
}

// QGenericArgument and QGenericReturnArgument as Qt passes them by value: two pointers.
struct GenericArgument
{
    const void* data;
    const char* name;
};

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

// Queued calls and posted events: Qt appends them to the receiving thread's queue under a lock
// it takes inside its own library, where no hook reaches. So every signal our code emits, every
// call it queues, every event it posts and every deleteLater() releases one shared address, and
// every queued call or posted event Qt delivers to an object of ours acquires it before and
// releases it after. That orders more than Qt's per-thread queues do, but it orders every
// hand-off Qt makes for us; our own locks and threads are still checked as they are.
char handOff;

// QEvent as Qt 5 lays it out (its binary interface is fixed for the whole major version): a
// virtual table, a private pointer, then the type.
struct EventLayout
{
    void* vtable;
    void* d;
    unsigned short type;
};

// QtPrivate::QSlotObjectBase as Qt 5 lays it out: a reference count, then the function that
// calls or destroys it. The receiving thread drops its reference after its event() returned.
struct SlotObject
{
    enum Operation { Destroy = 0 };
    std::atomic<int> references;
    void (*impl)(int operation, SlotObject* self, QObject* receiver, void** arguments, bool* result);
};

// Qt::BlockingQueuedConnection
constexpr int BlockingQueuedConnection = 3;

bool handedOver(const QEvent* event)
{
    const unsigned short type = reinterpret_cast<const EventLayout*>(event)->type;
    // QEvent::MetaCall (queued calls), QEvent::DeferredDelete and the user range.
    return type == 43 || type == 52 || type >= 1000;
}

// Threads whose start routine has not returned, by the argument it was started with (a QThread
// passes itself). QThread::wait() returns once Qt's own clean-up signalled the end, while that
// clean-up still runs the thread's last code (QThread::finished and what is connected to it): the
// wait hook lets the routine return, and release, first. A spin lock, so that the sanitizer sees
// no order in it.
struct Running
{
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::unordered_multimap<void*, int> threads;

    void lock()
    {
        while (busy.test_and_set(std::memory_order_acquire))
            sched_yield();
    }
    void unlock() { busy.clear(std::memory_order_release); }
    void add(void* argument)
    {
        lock();
        threads.emplace(argument, 0);
        unlock();
    }
    void remove(void* argument)
    {
        lock();
        const auto found = threads.find(argument);
        if (found != threads.end())
            threads.erase(found);
        unlock();
    }
    bool contains(void* argument)
    {
        lock();
        const bool found = threads.count(argument) != 0;
        unlock();
        return found;
    }
};

Running& running()
{
    static Running* threads = new Running; // never destroyed: threads may end during exit
    return *threads;
}

struct Start
{
    void* (*routine)(void*);
    void* argument;
};

void* startThread(void* started)
{
    const Start start = *static_cast<Start*>(started);
    delete static_cast<Start*>(started);
    void* result = start.routine(start.argument);
    releasing(&handOff);
    running().remove(start.argument);
    return result;
}

// After QThread::wait() said the thread ended: its routine returns a moment later (a thread
// ended by pthread_exit() or cancelled never does; the wait gives up after a while).
void joined(const QThread* thread)
{
    void* argument = const_cast<QThread*>(thread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running().contains(argument) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    acquired(&handOff);
}

// A queued signal's arguments are copied by Qt on the sending thread (QMetaType::create, into the
// copy constructor of the argument's type) after activate() released, and the call is appended to
// the receiver's queue under a lock inside Qt, before the wake-up releases again. A receiving
// thread already in its queue's loop takes the call in between, so the copy's writes must be
// released where they end: in the type's own copy function, which Qt calls through the pointer the
// type was registered with. Each type of ours gets a stand-in of its own that copies and releases.
using Construct = void* (*)(void* where, const void* copy);
constexpr int ConstructSlots = 2048;

// Initialised as the library loads, with nothing to run or destroy: registrations and copies come
// during every library's start and exit.
struct Constructs
{
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::atomic<int> used{0};
    std::array<std::atomic<Construct>, ConstructSlots> own{};
};
Constructs constructs;

template <int Slot> void* handedConstruct(void* where, const void* copy)
{
    void* made = constructs.own[Slot].load(std::memory_order_acquire)(where, copy);
    if (copy)
        releasing(&handOff);
    return made;
}

template <int... Slots> constexpr std::array<Construct, sizeof...(Slots)> standIns(std::integer_sequence<int, Slots...>)
{
    return {&handedConstruct<Slots>...};
}

// The stand-in for a type's copy function: the same one each time the type is registered again.
Construct standInFor(Construct own)
{
    static constexpr std::array<Construct, ConstructSlots> all =
        standIns(std::make_integer_sequence<int, ConstructSlots>());
    if (!own)
        return own;
    Constructs& table = constructs;
    while (table.busy.test_and_set(std::memory_order_acquire))
        sched_yield();
    const int used = table.used.load(std::memory_order_relaxed);
    int slot = 0;
    while (slot < used && table.own[size_t(slot)].load(std::memory_order_relaxed) != own)
        ++slot;
    if (slot == used && used < ConstructSlots) {
        table.own[size_t(slot)].store(own, std::memory_order_release);
        table.used.store(used + 1, std::memory_order_relaxed);
    }
    table.busy.clear(std::memory_order_release);
    if (slot < ConstructSlots)
        return all[size_t(slot)];
    static std::atomic_flag told = ATOMIC_FLAG_INIT;
    if (!told.test_and_set())
        std::fprintf(stderr, "TsanQtLocks: more than %d types registered; later ones copied unmarked\n",
                     ConstructSlots);
    return own;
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
    ORVANTA_NEXT(bool (*)(QWaitCondition*, QMutex*, DeadlineTimer),
                 "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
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
    // Made before the release: the pooled thread reads it.
    std::function<void()> marked = [self, task = std::move(task)] {
        acquired(self);
        task();
    };
    releasing(self);
    real(self, std::move(marked), priority);
}

// QMetaType::registerNormalizedType(const QByteArray&, Destructor, Constructor, int, TypeFlags,
// const QMetaObject*), called by qRegisterMetaType for every type of ours: Qt keeps the stand-in.
int _ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject(
    const QByteArray& name, void (*destruct)(void*), Construct construct, int size, int flags, const QMetaObject* meta)
{
    // Resolved without a guarded static, as the table is made (see Constructs).
    using Register = int (*)(const QByteArray&, void (*)(void*), Construct, int, int, const QMetaObject*);
    static std::atomic<Register> resolved{nullptr};
    Register real = resolved.load(std::memory_order_acquire);
    if (!real) {
        real = next<Register>("_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_"
                              "8TypeFlagEEPK11QMetaObject");
        resolved.store(real, std::memory_order_release);
    }
    return real(name, destruct, standInFor(construct), size, flags, meta);
}

// QMetaObject::activate(QObject*, const QMetaObject*, int, void**), called by every signal of ours
void _ZN11QMetaObject8activateEP7QObjectPKS_iPPv(QObject* sender, const QMetaObject* meta, int index, void** arguments)
{
    ORVANTA_NEXT(void (*)(QObject*, const QMetaObject*, int, void**), "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    releasing(&handOff);
    real(sender, meta, index, arguments);
}

// QMetaObject::invokeMethodImpl(QObject*, QSlotObjectBase*, Qt::ConnectionType, void*)
bool _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, int type, void* result)
{
    ORVANTA_NEXT(bool (*)(QObject*, QtPrivate::QSlotObjectBase*, int, void*),
                 "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    // Qt drops its reference to the call on this thread when it returns, after the receiver may
    // have run it: this one more reference makes its last drop, and so the deletion of what the
    // receiver read, come after the receiver's release (see SlotObject).
    auto* call = reinterpret_cast<SlotObject*>(slot);
    call->references.fetch_add(1, std::memory_order_relaxed);
    releasing(&handOff);
    const bool invoked = real(object, slot, type, result);
    // A blocking call returns once the receiver ran.
    if (type == BlockingQueuedConnection)
        acquired(&handOff);
    if (call->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        acquired(&handOff);
        call->impl(SlotObject::Destroy, call, nullptr, nullptr, nullptr);
    }
    return invoked;
}

// QMetaObject::invokeMethod(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument,
// QGenericArgument x 10)
bool _ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_(
    QObject* object, const char* member, int type, GenericArgument result, GenericArgument a0, GenericArgument a1,
    GenericArgument a2, GenericArgument a3, GenericArgument a4, GenericArgument a5, GenericArgument a6,
    GenericArgument a7, GenericArgument a8, GenericArgument a9)
{
    using Invoke = bool (*)(QObject*, const char*, int, GenericArgument, GenericArgument, GenericArgument,
                            GenericArgument, GenericArgument, GenericArgument, GenericArgument, GenericArgument,
                            GenericArgument, GenericArgument, GenericArgument);
    ORVANTA_NEXT(Invoke,
                 "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16"
                 "QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    releasing(&handOff);
    const bool invoked = real(object, member, type, result, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    // A blocking call returns once the receiver ran.
    if (type == BlockingQueuedConnection)
        acquired(&handOff);
    return invoked;
}

// g_main_context_wakeup(GMainContext*): Qt's event dispatcher wakes the receiving thread once
// an event is queued, after a signal's arguments were copied into it (inside activate()).
void g_main_context_wakeup(void* context)
{
    ORVANTA_NEXT(void (*)(void*), "g_main_context_wakeup");
    releasing(&handOff);
    real(context);
}

// QCoreApplication::postEvent(QObject*, QEvent*, int)
void _ZN16QCoreApplication9postEventEP7QObjectP6QEventi(QObject* receiver, QEvent* event, int priority)
{
    ORVANTA_NEXT(void (*)(QObject*, QEvent*, int), "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    releasing(&handOff);
    real(receiver, event, priority);
}

// QObject::deleteLater()
void _ZN7QObject11deleteLaterEv(QObject* self)
{
    ORVANTA_NEXT(void (*)(QObject*), "_ZN7QObject11deleteLaterEv");
    releasing(&handOff);
    real(self);
}

// QCoreApplication's destructor (complete, base and deleting): it deletes the events still queued
// for the main thread, undelivered, so what their senders made is freed here without a delivery's
// acquire.
#define ORVANTA_APPLICATION_END_HOOK(symbol)                                                                           \
    void symbol(void* self)                                                                                            \
    {                                                                                                                  \
        ORVANTA_NEXT(void (*)(void*), #symbol);                                                                        \
        acquired(&handOff);                                                                                            \
        real(self);                                                                                                    \
    }

ORVANTA_APPLICATION_END_HOOK(_ZN16QCoreApplicationD0Ev)
ORVANTA_APPLICATION_END_HOOK(_ZN16QCoreApplicationD1Ev)
ORVANTA_APPLICATION_END_HOOK(_ZN16QCoreApplicationD2Ev)

// pthread_create(): every thread's start routine, run so that it releases the queues' address
// when it returns.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument)
{
    ORVANTA_NEXT(int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*), "pthread_create");
    running().add(argument);
    auto* start = new Start{routine, argument};
    const int failed = real(thread, attributes, &startThread, start);
    if (failed) {
        delete start;
        running().remove(argument);
    }
    return failed;
}

// QThread::wait(QDeadlineTimer) and wait(unsigned long): the thread's start routine has returned
// and released the queues' address.
bool _ZN7QThread4waitE14QDeadlineTimer(QThread* self, DeadlineTimer deadline)
{
    ORVANTA_NEXT(bool (*)(QThread*, DeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = real(self, deadline);
    if (finished)
        joined(self);
    return finished;
}

bool _ZN7QThread4waitEm(QThread* self, unsigned long time)
{
    ORVANTA_NEXT(bool (*)(QThread*, unsigned long), "_ZN7QThread4waitEm");
    const bool finished = real(self, time);
    if (finished)
        joined(self);
    return finished;
}

// Delivery: the event() of each Qt class whose virtual table entry our classes inherit or call.
#define ORVANTA_EVENT_HOOK(symbol)                                                                                     \
    bool symbol(QObject* self, QEvent* event)                                                                          \
    {                                                                                                                  \
        ORVANTA_NEXT(bool (*)(QObject*, QEvent*), #symbol);                                                            \
        if (!handedOver(event))                                                                                        \
            return real(self, event);                                                                                  \
        acquired(&handOff);                                                                                            \
        const bool handled = real(self, event);                                                                        \
        releasing(&handOff);                                                                                           \
        return handled;                                                                                                \
    }

ORVANTA_EVENT_HOOK(_ZN7QObject5eventEP6QEvent) // QObject
ORVANTA_EVENT_HOOK(_ZN7QThread5eventEP6QEvent) // QThread
ORVANTA_EVENT_HOOK(_ZN7QWidget5eventEP6QEvent) // QWidget
ORVANTA_EVENT_HOOK(_ZN6QFrame5eventEP6QEvent) // QFrame
ORVANTA_EVENT_HOOK(_ZN11QMainWindow5eventEP6QEvent) // QMainWindow
ORVANTA_EVENT_HOOK(_ZN7QDialog5eventEP6QEvent) // QDialog
ORVANTA_EVENT_HOOK(_ZN17QAbstractItemView5eventEP6QEvent) // QAbstractItemView
ORVANTA_EVENT_HOOK(_ZN11QHeaderView5eventEP6QEvent) // QHeaderView
ORVANTA_EVENT_HOOK(_ZN11QPushButton5eventEP6QEvent) // QPushButton
ORVANTA_EVENT_HOOK(_ZN11QToolButton5eventEP6QEvent) // QToolButton
ORVANTA_EVENT_HOOK(_ZN7QSlider5eventEP6QEvent) // QSlider

#undef ORVANTA_EVENT_HOOK

} // extern "C"
