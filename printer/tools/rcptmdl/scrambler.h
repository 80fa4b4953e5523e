#pragma once
// Writing model lists: the plain text form that people edit, and the scrambled body that the
// installer stores (behind its 8-byte time stamp) as "PrtConf" or "PrtConfQX".
//
// Plain text: one model per line, "kind;manufacturer prefix;model prefix", kind E (transfer
// mode 8) or C (mode 1); blank lines and lines starting with # are skipped. A device ID cannot
// contain ';', so no prefix needs one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rcpt {

struct ModelEntry {
    bool kindE;
    std::string manufacturer;  // at most 50 characters
    std::string model;         // at most 52 characters
    bool operator==(const ModelEntry&) const = default;
};

struct ModelTextError {
    int line;
    std::string message;
};

// The entries of a plain list, or the first line that is wrong.
std::vector<ModelEntry> parseModelText(const std::string& text, std::optional<ModelTextError>& error);
std::string formatModelText(const std::vector<ModelEntry>& entries);

// The scrambled body: the records encoded (stage 2), then masked as a whole (stage 1). The mask
// comes from the records themselves, so the same list always gives the same bytes. Throws
// std::invalid_argument for more than 255 entries, a prefix too long for its field or one
// holding a NUL.
std::vector<std::uint8_t> scrambleModelList(const std::vector<ModelEntry>& entries);
std::vector<std::uint8_t> encodeModelRecords(const std::vector<ModelEntry>& entries);
std::vector<std::uint8_t> maskModelBody(const std::vector<std::uint8_t>& records);

}  // namespace rcpt
