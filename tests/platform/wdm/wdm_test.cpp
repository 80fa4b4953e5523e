// The kernel layer itself: IRP completion up a stack, cancellation, timers and DPCs, waits, work
// items, the pool's accounting, the USBD descriptor walks, and the USB bus as a driver sees it
// (through a small test driver loaded as the kernel loads one) and as user mode does.

#include "platform/wdm/sim.h"
#include "platform/win32/setupapi.h"
#include "tests/platform/wdm/testdriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kova::wdmsim;

namespace {

// A pool tag from its four characters in the order memory shows them.
constexpr ULONG tag(const char (&text)[5])
{
    // The first character lands in the lowest byte, so "ABCD" gives 0x44434241. The parameter
    // takes exactly four characters and the terminator; other lengths do not compile. Going
    // through UCHAR keeps a negative char from spreading into the higher bytes.
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

LARGE_INTEGER relative(LONGLONG milliseconds)
{
    LARGE_INTEGER time;
    // A negative time means an interval from now, in units of 100 ns, so 20 milliseconds become
    // -200000. A positive one would be an absolute date.
    time.QuadPart = -milliseconds * 10'000;
    return time;
}

// Waits with a limit that only a hang reaches.
NTSTATUS waitLong(PVOID object)
{
    LARGE_INTEGER limit = relative(20'000);
    return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &limit);
}

// ---- A stack of test devices for IRP handling ------------------------------------------------

struct Layer {
    char name;
    // Kept so that a completion routine can check it was handed its own layer's device.
    PDEVICE_OBJECT self;
    PDEVICE_OBJECT lower;
    // Owned by the TestStack and shared by its layers, so the entries show the order in which the
    // layers ran.
    std::vector<std::string>* log;
    bool holdInCompletion;  // its completion routine keeps the IRP (STATUS_MORE_PROCESSING_REQUIRED)
    // Set by the bottom layer when it pends an IRP, or by a completion routine that keeps it. The
    // test completes the IRP later through its own pointer.
    PIRP held;
    bool cancellable;  // the bottom sets a cancel routine on the IRP it keeps
};

Layer* layerOf(PDEVICE_OBJECT device) { return static_cast<Layer*>(device->DeviceExtension); }

// Logs the layer's letter, a "?" if the routine got another layer's device, and " pending" if the
// layer below returned the IRP as pending.
NTSTATUS layerCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    auto* layer = static_cast<Layer*>(context);
    layer->log->push_back(std::string(1, layer->name) + (device == layer->self ? "" : "?") +
                          (irp->PendingReturned ? " pending" : ""));
    // Passes the pending mark on to this layer's own stack location. Without it the next routine
    // up would find PendingReturned clear, and the log would show "T" instead of "T pending".
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    if (layer->holdInCompletion) {
        layer->held = irp;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    return STATUS_SUCCESS;
}

struct CancelSeen {
    // 0xFF is not a level the tests expect, so a routine that did not run shows up as a mismatch.
    KIRQL irql = 0xFF;
    KIRQL cancelIrql = 0xFF;
    PDEVICE_OBJECT device = nullptr;
};
// A global, because a cancel routine is given no context pointer through which to reach the test.
CancelSeen cancelSeen;

void layerCancel(PDEVICE_OBJECT device, PIRP irp)
{
    // Recorded first, since releasing the lock changes the current level.
    cancelSeen = {KeGetCurrentIrql(), irp->CancelIrql, device};
    // The I/O manager calls a cancel routine with the cancel lock held, and the routine has to
    // release it. That comes before the completion, as completion routines may need the lock
    // themselves.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    layerOf(device)->held = nullptr;
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Upper layers pass the request down with a completion routine; the bottom keeps it pending.
NTSTATUS layerDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    Layer* layer = layerOf(device);
    if (layer->lower != nullptr) {
        // The next driver needs its own copy of the parameters, because the completion routine is
        // stored with it and must not replace one set by the layer above.
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, layerCompletion, layer, TRUE, TRUE, TRUE);
        return IoCallDriver(layer->lower, irp);
    }
    // Marked before the IRP is stored, and always together with returning STATUS_PENDING. The two
    // must agree, or completion goes wrong for the caller.
    IoMarkIrpPending(irp);
    layer->held = irp;
    if (layer->cancellable) {
        IoSetCancelRoutine(irp, layerCancel);
        // A cancel may have come before the routine was set, and then nobody would call it. Taking
        // the routine back settles who completes the IRP: a non-null result means this code does,
        // while null means the canceller already took the routine and will complete it.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
            irp->IoStatus.Status = STATUS_CANCELLED;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        }
    }
    return STATUS_PENDING;
}

// Builds a stack of devices under a driver object of its own, without loading a driver. "BMT"
// gives B at the bottom, M in the middle and T on top, and device control requests sent to top()
// travel down through layerDispatch.
class TestStack {
public:
    explicit TestStack(const std::string& names)
    {
        driver_.DriverExtension = &extension_;
        driver_.MajorFunction[IRP_MJ_DEVICE_CONTROL] = layerDispatch;
        PDEVICE_OBJECT below = nullptr;
        for (char name : names) {  // bottom first
            PDEVICE_OBJECT device;
            EXPECT_EQ(IoCreateDevice(&driver_, sizeof(Layer), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
                      STATUS_SUCCESS);
            *layerOf(device) = Layer{name, device, nullptr, &log, false, nullptr, false};
            // The bottom layer keeps a null lower, by which layerDispatch knows to hold the
            // request instead of passing it on.
            if (below != nullptr)
                layerOf(device)->lower = IoAttachDeviceToDeviceStack(device, below);
            // Code that creates a device outside DriverEntry has to clear this flag itself.
            device->Flags &= ~DO_DEVICE_INITIALIZING;
            devices.push_back(device);
            below = device;
        }
    }
    // Deletes what is still listed, so a test that deletes a device itself must take it off the
    // list first.
    ~TestStack()
    {
        for (PDEVICE_OBJECT device : devices)
            IoDeleteDevice(device);
    }
    // Counted from the bottom: in "BMT", index 0 is B and index 1 is M.
    Layer& layer(std::size_t index) { return *layerOf(devices[index]); }
    PDEVICE_OBJECT top() const { return devices.back(); }
    DRIVER_OBJECT& driver() { return driver_; }

    std::vector<PDEVICE_OBJECT> devices;  // bottom first
    std::vector<std::string> log;

private:
    DRIVER_OBJECT driver_{};
    DRIVER_EXTENSION extension_{};
};

TEST(WdmIrp, CompletionRoutinesRunBottomUpAndMoreProcessingStopsTheWalk)
{
    TestStack stack("BMT");
    // M's completion routine will keep the IRP, which splits the completion into two halves that
    // can be checked separately.
    stack.layer(1).holdInCompletion = true;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(0x222000, stack.top(), nullptr, 0, nullptr, 0, FALSE, &event, &status);
    ASSERT_NE(irp, nullptr);
    // There is one stack location for each of the three devices. The current one starts past the
    // last, at 4, and each IoCallDriver lowers it by one, so the bottom driver works at location
    // 1.
    EXPECT_EQ(irp->StackCount, 3);
    EXPECT_EQ(irp->CurrentLocation, 4);
    EXPECT_EQ(IoCallDriver(stack.top(), irp), STATUS_PENDING);
    EXPECT_EQ(Machine::irpsOutstanding(), 1u);
    ASSERT_EQ(stack.layer(0).held, irp);
    EXPECT_EQ(irp->CurrentLocation, 1);

    irp->IoStatus.Status = STATUS_SUCCESS;
    // An arbitrary value, recognised again in the caller's status block at the end.
    irp->IoStatus.Information = 7;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // The middle driver's routine keeps the IRP: the top has not seen it, the caller is not told.
    EXPECT_EQ(stack.log, (std::vector<std::string>{"M pending"}));
    // The caller's event must still be clear, as its request is not finished while M holds the
    // IRP.
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    ASSERT_EQ(stack.layer(1).held, irp);

    // The middle driver finishes its part and completes it again: the walk goes on to the top.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(stack.log, (std::vector<std::string>{"M pending", "T pending"}));
    // The IRP may be freed once the walk has passed the top, so from here on just the event, the
    // status block and the counters are looked at.
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 7u);
    EXPECT_EQ(Machine::irpsOutstanding(), 0u);
}

