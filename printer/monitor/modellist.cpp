// Reading a scrambled model list: stage 1 undoes the masked K4 stream over the whole body and
// checks its sum, stage 2 decodes the records with the K0 to K3 streams and checks each prefix.
#include "printer/monitor/modellist.h"

#include "printer/monitor/modelkeys.h"

#include <cstring>

using rcpt::modelkeys::KeyStream;

namespace {

// Decodes a NUL-terminated prefix at data[*position] into field (fieldSize bytes with the NUL)
// and steps past its padded field. False when the prefix or its field runs past end or the
// prefix does not fit.
bool decodePrefix(const BYTE* data, DWORD end, DWORD* position, KeyStream& stream, char* field, DWORD fieldSize,
                  BYTE* sum)
{
    DWORD length = 0;
    for (;;) {
        if (*position + length >= end || length >= fieldSize)
            return false;
        BYTE byte = data[*position + length] ^ stream.next() ^ 0xFF;
        field[length++] = static_cast<char>(byte);
        if (byte == 0)
            break;
        *sum = static_cast<BYTE>(*sum + byte);
    }
    DWORD occupied = static_cast<DWORD>(rcpt::modelkeys::prefixField(length));
    if (occupied > end - *position)
        return false;
    *position += occupied;
    return true;
}

struct Streams {
    KeyStream manufacturer{rcpt::modelkeys::manufacturer};
    KeyStream model{rcpt::modelkeys::model};
    KeyStream kind{rcpt::modelkeys::kind};
    KeyStream check{rcpt::modelkeys::check};
};

// One record: check byte, model prefix, kind byte, check byte, manufacturer prefix.
bool decodeRecord(const BYTE* data, DWORD end, DWORD* position, Streams& streams, ModelRecord* record)
{
    BYTE modelSum = 0, manufacturerSum = 0;
    BYTE modelCheck = data[(*position)++] ^ streams.check.next() ^ 0xFF;
    if (!decodePrefix(data, end, position, streams.model, record->model, sizeof record->model, &modelSum))
        return false;
    if (end - *position < 2)
        return false;
    record->kind = (data[(*position)++] ^ streams.kind.next() ^ 0xFF) ? modelKindE : modelKindC;
    BYTE manufacturerCheck = data[(*position)++] ^ streams.check.next() ^ 0xFF;
    if (!decodePrefix(data, end, position, streams.manufacturer, record->manufacturer, sizeof record->manufacturer,
                      &manufacturerSum))
        return false;
    return modelCheck == modelSum && manufacturerCheck == manufacturerSum;
}

}  // namespace

BOOL UnscrambleModelList(const BYTE* body, DWORD size, ModelRecord** records, DWORD* count)
{
    *records = nullptr;
    *count = 0;
    if (size < 9) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const DWORD length = size - 9;

    // Stage 1: the mask is kept in the last 8 bytes; the byte before them is the plain sum.
    BYTE mask[8];
    KeyStream maskStream(rcpt::modelkeys::body);
    for (DWORD i = 0; i < 8; ++i)
        mask[i] = body[size - 8 + i] ^ maskStream.next();
    auto* data = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, length));
    if (!data)
        return FALSE;
    KeyStream bodyStream(rcpt::modelkeys::body);
    BYTE sum = 0;
    for (DWORD i = 0; i < length; ++i) {
        data[i] = body[i] ^ mask[i % 8] ^ bodyStream.next();
        sum = static_cast<BYTE>(sum + data[i]);
    }
    if (sum != body[length]) {
        LocalFree(data);
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }

    // Stage 2: the records, up to the end of the unscrambled bytes.
    auto* list = static_cast<ModelRecord*>(LocalAlloc(LPTR, maxModelRecords * sizeof(ModelRecord)));
    if (!list) {
        LocalFree(data);
        return FALSE;
    }
    Streams streams;
    DWORD position = 0, found = 0;
    bool ok = true;
    while (ok && position < length) {
        ok = found < maxModelRecords && decodeRecord(data, length, &position, streams, &list[found]);
        ++found;
    }
    LocalFree(data);
    if (!ok || found == 0) {
        LocalFree(list);
        list = nullptr;
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    *records = list;
    *count = found;
    return TRUE;
}

namespace {

// The text right after the first occurrence of key, or null.
const char* valueOf(const char* text, const char* key)
{
    const char* found = std::strstr(text, key);
    return found ? found + std::strlen(key) : nullptr;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

const ModelRecord* MatchModel(const char* deviceId, const ModelRecord* records, DWORD count)
{
    const char* manufacturer = valueOf(deviceId, "MFG:");
    const char* model = valueOf(deviceId, "MDL:");
    if (!manufacturer || !model)
        return nullptr;
    for (DWORD i = 0; i < count; ++i)
        if (startsWith(manufacturer, records[i].manufacturer) && startsWith(model, records[i].model))
            return &records[i];
    return nullptr;
}
