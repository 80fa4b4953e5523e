// The kernel: IRQL per thread, spin locks, events and timers with their waits, the DPC thread,
// the timer thread, the worker threads, the pool with its accounting, the interlocked
// operations, the run-time library, debug output and bug checks.

#include "platform/wdm/internal.h"

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

using namespace kova::wdmsim;
using namespace kova::wdmsim::detail;

namespace {

// A thread starts at PASSIVE_LEVEL and has its own level. Raising it masks nothing: the level is a
// number that the checks in the routines below compare, so code at DISPATCH_LEVEL can still be
// preempted by the host.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
// Its address marks the thread that owns a spin lock.
thread_local char threadMark;

constexpr UCHAR EventNotificationObject = 0;
constexpr UCHAR EventSynchronizationObject = 1;
constexpr UCHAR TimerNotificationObject = 8;
constexpr UCHAR TimerSynchronizationObject = 9;
constexpr ULONG WORKER_THREAD_RETURNED_AT_BAD_IRQL = 0xE1;
constexpr ULONG BUGCODE_DPC_RETURNED_AT_BAD_IRQL = 0xC8;  // IRQL_UNEXPECTED_VALUE
constexpr ULONG IDLE_TICK = 10'000'000;                   // one second, in 100-ns units
// System time counts from 1601 and the Unix clock from 1970; this is the 11,644,473,600 seconds
// between them, in 100-ns units.
constexpr ULONGLONG FILETIME_OF_UNIX_EPOCH = 116'444'736'000'000'000ULL;
constexpr int WORKER_THREADS = 4;

const auto clockStart = std::chrono::steady_clock::now();

// Waits on events and timers, the timer list and the DPC and work queues share one lock, as the
// dispatcher database.
std::mutex dispatcherLock;
// One condition variable serves all events and timers, so signalling uses notify_all and each
// waiter tests its own object again. With notify_one the wake-up could go to a thread waiting on
// another object and be lost.
std::condition_variable dispatcherSignal;  // an event or timer was signalled

// 100-ns units since the machine's clock started.
ULONGLONG interruptTime()
{
    auto elapsed = std::chrono::steady_clock::now() - clockStart;
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100);
}

// What the kernel's threads share, under the dispatcher lock.
struct Kernel {
    // Stays true until stopKernelThreads has joined the threads, so a job that is still finishing
    // can queue more work.
    bool running = false;
    bool stopping = false;
    // Ordered by due time, then by address, so begin() is the next timer to expire. The key holds
    // a copy of the timer's DueTime: take the entry out before changing that field, or it can no
    // longer be found.
    std::set<std::pair<ULONGLONG, KTIMER*>> timers;
    std::deque<KDPC*> dpcs;
    // Set from the moment a DPC leaves the queue until its routine returns. An empty queue alone
    // does not mean that the DPCs are finished.
    bool dpcRunning = false;
    std::deque<std::function<void()>> work;
    int busyWorkers = 0;
    ULONGLONG nextIdleTick = 0;
    std::condition_variable timerWake;
    std::condition_variable dpcWake;
    std::condition_variable workWake;
    std::condition_variable quiet;  // a DPC or job finished
    std::vector<std::thread> threads;
};
Kernel kernel;

DISPATCHER_HEADER* header(PVOID object) { return static_cast<DISPATCHER_HEADER*>(object); }

bool isSynchronization(const DISPATCHER_HEADER* h)
{
    return h->Type == EventSynchronizationObject || h->Type == TimerSynchronizationObject;
}

std::chrono::steady_clock::time_point clockAt(ULONGLONG interrupt)
{
    return clockStart + std::chrono::nanoseconds(interrupt * 100);
}

// One second after the start of 1970 gives FILETIME_OF_UNIX_EPOCH + 10,000,000. This clock can be
// set by the host, so it is used for absolute times, while waits run on the steady clock.
LONGLONG systemTimeNow()
{
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<LONGLONG>(FILETIME_OF_UNIX_EPOCH) +
           std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
}