TEST(WdmIrp, CompletionRoutineRunsForTheOutcomesItAskedFor)
{
    struct Case {
        NTSTATUS status;
        bool cancel;
        bool onSuccess, onError, onCancel;
        bool invoked;
    };
    // The three flags say for which outcome the routine should run. In the second row the IRP
    // succeeds but the routine asked for errors and cancels, so it is passed over. In the fifth
    // the cancel mark alone is enough, with the error flag off.
    const Case cases[] = {
        {STATUS_SUCCESS, false, true, false, false, true},
        {STATUS_SUCCESS, false, false, true, true, false},
        {STATUS_UNSUCCESSFUL, false, false, true, false, true},
        {STATUS_UNSUCCESSFUL, false, true, false, false, false},
        {STATUS_CANCELLED, true, false, false, true, true},
        {STATUS_TIMEOUT, false, true, false, false, true},  // a success status
    };
    TestStack stack("B");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        // One location suffices for the single device. Unlike the IRPs built with an event, this
        // one is the test's own and is freed by hand on each round.
        PIRP irp = IoAllocateIrp(1, FALSE);
        ASSERT_NE(irp, nullptr);
        // A newly allocated IRP has no current location, so the request is written into the next
        // one, which the called driver will see as its own.
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        bool invoked = false;
        IoSetCompletionRoutine(
            irp,
            [](PDEVICE_OBJECT device, PIRP, PVOID context) {
                *static_cast<bool*>(context) = device == nullptr;  // the sender has no location of its own
                // Ends the completion here, so that the test still has the IRP and can free it.
                return STATUS_MORE_PROCESSING_REQUIRED;
            },
            &invoked, c.onSuccess, c.onError, c.onCancel);
        EXPECT_EQ(IoCallDriver(stack.top(), irp), STATUS_PENDING);
        // Sets just the mark that completion looks at; going through IoCancelIrp would also look
        // for a cancel routine.
        irp->Cancel = c.cancel;
        irp->IoStatus.Status = c.status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        EXPECT_EQ(invoked, c.invoked);
        IoFreeIrp(irp);
    }
    EXPECT_EQ(Machine::irpsOutstanding(), 0u);
}

TEST(WdmIrp, BufferedControlCopiesTheOutputBackForTheBytesReturned)
{
    TestStack stack("B");
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    char input[] = "abc";
    // Seven dashes and a terminator. The request is told 7 bytes, so the terminator stays and the
    // result can be compared as a string.
    char output[8] = "-------";
    PIRP irp = IoBuildDeviceIoControlRequest(CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, FILE_ANY_ACCESS),
                                             stack.top(), input, 3, output, 7, FALSE, &event, &status);
    ASSERT_NE(irp, nullptr);
    IoCallDriver(stack.top(), irp);
    // Fetched and changed before the completion, because the system buffer and the IRP are
    // released by it.
    auto* system = static_cast<char*>(irp->AssociatedIrp.SystemBuffer);
    EXPECT_EQ(std::string(system, 3), "abc");
    system[0] = 'x';
    system[1] = 'y';
    irp->IoStatus.Status = STATUS_SUCCESS;
    // Says how many bytes go back to the caller. The system buffer holds "xyc" by now, but with 2
    // the c is not copied and the third byte of the output stays a dash.
    irp->IoStatus.Information = 2;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(std::string(output), "xy-----");
    EXPECT_EQ(status.Information, 2u);
}

TEST(WdmIrp, CancelCallsTheCancelRoutineWithTheCancelLockHeld)
{
    TestStack stack("B");
    stack.layer(0).cancellable = true;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(0x222000, stack.top(), nullptr, 0, nullptr, 0, FALSE, &event, &status);
    ASSERT_EQ(IoCallDriver(stack.top(), irp), STATUS_PENDING);
    // True means that a cancel routine was found and called. It completed the IRP within this
    // call, so the event can be read at once without waiting.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(status.Status, STATUS_CANCELLED);
    // Holding the cancel lock raises the level to dispatch, while CancelIrql remembers the level
    // to return to, here passive.
    EXPECT_EQ(cancelSeen.irql, DISPATCH_LEVEL);
    EXPECT_EQ(cancelSeen.cancelIrql, PASSIVE_LEVEL);
    EXPECT_EQ(cancelSeen.device, stack.top());
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    // Without a cancel routine the IRP is only marked; its driver completes it.
    stack.layer(0).cancellable = false;
    // A notification event stays set, so it has to be cleared before the second request can show
    // anything.
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    irp = IoBuildDeviceIoControlRequest(0x222000, stack.top(), nullptr, 0, nullptr, 0, FALSE, &event, &status);
    ASSERT_EQ(IoCallDriver(stack.top(), irp), STATUS_PENDING);
    // False means that no routine was called. The driver still owns the IRP, may finish it
    // normally, and the caller then sees success despite the cancel mark.
    EXPECT_FALSE(IoCancelIrp(irp));
    EXPECT_TRUE(irp->Cancel);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
}

class WdmDeath : public testing::Test {
protected:
    // This style starts the test program anew for each death check. A plain fork would copy just
    // the calling thread, leaving out the other threads and perhaps a lock one of them held.
    WdmDeath() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WdmDeath, BreakingAKernelRuleStopsTheMachine)
{
    TestStack stack("B");
    // Breaks one of two rules: completing an IRP that is already complete, or completing it while
    // a cancel routine is still set. It runs in the child process of EXPECT_DEATH, so the IRPs it
    // leaves behind do not count in the parent.
    auto sendAndComplete = [&](bool twice, bool leaveCancelRoutine) {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK status{};
        PIRP irp = IoBuildDeviceIoControlRequest(0x222000, stack.top(), nullptr, 0, nullptr, 0, FALSE, &event, &status);
        IoCallDriver(stack.top(), irp);
        if (leaveCancelRoutine)
            IoSetCancelRoutine(irp, layerCancel);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        if (twice)
            IoCompleteRequest(irp, IO_NO_INCREMENT);
    };
    EXPECT_DEATH(sendAndComplete(true, false), "STOP: 0x00000044");
    EXPECT_DEATH(sendAndComplete(false, true), "STOP: 0x00000048");
    // Waiting without a time limit is forbidden at dispatch level, where the thread cannot be
    // switched out.
    EXPECT_DEATH(
        {
            KEVENT event;
            KeInitializeEvent(&event, NotificationEvent, FALSE);
            KIRQL irql;
            KeRaiseIrql(DISPATCH_LEVEL, &irql);
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        },
        "STOP: 0x0000000A");
    // Taking a lock that the same processor already holds could never succeed, so it is reported
    // instead of hanging.
    EXPECT_DEATH(
        {
            KSPIN_LOCK lock;
            KIRQL irql;
            KeInitializeSpinLock(&lock);
            KeAcquireSpinLock(&lock, &irql);
            KeAcquireSpinLockAtDpcLevel(&lock);
        },
        "STOP: 0x0000000F");
    // The target was allocated for 100 bytes and has too few page entries for the PAGE_SIZE bytes
    // it is asked to describe.
    EXPECT_DEATH(
        {
            static char buffer[2 * PAGE_SIZE];
            PMDL source = IoAllocateMdl(buffer + 100, PAGE_SIZE, FALSE, FALSE, nullptr);
            PMDL onePage = IoAllocateMdl(buffer, 100, FALSE, FALSE, nullptr);
            IoBuildPartialMdl(source, onePage, buffer + 100, PAGE_SIZE);
        },
        "STOP: 0x00000040");
    // The tags differ in the last character alone, which shows that freeing compares the whole
    // tag.
    EXPECT_DEATH(ExFreePoolWithTag(ExAllocatePoolWithTag(NonPagedPool, 8, tag("ABCD")), tag("ABCE")),
                 "STOP: 0x000000C2");
    // An address on the stack did not come from the pool, so there is no block to free.
    EXPECT_DEATH(
        {
            int notPool = 0;
            ExFreePool(&notPool);
        },
        "STOP: 0x000000C2");
}

