#pragma once
// rcptinst: installs the port monitor, its companions and the parallel driver, registers the
// driver service and the monitor, and posts the outcome to the setup program's window.

#include "platform/win32/winuser.h"

// The outcome message posted to the parent window: wParam an InstallResult, lParam the
// InstallStep that failed (stepNone otherwise).
constexpr UINT installOutcomeMessage = 32753;
enum InstallResult : WPARAM { installFinished = 1, installFinishedRestart = 2, installFailed = 3 };
enum InstallStep : LPARAM {
    stepNone = 0,
    stepCopy = 1,
    stepService = 2,
    stepRegistry = 3,
    stepWindow = 5,  // also: the machine's hardware identifier cannot be read
    stepRights = 7,
};

// Runs the installer with its ANSI command line ("/W32:" and the parent's handle in decimal); the
// outcome goes to the parent only.
void RunRcptInst(const char* commandLine);
