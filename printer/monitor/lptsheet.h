#pragma once
// The parallel-port settings sheet: the transmission retry time-out and, for each parallel port
// the machine has, the IRQ and DMA channel that rcptpar is to use. Choices are stored as pending
// "CHG" values that take effect at the next restart; the "LPT" values in effect are only read.
// Shared by the monitor (AddPort, ConfigurePort) and rcptlpt. All state lives in one record per
// open sheet, so that two sheets in one process never share it.

#include "platform/win32/winuser.h"

inline constexpr const WCHAR* settingsKey = u"SOFTWARE\\ORVEL\\QX-Heron\\ORVEL QX Printer Port";

constexpr int lptPorts = 3;

// LptPort.flags
constexpr DWORD lptFromBios = 0x20;   // found by the detection: the IRQ is fixed, the DMA too unless lptDmaAbove3
constexpr DWORD lptChanged = 0x40;    // the page holds changes not yet applied
constexpr DWORD lptDmaAbove3 = 0x80;  // the BIOS gave the port a DMA channel above 3

struct LptPort {
    DWORD flags;
    DWORD address;  // noResource when the port was not found
    DWORD irq;      // noResource for none
    DWORD dma;      // noResource for none
    DWORD dmaOn;
    DWORD savedAddress, savedIrq, savedDma, savedDmaOn;  // when the sheet opened or was last applied
    WORD conflicts;  // conflictIrq, conflictDma
};

// Settings as stored: noResource for an absent value (flags and DMA on: 0).
struct LptStored {
    DWORD flags;
    DWORD address, irq, dma, dmaOn;
};

struct LptSheet;
struct LptPage {
    LptSheet* sheet;
    int port;
};

// Zero-filled by the caller, which sets the first five fields.
struct LptSheet {
    HMODULE library;          // the language resource library, loaded for the sheet's whole life
    HWND owner;
    WCHAR helpFile[MAX_PATH];
    LPCWSTR fallbackCaption;  // caption of the box that reports a missing text
    BOOL offerTimeout;        // whether the general page edits the retry time-out
    LptPort ports[lptPorts];
    LptStored effective[lptPorts];  // the "LPT" values
    DWORD timeout;
    DWORD openingTimeout;
    BOOL restart;  // something was applied that takes effect after a restart
    LptPage pages[lptPorts];
};

// Detects the ports, merges the pending and the effective settings, checks conflicts, saves what
// needs saving and shows the sheet; then tells of a needed restart. A registry or memory failure
// before the sheet shows its message instead, and the sheet is not shown.
void RunParallelSettings(LptSheet* sheet);

// Shows numbered text id captioned with text caption; a missing text is reported with
// "Error. LoadString" instead, a missing caption gives the fallback caption.
int SheetMessage(const LptSheet& sheet, HWND owner, UINT id, UINT caption, UINT style);