// ---- Pool ------------------------------------------------------------------------------------

TEST(WdmPool, BlocksAreCountedByTagUntilFreed)
{
    const ULONG first = tag("Ts1 ");
    // The trailing space is the tag's fourth character, and tagText gives it back as well.
    const ULONG second = tag("Ts2 ");
    PVOID a = ExAllocatePoolWithTag(NonPagedPool, 10, first);
    PVOID b = ExAllocatePoolWithTag(PagedPool, 20, first);
    PVOID c = ExAllocatePoolWithTag(NonPagedPool, 5, second);
    // Gives the blocks and bytes held under a tag, or two zeros when the tag is not listed, so
    // that a fully freed tag needs no special case.
    auto use = [](ULONG tag) {
        for (const PoolUse& entry : poolInUse())
            if (entry.tag == tag)
                return std::make_pair(entry.blocks, entry.bytes);
        return std::make_pair(std::size_t{0}, std::size_t{0});
    };
    EXPECT_EQ(tagText(first), "Ts1 ");
    // Blocks from both kinds of pool add up under one tag, and the bytes are those asked for: 10 +
    // 20 = 30.
    EXPECT_EQ(use(first), std::make_pair(std::size_t{2}, std::size_t{30}));
    EXPECT_EQ(use(second), std::make_pair(std::size_t{1}, std::size_t{5}));
    ExFreePoolWithTag(a, first);
    // Freeing without a tag must still take the block off the count of the tag it was allocated
    // with.
    ExFreePool(b);
    ExFreePoolWithTag(c, second);
    EXPECT_EQ(use(first).first, 0u);
    EXPECT_EQ(use(second).first, 0u);
}

TEST(WdmDebug, DebugOutputIsKeptUntilCleared)
{
    // The log is shared by the whole program, so lines from earlier tests are dropped first.
    clearDebugLog();
    DbgPrint("rcpt: %s %d\n", "pipe", 4);
    // The double parentheses are needed because KdPrint takes a complete argument list as a single
    // macro argument.
    KdPrint(("second\n"));
    EXPECT_EQ(debugLog(), (std::vector<std::string>{"rcpt: pipe 4\n", "second\n"}));
    clearDebugLog();
    EXPECT_TRUE(debugLog().empty());
}

// ---- MDLs ----------------------------------------------------------------------------------

TEST(WdmMdl, MdlsDescribeTheirBufferByPagesAndPartialOnesAPartOfIt)
{
    std::vector<char> storage(4 * PAGE_SIZE);
    // Moves up to the next page boundary. If the storage is already aligned this skips a whole
    // page, which still leaves three of the four for the buffer.
    char* page = storage.data() + (PAGE_SIZE - reinterpret_cast<ULONG_PTR>(storage.data()) % PAGE_SIZE);
    char* buffer = page + PAGE_SIZE - 100;  // 100 bytes before a page boundary
    // With pages of 4096 bytes, 4196 is 100 bytes up to the boundary and one full page after it,
    // so the MDL covers two pages and has to keep an offset into the first.
    PMDL mdl = IoAllocateMdl(buffer, 4196, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(mdl->StartVa, page);
    EXPECT_EQ(MmGetMdlByteOffset(mdl), PAGE_SIZE - 100);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 4196u);
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), buffer);
    MmBuildMdlForNonPagedPool(mdl);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), buffer);

    PMDL partial = IoAllocateMdl(buffer, 4196, FALSE, FALSE, nullptr);
    // Leaving out the first 100 bytes puts the start exactly on the second page, so the page
    // address moves on and the offset becomes 0.
    IoBuildPartialMdl(mdl, partial, buffer + 100, 4096);
    EXPECT_EQ(partial->StartVa, page + PAGE_SIZE);
    EXPECT_EQ(MmGetMdlByteOffset(partial), 0u);
    EXPECT_EQ(MmGetMdlByteCount(partial), 4096u);
    // The partial MDL was not built or mapped itself; it takes its system address from the source,
    // which was.
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(partial, NormalPagePriority), buffer + 100);
    // A length of 0 means all that remains: 4196 - 4000 = 196 bytes. The same target MDL is used
    // again for this.
    IoBuildPartialMdl(mdl, partial, buffer + 4000, 0);  // to the end of the source
    EXPECT_EQ(MmGetMdlByteCount(partial), 196u);
    IoFreeMdl(partial);
    IoFreeMdl(mdl);

    // Given an IRP, the first MDL becomes its buffer's and a secondary one is chained after it.
    PIRP irp = IoAllocateIrp(1, FALSE);
    PMDL first = IoAllocateMdl(buffer, 10, FALSE, FALSE, irp);
    // TRUE makes it a secondary buffer. With FALSE it would take the place of the first MDL in the
    // IRP.
    PMDL second = IoAllocateMdl(buffer + 10, 10, TRUE, FALSE, irp);
    EXPECT_EQ(irp->MdlAddress, first);
    EXPECT_EQ(first->Next, second);
    // Freeing an IRP does not free its MDLs, so they are released separately beforehand.
    IoFreeMdl(second);
    IoFreeMdl(first);
    IoFreeIrp(irp);
}

// ---- Kernel threads: timers, DPCs, waits, work items ---------------------------------------

struct DpcRuns {
    // Atomic because the DPC writes these on another thread while the test reads them.
    std::atomic<int> runs{0};
    std::atomic<KIRQL> irql{0xFF};
    KEVENT ran;
};

void countDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* runs = static_cast<DpcRuns*>(context);
    runs->irql = KeGetCurrentIrql();
    ++runs->runs;
    // Set last, so that a test woken by the event finds the level and the count already updated.
    KeSetEvent(&runs->ran, IO_NO_INCREMENT, FALSE);
}

