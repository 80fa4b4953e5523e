#pragma once
// What the installer registers and the uninstaller takes back: the spooler's "Local Port" monitor
// driver value (the first of three that exists) with the one it replaced, the parallel driver's
// service and its event log source.

#include "platform/win32/win32.h"

#include <initializer_list>

inline constexpr const WCHAR* monitorKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Local Port";
inline constexpr const WCHAR* savedDriverValue = u"Driver_QXBAK";
inline constexpr const WCHAR* monitorLibrary = u"rcptmon.DLL";
inline constexpr const WCHAR* driverService = u"rcptpar";
inline constexpr const WCHAR* driverBinary = u"Drivers\\rcptpar.SYS";  // below the system directory
inline constexpr const WCHAR* eventSourceKey = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\rcptpar";

// The first of "Driver_ORG2", "Driver_ORG", "Driver" that the monitor key holds: ERROR_SUCCESS
// with its name, ERROR_FILE_NOT_FOUND when none does, or the read error that stopped the search.
inline LONG FindDriverValue(HKEY monitor, const WCHAR*& name)
{
    for (const WCHAR* candidate : {u"Driver_ORG2", u"Driver_ORG", u"Driver"}) {
        LONG result = RegQueryValueExW(monitor, candidate, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_FILE_NOT_FOUND) {
            name = candidate;
            return result;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}