// A due time or time-out (negative: relative; positive: absolute system time) on the interrupt clock.
ULONGLONG dueOnInterruptClock(LONGLONG time)
{
    // With time = -10,000,000 the result is one second after now.
    ULONGLONG now = interruptTime();
    if (time < 0)
        return now + static_cast<ULONGLONG>(-time);
    // An absolute time is turned into a distance from the present once, here; a later change of
    // the system clock does not move the result. Zero and times already past give now, so they are
    // due at once.
    LONGLONG ahead = time - systemTimeNow();
    return ahead > 0 ? now + static_cast<ULONGLONG>(ahead) : now;
}

// Callers hold the dispatcher lock, which guards kernel.running. Without a machine no thread would
// take the queued DPC, timer or job, and a wait for it would hang; stopping here names the call at
// fault.
void requireMachine(const char* what)
{
    if (!kernel.running) {
        std::fprintf(stderr, "%s without a running kova::wdmsim::Machine\n", what);
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0, 0, 0, 0);
    }
}

// Under the dispatcher lock.
bool insertDpcLocked(PKDPC dpc, PVOID argument1, PVOID argument2)
{
    // A non-null DpcData marks a DPC that is in the queue. A second insertion fails and leaves the
    // arguments of the first one in place.
    if (dpc->DpcData != nullptr)
        return false;
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    dpc->DpcData = &kernel.dpcs;
    kernel.dpcs.push_back(dpc);
    kernel.dpcWake.notify_one();
    return true;
}

void timerThread()
{
    std::unique_lock lock(dispatcherLock);
    while (!kernel.stopping) {
        ULONGLONG now = interruptTime();
        // Expires the due timers, earliest first. The entry is taken out before the timer is
        // signalled, so the timer can be set again as soon as the lock is free.
        while (!kernel.timers.empty() && kernel.timers.begin()->first <= now) {
            KTIMER* timer = kernel.timers.begin()->second;
            kernel.timers.erase(kernel.timers.begin());
            timer->Header.Inserted = 0;
            timer->Header.SignalState = 1;
            if (timer->Dpc != nullptr) {
                LARGE_INTEGER systemTime;
                systemTime.QuadPart = systemTimeNow();
                // The DPC receives the system time of expiry in two halves, low part first. If the
                // DPC is still queued from an earlier expiry, the insertion does nothing and the
                // older time stands.
                insertDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime.u.LowPart)),
                                reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime.u.HighPart)));
            }
            dispatcherSignal.notify_all();
        }
        if (now >= kernel.nextIdleTick) {
            // The next tick is counted from now and not from the missed tick, so a long delay
            // yields one idle second rather than a burst of them.
            kernel.nextIdleTick = now + IDLE_TICK;
            // countIdleSecond takes the stacks' mutexes and calls queueWork, which takes the
            // dispatcher lock itself. Keeping the lock here would deadlock this thread.
            lock.unlock();
            countIdleSecond();
            lock.lock();
            // Timers may have changed or expired while the lock was free, so the time and the list
            // are read afresh.
            continue;
        }
        // Sleeps until the idle tick or the first timer, whichever comes first. With the tick 0.8
        // s away and a timer due in 0.3 s, it wakes after 0.3 s. KeSetTimer wakes it early, since
        // a new timer may be due sooner.
        ULONGLONG next = kernel.nextIdleTick;
        if (!kernel.timers.empty() && kernel.timers.begin()->first < next)
            next = kernel.timers.begin()->first;
        kernel.timerWake.wait_until(lock, clockAt(next));
    }
}

