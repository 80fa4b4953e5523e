#pragma once
// The lists of supported printer models ("PrtConf", "PrtConfQX"): their records, and reading a
// scrambled list back.

#include "platform/win32/win32.h"

struct ModelRecord {
    DWORD kind;              // transfer mode for a matching printer: 8 or 1
    char manufacturer[51];   // prefix of the device ID's MFG: value, NUL-terminated
    char model[53];          // prefix of the device ID's MDL: value, NUL-terminated
};

constexpr DWORD maxModelRecords = 255;  // the decoded list counts its records in one byte
constexpr DWORD modelKindE = 8;
constexpr DWORD modelKindC = 1;

// Unscrambles a list body (the registry value without its 8-byte time stamp). On success the
// records are in a LocalAlloc'd array (null when there are none) that the caller frees. Any fault
// rejects the whole list: a wrong sum, a wrong check byte, a record cut off by the end, a
// prefix longer than its field, more than 255 records. Failure sets ERROR_INVALID_DATA.
BOOL UnscrambleModelList(const BYTE* body, DWORD size, ModelRecord** records, DWORD* count);

// The first record whose manufacturer prefix starts the value of the device ID's first "MFG:"
// key and whose model prefix starts the value of its first "MDL:" key; null when none does or
// the ID lacks either key. The ID is NUL-terminated ANSI text of key:value pairs.
const ModelRecord* MatchModel(const char* deviceId, const ModelRecord* records, DWORD count);
