// Fuzz target: the model-list unscrambler on any body. A list it accepts must hold sound
// records, and scrambling them again must give a list that reads back the same.
#include "printer/monitor/modellist.h"
#include "printer/tools/rcptmdl/scrambler.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ModelRecord* records = nullptr;
    DWORD count = 0;
    if (!UnscrambleModelList(data, static_cast<DWORD>(size), &records, &count))
        return 0;
    if (count > maxModelRecords)
        std::abort();
    std::vector<rcpt::ModelEntry> entries;
    for (DWORD i = 0; i < count; ++i) {
        const ModelRecord& record = records[i];
        if ((record.kind != modelKindE && record.kind != modelKindC) ||
            !std::memchr(record.manufacturer, 0, sizeof record.manufacturer) || !std::memchr(record.model, 0, sizeof record.model))
            std::abort();
        entries.push_back(rcpt::ModelEntry{record.kind == modelKindE, record.manufacturer, record.model});
    }
    LocalFree(records);

    std::vector<std::uint8_t> again = rcpt::scrambleModelList(entries);
    if (!UnscrambleModelList(again.data(), static_cast<DWORD>(again.size()), &records, &count) || count != entries.size())
        std::abort();
    for (DWORD i = 0; i < count; ++i)
        if (!(rcpt::ModelEntry{records[i].kind == modelKindE, records[i].manufacturer, records[i].model} == entries[i]))
            std::abort();
    LocalFree(records);
    return 0;
}