void dpcThread()
{
    std::unique_lock lock(dispatcherLock);
    for (;;) {
        kernel.dpcWake.wait(lock, [] { return kernel.stopping || !kernel.dpcs.empty(); });
        // An empty queue here means that the machine is stopping. Testing the queue rather than
        // the flag lets DPCs queued before the stop run first.
        if (kernel.dpcs.empty())
            return;
        KDPC* dpc = kernel.dpcs.front();
        kernel.dpcs.pop_front();
        // Cleared before the routine runs, so the routine can queue the same DPC again. From here
        // on KeRemoveQueueDpc reports it as not queued, although it may be running.
        dpc->DpcData = nullptr;
        // The routine may free or requeue the DPC: take what it needs first.
        PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
        PVOID context = dpc->DeferredContext;
        PVOID argument1 = dpc->SystemArgument1;
        PVOID argument2 = dpc->SystemArgument2;
        kernel.dpcRunning = true;
        // The routine runs without the dispatcher lock because it may set events, timers or DPCs,
        // and those calls take the lock.
        lock.unlock();
        currentIrql = DISPATCH_LEVEL;
        routine(dpc, context, argument1, argument2);
        if (currentIrql != DISPATCH_LEVEL)
            KeBugCheckEx(BUGCODE_DPC_RETURNED_AT_BAD_IRQL, currentIrql, DISPATCH_LEVEL,
                         reinterpret_cast<ULONG_PTR>(routine), 0);
        // The wait at the top of the loop belongs to the thread and not to the routine, so the
        // level goes back before the next DPC.
        currentIrql = PASSIVE_LEVEL;
        lock.lock();
        kernel.dpcRunning = false;
        kernel.quiet.notify_all();
    }
}

void workerThread()
{
    std::unique_lock lock(dispatcherLock);
    for (;;) {
        kernel.workWake.wait(lock, [] { return kernel.stopping || !kernel.work.empty(); });
        // As in the DPC thread, stopping ends a worker once the queue is empty; jobs already
        // queued still run.
        if (kernel.work.empty())
            return;
        std::function<void()> job = std::move(kernel.work.front());
        kernel.work.pop_front();
        // Counted under the same hold of the lock that took the job out, so drainKernelQueues
        // cannot see an empty queue and no busy worker while the job is about to start.
        ++kernel.busyWorkers;
        lock.unlock();
        job();
        // A job that leaves a raised level behind would pass it on to the next job on this thread,
        // where waits would then bug check.
        if (currentIrql != PASSIVE_LEVEL)
            KeBugCheckEx(WORKER_THREAD_RETURNED_AT_BAD_IRQL, 0, currentIrql, 0, 0);
        lock.lock();
        --kernel.busyWorkers;
        kernel.quiet.notify_all();
    }
}

// The owner mark of a spin lock word.
KSPIN_LOCK ownMark() { return reinterpret_cast<KSPIN_LOCK>(&threadMark); }

// The lock word is 0 when free and otherwise holds the owner's mark. The owner can therefore be
// recognised when it tries to take the lock again, which would otherwise spin for ever.
void acquireSpin(PKSPIN_LOCK lock)
{
    std::atomic_ref<KSPIN_LOCK> word(*lock);
    KSPIN_LOCK free = 0;
    while (!word.compare_exchange_weak(free, ownMark(), std::memory_order_acquire)) {
        if (free == ownMark())
            KeBugCheckEx(SPIN_LOCK_ALREADY_OWNED, reinterpret_cast<ULONG_PTR>(lock), 0, 0, 0);
        // Another thread holds it: on this machine the holder can be descheduled, so give way.
        while (word.load(std::memory_order_relaxed) != 0)
            std::this_thread::yield();
        // A failed exchange has written the holder's mark into free. Left there, the next exchange
        // would match that mark and take the lock from its holder.
        free = 0;
    }
}

void releaseSpin(PKSPIN_LOCK lock)
{
    std::atomic_ref<KSPIN_LOCK> word(*lock);
    KSPIN_LOCK mine = ownMark();
    // The strong form is needed: a weak exchange may fail although the mark matches, and that
    // would bug check a correct release. The release order makes the writes done under the lock
    // visible to the next owner.
    if (!word.compare_exchange_strong(mine, 0, std::memory_order_release))
        KeBugCheckEx(SPIN_LOCK_NOT_OWNED, reinterpret_cast<ULONG_PTR>(lock), 0, 0, 0);
}

