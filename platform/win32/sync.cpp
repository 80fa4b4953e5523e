// Semaphores. A named semaphore is a small shared mapping of a file in the machine folder's
// objects/ directory, so that every process of the simulated machine that opens the name takes
// turns on the same count; it disappears with its last handle, as on NT.
#include "platform/win32/internal.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kova::win32sim {
namespace {

// Builds counting semaphores from a process-shared mutex, condition variable and count kept in one
// mapped structure. Named ones map a file that other processes can open, unnamed ones map
// anonymous memory, and both are then released and waited on by the same code. Creating, opening
// and closing a named semaphore happens under the object directory lock, which is taken before the
// mutex inside the mapping. The structure counts its open handles, and closing the last one
// removes the file.
constexpr std::uint32_t semaphoreMagic = 0x53454D31;  // "SEM1"

struct SharedSemaphore {
    std::uint32_t magic;
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    std::int32_t count;
    std::int32_t maximum;
    std::int32_t handles;
};

class ObjectDirectoryLock : public MachineLock {
public:
    ObjectDirectoryLock() : MachineLock("objects.lock") {}
};

// The name is upper-cased first, so names that differ only in case share one file: "Kv" becomes
// "KV" and then "4b56". The unsigned char matters, since a negative char would index before the
// digits.
std::filesystem::path objectPath(const std::u16string& name)
{
    // The name is spelled in hex so that no name can reach outside the directory.
    static const char digits[] = "0123456789abcdef";
    std::string file;
    for (unsigned char c : narrow(upper(name))) {
        file += digits[c >> 4];
        file += digits[c & 15];
    }
    return machineRoot() / "objects" / file;
}

// EOWNERDEAD means that the previous holder died with the mutex locked and that this caller now
// owns it. Unless it is marked consistent before the unlock, the mutex becomes unusable for
// everyone.
void lockShared(SharedSemaphore* shared)
{
    if (pthread_mutex_lock(&shared->mutex) == EOWNERDEAD)
        pthread_mutex_consistent(&shared->mutex);  // the count is a plain integer: still whole
}

// Expects memory that no one else uses yet. The condition variable runs on CLOCK_MONOTONIC because
// WaitForSingleObject computes its deadline on that clock; the two must change together. The
// handle count starts at 1 for the handle the creator is about to receive.
void initialise(SharedSemaphore* shared, LONG initial, LONG maximum)
{
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared->mutex, &mutexAttributes);
    pthread_mutexattr_destroy(&mutexAttributes);
    pthread_condattr_t condAttributes;
    pthread_condattr_init(&condAttributes);
    pthread_condattr_setpshared(&condAttributes, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&condAttributes, CLOCK_MONOTONIC);
    pthread_cond_init(&shared->changed, &condAttributes);
    pthread_condattr_destroy(&condAttributes);
    shared->count = initial;
    shared->maximum = maximum;
    shared->handles = 1;
    shared->magic = semaphoreMagic;
}

class Semaphore : public Object {
public:
    Semaphore(SharedSemaphore* shared, std::filesystem::path file) : shared_(shared), file_(std::move(file)) {}
    ~Semaphore() override
    {
        // Held until the destructor ends, so that no process can open the file between the count
        // reaching zero and the unlink. An unnamed semaphore has no file and skips the lock.
        std::optional<ObjectDirectoryLock> directory;
        if (!file_.empty())
            directory.emplace();
        lockShared(shared_);
        // Read into a local because the structure is unmapped before the result is used.
        bool last = --shared_->handles == 0;
        pthread_mutex_unlock(&shared_->mutex);
        munmap(shared_, sizeof(SharedSemaphore));
        if (last && !file_.empty())
            ::unlink(file_.c_str());
    }
    SharedSemaphore* shared() const { return shared_; }

private:
    SharedSemaphore* shared_;
    std::filesystem::path file_;
};