TEST(WdmKernel, TimerQueuesItsDpcAtDispatchLevelAndCancelStopsIt)
{
    Machine machine;
    DpcRuns runs;
    KeInitializeEvent(&runs.ran, NotificationEvent, FALSE);
    KDPC dpc;
    KeInitializeDpc(&dpc, countDpc, &runs);
    KTIMER timer;
    KeInitializeTimer(&timer);

    // The result tells whether the timer was already running, so a first start gives false.
    EXPECT_FALSE(KeSetTimer(&timer, relative(20), &dpc));
    EXPECT_EQ(waitLong(&timer), STATUS_SUCCESS);
    // The timer and its DPC are waited for separately, as the timer can be signalled a moment
    // before the DPC has run.
    EXPECT_EQ(waitLong(&runs.ran), STATUS_SUCCESS);
    EXPECT_EQ(runs.irql, DISPATCH_LEVEL);
    EXPECT_FALSE(KeCancelTimer(&timer));  // it expired

    // A minute is far longer than the test takes, so the timer is certain to be still running when
    // it is cancelled.
    EXPECT_FALSE(KeSetTimer(&timer, relative(60'000), &dpc));
    EXPECT_FALSE(KeReadStateTimer(&timer));
    EXPECT_TRUE(KeSetTimer(&timer, relative(60'000), &dpc));  // set anew
    // The restart replaced the first setting rather than adding a second, so one cancel is enough
    // and the next finds nothing.
    EXPECT_TRUE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));
    // Waits until queued DPCs are done. If the cancelled timer had queued one, it would be counted
    // by now and the total would not be 1.
    KeFlushQueuedDpcs();
    EXPECT_EQ(runs.runs, 1);
}

TEST(WdmKernel, DpcIsQueuedOnceUntilItRuns)
{
    Machine machine;
    // A DPC that keeps the DPC thread busy until released, so that the others stay queued.
    static std::atomic<bool> release{false};
    KDPC blocker;
    // The routine is a lambda without captures, as it has to convert to a plain function pointer.
    // That is why it reaches release as a static.
    KeInitializeDpc(
        &blocker,
        [](PKDPC, PVOID, PVOID, PVOID) {
            while (!release)
                KeStallExecutionProcessor(100);
        },
        nullptr);
    DpcRuns runs;
    KeInitializeEvent(&runs.ran, NotificationEvent, FALSE);
    KDPC dpc;
    KeInitializeDpc(&dpc, countDpc, &runs);

    EXPECT_TRUE(KeInsertQueueDpc(&blocker, nullptr, nullptr));
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    // The DPC object is already in the queue, so a second insert is refused instead of leading to
    // two runs.
    EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
    // Removing reports whether the DPC was still queued; after the first removal it is not.
    EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    // The blocker ends now and the flush waits for the rest. Three inserts were tried, one was
    // refused and one taken back, which leaves a single run.
    release = true;
    KeFlushQueuedDpcs();
    EXPECT_EQ(runs.runs, 1);
}

TEST(WdmKernel, WaitsTimeOutAndSynchronizationEventsResetOnWake)
{
    KEVENT notification;
    KEVENT synchronization;
    KeInitializeEvent(&notification, NotificationEvent, FALSE);
    KeInitializeEvent(&synchronization, SynchronizationEvent, FALSE);
    LARGE_INTEGER shortWait = relative(10);
    // A time limit of zero checks the object and returns at once without waiting.
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &shortWait), STATUS_TIMEOUT);
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);

    // The result is the state before the call, so 0 says that the event was not yet set.
    EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeSetEvent(&synchronization, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    // A notification event stays set after a wait and lets every waiter through. A synchronization
    // event is used up by the one wait it satisfies.
    EXPECT_EQ(KeReadStateEvent(&notification), 1);
    EXPECT_EQ(KeReadStateEvent(&synchronization), 0);

    // A waiter on another thread wakes when the event is set.
    KeClearEvent(&notification);
    // The order of the two threads does not matter: if the event is set before the wait begins, it
    // is still set when the wait looks.
    std::thread setter([&] { KeSetEvent(&notification, IO_NO_INCREMENT, FALSE); });
    EXPECT_EQ(waitLong(&notification), STATUS_SUCCESS);
    setter.join();
}

TEST(WdmKernel, SpinLockKeepsOutOtherThreadsAtDispatchLevel)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    long counter = 0;  // not atomic: only the lock keeps the increments whole
    std::atomic<bool> raised{true};
    auto work = [&] {
        for (int i = 0; i < 20'000; ++i) {
            KIRQL irql;
            KeAcquireSpinLock(&lock, &irql);
            // Combined with the earlier result, so a single wrong level in any round leaves it
            // false for good.
            raised = raised && KeGetCurrentIrql() == DISPATCH_LEVEL;
            ++counter;
            KeReleaseSpinLock(&lock, irql);
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    // Two threads with 20000 rounds each. Increments overlapping without the lock would lose some
    // and give a smaller total.
    EXPECT_EQ(counter, 40'000);
    EXPECT_TRUE(raised);
    EXPECT_EQ(lock, 0u);
}

struct WorkSeen {
    // Holds the work item back until the test has deleted the device; done then reports that the
    // item has finished with it.
    KEVENT gate;
    KEVENT done;
    KIRQL irql = 0xFF;
    PDEVICE_OBJECT device = nullptr;
    char mark = 0;
};

TEST(WdmKernel, WorkItemRunsAtPassiveLevelAndKeepsItsDeviceAlive)
{
    Machine machine;
    TestStack stack("B");
    PDEVICE_OBJECT device = stack.devices[0];
    // A letter of its own, different from the constructor's B, so that reading it later shows the
    // device's memory is intact.
    stack.layer(0).name = 'W';
    WorkSeen seen;
    KeInitializeEvent(&seen.gate, NotificationEvent, FALSE);
    KeInitializeEvent(&seen.done, NotificationEvent, FALSE);
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    ASSERT_NE(item, nullptr);
    // The item gets a pointer to a local of this test, so the test must not return before done is
    // set.
    IoQueueWorkItem(
        item,
        [](PDEVICE_OBJECT device, PVOID context) {
            auto* seen = static_cast<WorkSeen*>(context);
            seen->irql = KeGetCurrentIrql();
            seen->device = device;
            KeWaitForSingleObject(&seen->gate, Executive, KernelMode, FALSE, nullptr);
            // The device was deleted meanwhile: its memory stays until the item is done with it.
            seen->mark = layerOf(device)->name;
            KeSetEvent(&seen->done, IO_NO_INCREMENT, FALSE);
        },
        DelayedWorkQueue, &seen);
    // Deleted while the item is still queued or waiting at the gate, which is the situation under
    // test.
    IoDeleteDevice(device);
    // Takes the device off the list, or the destructor of the stack would delete it a second time.
    stack.devices.clear();
    // The driver loses sight of the device at once, although its memory lives on for the work
    // item.
    EXPECT_EQ(stack.driver().DeviceObject, nullptr);
    KeSetEvent(&seen.gate, IO_NO_INCREMENT, FALSE);
    ASSERT_EQ(waitLong(&seen.done), STATUS_SUCCESS);
    EXPECT_EQ(seen.irql, PASSIVE_LEVEL);
    EXPECT_EQ(seen.device, device);
    EXPECT_EQ(seen.mark, 'W');
    // Freed after done is set, as an item must not be freed while it is still queued.
    IoFreeWorkItem(item);
}

// ---- USBD descriptor walks -----------------------------------------------------------------

std::vector<UCHAR> printerConfiguration()
{
    // The 18 bytes here and four endpoints of 7 make 46, which is also the third byte, the total
    // length the walks go by. An added endpoint must raise that byte by 7.
    std::vector<UCHAR> bytes{9, 2, 46, 0, 1, 1, 0, 0xC0, 50, 9, 4, 0, 0, 4, 7, 1, 2, 0};
    for (UCHAR endpoint : {0x01, 0x82, 0x03, 0x84})
        bytes.insert(bytes.end(), {7, 5, endpoint, 2, 64, 0, 0});
    return bytes;
}

TEST(WdmUsbd, WellFormedConfigurationGivesItsInterfaceAndARequestForItsPipes)
{
    // On the heap at its exact size, so that a read past the end is caught.
    std::vector<UCHAR> bytes = printerConfiguration();
    auto* configuration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    // The search is for interface 0, alternate setting 0 and class 7; -1 accepts any value. The
    // match lies at offset 9, right after the configuration's own descriptor.
    PUSB_INTERFACE_DESCRIPTOR found = USBD_ParseConfigurationDescriptorEx(configuration, configuration, 0, 0, 7, -1, -1);
    ASSERT_EQ(reinterpret_cast<UCHAR*>(found), bytes.data() + 9);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(configuration, configuration, 1, -1, -1, -1, -1), nullptr);
    // The interface's own 9 bytes and its four endpoints of 7 bytes, 37 in all.
    EXPECT_EQ(USBD_GetInterfaceLength(found, bytes.data() + bytes.size()), 9u + 4 * 7);
    // The search starts at offset 25, on the second endpoint, and has to return that one and not
    // the first in the buffer.
    auto* endpoint = USBD_ParseDescriptors(bytes.data(), 46, bytes.data() + 18 + 7, USB_ENDPOINT_DESCRIPTOR_TYPE);
    EXPECT_EQ(reinterpret_cast<UCHAR*>(endpoint), bytes.data() + 25);

    USHORT size = 0;
    PURB urb = USBD_CreateConfigurationRequest(configuration, &size);
    ASSERT_NE(urb, nullptr);
    // The request must have room for one interface with four pipes, and its header must carry the
    // same size.
    EXPECT_EQ(size, GET_SELECT_CONFIGURATION_REQUEST_SIZE(1, 4));
    EXPECT_EQ(urb->UrbHeader.Length, size);
    EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, configuration);
    const USBD_INTERFACE_INFORMATION& information = urb->UrbSelectConfiguration.Interface;
    EXPECT_EQ(information.NumberOfPipes, 4u);
    // The structure already contains one pipe, so three more are added for four pipes.
    EXPECT_EQ(information.Length, sizeof(USBD_INTERFACE_INFORMATION) + 3 * sizeof(USBD_PIPE_INFORMATION));
    EXPECT_EQ(information.Pipes[3].MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
    // The request was allocated from the pool and belongs to the caller.
    ExFreePool(urb);
}

TEST(WdmUsbd, MalformedConfigurationsEndTheWalkWithoutReadingPastThem)
{
    struct Case {
        const char* what;
        std::vector<UCHAR> bytes;
    };
    // Puts the interface bytes after a configuration header and sets the total length to match.
    // The total is therefore right in each case, and just the bytes inside are wrong.
    auto withInterface = [](std::vector<UCHAR> interfaceBytes) {
        std::vector<UCHAR> bytes{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
        for (UCHAR byte : interfaceBytes)
            bytes.push_back(byte);
        bytes[2] = static_cast<UCHAR>(bytes.size());
        return bytes;
    };
    // Each case tempts a walk into a mistake. A length of 0 would keep it on the same spot for
    // ever, a length of 12 with 9 bytes left would carry it past the end, and a lone length byte
    // has no type after it.
    const Case cases[] = {
        {"descriptor of length 0", withInterface({0, 4, 0, 0, 1, 7, 1, 2, 0})},
        {"descriptor of length 1", withInterface({1, 4, 0, 0, 1, 7, 1, 2, 0})},
        {"interface shorter than an interface descriptor", withInterface({8, 4, 0, 0, 1, 7, 1, 2})},
        {"interface running past the end", withInterface({12, 4, 0, 0, 1, 7, 1, 2, 0})},
        {"length byte alone at the end", withInterface({9})},
        {"configuration header alone", withInterface({})},
        {"a zero-length descriptor before the interface", withInterface({0, 36, 9, 4, 0, 0, 1, 7, 1, 2, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied because the walks take pointers to data that is not const. The copy also gives
        // each case a heap block of its own.
        std::vector<UCHAR> bytes = c.bytes;
        auto* configuration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
        EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(configuration, configuration, -1, -1, -1, -1, -1), nullptr);
        EXPECT_EQ(USBD_ParseDescriptors(bytes.data(), static_cast<ULONG>(bytes.size()), bytes.data(),
                                        USB_INTERFACE_DESCRIPTOR_TYPE),
                  nullptr);
        // Starts at 1, so that the 0 checked below must have been written by the call.
        USHORT size = 1;
        EXPECT_EQ(USBD_CreateConfigurationRequest(configuration, &size), nullptr);
        EXPECT_EQ(size, 0);
    }

    // An endpoint running past the end is not counted in the interface's length.
    std::vector<UCHAR> bytes = withInterface({9, 4, 0, 0, 1, 7, 1, 2, 0, 7, 5, 0x01, 2, 64});
    auto* interfaceDescriptor = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(bytes.data() + 9);
    EXPECT_EQ(USBD_GetInterfaceLength(interfaceDescriptor, bytes.data() + bytes.size()), 9u);
    // A list naming a descriptor outside the configuration makes no request.
    std::vector<UCHAR> outside{9, 4, 0, 0, 1, 7, 1, 2, 0};
    // The entry with a null descriptor ends the list.
    USBD_INTERFACE_LIST_ENTRY list[2] = {{reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(outside.data()), nullptr},
                                         {nullptr, nullptr}};
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data()), list),
              nullptr);
}

// ---- The USB bus under the test driver -----------------------------------------------------

class WdmBus : public testing::Test {
protected:
    // Loads the driver and plugs in a printer, so each test starts with a device stack already in
    // place. The members are declared in the order in which they depend on each other.
    WdmBus()
        : driver(Driver::load(WDM_TESTDRIVER_PATH, u"wdmtest")), bus(machine),
          printer(std::make_shared<ScriptedUsbPrinter>()), node(bus.plug(*driver, printer))
    {
    }
    ~WdmBus() override
    {
        // The device has to go before the driver can be unloaded. What unload() returns must be
        // empty, which makes this a check at the end of each bus test.
        node.reset();
        EXPECT_TRUE(driver->unload().empty());
    }

    // Takes the first device of the driver, so it means the printer as long as that is the
    // driver's one device.
    TestDevice& device() { return *static_cast<TestDevice*>(driver->object()->DeviceObject->DeviceExtension); }

    // A URB sent down as a driver sends one; the IRP for the caller to wait on or cancel.
    struct Request {
        KEVENT event;
        // The event and this block are written when the IRP completes, so a Request must stay in
        // scope until then.
        IO_STATUS_BLOCK status{};
        PIRP irp = nullptr;

        NTSTATUS wait()
        {
            EXPECT_EQ(waitLong(&event), STATUS_SUCCESS);
            // Valid only after the wait; before it the block still holds its initial zeros, which
            // would look like success.
            return status.Status;
        }
    };
    void send(URB& urb, Request& request)
    {
        // TRUE makes it an internal control request, the kind by which drivers send URBs. It goes
        // to the device below the test driver, which does not handle URBs itself.
        request.irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device().lower, nullptr, 0,
                                                    nullptr, 0, TRUE, &request.event, &request.status);
        // Building the IRP just stores the event's address, so initialising it here is in time as
        // long as it comes before the call.
        KeInitializeEvent(&request.event, NotificationEvent, FALSE);
        // The driver below finds the URB in the first argument of its own stack location, which is
        // the next one at this point.
        IoGetNextIrpStackLocation(request.irp)->Parameters.Others.Argument1 = &urb;
        // STATUS_PENDING is expected even for requests that will fail; the real result comes with
        // the completion.
        EXPECT_EQ(IoCallDriver(device().lower, request.irp), STATUS_PENDING);
    }
    NTSTATUS submit(URB& urb)
    {
        Request request;
        send(urb, request);
        return request.wait();
    }

    std::vector<UCHAR> getDescriptor(UCHAR type, UCHAR index, USHORT language, ULONG length)
    {
        std::vector<UCHAR> buffer(length);
        URB urb{};
        UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, language,
                                     buffer.data(), nullptr, length, nullptr);
        EXPECT_EQ(submit(urb), STATUS_SUCCESS);
        // The transfer writes back how many bytes arrived. Asking for 255 bytes of a 14-byte
        // string therefore gives a vector of 14.
        buffer.resize(urb.UrbControlDescriptorRequest.TransferBufferLength);
        return buffer;
    }

    // Selects the printer's configuration; the pipe handles in the order of the endpoints.
    std::vector<USBD_PIPE_HANDLE> selectConfiguration(ULONG maximumTransferSize)
    {
        // Asks for more than the 46 bytes there are, so the whole configuration arrives at once.
        // It is kept in a member because the request built from it points into it.
        configuration = getDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 521);
        USHORT size;
        PURB urb = USBD_CreateConfigurationRequest(
            reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data()), &size);
        USBD_INTERFACE_INFORMATION& information = urb->UrbSelectConfiguration.Interface;
        // Has to happen before the request is sent, as the bus takes the limit for each pipe from
        // it.
        for (ULONG i = 0; i < information.NumberOfPipes; ++i)
            information.Pipes[i].MaximumTransferSize = maximumTransferSize;
        EXPECT_EQ(submit(*urb), STATUS_SUCCESS);
        // Copied out of the request, which is freed a few lines later.
        pipes.assign(information.Pipes, information.Pipes + information.NumberOfPipes);
        std::vector<USBD_PIPE_HANDLE> handles;
        for (const USBD_PIPE_INFORMATION& pipe : pipes)
            handles.push_back(pipe.PipeHandle);
        ExFreePool(urb);
        return handles;
    }

    // The direction is not stated here; it follows from the endpoint behind the pipe. The URB
    // keeps the buffer's address, so the buffer must outlive the transfer. The flag lets an IN
    // transfer end with fewer bytes than asked for.
    static URB bulk(USBD_PIPE_HANDLE pipe, void* buffer, ULONG length)
    {
        URB urb{};
        UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe, buffer, nullptr,
                                               length, USBD_SHORT_TRANSFER_OK, nullptr);
        return urb;
    }

    // For requests that concern a whole pipe, such as reset and abort. They carry no data, so a
    // header and the handle are enough.
    static URB pipeRequest(USHORT function, USBD_PIPE_HANDLE pipe)
    {
        URB urb{};
        urb.UrbPipeRequest.Hdr.Function = function;
        urb.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
        urb.UrbPipeRequest.PipeHandle = pipe;
        return urb;
    }

    // Destroyed in reverse order, so the bus goes before the machine it was built on.
    Machine machine;
    std::unique_ptr<Driver> driver;
    UsbBus bus;
    std::shared_ptr<ScriptedUsbPrinter> printer;
    std::unique_ptr<DeviceNode> node;
    std::vector<UCHAR> configuration;
    std::vector<USBD_PIPE_INFORMATION> pipes;
};