struct PoolBlock {
    ULONG tag;
    // The size as requested, so a request for 0 bytes is counted as 0 although one byte is taken
    // from the heap.
    std::size_t bytes;
};
std::mutex poolMutex;
// Callers hold poolMutex for as long as they use the map or an iterator into it. The map is built
// on the first call.
std::unordered_map<void*, PoolBlock>& poolBlocks()
{
    static std::unordered_map<void*, PoolBlock> blocks;
    return blocks;
}

// The first character sits in the lowest byte, the order in which tagText reads it back: the value
// is 0x656E6F4E and prints as "None".
constexpr ULONG TAG_NONE = 'N' | ('o' << 8) | ('n' << 16) | (static_cast<ULONG>('e') << 24);
constexpr ULONG PROTECTED_POOL = 0x80000000;

void freePool(PVOID block, const ULONG* tag)
{
    std::unique_lock lock(poolMutex);
    auto found = poolBlocks().find(block);
    // A block that is not in the map was either freed before or did not come from this pool. The
    // map is keyed by start address, so a pointer into the middle of a block ends here too.
    if (found == poolBlocks().end()) {
        lock.unlock();
        KeBugCheckEx(BAD_POOL_CALLER, 0x07, 0, reinterpret_cast<ULONG_PTR>(block), 0);
    }
    // The protection bit is left out on both sides: a block allocated with tag 0xB1323334 can be
    // freed with 0x31323334. ExFreePool passes a null tag and skips the test.
    if (tag != nullptr && (found->second.tag & ~PROTECTED_POOL) != (*tag & ~PROTECTED_POOL)) {
        ULONG expected = found->second.tag;
        lock.unlock();
        KeBugCheckEx(BAD_POOL_CALLER, 0x0A, reinterpret_cast<ULONG_PTR>(block), expected, *tag);
    }
    // The record goes before the memory. Once freed, the address can be handed to another thread,
    // and erasing afterwards could remove the record of that new block.
    poolBlocks().erase(found);
    lock.unlock();
    std::free(block);
}

std::mutex logMutex;
std::vector<std::string>& logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Maps a to z and nothing else, so a case-insensitive comparison still tells accented letters
// apart by case.
WCHAR upcase(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

}  // namespace

// ---- Shared with the rest of the layer -----------------------------------------------------

namespace kova::wdmsim::detail {

// One machine at a time, since the kernel state is global. The new threads block on the dispatcher
// lock until this function returns, so they see the finished setup.
void startKernelThreads()
{
    std::lock_guard lock(dispatcherLock);
    if (kernel.running)
        throw std::logic_error("a kova::wdmsim::Machine is already running");
    kernel.running = true;
    kernel.stopping = false;
    kernel.nextIdleTick = interruptTime() + IDLE_TICK;
    kernel.threads.emplace_back(timerThread);
    kernel.threads.emplace_back(dpcThread);
    for (int i = 0; i < WORKER_THREADS; ++i)
        kernel.threads.emplace_back(workerThread);
}

// Waits for queued and running DPCs and jobs, including those they queue in turn, but not for
// timers that are still set. A DPC or job must not call it: it would wait for its own end.
void drainKernelQueues()
{
    std::unique_lock lock(dispatcherLock);
    kernel.quiet.wait(lock, [] {
        return kernel.dpcs.empty() && !kernel.dpcRunning && kernel.work.empty() && kernel.busyWorkers == 0;
    });
}

void stopKernelThreads()
{
    drainKernelQueues();
    std::unique_lock lock(dispatcherLock);
    // A timer still set points into driver memory that may soon be gone. The address and count are
    // copied before the lock is released for the report.
    if (!kernel.timers.empty()) {
        KTIMER* timer = kernel.timers.begin()->second;
        std::size_t count = kernel.timers.size();
        lock.unlock();
        std::fprintf(stderr, "the machine ends with %zu kernel timer(s) still set, the first at %p\n", count,
                     static_cast<void*>(timer));
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1000, reinterpret_cast<ULONG_PTR>(timer), 0, 0);
    }
    kernel.stopping = true;
    kernel.timerWake.notify_all();
    kernel.dpcWake.notify_all();
    kernel.workWake.notify_all();
    // The threads need the dispatcher lock to leave their loops, so they are moved out and joined
    // without it.
    std::vector<std::thread> threads = std::move(kernel.threads);
    kernel.threads.clear();
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();
    lock.lock();
    kernel.running = false;
}

