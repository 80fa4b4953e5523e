// The scripted parallel-port driver rcptpar and the printers behind its ports.
#include "platform/win32/internal.h"
#include "platform/win32/rcptpar.h"

#include <algorithm>

namespace kova::win32sim {

namespace {

// Plays a parallel-port driver whose printers are set up in advance and whose traffic can be read
// back. A handle from open passes its control calls to ScriptedParallelDriver::handle, which
// records the request, applies scripted failures and answers state queries itself, while transfer
// moves the data. A handle must claim a port before it can transfer through it. The driver's mutex
// guards this state, and handle holds it while transfer runs. Refusals by a printer come back in
// the block's status with ERROR_SUCCESS; other error codes mean that the request itself failed.
constexpr DWORD modeBits = 0xF;

bool hasMode(const std::vector<DWORD>& modes, DWORD mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); }

}  // namespace

// One open handle on the driver. Its address is what a port stores as its holder, and it refers to
// the driver without owning it, so the driver must outlive its handles.
class ParallelDriverFile : public DeviceFile {
public:
    explicit ParallelDriverFile(ScriptedParallelDriver& driver) : driver_(driver) {}
    ~ParallelDriverFile() override
    {
        // Closing the handle drops whatever it still claimed, as the driver does at close.
        std::lock_guard guard(driver_.mutex_);
        for (auto& port : driver_.ports_)
            if (port.holder == this)
                port.holder = nullptr;
        --driver_.openFiles_;
    }
    // Plain reads and writes are refused; data travels through the control codes.
    DWORD write(const BYTE*, DWORD, DWORD& written) override
    {
        written = 0;
        return ERROR_INVALID_FUNCTION;
    }
    DWORD read(BYTE*, DWORD, DWORD& read) override
    {
        read = 0;
        return ERROR_INVALID_FUNCTION;
    }
    // The input buffer holds a pointer to the request block, not the block itself, so its size
    // must be that of a pointer. Results are written back into that block, and the output buffer
    // is not used.
    DWORD control(DWORD code, const void* in, DWORD inSize, void*, DWORD, DWORD& returned) override
    {
        returned = 0;
        if (!in || inSize != sizeof(ParRequest*))
            return ERROR_INVALID_PARAMETER;
        ParRequest* block = *static_cast<ParRequest* const*>(in);
        if (!block)
            return ERROR_INVALID_PARAMETER;
        return driver_.handle(this, code, *block, returned);
    }

private:
    ScriptedParallelDriver& driver_;
};

std::unique_ptr<DeviceFile> ScriptedParallelDriver::open(DWORD, DWORD& error)
{
    error = ERROR_SUCCESS;
    std::lock_guard guard(mutex_);
    // Matched by the decrement in the ParallelDriverFile destructor, so openFiles() tells how many
    // handles are still open.
    ++openFiles_;
    return std::make_unique<ParallelDriverFile>(*this);
}

