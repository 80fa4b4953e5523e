// Opening and closing pipes, reads and writes.
//
// A read or write runs as a chain of bulk (or interrupt) transfers on one transfer IRP of the
// driver's own, each started from the completion routine of the one before. On a pipe pair the
// request has one time limit, computed from the pair's time-out record and the request's length
// when its first transfer starts, so a printer that takes each piece slowly cannot stretch it
// without end. Exactly one of the completion path and the time-out path finishes the request:
// the time-out DPC claims the transfer and cancels its IRP, and the completion routine, seeing
// the claim, hands the request to the delayed finish. Whatever may still touch the context (the
// time-out DPC) is flushed before it is freed.
//
// Single pipes (4 and up) carry plain transfers: data in chunks of at most 4096 bytes, reads
// straight into the caller's buffer (no bounce buffer or residual store), no status check of
// the printer and no time limit; a failure completes the request with the transfer's status.

#include "printer/usb/device.h"

namespace rcptusb {
namespace {

constexpr LONGLONG kWriteRecoveryDelayMs = 400;
constexpr LONGLONG kReadRecoveryDelayMs = 100;
constexpr ULONGLONG kLongestLimitUs = 0x7FFFFFFFFFFFFFFFull / 10;

enum : LONG { kRunning = 0, kCompleted = 1, kTimedOut = 2 };

struct Transfer {
    DeviceExtension* ext;
    PIRP request;
    PIRP irp;         // the transfer IRP, reused for every transfer of the request
    PMDL partialMdl;  // describes the current part of the caller's buffer
    URB urb;
    ULONG pipe;
    ULONG pairIndex;  // kPairCount on a single pipe
    bool read;
    PMDL userMdl;
    PUCHAR userBuffer;  // the caller's buffer, for copies out of the bounce buffer
    ULONG length;       // bytes the request asks for
    ULONG done;         // bytes moved for the request (a read's residual bytes included)
    ULONG chunk;        // bytes asked of the current transfer
    ULONG moved;        // bytes the current transfer moved
    bool bounced;       // the current transfer reads into the bounce buffer
    ULONG zeroLengthLeft;
    ULONG emptyRetries;
    UCHAR bounce[kBounceSize];
    NTSTATUS status;    // of the transfer that ended the request