// The job runs later on one of several workers at PASSIVE_LEVEL, so two jobs may overlap or finish
// out of order. The dispatcher lock is taken here: callers must not hold it.
void queueWork(std::function<void()> job)
{
    std::lock_guard lock(dispatcherLock);
    requireMachine("a work item");
    kernel.work.push_back(std::move(job));
    kernel.workWake.notify_one();
}

bool poolBlockLive(const void* block)
{
    std::lock_guard lock(poolMutex);
    return poolBlocks().contains(const_cast<void*>(block));
}

std::u16string lowerCase(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

}  // namespace kova::wdmsim::detail

// ---- Host interface ------------------------------------------------------------------------

namespace kova::wdmsim {

// Sums the live blocks per tag, in ascending numeric order of the tags. Tags that differ in the
// protection bit are listed apart, although freePool treats them as equal.
std::vector<PoolUse> poolInUse()
{
    std::map<ULONG, PoolUse> byTag;
    {
        std::lock_guard lock(poolMutex);
        for (const auto& [block, info] : poolBlocks()) {
            PoolUse& use = byTag.try_emplace(info.tag, PoolUse{info.tag, 0, 0}).first->second;
            ++use.blocks;
            use.bytes += info.bytes;
        }
    }
    std::vector<PoolUse> uses;
    for (const auto& [tag, use] : byTag)
        uses.push_back(use);
    return uses;
}

std::string tagText(ULONG tag)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    return text;
}

std::vector<std::string> debugLog()
{
    std::lock_guard lock(logMutex);
    return logLines();
}

void clearDebugLog()
{
    std::lock_guard lock(logMutex);
    logLines().clear();
}

}  // namespace kova::wdmsim

// ---- Run-time library, debug output, bug checks --------------------------------------------

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source)
{
    // A null source gives an empty string with a null Buffer. Otherwise the Buffer is the source
    // itself, not a copy, so the source must outlive the string.
    std::size_t length = 0;
    if (source != nullptr)
        while (source[length] != 0)
            ++length;
    // Both lengths are in bytes. With two-byte characters, "ab" gives Length 4 and MaximumLength
    // 6, which includes the terminator.
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(source != nullptr ? destination->Length + sizeof(WCHAR) : 0);
    destination->Buffer = const_cast<PWSTR>(source);
}

void RtlFreeUnicodeString(PUNICODE_STRING string)
{
    // The Buffer must come from the pool; one set by RtlInitUnicodeString normally does not, and
    // would bug check in freePool. The cleared fields make a second call harmless.
    if (string->Buffer != nullptr)
        ExFreePool(string->Buffer);
    string->Buffer = nullptr;
    string->Length = 0;
    string->MaximumLength = 0;
}

