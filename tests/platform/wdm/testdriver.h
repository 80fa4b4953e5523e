#pragma once
// A small function driver the layer's tests load as a module: it attaches to the USB device,
// registers an interface that it enables on start, passes Plug and Play and power down, and
// serves a few user-mode requests. Tests send URBs to the device below it themselves.

#include "platform/wdm/wdm.h"

// {0c0ffee0-1234-4a5b-8c9d-0e1f2a3b4c5d}
constexpr GUID TEST_INTERFACE = {0x0c0ffee0, 0x1234, 0x4a5b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d}};

// The file name the device was opened with (output), and the input reversed into the output.
constexpr ULONG IOCTL_TEST_FILE_NAME = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_TEST_REVERSE = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);

// The extension of the driver's device object.
struct TestDevice {
    PDEVICE_OBJECT self;
    PDEVICE_OBJECT lower;
    UNICODE_STRING link;
    LONG systemPowerIrps;
};