    volatile LONG state;
    bool timerArmed;
    KTIMER timeoutTimer;
    KDPC timeoutDpc;
    KTIMER finishTimer;
    KDPC finishDpc;
    PIO_WORKITEM finishItem;
};

bool onPair(const Transfer* t)
{
    return t->pairIndex < kPairCount;
}

ULONG smaller(ULONG a, ULONG b)
{
    return a < b ? a : b;
}

// Microseconds a transfer of n bytes may take; 0 for no limit.
ULONGLONG timeLimitUs(const RCPTUSB_TIMEOUTS& timeouts, bool read, ULONG n)
{
    const ULONGLONG perByte = read ? timeouts.ReadPerByteMs * 1000ull + timeouts.ReadPerByteExtraUs
                                   : timeouts.WritePerByteMs * 1000ull + timeouts.WritePerByteExtraUs;
    ULONGLONG total = read ? timeouts.ReadConstantMs * 1000ull + timeouts.ReadConstantExtraUs
                           : timeouts.WriteConstantMs * 1000ull + timeouts.WriteConstantExtraUs;
    if (perByte != 0 && n > (kLongestLimitUs - total) / perByte)
        return kLongestLimitUs;
    total += perByte * n;
    return total < kLongestLimitUs ? total : kLongestLimitUs;
}

void freeTransfer(Transfer* t)
{
    DeviceExtension* ext = t->ext;
    if (t->irp != nullptr)
        IoFreeIrp(t->irp);
    if (t->finishItem != nullptr)
        IoFreeWorkItem(t->finishItem);
    if (t->partialMdl != nullptr)
        freePartialMdl(ext, t->partialMdl);
    freePool(ext, t);
}

void sendTransfer(Transfer* t);
NTSTATUS transferDone(PDEVICE_OBJECT, PIRP irp, PVOID context);
void timeoutExpired(PKDPC, PVOID context, PVOID, PVOID);
void finishDpcRoutine(PKDPC, PVOID context, PVOID, PVOID);

Transfer* createTransfer(DeviceExtension* ext, PIRP request, ULONG pipe, ULONG pairIndex, bool read, ULONG length)
{
    auto* t = static_cast<Transfer*>(allocatePool(ext, sizeof(Transfer)));
    if (t == nullptr)
        return nullptr;
    RtlZeroMemory(t, sizeof(Transfer));
    t->ext = ext;
    t->request = request;
    t->pipe = pipe;
    t->pairIndex = pairIndex;
    t->read = read;
    t->userMdl = request->MdlAddress;
    t->length = length;
    t->irp = IoAllocateIrp(ext->lower->StackSize, FALSE);
    t->finishItem = IoAllocateWorkItem(ext->self);
    t->partialMdl = allocatePartialMdl(ext, MmGetMdlVirtualAddress(t->userMdl), length);
    if (t->irp == nullptr || t->finishItem == nullptr || t->partialMdl == nullptr) {
        freeTransfer(t);
        return nullptr;
    }
    t->userBuffer = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(t->userMdl, NormalPagePriority));
    if (t->userBuffer == nullptr) {
        freeTransfer(t);
        return nullptr;
    }
    KeInitializeTimer(&t->timeoutTimer);
    KeInitializeDpc(&t->timeoutDpc, timeoutExpired, t);
    KeInitializeTimer(&t->finishTimer);
    KeInitializeDpc(&t->finishDpc, finishDpcRoutine, t);
    return t;
}

// The size of the next transfer, and whether it goes through the bounce buffer.
void planTransfer(Transfer* t)
{
    const ULONG remaining = t->length - t->done;
    t->bounced = false;
    if (t->read) {
        if (!onPair(t))
            t->chunk = smaller(remaining, kMaxChunk);
        else if (remaining >= kBounceSize)
            t->chunk = smaller(remaining / kBounceSize * kBounceSize, kMaxChunk);
        else {
            t->chunk = kBounceSize;
            t->bounced = true;
        }
        return;
    }
    if (remaining == 0) {
        --t->zeroLengthLeft;
        t->chunk = 0;
        return;
    }
    // The first transfer of a long write ends at the caller's first page boundary.
    const auto address = reinterpret_cast<ULONG_PTR>(MmGetMdlVirtualAddress(t->userMdl)) + t->done;
    if (t->done == 0 && remaining > kMaxChunk)
        t->chunk = PAGE_SIZE - static_cast<ULONG>(address % PAGE_SIZE);
    else
        t->chunk = smaller(remaining, kMaxChunk);
}

void sendTransfer(Transfer* t)
{
    DeviceExtension* ext = t->ext;
    PVOID buffer = nullptr;
    PMDL mdl = nullptr;
    if (t->bounced)
        buffer = t->bounce;
    else if (t->chunk > 0) {
        IoBuildPartialMdl(t->userMdl, t->partialMdl, static_cast<PUCHAR>(MmGetMdlVirtualAddress(t->userMdl)) + t->done,
                          t->chunk);
        mdl = t->partialMdl;
    }
    const ULONG flags =
        t->read ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_TRANSFER_DIRECTION_OUT;
    RtlZeroMemory(&t->urb, sizeof(t->urb));
    UsbBuildInterruptOrBulkTransferRequest(&t->urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           ext->pipes[t->pipe].info->PipeHandle, buffer, mdl, t->chunk, flags,
                                           nullptr);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(t->irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &t->urb;
    IoSetCompletionRoutine(t->irp, transferDone, t, TRUE, TRUE, TRUE);
    IoCallDriver(ext->lower, t->irp);
}

// Counts what the transfer moved; a read's bounce-buffer bytes beyond the request go to the
// pair's residual store for the next read.
void account(Transfer* t)
{
    if (!t->bounced) {
        t->done += t->moved;
        return;
    }
    const ULONG wanted = t->length - t->done;
    const ULONG delivered = smaller(t->moved, wanted);
    RtlCopyMemory(t->userBuffer + t->done, t->bounce, delivered);
    t->done += delivered;
    const ULONG rest = t->moved - delivered;
    if (rest == 0)
        return;
    DeviceExtension* ext = t->ext;
    PairState& pair = ext->pairs[t->pairIndex];
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    RtlCopyMemory(pair.residual, t->bounce + delivered, rest);
    pair.residualCount = rest;
    pair.residualStatus = t->status;
    KeReleaseSpinLock(&ext->lock, irql);
}

bool wantsAnotherTransfer(Transfer* t)
{
    if (!t->read) {
        // A transfer that took nothing ends the write rather than repeating it for ever.
        if (t->chunk > 0 && t->moved == 0)
            return false;
        return t->done < t->length || t->zeroLengthLeft > 0;
    }
    // In device modes 1 and 2 the printer may answer a read with nothing at first.
    if (t->moved == 0 && onPair(t) && t->ext->deviceMode != 0 && t->emptyRetries < 2) {
        ++t->emptyRetries;
        return true;
    }
    return t->moved == t->chunk && t->done < t->length;
}

bool timedOut(const Transfer* t)
{
    return ReadAcquire(&t->state) == kTimedOut;
}

// Failures that need the printer's attention before the request completes: a timed-out or
// failed (STATUS_UNSUCCESSFUL: a stall) write, a timed-out or failed read in device mode 0.
bool needsRecovery(const Transfer* t)
{
    if (!onPair(t))
        return false;
    if (!t->read)
        return timedOut(t) || t->status == STATUS_UNSUCCESSFUL;
    return (timedOut(t) || !NT_SUCCESS(t->status)) && t->ext->deviceMode == 0;
}

void completeTransfer(Transfer* t)
{
    DeviceExtension* ext = t->ext;
    NTSTATUS status = t->status;
    ULONG_PTR information = t->done;
    const bool recover = needsRecovery(t) && devicePresent(ext);
    if (t->read) {
        if (timedOut(t))
            status = STATUS_IO_TIMEOUT;
        if (recover)
            resetPipeRetried(ext, t->pipe);
    } else if (onPair(t)) {
        if (needsRecovery(t)) {
            // The request tells how far it got and why: bytes written (low 16 bits) and the
            // printer's extended status word.
            USHORT word = 0;
            if (recover)
                readWord(ext, kExtendedStatusRequest[t->pairIndex], &word, devicePresent);
            status = ext->timeoutStatus;
            information = (static_cast<ULONG>(t->done & 0xFFFF) << 16) + word;
            if (recover)
                resetPipeRetried(ext, t->pipe);
        }
        KIRQL irql;
        KeAcquireSpinLock(&ext->lock, &irql);
        ext->pairs[t->pairIndex].lastTransfer = static_cast<ULONG>(information);
        KeReleaseSpinLock(&ext->lock, irql);
    }
    PIRP request = t->request;
    freeTransfer(t);
    completeRequest(request, status, information);
    releaseIo(ext);
}

void finishWorker(PDEVICE_OBJECT, PVOID context)
{
    // The time-out DPC may still be running (it lost the race or cancelled the transfer).
    KeFlushQueuedDpcs();
    completeTransfer(static_cast<Transfer*>(context));
}

void finishDpcRoutine(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* t = static_cast<Transfer*>(context);
    IoQueueWorkItem(t->finishItem, finishWorker, DelayedWorkQueue, t);
}

// Finishes the request at passive level, after the delay the recovery asks for.
void finishLater(Transfer* t)
{
    LONGLONG delayMs = 0;
    if (needsRecovery(t))
        delayMs = t->read ? kReadRecoveryDelayMs : kWriteRecoveryDelayMs;
    LARGE_INTEGER due;
    due.QuadPart = delayMs > 0 ? -delayMs * 10000 : -1;
    KeSetTimer(&t->finishTimer, due, &t->finishDpc);
}

// The last transfer of the request ended (or failed) without a time-out seen so far.
void endTransfer(Transfer* t)
{
    if (InterlockedCompareExchange(&t->state, kCompleted, kRunning) != kRunning) {
        finishLater(t);
        return;
    }
    const bool timeoutDpcMayRun = t->timerArmed && !KeCancelTimer(&t->timeoutTimer);
    if (timeoutDpcMayRun || needsRecovery(t))
        finishLater(t);
    else
        completeTransfer(t);
}

NTSTATUS transferDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* t = static_cast<Transfer*>(context);
    t->status = irp->IoStatus.Status;
    t->moved = NT_SUCCESS(t->status) ? smaller(t->urb.UrbBulkOrInterruptTransfer.TransferBufferLength, t->chunk) : 0;
    if (NT_SUCCESS(t->status))
        account(t);
    if (timedOut(t)) {
        finishLater(t);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (NT_SUCCESS(t->status) && wantsAnotherTransfer(t)) {
        // Reset the IRP before looking at the state again: a time-out claimed after this look
        // cancels the IRP that is sent next.
        IoReuseIrp(irp, STATUS_SUCCESS);
        if (timedOut(t)) {
            finishLater(t);
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
        if (t->moved != 0 || !t->read)
            planTransfer(t);
        sendTransfer(t);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    endTransfer(t);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void timeoutExpired(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* t = static_cast<Transfer*>(context);
    if (InterlockedCompareExchange(&t->state, kTimedOut, kRunning) == kRunning)
        IoCancelIrp(t->irp);
}

NTSTATUS startTransfer(Transfer* t)
{
    DeviceExtension* ext = t->ext;
    if (onPair(t)) {
        KIRQL irql;
        KeAcquireSpinLock(&ext->lock, &irql);
        const RCPTUSB_TIMEOUTS timeouts = ext->pairs[t->pairIndex].timeouts;
        KeReleaseSpinLock(&ext->lock, irql);
        const ULONGLONG limitUs = timeLimitUs(timeouts, t->read, t->length);
        if (limitUs != 0) {
            t->timerArmed = true;
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(limitUs) * 10;
            KeSetTimer(&t->timeoutTimer, due, &t->timeoutDpc);
        }
    }
    IoMarkIrpPending(t->request);
    planTransfer(t);
    sendTransfer(t);
    return STATUS_PENDING;
}

// Checks the file's pipe for a data request and picks the pipe of its direction.
NTSTATUS dataPipe(DeviceExtension* ext, const OpenFile& file, bool read, ULONG* pipe)
{
    if (file.pipe == kNoPipe)
        return STATUS_INVALID_HANDLE;
    *pipe = file.pair ? file.pipe + (read ? 1 : 0) : file.pipe;
    if (*pipe >= ext->pipeCount || ext->pipes[*pipe].info == nullptr)
        return STATUS_INVALID_HANDLE;
    const USBD_PIPE_TYPE type = ext->pipes[*pipe].info->PipeType;
    if (type != UsbdPipeTypeBulk && type != UsbdPipeTypeInterrupt)
        return STATUS_DEVICE_DATA_ERROR;
    return STATUS_SUCCESS;
}

NTSTATUS checkBuffer(PIRP irp, ULONG length)
{
    return irp->MdlAddress != nullptr && MmGetMdlByteCount(irp->MdlAddress) >= length ? STATUS_SUCCESS
                                                                                      : STATUS_INVALID_PARAMETER;
}

// Completes a request that started no transfer.
NTSTATUS finishNow(DeviceExtension* ext, PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    completeRequest(irp, status, information);
    releaseIo(ext);
    return status;
}

struct DataRequest {
    ULONG length;
    ULONG pipe;
    ULONG pairIndex;  // kPairCount on a single pipe
};

// What reads and writes check first: the device takes the request (it is counted from here), the
// file holds a data pipe of the direction and the buffer holds the length. False when the
// request is already finished (refused, or 0 bytes), with what the dispatch routine returns.
bool beginDataRequest(DeviceExtension* ext, PIRP irp, bool read, DataRequest* request, NTSTATUS* finished)
{
    NTSTATUS status = beginRequest(ext);
    if (!NT_SUCCESS(status)) {
        *finished = completeRequest(irp, status, 0);
        return false;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const OpenFile file = openFileOf(stack->FileObject);
    request->length = read ? stack->Parameters.Read.Length : stack->Parameters.Write.Length;
    request->pairIndex = pairOf(file);
    status = dataPipe(ext, file, read, &request->pipe);
    if (NT_SUCCESS(status) && request->length == 0) {
        *finished = finishNow(ext, irp, STATUS_SUCCESS, 0);
        return false;
    }
    if (NT_SUCCESS(status))
        status = checkBuffer(irp, request->length);
    if (!NT_SUCCESS(status)) {
        *finished = finishNow(ext, irp, status, 0);
        return false;
    }
    return true;
}

// The printer must be ready before a pair takes data: its status word (bit 0 an error, bit 2 busy
// in device mode 2) unless the vendor flag lets a printer with bit 1 take data anyway.
NTSTATUS checkPrinterReady(DeviceExtension* ext, ULONG pairIndex)
{
    USHORT word = 0;
    NTSTATUS status = readWord(ext, kStatusWordRequest[pairIndex], &word, acceptsIo);
    if (!NT_SUCCESS(status))
        return status;
    const bool ready = ((word & 0x1) == 0 && (ext->deviceMode != 2 || (word & 0x4) == 0)) ||
                       (ext->vendorFlag && (word & 0x2) != 0);
    if (!ready)
        return STATUS_DEVICE_OFF_LINE;
    return vendorOutRetried(ext, kDataStartRequest[pairIndex], acceptsIo);
}

void giveBack(DeviceExtension* ext, ULONG first, ULONG count)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    for (ULONG i = first; i < first + count; ++i)
        ext->pipes[i].inUse = false;
    ext->pipesOpen -= count;
    KeReleaseSpinLock(&ext->lock, irql);
}

// Finds the pipe whose whole name equals the file name, case-insensitively as Windows compares
// paths, and takes it (both pipes of a pair).
NTSTATUS takePipe(DeviceExtension* ext, PUNICODE_STRING name, OpenFile* file)
{
    KIRQL irql;
    KeAcquireSpinLock(&ext->lock, &irql);
    ULONG found = kNoPipe;
    for (ULONG i = 0; i < ext->pipeCount && found == kNoPipe; ++i)
        if (ext->pipes[i].name.Length != 0 && RtlCompareUnicodeString(name, &ext->pipes[i].name, TRUE) == 0)
            found = i;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (found != kNoPipe) {
        file->pipe = found;
        file->pair = found < 2 * kPairCount;
        const ULONG count = file->pair ? 2 : 1;
        bool free = true;
        for (ULONG i = found; i < found + count; ++i)
            free = free && !ext->pipes[i].inUse;
        if (free) {
            for (ULONG i = found; i < found + count; ++i)
                ext->pipes[i].inUse = true;
            ext->pipesOpen += count;
            status = STATUS_SUCCESS;
        }
    }
    KeReleaseSpinLock(&ext->lock, irql);
    return status;
}

NTSTATUS openPipe(DeviceExtension* ext, PFILE_OBJECT fileObject)
{
    OpenFile file{};
    NTSTATUS status = takePipe(ext, &fileObject->FileName, &file);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG count = file.pair ? 2 : 1;
    for (ULONG i = file.pipe; i < file.pipe + count && NT_SUCCESS(status); ++i)
        status = resetPipe(ext, i);
    if (!NT_SUCCESS(status)) {
        giveBack(ext, file.pipe, count);
        return status;
    }
    if (file.pair) {
        KIRQL irql;
        KeAcquireSpinLock(&ext->lock, &irql);
        PairState& pair = ext->pairs[pairOf(file)];
        pair.timeouts = defaultTimeouts(ext->deviceMode);
        pair.lastTransfer = 0;
        // Bytes left over from an earlier file are not this file's.
        pair.residualCount = 0;
        KeReleaseSpinLock(&ext->lock, irql);
    }
    keepOpenFile(fileObject, file.pipe);
    return STATUS_SUCCESS;
}

}  // namespace

RCPTUSB_TIMEOUTS defaultTimeouts(UCHAR deviceMode)
{
    RCPTUSB_TIMEOUTS timeouts{};
    timeouts.ReadPerByteMs = deviceMode == 0 ? 1 : 0;
    timeouts.ReadConstantMs = deviceMode == 0 ? 1000 : kModeReadConstantFloorMs;
    timeouts.WritePerByteMs = 1;
    timeouts.WriteConstantMs = 1000;
    return timeouts;
}

NTSTATUS dispatchCreate(PDEVICE_OBJECT device, PIRP irp)
{
    DeviceExtension* ext = extensionOf(device);
    NTSTATUS status = beginRequest(ext);
    if (!NT_SUCCESS(status))
        return completeRequest(irp, status, 0);
    PFILE_OBJECT fileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;
    fileObject->FsContext = nullptr;
    // An empty name opens the device without a pipe, for control requests.
    if (fileObject->FileName.Length != 0)
        status = openPipe(ext, fileObject);
    return finishNow(ext, irp, status, 0);
}

NTSTATUS dispatchClose(PDEVICE_OBJECT device, PIRP irp)
{
    DeviceExtension* ext = extensionOf(device);
    PFILE_OBJECT fileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (fileObject->FsContext != nullptr) {
        const OpenFile file = openFileOf(fileObject);
        giveBack(ext, file.pipe, file.pair ? 2 : 1);
        fileObject->FsContext = nullptr;
    }
    return completeRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS dispatchRead(PDEVICE_OBJECT device, PIRP irp)
{
    DeviceExtension* ext = extensionOf(device);
    DataRequest request;
    NTSTATUS finished = STATUS_SUCCESS;
    if (!beginDataRequest(ext, irp, true, &request, &finished))
        return finished;
    const ULONG length = request.length;
    const ULONG pipe = request.pipe;

    // Bytes an earlier read received beyond its request come first.
    const ULONG pairIndex = request.pairIndex;
    ULONG delivered = 0;
    NTSTATUS keptStatus = STATUS_SUCCESS;
    if (pairIndex < kPairCount) {
        auto* buffer = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
        if (buffer == nullptr)
            return finishNow(ext, irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        PairState& pair = ext->pairs[pairIndex];
        KIRQL irql;
        KeAcquireSpinLock(&ext->lock, &irql);
        delivered = smaller(pair.residualCount, length);
        RtlCopyMemory(buffer, pair.residual, delivered);
        RtlMoveMemory(pair.residual, pair.residual + delivered, pair.residualCount - delivered);
        pair.residualCount -= delivered;
        // The status kept with the bytes belongs to the read that takes the last of them.
        if (pair.residualCount == 0)
            keptStatus = pair.residualStatus;
        KeReleaseSpinLock(&ext->lock, irql);
    }
    if (delivered == length)
        return finishNow(ext, irp, keptStatus, delivered);

    Transfer* t = createTransfer(ext, irp, pipe, pairIndex, true, length);
    if (t == nullptr)
        return finishNow(ext, irp, STATUS_INSUFFICIENT_RESOURCES, delivered);
    t->done = delivered;
    return startTransfer(t);
}

NTSTATUS dispatchWrite(PDEVICE_OBJECT device, PIRP irp)
{
    DeviceExtension* ext = extensionOf(device);
    DataRequest request;
    NTSTATUS finished = STATUS_SUCCESS;
    if (!beginDataRequest(ext, irp, false, &request, &finished))
        return finished;
    const ULONG length = request.length;
    const ULONG pipe = request.pipe;
    const ULONG pairIndex = request.pairIndex;
    if (pairIndex < kPairCount) {
        const NTSTATUS ready = checkPrinterReady(ext, pairIndex);
        if (!NT_SUCCESS(ready))
            return finishNow(ext, irp, ready, 0);
    }

    Transfer* t = createTransfer(ext, irp, pipe, pairIndex, false, length);
    if (t == nullptr)
        return finishNow(ext, irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    // Device mode 1 printers take two zero-length transfers as the end of the data.
    t->zeroLengthLeft = pairIndex < kPairCount && ext->deviceMode == 1 ? 2 : 0;
    return startTransfer(t);
}

}  // namespace rcptusb