TEST_F(WdmBus, DescriptorsAndConfigurationAreServedAsTheDeviceHasThem)
{
    ASSERT_EQ(node->startStatus(), STATUS_SUCCESS);
    std::vector<UCHAR> deviceDescriptor = getDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18);
    ASSERT_EQ(deviceDescriptor.size(), 18u);
    // The value is stored with its low byte first. The same number appears after VID_ in the
    // interface path.
    EXPECT_EQ(deviceDescriptor[8] | deviceDescriptor[9] << 8, 0x0FE6);
    // A short buffer takes the first bytes; the total length is in them.
    std::vector<UCHAR> head = getDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 9);
    ASSERT_EQ(head.size(), 9u);
    // A driver learns the full length from such a short read and can then ask again with a buffer
    // of that size.
    EXPECT_EQ(head[2], 46);
    std::vector<UCHAR> serial = getDescriptor(USB_STRING_DESCRIPTOR_TYPE, 3, 0x0409, 255);
    // Two leading bytes and six characters of two bytes each make 14, the first byte.
    EXPECT_EQ(serial, (std::vector<UCHAR>{14, 3, 'R', 0, 'C', 0, '0', 0, '0', 0, '0', 0, '1', 0}));
    URB missing{};
    std::vector<UCHAR> buffer(255);
    UsbBuildGetDescriptorRequest(&missing, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_STRING_DESCRIPTOR_TYPE, 9,
                                 0x0409, buffer.data(), nullptr, 255, nullptr);
    // The device has no string 9 and answers with a stall. The IRP gets a general failure, and the
    // URB's own status tells the reason.
    EXPECT_EQ(submit(missing), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(missing.UrbHeader.Status, USBD_STATUS_STALL_PID);

    std::vector<USBD_PIPE_HANDLE> handles = selectConfiguration(4096);
    EXPECT_EQ(printer->configuration(), 1);
    ASSERT_EQ(pipes.size(), 4u);
    const UCHAR addresses[] = {0x01, 0x82, 0x03, 0x84};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pipes[i].EndpointAddress, addresses[i]);
        EXPECT_EQ(pipes[i].PipeType, UsbdPipeTypeBulk);
        EXPECT_EQ(pipes[i].MaximumPacketSize, 64);
        EXPECT_NE(pipes[i].PipeHandle, nullptr);
    }

    URB none{};
    // A select request without a configuration descriptor takes the device back to its
    // unconfigured state.
    UsbBuildSelectConfigurationRequest(&none, sizeof(_URB_SELECT_CONFIGURATION), nullptr);
    EXPECT_EQ(submit(none), STATUS_SUCCESS);
    EXPECT_EQ(printer->configuration(), 0);
    // The pipes went with the configuration.
    char byte = 'x';
    // A handle kept from before must be refused, not looked up in the configuration that is gone.
    URB stale = bulk(handles[0], &byte, 1);
    EXPECT_EQ(submit(stale), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(stale.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
}

TEST_F(WdmBus, SelectingAnInterfaceTheDeviceLacksFails)
{
    configuration = getDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 521);
    USHORT size;
    PURB urb = USBD_CreateConfigurationRequest(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data()),
                                               &size);
    // Changed after the request was built, so the request itself is well formed and just names an
    // interface the device does not have.
    urb->UrbSelectConfiguration.Interface.InterfaceNumber = 1;
    EXPECT_EQ(submit(*urb), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
    // The check comes before the device is touched, so a refused request leaves it unconfigured.
    EXPECT_EQ(printer->configuration(), 0);
    ExFreePool(urb);
}