// Returns the difference at the first unequal character, else the difference in length: "ab"
// against "abc" gives -1. Folding to upper case affects the order: 'a' against '_' gives 2 with
// case and -30 without.
LONG RtlCompareUnicodeString(PCUNICODE_STRING first, PCUNICODE_STRING second, BOOLEAN caseInsensitive)
{
    std::size_t firstLength = first->Length / sizeof(WCHAR);
    std::size_t secondLength = second->Length / sizeof(WCHAR);
    for (std::size_t i = 0; i < firstLength && i < secondLength; ++i) {
        WCHAR a = caseInsensitive ? upcase(first->Buffer[i]) : first->Buffer[i];
        WCHAR b = caseInsensitive ? upcase(second->Buffer[i]) : second->Buffer[i];
        if (a != b)
            return static_cast<LONG>(a) - static_cast<LONG>(b);
    }
    return static_cast<LONG>(firstLength) - static_cast<LONG>(secondLength);
}

// Returns how many leading bytes match, not an order: 1 2 3 4 against 1 2 9 4 gives 2. Equal
// blocks give length.
SIZE_T RtlCompareMemory(const void* first, const void* second, SIZE_T length)
{
    auto a = static_cast<const unsigned char*>(first);
    auto b = static_cast<const unsigned char*>(second);
    SIZE_T equal = 0;
    while (equal < length && a[equal] == b[equal])
        ++equal;
    return equal;
}

void RtlCopyMemory(void* destination, const void* source, SIZE_T length)
{
    // With a length of 0 the pointers may be null, which std::memcpy does not allow even then. The
    // three routines below do the same.
    if (length != 0)
        std::memcpy(destination, source, length);
}

void RtlMoveMemory(void* destination, const void* source, SIZE_T length)
{
    if (length != 0)
        std::memmove(destination, source, length);
}

void RtlZeroMemory(void* destination, SIZE_T length)
{
    if (length != 0)
        std::memset(destination, 0, length);
}

void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill)
{
    if (length != 0)
        std::memset(destination, fill, length);
}

ULONG DbgPrint(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The text is formatted twice, first to measure and then to write. The first pass uses up its
    // argument list, so it works on a copy.
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed includes the terminator, which lands on the string's own final zero. If
    // formatting fails, length is negative and an empty line is logged.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    if (std::getenv("KOVA_WDM_DEBUG") != nullptr)
        std::fputs(text.c_str(), stderr);
    std::lock_guard lock(logMutex);
    logLines().push_back(std::move(text));
    return STATUS_SUCCESS;
}

// Does not return, and the callers count on that: the code after their checks assumes that the
// check passed. It takes none of the locks in this file, so it can be called with them held.
void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4)
{
    std::fprintf(stderr, "*** STOP: 0x%08X (0x%016llX, 0x%016llX, 0x%016llX, 0x%016llX)\n", code,
                 static_cast<unsigned long long>(p1), static_cast<unsigned long long>(p2),
                 static_cast<unsigned long long>(p3), static_cast<unsigned long long>(p4));
    std::fflush(stderr);
    std::abort();
}

// ---- Interlocked operations ----------------------------------------------------------------

LONG InterlockedIncrement(volatile LONG* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
// Returns the new value, as the increment does, so the caller that drops the last reference sees
// 0. InterlockedExchange returns the old one.
LONG InterlockedDecrement(volatile LONG* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand)
{
    // On failure the builtin stores the value it found in comparand; on success comparand already
    // equals it. With 5 in the target and comparand 3, nothing is written and 5 is returned.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;  // the value found
}
LONG ReadAcquire(const volatile LONG* source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// ---- Pool ----------------------------------------------------------------------------------

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag)
{
    // A request for 0 bytes still gets a block with an address of its own, which the map needs as
    // a key. The contents are not cleared.
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr)
        return nullptr;
    std::lock_guard lock(poolMutex);
    poolBlocks()[block] = PoolBlock{tag, bytes};
    return block;
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes) { return ExAllocatePoolWithTag(type, bytes, TAG_NONE); }

void ExFreePoolWithTag(PVOID block, ULONG tag) { freePool(block, &tag); }

void ExFreePool(PVOID block) { freePool(block, nullptr); }

// ---- IRQL and spin locks -------------------------------------------------------------------

