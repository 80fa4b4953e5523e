// Fuzz target: a serial port's [ports] value of any length and content, made into the setting
// string and read by BuildCommDCB.
#include "printer/monitor/rcptmon.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<WCHAR> value(size / 2 + 1, 0);
    std::memcpy(value.data(), data, size / 2 * 2);
    WCHAR settings[serialSettingsChars];
    std::memset(settings, 0xAA, sizeof settings);
    BOOL xonXoff = FALSE;
    MakeSerialSettings(value.data(), settings, &xonXoff);
    int length = 0;
    while (length < static_cast<int>(serialSettingsChars) && settings[length])
        ++length;
    if (length == static_cast<int>(serialSettingsChars))
        std::abort();  // not terminated inside its buffer
    if (xonXoff && settings[length - 1] != u'x' && settings[length - 1] != u'X')
        std::abort();
    DCB dcb{};
    if (BuildCommDCBW(settings, &dcb) && (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.BaudRate == 0))
        std::abort();
    return 0;
}
