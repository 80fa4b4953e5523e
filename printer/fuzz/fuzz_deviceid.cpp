// Fuzz target: matching a device ID of any bytes against a model record made from the input.
// Input: manufacturer prefix length, model prefix length, the two prefixes, then the ID. The
// match must agree with a plain reading of the ID's first MFG: and MDL: values.
#include "printer/monitor/modellist.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The text after the first key, up to the ID's NUL; none when the key is missing.
bool valueAfter(const std::string& id, const char* key, std::string& value)
{
    std::size_t at = id.find(key);
    if (at == std::string::npos)
        return false;
    value = id.substr(at + std::strlen(key));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::size_t manufacturerLength = data[0] % sizeof(ModelRecord::manufacturer);
    std::size_t modelLength = data[1] % sizeof(ModelRecord::model);
    if (size < 2 + manufacturerLength + modelLength)
        return 0;
    ModelRecord record{};
    record.kind = modelKindE;
    const char* text = reinterpret_cast<const char*>(data + 2);
    std::string manufacturer(text, manufacturerLength), model(text + manufacturerLength, modelLength);
    manufacturer = manufacturer.c_str();  // a prefix ends at its first NUL, as in a decoded list
    model = model.c_str();
    std::memcpy(record.manufacturer, manufacturer.c_str(), manufacturer.size() + 1);
    std::memcpy(record.model, model.c_str(), model.size() + 1);

    std::string bytes(text + manufacturerLength + modelLength, size - 2 - manufacturerLength - modelLength);
    std::string id = bytes.c_str();  // the monitor ends every ID with a NUL
    const ModelRecord* match = MatchModel(bytes.c_str(), &record, 1);

    std::string mfg, mdl;
    bool expected = valueAfter(id, "MFG:", mfg) && valueAfter(id, "MDL:", mdl) && mfg.starts_with(manufacturer) &&
                    mdl.starts_with(model);
    if ((match != nullptr) != expected || (match && match != &record))
        std::abort();
    return 0;
}