KIRQL KeGetCurrentIrql() { return currentIrql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    // Raising to the current level is allowed; going down through this call is a bug check.
    // KeLowerIrql mirrors the rule.
    if (newIrql < currentIrql)
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, currentIrql, newIrql, 0, 0);
    *oldIrql = currentIrql;
    currentIrql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    if (newIrql > currentIrql)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, currentIrql, newIrql, 0, 0);
    currentIrql = newIrql;
}

void KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql)
{
    // The level goes up before the lock is taken and comes down after it is released, so the lock
    // is held at DISPATCH_LEVEL throughout. Above DISPATCH_LEVEL the raise itself bug checks.
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    acquireSpin(lock);
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql)
{
    releaseSpin(lock);
    KeLowerIrql(newIrql);
}

// For callers already at DISPATCH_LEVEL, such as DPC routines: it neither changes nor saves the
// level, and its release counterpart leaves the level alone.
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock)
{
    if (currentIrql < DISPATCH_LEVEL)
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, currentIrql, DISPATCH_LEVEL, reinterpret_cast<ULONG_PTR>(lock), 0);
    acquireSpin(lock);
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) { releaseSpin(lock); }

// ---- Events, waits ---------------------------------------------------------------------------

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN signalled)
{
    // The header is written without the dispatcher lock, so no other thread may be using the event
    // yet.
    event->Header = DISPATCHER_HEADER{};
    event->Header.Type = type == SynchronizationEvent ? EventSynchronizationObject : EventNotificationObject;
    event->Header.Size = sizeof(KEVENT);
    event->Header.SignalState = signalled ? 1 : 0;
}

LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN)
{
    std::lock_guard lock(dispatcherLock);
    LONG previous = event->Header.SignalState;
    // The state is set to 1 and not counted up: two calls before a wait let one waiter through a
    // synchronization event, not two.
    event->Header.SignalState = 1;
    dispatcherSignal.notify_all();
    return previous;
}

void KeClearEvent(PKEVENT event)
{
    std::lock_guard lock(dispatcherLock);
    event->Header.SignalState = 0;
}