SharedSemaphore* mapFile(int fd)
{
    void* memory = mmap(nullptr, sizeof(SharedSemaphore), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<SharedSemaphore*>(memory);
}

// Opens the named object; with create, makes it when missing. Sets the last error on failure
// and ERROR_ALREADY_EXISTS when create found it.
HANDLE openNamed(const std::u16string& name, bool create, LONG initial, LONG maximum)
{
    std::filesystem::path path = objectPath(name);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Covers everything up to the return, so another process can neither open a half-initialised
    // file nor remove one that is being opened.
    ObjectDirectoryLock directory;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    bool made = false;
    if (fd < 0 && errno == ENOENT && create) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The new file must be given its full size before it is mapped, since touching a page past
        // the end of a file raises SIGBUS.
        made = fd >= 0 && ::ftruncate(fd, sizeof(SharedSemaphore)) == 0;
        if (fd >= 0 && !made) {
            ::close(fd);
            ::unlink(path.c_str());
            fd = -1;
        }
    }
    if (fd < 0) {
        SetLastError(errorFromErrno(errno));
        return nullptr;
    }
    SharedSemaphore* shared = mapFile(fd);
    // Saved because close may change errno; the mapping itself stays valid without the descriptor.
    int mapError = errno;
    ::close(fd);
    if (!shared) {
        SetLastError(errorFromErrno(mapError));
        return nullptr;
    }
    if (made) {
        initialise(shared, initial, maximum);
        SetLastError(ERROR_SUCCESS);
    } else {
        // Checked before the mutex is touched, since locking a structure that was never
        // initialised is undefined.
        if (shared->magic != semaphoreMagic) {
            munmap(shared, sizeof(SharedSemaphore));
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        lockShared(shared);
        ++shared->handles;
        pthread_mutex_unlock(&shared->mutex);
        // Finding an existing semaphore is still a success: the caller gets a handle, and its
        // initial and maximum counts are ignored.
        SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return addObject(std::make_unique<Semaphore>(shared, path));
}

}  // namespace
}  // namespace kova::win32sim

using namespace kova::win32sim;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name && *name)
        return openNamed(name, true, initialCount, maximumCount);
    void* memory = mmap(nullptr, sizeof(SharedSemaphore), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* shared = static_cast<SharedSemaphore*>(memory);
    initialise(shared, initialCount, maximumCount);
    SetLastError(ERROR_SUCCESS);
    // The empty path marks the semaphore as unnamed, so its destructor takes no directory lock and
    // unlinks nothing.
    return addObject(std::make_unique<Semaphore>(shared, std::filesystem::path()));
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The counts are unused here, as openNamed initialises only a file it has made itself.
    return openNamed(name, false, 0, 0);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount)
{
    auto* semaphore = findObject<Semaphore>(handle);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SharedSemaphore* shared = semaphore->shared();
    lockShared(shared);
    // Subtracting from the maximum avoids the overflow that count + releaseCount could cause. With
    // count 4 and maximum 5, releasing 2 tests 4 <= 3 and fails, leaving the count at 4 instead of
    // adding part of it.
    bool fits = releaseCount > 0 && shared->count <= shared->maximum - releaseCount;
    if (fits) {
        if (previousCount)
            *previousCount = shared->count;
        shared->count += releaseCount;
        // Wakes all waiters, since one release may let several through; those that find the count
        // at zero again go back to waiting.
        pthread_cond_broadcast(&shared->changed);
    }
    pthread_mutex_unlock(&shared->mutex);
    if (!fits) {
        SetLastError(releaseCount > 0 ? ERROR_TOO_MANY_POSTS : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* semaphore = findObject<Semaphore>(handle);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    SharedSemaphore* shared = semaphore->shared();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
    // Keeps tv_nsec below one second, as a timed wait requires. A wait of 1500 ms started at 10.7
    // s first gives 11 s and 1200000000 ns, then 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    lockShared(shared);
    // The loop tests the count again after each wake-up, because wake-ups can be spurious or
    // another waiter may have taken the count first. If the count is already positive, even a wait
    // of 0 ms succeeds.
    while (shared->count == 0) {
        int waited = milliseconds == INFINITE ? pthread_cond_wait(&shared->changed, &shared->mutex)
                                              : pthread_cond_timedwait(&shared->changed, &shared->mutex, &deadline);
        if (waited == EOWNERDEAD)
            pthread_mutex_consistent(&shared->mutex);
        // A release may arrive just as the time runs out; a count that is positive by then is
        // taken rather than reported as a time-out.
        if (waited == ETIMEDOUT && shared->count == 0) {
            pthread_mutex_unlock(&shared->mutex);
            return WAIT_TIMEOUT;
        }
    }
    --shared->count;
    pthread_mutex_unlock(&shared->mutex);
    return WAIT_OBJECT_0;
}