TEST_F(WdmBus, BulkTransfersMoveBytesAndAStallFailsOne)
{
    // The handles follow the endpoints: pipe[0] is 0x01, pipe[1] is 0x82, pipe[2] is 0x03 and
    // pipe[3] is 0x84. The top bit of an address marks IN.
    std::vector<USBD_PIPE_HANDLE> pipe = selectConfiguration(4096);
    std::string hello = "hello";
    URB out = bulk(pipe[0], hello.data(), 5);
    EXPECT_EQ(submit(out), STATUS_SUCCESS);
    EXPECT_EQ(out.UrbBulkOrInterruptTransfer.TransferBufferLength, 5u);
    EXPECT_EQ(printer->received(0x01), "hello");

    // An IN transfer takes up to its length from the first answer; the rest waits for the next.
    printer->queueIn(0x82, "0123456789");
    printer->queueIn(0x82, "next");
    char buffer[64] = {};
    URB in = bulk(pipe[1], buffer, 4);
    EXPECT_EQ(submit(in), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, in.UrbBulkOrInterruptTransfer.TransferBufferLength), "0123");
    in = bulk(pipe[1], buffer, 64);
    // The buffer has room for "next" as well, but one transfer does not join two answers. It ends
    // with the remaining "456789".
    EXPECT_EQ(submit(in), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, in.UrbBulkOrInterruptTransfer.TransferBufferLength), "456789");
    // These are the lengths asked for, not the bytes delivered, which were 4 and 6.
    EXPECT_EQ(printer->inTransfers(0x82), (std::vector<ULONG>{4, 64}));

    // Through an MDL, as a driver doing direct I/O sends the caller's buffer.
    std::string data(100, 'm');
    PMDL mdl = IoAllocateMdl(data.data(), 100, FALSE, FALSE, nullptr);
    URB viaMdl{};
    UsbBuildInterruptOrBulkTransferRequest(&viaMdl, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe[2], nullptr, mdl,
                                           100, 0, nullptr);
    EXPECT_EQ(submit(viaMdl), STATUS_SUCCESS);
    EXPECT_EQ(printer->received(0x03), data);
    IoFreeMdl(mdl);

    // One byte more than the 4096 given to selectConfiguration as the limit for each pipe.
    std::string big(4097, 'b');
    URB tooLong = bulk(pipe[0], big.data(), 4097);
    EXPECT_EQ(submit(tooLong), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(tooLong.UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);

    printer->stallNext(0x01);
    URB stalled = bulk(pipe[0], hello.data(), 5);
    EXPECT_EQ(submit(stalled), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(stalled.UrbHeader.Status, USBD_STATUS_STALL_PID);
    // After a stall a driver resets the pipe before it sends again, and the printer counts that
    // reset.
    URB reset = pipeRequest(URB_FUNCTION_RESET_PIPE, pipe[0]);
    EXPECT_EQ(submit(reset), STATUS_SUCCESS);
    EXPECT_EQ(printer->resets(0x01), 1);
    URB again = bulk(pipe[0], hello.data(), 5);
    EXPECT_EQ(submit(again), STATUS_SUCCESS);
    // Four transfers were sent to this endpoint, but the one that was too long and the stalled one
    // are not listed.
    EXPECT_EQ(printer->outTransfers(0x01), (std::vector<ULONG>{5, 5}));
}

TEST_F(WdmBus, PendingTransfersEndWhenAnsweredAbortedOrCancelled)
{
    std::vector<USBD_PIPE_HANDLE> pipe = selectConfiguration(4096);
    char buffer[64];

    // Held OUT data goes when the printer takes it again.
    printer->hold(0x03, true);
    std::string data = "held";
    URB out = bulk(pipe[2], data.data(), 4);
    Request held;
    send(out, held);
    // Shows that the transfer is really waiting; without this the test would also pass if hold()
    // did nothing.
    EXPECT_EQ(KeReadStateEvent(&held.event), 0);
    printer->hold(0x03, false);
    EXPECT_EQ(held.wait(), STATUS_SUCCESS);
    EXPECT_EQ(printer->received(0x03), "held");

    // Pending IN transfers on the pipe end as cancelled when the pipe is aborted.
    URB first = bulk(pipe[1], buffer, 64);
    URB second = bulk(pipe[1], buffer, 64);
    Request one;
    Request two;
    // The URB, its buffer and the Request stay in use by the bus until the matching wait has
    // returned.
    send(first, one);
    send(second, two);
    URB abort = pipeRequest(URB_FUNCTION_ABORT_PIPE, pipe[1]);
    // The abort is a request of its own and succeeds, while the transfers it ends are reported as
    // cancelled.
    EXPECT_EQ(submit(abort), STATUS_SUCCESS);
    EXPECT_EQ(one.wait(), STATUS_CANCELLED);
    EXPECT_EQ(two.wait(), STATUS_CANCELLED);
    EXPECT_EQ(first.UrbHeader.Status, USBD_STATUS_CANCELED);
    // One abort is counted, though it ended two transfers.
    EXPECT_EQ(printer->aborts(0x82), 1);

    // A pending transfer's IRP is cancellable; the transfer takes nothing afterwards.
    URB third = bulk(pipe[3], buffer, 64);
    Request three;
    send(third, three);
    // True means a cancel routine was in place, so a driver can give up a transfer without
    // aborting the whole pipe.
    EXPECT_TRUE(IoCancelIrp(three.irp));
    EXPECT_EQ(three.wait(), STATUS_CANCELLED);
    EXPECT_EQ(third.UrbHeader.Status, USBD_STATUS_CANCELED);
    printer->queueIn(0x84, "late");
    URB fourth = bulk(pipe[3], buffer, 64);
    // If the cancelled transfer were still queued, it would take "late" and this one would wait
    // without end.
    EXPECT_EQ(submit(fourth), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, fourth.UrbBulkOrInterruptTransfer.TransferBufferLength), "late");
    EXPECT_EQ(Machine::irpsOutstanding(), 0u);
}

