#pragma once
// Reading the machine's resource data for the parallel-port settings: the Plug and Play BIOS
// nodes of a parallel port, and the interrupts and DMA channels that a resource list holds.
// Both read registry data of any content: every count and length is checked against the data.

#include "platform/win32/win32.h"

constexpr DWORD noResource = static_cast<DWORD>(-1);

// What the BIOS data say about the parallel port at one I/O address.
struct BiosPort {
    bool otherPort;   // the BIOS data name a parallel port, at another address
    DWORD irq;        // 0 to 15, or noResource
    DWORD dma;        // 0 to 3, or noResource
    bool dmaAbove3;   // the node's DMA channel is above 3 (dma is then noResource)
};

// Looks the address up in the "Configuration Data" of the "PNP BIOS" adapter: a full resource
// descriptor whose device-specific data hold the "$PnP" structure and the device nodes. False
// when the data hold no such structure.
bool FindBiosParallelPort(const BYTE* data, DWORD size, DWORD address, BiosPort* port);

// The I/O address of a "Configuration Data" full resource descriptor: the low 32 bits of its
// first partial descriptor's start. False when the data are too short to hold one.
bool ConfiguredAddress(const BYTE* data, DWORD size, DWORD* address);

// Conflict bits of a resource list (a "...Raw" value of HARDWARE\RESOURCEMAP): bit 0 when an
// interrupt descriptor's level equals irq, bit 1 when a DMA descriptor's channel equals dma.
// noResource checks nothing for that kind.
WORD ResourceListConflicts(const BYTE* data, DWORD size, DWORD irq, DWORD dma);

constexpr WORD conflictIrq = 0x1;
constexpr WORD conflictDma = 0x2;