DWORD ScriptedParallelDriver::handle(const void* file, DWORD code, ParRequest& block, DWORD& transferred)
{
    std::lock_guard guard(mutex_);
    if (block.port > 2)
        return ERROR_INVALID_PARAMETER;
    Port& port = ports_[block.port];
    // Recorded ahead of the failure check, so commands() also lists requests that were made to
    // fail. A request with a bad port number is not recorded.
    port.requests.emplace_back(code, block.command);
    // Each scripted failure is used up by the first request with its code, whatever the port. The
    // block is left untouched in that case.
    if (auto failure = std::find(failures_.begin(), failures_.end(), code); failure != failures_.end()) {
        failures_.erase(failure);
        return ERROR_GEN_FAILURE;
    }
    // Cleared so that a reused block doesn't carry the outcome of its previous request.
    block.status = 0;
    block.flags = 0;
    switch (code) {
    case IOCTL_RCPTPAR_QUERY_DRIVER:
        block.param = extended_ ? PAR_DRIVER_EXTENDED : 0;
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_QUERY_PRINTER:
        block.param = port.printer.state;
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_READ_STATUS:
        block.param = port.printer.statusRegister;
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_SET_TIMEOUTS:
        if (!block.param)
            return ERROR_INVALID_PARAMETER;
        // param carries a pointer here. The structure is copied, so the caller's own may go away,
        // and transfer uses the copy to limit later writes.
        port.timeouts = *reinterpret_cast<const COMMTIMEOUTS*>(block.param);
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_WAIT_READY:
        // A fault of 0 means the printer is ready; any other value is handed on as the status,
        // without the ready flag.
        block.status = port.printer.fault;
        block.flags = port.printer.fault ? 0 : PAR_FLAG_READY;
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_RESET:
    case IOCTL_RCPTPAR_PAUSE:
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_CLAIM:
        if (port.holder)
            block.status = PAR_STATUS_TIMEOUT;  // held by another handle, or claimed twice
        else
            port.holder = file;
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_RELEASE:
        // A release by a handle that doesn't hold the port changes nothing, yet still succeeds.
        if (port.holder == file)
            port.holder = nullptr;
        return ERROR_SUCCESS;
    case IOCTL_RCPTPAR_READ_DEVICE_ID:
    case IOCTL_RCPTPAR_WRITE:
    case IOCTL_RCPTPAR_READ:
    case IOCTL_RCPTPAR_DIRECT_WRITE:
        if (port.holder != file) {
            block.status = PAR_STATUS_TIMEOUT;  // data only for the handle that claimed the port
            return ERROR_SUCCESS;
        }
        return transfer(port, code, block, transferred);
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

// Runs with the mutex held and the claim already checked by handle. On entry param is the size of
// the buffer. The order of the checks decides which outcome wins when several apply.
DWORD ScriptedParallelDriver::transfer(Port& port, DWORD code, ParRequest& block, DWORD& transferred)
{
    Printer& printer = port.printer;
    auto* buffer = reinterpret_cast<BYTE*>(block.buffer);
    DWORD size = static_cast<DWORD>(block.param);
    if (!buffer && size > 0)
        return ERROR_INVALID_PARAMETER;
    if (code == IOCTL_RCPTPAR_READ_DEVICE_ID) {
        if (printer.deviceId.empty()) {
            block.status = PAR_STATUS_OFF_LINE;
            return ERROR_SUCCESS;
        }
        // The ID goes out after its big-endian 2-byte length, which counts itself.
        std::size_t length = std::min<std::size_t>(printer.deviceId.size() + 2, 0xFFFF);
        std::string data{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
        data += printer.deviceId.substr(0, length - 2);
        DWORD delivered = static_cast<DWORD>(std::min<std::size_t>(data.size(), size));
        std::copy_n(data.begin(), delivered, buffer);
        // For the ID "ABC" the data is 00 05 41 42 43. A 4-byte buffer gets the first four bytes,
        // with param 4 and extra 5, so the caller can see how much room the whole needs. With
        // refuseDeviceIdLength both fields claim 0x100 more than the buffer holds.
        block.param = printer.refuseDeviceIdLength ? size + 0x100 : delivered;
        block.extra = printer.refuseDeviceIdLength ? static_cast<DWORD>(block.param) : static_cast<DWORD>(length);
        return ERROR_SUCCESS;
    }
    // The low four bits of the command select the mode. Direct writes skip this check.
    if (code != IOCTL_RCPTPAR_DIRECT_WRITE && hasMode(printer.refusedModes, block.command & modeBits)) {
        block.status = PAR_STATUS_MODE_REFUSED;
        return ERROR_SUCCESS;
    }
    // Handled before the fault check, so a printer with a fault can still be read from.
    if (code == IOCTL_RCPTPAR_READ) {
        transferred = static_cast<DWORD>(std::min<std::size_t>(size, printer.toRead.size()));
        std::copy_n(printer.toRead.begin(), transferred, buffer);
        // Bytes handed out are removed, so the next read goes on where this one stopped. Asking
        // for 10 when 4 are waiting transfers 4 and sets the time-out status.
        printer.toRead.erase(0, transferred);
        if (transferred < size)
            block.status = PAR_STATUS_READ_TIMEOUT;  // the printer had no more to send
        return ERROR_SUCCESS;
    }
    if (printer.fault) {
        block.status = printer.fault;
        return ERROR_SUCCESS;
    }
    // Turns away the next busyWrites ordinary writes with nothing transferred. Direct writes
    // neither meet this nor count it down.
    if (code == IOCTL_RCPTPAR_WRITE && printer.busyWrites > 0) {
        --printer.busyWrites;
        block.status = PAR_STATUS_PARTIAL;
        return ERROR_SUCCESS;
    }
    transferred = size;
    // A rate of 0 means no limit, and the whole buffer is taken.
    if (printer.bytesPerSecond) {
        // As many bytes as the printer takes within the write time-out the driver was handed.
        unsigned long long allowed = 1ULL * port.timeouts.WriteTotalTimeoutMultiplier * size +
                                     port.timeouts.WriteTotalTimeoutConstant;
        unsigned long long capacity = allowed * printer.bytesPerSecond / 1000;
        if (capacity < size) {
            transferred = static_cast<DWORD>(capacity);
            block.status = PAR_STATUS_TIMEOUT;
            block.flags = PAR_FLAG_ERROR;
        }
    }
    // After a time-out the part that fitted is still kept, in line with the count in transferred.
    port.received.append(reinterpret_cast<const char*>(buffer), transferred);
    return ERROR_SUCCESS;
}

// Swaps the printer alone; the port keeps its holder, time-outs, received data and request log.
// The port number is used as an index unchecked, so it must be one that handle accepts, 0 to 2.
void ScriptedParallelDriver::attach(int port, Printer printer)
{
    std::lock_guard guard(mutex_);
    ports_[port].printer = std::move(printer);
}

void ScriptedParallelDriver::setExtended(bool extended)
{
    std::lock_guard guard(mutex_);
    extended_ = extended;
}

// Calls add up: two with the same code make the next two requests of that code fail.
void ScriptedParallelDriver::failNext(DWORD code)
{
    std::lock_guard guard(mutex_);
    failures_.push_back(code);
}

std::string ScriptedParallelDriver::received(int port) const
{
    std::lock_guard guard(mutex_);
    return ports_[port].received;
}

// Lists the command values of the requests with this code, in the order they arrived.
std::vector<DWORD> ScriptedParallelDriver::commands(int port, DWORD code) const
{
    std::lock_guard guard(mutex_);
    std::vector<DWORD> result;
    for (const auto& [sent, command] : ports_[port].requests)
        if (sent == code)
            result.push_back(command);
    return result;
}

bool ScriptedParallelDriver::claimed(int port) const
{
    std::lock_guard guard(mutex_);
    return ports_[port].holder != nullptr;
}

int ScriptedParallelDriver::openFiles() const
{
    std::lock_guard guard(mutex_);
    return openFiles_;
}

COMMTIMEOUTS ScriptedParallelDriver::timeouts(int port) const
{
    std::lock_guard guard(mutex_);
    return ports_[port].timeouts;
}

}  // namespace kova::win32sim