TEST_F(WdmBus, VendorRequestsAreLoggedAndAnsweredFromTheTable)
{
    // Three bytes are prepared but the request asks for two, so the third must not be delivered.
    printer->answerVendorIn(1, {0x18, 0x00, 0x55});
    // Filled with 0xFF, so that the zero expected in the second byte must have been written by the
    // transfer.
    UCHAR answer[2] = {0xFF, 0xFF};
    URB in{};
    UsbBuildVendorRequest(&in, URB_FUNCTION_VENDOR_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, 1, 0, 0, answer, nullptr, 2, nullptr);
    EXPECT_EQ(submit(in), STATUS_SUCCESS);
    EXPECT_EQ(in.UrbControlVendorClassRequest.TransferBufferLength, 2u);
    EXPECT_EQ(answer[0], 0x18);
    EXPECT_EQ(answer[1], 0x00);

    UCHAR value[1] = {7};
    URB out{};
    UsbBuildVendorRequest(&out, URB_FUNCTION_VENDOR_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_OUT, 0, 2, 0x1234, 0, value, nullptr, 1, nullptr);
    EXPECT_EQ(submit(out), STATUS_SUCCESS);
    // Request 17 fails the next time it comes. The failing URB is then sent again unchanged and
    // succeeds.
    printer->failControl(17, USBD_STATUS_STALL_PID);
    URB failing{};
    UsbBuildVendorRequest(&failing, URB_FUNCTION_VENDOR_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_OUT, 0, 17, 0, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(submit(failing), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failing.UrbHeader.Status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(submit(failing), STATUS_SUCCESS);  // only once

    printer->setDeviceStatus(0x0001);
    UCHAR status[2] = {};
    URB getStatus{};
    UsbBuildGetStatusRequest(&getStatus, URB_FUNCTION_GET_STATUS_FROM_DEVICE, 0, status, nullptr, nullptr);
    EXPECT_EQ(submit(getStatus), STATUS_SUCCESS);
    EXPECT_EQ(status[0], 1);

    std::vector<ScriptedUsbPrinter::ControlRequest> log;
    // Keeps vendor requests, which have 0x40 in the type bits 0x60. The status request and other
    // standard ones are dropped, so they do not disturb the count.
    for (const auto& request : printer->controlRequests())
        if ((request.requestType & 0x60) == 0x40)
            log.push_back(request);
    // Requests 1 and 2, then 17 twice: the one that failed is logged as well.
    ASSERT_EQ(log.size(), 4u);
    // 0xC1 and 0x41 differ just in the top bit, which says that the data goes from the device to
    // the host.
    EXPECT_EQ(log[0].requestType, 0xC1);
    EXPECT_EQ(log[0].request, 1);
    EXPECT_EQ(log[0].length, 2);
    EXPECT_EQ(log[1].requestType, 0x41);
    EXPECT_EQ(log[1].value, 0x1234);
    EXPECT_EQ(log[1].data, std::vector<UCHAR>{7});
    EXPECT_EQ(log[2].request, 17);
}

// ---- User mode, Plug and Play, power -------------------------------------------------------

TEST_F(WdmBus, UserModeOpensTheInterfaceWithAFileNameAndReadsThroughAnMdl)
{
    // The path is made of the device's identity, its serial number and the GUID of the registered
    // interface.
    std::vector<std::u16string> paths = node->interfacePaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], u"\\\\?\\USB#VID_0FE6&PID_811E#RC0001#{0c0ffee0-1234-4a5b-8c9d-0e1f2a3b4c5d}");
    std::unique_ptr<UserFile> file;
    // Interface paths compare without regard to case.
    ASSERT_EQ(UserFile::open(u"\\\\?\\usb#vid_0fe6&pid_811e#rc0001#{0C0FFEE0-1234-4A5B-8C9D-0E1F2A3B4C5D}\\XA", file),
              STATUS_SUCCESS);
    char16_t name[8] = {};
    IO_STATUS_BLOCK status = file->control(IOCTL_TEST_FILE_NAME, nullptr, 0, name, sizeof name);
    // The part after the interface path reaches the driver as the file name, backslash included.
    // The returned size is in bytes, hence the division by 2.
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name, status.Information / 2), u"\\XA");

    char reversed[4] = "---";
    status = file->control(IOCTL_TEST_REVERSE, "abc", 3, reversed, 3);
    EXPECT_EQ(std::string(reversed, status.Information), "cba");

    char buffer[10] = {};
    status = file->read(buffer, 10);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, status.Information), std::string(10, 'r'));
    // The driver does not know this code, so its default branch answers.
    EXPECT_EQ(file->control(0x999, nullptr, 0, nullptr, 0).Status, STATUS_INVALID_DEVICE_REQUEST);

    std::unique_ptr<UserFile> other;
    // Without a backslash the extra letter belongs to the interface name, and no interface has
    // that name.
    EXPECT_EQ(UserFile::open(paths[0] + u"x", other), STATUS_OBJECT_NAME_NOT_FOUND);

    // After the remove IRP, requests on a file still open no longer reach the driver.
    EXPECT_EQ(node->remove(), STATUS_SUCCESS);
    // An orderly removal takes effect although a file is open. After a surprise removal it waits
    // for the last file.
    EXPECT_TRUE(node->removed());
    EXPECT_FALSE(printer->plugged());
    EXPECT_EQ(file->read(buffer, 10).Status, STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(node->interfacePaths().empty());
    EXPECT_EQ(UserFile::open(paths[0] + u"\\XA", other), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(WdmBus, ASecondPrinterWithTheSameSerialNumberIsKnownByItsPort)
{
    // A second printer with the defaults reports the same serial number, so a path made from that
    // alone would name both devices.
    auto twin = std::make_shared<ScriptedUsbPrinter>();
    std::unique_ptr<DeviceNode> twinNode = bus.plug(*driver, twin);
    ASSERT_EQ(twinNode->startStatus(), STATUS_SUCCESS);
    std::vector<std::u16string> paths = twinNode->interfacePaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(paths[0], node->interfacePaths().at(0));
    EXPECT_NE(paths[0].find(u"#5&0&"), std::u16string::npos);
    std::unique_ptr<UserFile> file;
    EXPECT_EQ(UserFile::open(paths[0], file), STATUS_SUCCESS);
    // Closed before the removal, so no open file plays a part in the checks that follow.
    file.reset();
    EXPECT_EQ(twinNode->remove(), STATUS_SUCCESS);
    EXPECT_FALSE(twin->plugged());
    // Removing one twin must not touch the other, whose node is still in place.
    EXPECT_TRUE(printer->plugged());
}

TEST_F(WdmBus, SurpriseRemovalFailsTransfersAndRemovesWhenTheLastFileCloses)
{
    std::vector<USBD_PIPE_HANDLE> pipe = selectConfiguration(4096);
    std::unique_ptr<UserFile> file;
    ASSERT_EQ(UserFile::open(node->interfacePaths().at(0), file), STATUS_SUCCESS);
    char buffer[64];
    URB in = bulk(pipe[1], buffer, 64);
    // Nothing is queued for this endpoint, so the transfer is still waiting when the device
    // disappears.
    Request pending;
    send(in, pending);

    node->surpriseRemove();
    EXPECT_EQ(pending.wait(), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(in.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    URB later = bulk(pipe[1], buffer, 64);
    EXPECT_EQ(submit(later), STATUS_NO_SUCH_DEVICE);
    // The remove IRP is held back while a file is open, but the interface is already gone, so
    // nobody new can open it.
    EXPECT_FALSE(node->removed());
    EXPECT_TRUE(node->interfacePaths().empty());

    // Closing the last file lets the removal go ahead, within this same call.
    file.reset();
    EXPECT_TRUE(node->removed());
}

TEST_F(WdmBus, PowerIrpsReachTheStackAndTheReportedStateIsKept)
{
    machine.setSystemPowerState(PowerSystemSleeping3);
    // Counted by the test driver's power routine, and read without waiting, so the IRP has been
    // through the driver when setSystemPowerState returns.
    EXPECT_EQ(device().systemPowerIrps, 1);

    struct Done {
        KEVENT event;
        NTSTATUS status = STATUS_PENDING;
        UCHAR minor = 0xFF;
    } done;
    KeInitializeEvent(&done.event, NotificationEvent, FALSE);
    POWER_STATE state;
    state.DeviceState = PowerDeviceD3;
    // The power IRP is sent to the top of the device's stack, even though a lower device is named.
    // It therefore passes the test driver, which reports the new state on the way. The callback
    // runs when the IRP is finished.
    EXPECT_EQ(PoRequestPowerIrp(
                  device().lower, IRP_MN_SET_POWER, state,
                  [](PDEVICE_OBJECT, UCHAR minor, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
                      auto* done = static_cast<Done*>(context);
                      done->minor = minor;
                      done->status = status->Status;
                      KeSetEvent(&done->event, IO_NO_INCREMENT, FALSE);
                  },
                  &done, nullptr),
              STATUS_PENDING);
    // State and callback data are locals of this test, so it has to wait here before it looks at
    // them or returns.
    EXPECT_EQ(waitLong(&done.event), STATUS_SUCCESS);
    EXPECT_EQ(done.status, STATUS_SUCCESS);
    EXPECT_EQ(done.minor, IRP_MN_SET_POWER);
    EXPECT_EQ(node->devicePowerState(), PowerDeviceD3);
    EXPECT_EQ(Machine::irpsOutstanding(), 0u);
}

TEST_F(WdmBus, AnIdleDeviceIsSentItsIdleStateOnceItsTimePassed)
{
    // The two times are in seconds, one for each power policy. Both are 1, so the policy in force
    // makes no difference.
    PULONG idle = PoRegisterDeviceForIdleDetection(device().self, 1, 1, PowerDeviceD3);
    ASSERT_NE(idle, nullptr);
    // Starts the idle time afresh, so the device goes to sleep after a pause and not at once.
    PoSetDeviceBusy(idle);
    // Looks every 10 ms and stops as soon as the state arrives. The limit of 2000 rounds, about 20
    // seconds, is there for a failure.
    for (int i = 0; i < 2000 && node->devicePowerState() != PowerDeviceD3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(node->devicePowerState(), PowerDeviceD3);
}

TEST_F(WdmBus, Win32ProgramsFindAndOpenTheInterface)
{
    HDEVINFO set = SetupDiGetClassDevsW(&TEST_INTERFACE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    // The call uses the size to tell which version of the structure it was given, so it must be
    // set first.
    interfaceData.cbSize = sizeof interfaceData;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &TEST_INTERFACE, 0, &interfaceData));
    DWORD required = 0;
    // Without a buffer this call is meant to fail and just give the size needed, so its result is
    // not checked.
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
    std::vector<BYTE> storage(required);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
    // The size of the fixed structure and not of the whole buffer; the length of the buffer is
    // passed separately.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr));
    // Copied, so that the path no longer depends on the buffer or on the device list destroyed
    // next.
    std::u16string path = detail->DevicePath;
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(path, node->interfacePaths().at(0));

    HANDLE file = CreateFileW((path + u"\\XB").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char reversed[2];
    DWORD returned = 0;
    // The cast is needed because the parameter for the input is not const.
    EXPECT_TRUE(DeviceIoControl(file, IOCTL_TEST_REVERSE, const_cast<char*>("ab"), 2, reversed, 2, &returned, nullptr));
    EXPECT_EQ(std::string(reversed, returned), "ba");
    // Statuses reach the program as Win32 errors.
    EXPECT_FALSE(DeviceIoControl(file, 0x999, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    // Removed while the handle is open, so the read below fails with an error instead of reaching
    // the driver.
    EXPECT_EQ(node->remove(), STATUS_SUCCESS);
    char buffer[4];
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(GetLastError(), 1617u);  // ERROR_DEVICE_REMOVED
    CloseHandle(file);
}

TEST(WdmStatus, StatusesBecomeTheDocumentedWin32Errors)
{
    // STATUS_TIMEOUT is a success status and becomes 0, whereas STATUS_IO_TIMEOUT is a real error
    // and becomes 121.
    const std::pair<NTSTATUS, ULONG> cases[] = {
        {STATUS_SUCCESS, 0},        {STATUS_TIMEOUT, 0},          {STATUS_IO_TIMEOUT, 121},
        {STATUS_DEVICE_BUSY, 170},  {STATUS_DEVICE_OFF_LINE, 21}, {STATUS_INSUFFICIENT_RESOURCES, 1450},
        {STATUS_INVALID_PARAMETER, 87}, {STATUS_INVALID_HANDLE, 6}, {STATUS_DELETE_PENDING, 5},
        {STATUS_CANCELLED, 995},    {STATUS_DEVICE_DATA_ERROR, 23}, {STATUS_UNSUCCESSFUL, 31},
    };
    for (const auto& [status, error] : cases)
        EXPECT_EQ(RtlNtStatusToDosError(status), error) << std::hex << status;
}

}  // namespace