LONG KeResetEvent(PKEVENT event)
{
    std::lock_guard lock(dispatcherLock);
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

LONG KeReadStateEvent(PKEVENT event)
{
    std::lock_guard lock(dispatcherLock);
    return event->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout)
{
    // A time-out of zero tests the state without blocking, which is why it is allowed at
    // DISPATCH_LEVEL. A null time-out waits for ever.
    bool poll = timeout != nullptr && timeout->QuadPart == 0;
    if (!poll && currentIrql >= DISPATCH_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, reinterpret_cast<ULONG_PTR>(object), currentIrql, 0, 0);
    DISPATCHER_HEADER* h = header(object);
    std::unique_lock lock(dispatcherLock);
    auto signalled = [h] { return h->SignalState > 0; };
    bool satisfied;
    if (poll)
        satisfied = signalled();
    else if (timeout == nullptr) {
        dispatcherSignal.wait(lock, signalled);
        satisfied = true;
    } else
        satisfied = dispatcherSignal.wait_until(lock, clockAt(dueOnInterruptClock(timeout->QuadPart)), signalled);
    if (!satisfied)
        return STATUS_TIMEOUT;
    // Taking the signal happens under the same hold of the lock as the test. Although all waiters
    // wake, the first one through resets a synchronization object and the others go back to
    // waiting. Notification objects stay signalled.
    if (isSynchronization(h))
        h->SignalState = 0;
    return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval)
{
    if (currentIrql >= DISPATCH_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, currentIrql, 0, 0);
    // A negative interval is relative and a positive one an absolute system time. Zero or a past
    // time returns at once.
    std::this_thread::sleep_until(clockAt(dueOnInterruptClock(interval->QuadPart)));
    return STATUS_SUCCESS;
}

// Keeps the thread busy instead of sleeping and has no IRQL check, so it can be used at
// DISPATCH_LEVEL. The yield may make the stall longer than asked.
void KeStallExecutionProcessor(ULONG microseconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

// ---- DPCs ----------------------------------------------------------------------------------

void KeInitializeDpc(PKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context)
{
    *dpc = KDPC{};
    dpc->Type = 0x13;  // DpcObject
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
}

BOOLEAN KeInsertQueueDpc(PKDPC dpc, PVOID argument1, PVOID argument2)
{
    std::lock_guard lock(dispatcherLock);
    requireMachine("KeInsertQueueDpc");
    return insertDpcLocked(dpc, argument1, argument2);
}

// TRUE means that the DPC was still queued and this insertion will not run. FALSE can also mean
// that its routine is running now; KeFlushQueuedDpcs waits for that.
BOOLEAN KeRemoveQueueDpc(PKDPC dpc)
{
    std::lock_guard lock(dispatcherLock);
    if (dpc->DpcData == nullptr)
        return FALSE;
    std::erase(kernel.dpcs, dpc);
    dpc->DpcData = nullptr;
    return TRUE;
}

void KeFlushQueuedDpcs()
{
    // DPCs run in the order queued: once a marker queued now has run, so has every earlier one.
    KEVENT ran;
    // The event and the marker live on this stack frame, which is sound because the wait has no
    // time-out and the DPC thread does not touch the marker after its routine returns. The wait
    // bug checks at DISPATCH_LEVEL, so a DPC cannot flush.
    KeInitializeEvent(&ran, NotificationEvent, FALSE);
    KDPC marker;
    KeInitializeDpc(
        &marker, [](PKDPC, PVOID context, PVOID, PVOID) { KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE); },
        &ran);
    KeInsertQueueDpc(&marker, nullptr, nullptr);
    KeWaitForSingleObject(&ran, Executive, KernelMode, FALSE, nullptr);
}

// ---- Timers --------------------------------------------------------------------------------

void KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

// Must not be used on a timer that is set: clearing Inserted and DueTime would leave its entry in
// the timer list with no way to find it.
void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type)
{
    *timer = KTIMER{};
    timer->Header.Type = type == SynchronizationTimer ? TimerSynchronizationObject : TimerNotificationObject;
    timer->Header.Size = sizeof(KTIMER);
    InitializeListHead(&timer->TimerListEntry);
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc)
{
    std::lock_guard lock(dispatcherLock);
    requireMachine("KeSetTimer");
    BOOLEAN wasSet = timer->Header.Inserted;
    // The old entry is found by the old due time, so it goes before DueTime is overwritten. A
    // timer is thus in the list at most once, and setting it again replaces the earlier setting.
    if (wasSet)
        kernel.timers.erase({timer->DueTime, timer});
    timer->DueTime = dueOnInterruptClock(dueTime.QuadPart);
    timer->Dpc = dpc;
    timer->Period = 0;
    // Setting a timer also takes back an earlier expiry: waiters block until the new due time.
    timer->Header.SignalState = 0;
    timer->Header.Inserted = 1;
    kernel.timers.insert({timer->DueTime, timer});
    kernel.timerWake.notify_one();
    return wasSet;
}

// Leaves the signal state alone and does not take back a DPC that the expiry has already queued;
// KeRemoveQueueDpc or KeFlushQueuedDpcs deals with that one.
BOOLEAN KeCancelTimer(PKTIMER timer)
{
    std::lock_guard lock(dispatcherLock);
    BOOLEAN wasSet = timer->Header.Inserted;
    if (wasSet)
        kernel.timers.erase({timer->DueTime, timer});
    timer->Header.Inserted = 0;
    return wasSet;
}

BOOLEAN KeReadStateTimer(PKTIMER timer)
{
    std::lock_guard lock(dispatcherLock);
    return timer->Header.SignalState > 0;
}

void KeQuerySystemTime(PLARGE_INTEGER time) { time->QuadPart = systemTimeNow(); }

ULONGLONG KeQueryInterruptTime() { return interruptTime(); }
