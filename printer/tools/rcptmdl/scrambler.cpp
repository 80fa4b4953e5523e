/*
 * Converts a list of printer models between editable text and entries, and turns the entries into
 * the scrambled bytes that get stored. parseModelText and formatModelText handle the text side.
 * scrambleModelList sends entries through encodeModelRecords, which scrambles each field with the
 * key stream for its sort, and then through maskModelBody, which masks the whole and appends what
 * is needed to undo that. A key stream moves on with every byte taken from it, so the order of the
 * appends is part of the format.
 */
#include "printer/tools/rcptmdl/scrambler.h"

#include "printer/monitor/modelkeys.h"
#include "printer/monitor/modellist.h"

#include <stdexcept>

namespace rcpt {
namespace {

using modelkeys::KeyStream;

// Takes one key byte for each character and one for the closing NUL. The zeros after it are stored
// plain and take none, so the next entry's prefix goes on with the key byte that follows the
// NUL's.
void appendPrefix(std::vector<std::uint8_t>& out, const std::string& prefix, KeyStream& stream)
{
    for (char c : prefix)
        out.push_back(static_cast<std::uint8_t>(c) ^ stream.next() ^ 0xFF);
    out.push_back(0 ^ stream.next() ^ 0xFF);
    out.resize(out.size() + modelkeys::prefixField(prefix.size() + 1) - (prefix.size() + 1));  // zero padding
}

// The sum wraps modulo 256: the bytes 0xFF and 0x02 give 1.
std::uint8_t sumOf(const std::string& text)
{
    std::uint8_t sum = 0;
    for (char c : text)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    return sum;
}

// fieldSize counts the closing NUL, so a field of 51 bytes takes at most 50 characters.
void checkPrefix(const std::string& prefix, std::size_t fieldSize, const char* what)
{
    if (prefix.size() >= fieldSize)
        throw std::invalid_argument(std::string(what) + " prefix \"" + prefix + "\" is longer than " +
                                    std::to_string(fieldSize - 1) + " characters");
    if (prefix.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string(what) + " prefix holds a NUL");
}

std::string trim(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t\r");
    // Blank text must leave here, because substr throws when it starts at npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<ModelEntry> parseModelText(const std::string& text, std::optional<ModelTextError>& error)
{
    std::vector<ModelEntry> entries;
    error.reset();
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        // For "E;AB;CD" first is 1 and second is 4, which gives "AB" and "CD" below. With no
        // semicolon at all, second becomes npos too and one test covers both cases.
        std::size_t first = line.find(';'), second = first == std::string::npos ? first : line.find(';', first + 1);
        if (second == std::string::npos || line.find(';', second + 1) != std::string::npos) {
            error = ModelTextError{number, "expected kind;manufacturer;model"};
            return {};
        }
        std::string kind = trim(line.substr(0, first));
        // Only the line's outer blanks and those around the kind are dropped; blanks next to the
        // inner semicolons stay part of the prefixes.
        ModelEntry entry{kind == "E", line.substr(first + 1, second - first - 1), line.substr(second + 1)};
        if (kind != "E" && kind != "C") {
            error = ModelTextError{number, "kind must be E or C"};
            return {};
        }
        if (entry.manufacturer.size() >= sizeof(ModelRecord::manufacturer) || entry.model.size() >= sizeof(ModelRecord::model)) {
            error = ModelTextError{number, "prefix too long (manufacturer at most 50, model at most 52 characters)"};
            return {};
        }
        // Tested before the entry is added, so a full list passes and the first line beyond it is
        // the one reported.
        if (entries.size() == maxModelRecords) {
            error = ModelTextError{number, "more than 255 models"};
            return {};
        }
        entries.push_back(entry);
    }
    return entries;
}

std::string formatModelText(const std::vector<ModelEntry>& entries)
{
    std::string text;
    for (const ModelEntry& entry : entries)
        text += std::string(entry.kindE ? "E" : "C") + ";" + entry.manufacturer + ";" + entry.model + "\n";
    return text;
}

std::vector<std::uint8_t> encodeModelRecords(const std::vector<ModelEntry>& entries)
{
    if (entries.size() > maxModelRecords)
        throw std::invalid_argument("more than 255 models");
    // The streams live across all entries, so a record's bytes depend on its place in the list.
    // Each entry takes two bytes from checkStream, the model's sum first and the manufacturer's
    // second.
    KeyStream manufacturerStream(modelkeys::manufacturer), modelStream(modelkeys::model), kindStream(modelkeys::kind),
        checkStream(modelkeys::check);
    std::vector<std::uint8_t> data;
    for (const ModelEntry& entry : entries) {
        checkPrefix(entry.manufacturer, sizeof(ModelRecord::manufacturer), "manufacturer");
        checkPrefix(entry.model, sizeof(ModelRecord::model), "model");
        data.push_back(sumOf(entry.model) ^ checkStream.next() ^ 0xFF);
        appendPrefix(data, entry.model, modelStream);
        data.push_back((entry.kindE ? 1 : 0) ^ kindStream.next() ^ 0xFF);
        data.push_back(sumOf(entry.manufacturer) ^ checkStream.next() ^ 0xFF);
        appendPrefix(data, entry.manufacturer, manufacturerStream);
    }
    return data;
}

std::vector<std::uint8_t> maskModelBody(const std::vector<std::uint8_t>& data)
{
    // The mask: FNV-1a of the plain records, so it differs from list to list.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    std::uint8_t sum = 0;
    for (std::uint8_t byte : data) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    std::uint8_t mask[8];
    for (int i = 0; i < 8; ++i)
        mask[i] = static_cast<std::uint8_t>(hash >> (8 * i));

    std::vector<std::uint8_t> body;
    KeyStream bodyStream(modelkeys::body);
    for (std::size_t i = 0; i < data.size(); ++i)
        body.push_back(data[i] ^ mask[i % 8] ^ bodyStream.next());
    // The sum is taken over the records before masking and is stored as it is.
    body.push_back(sum);
    // The mask is scrambled with a new stream from the start of the same key, whatever the length
    // of the records. The body ends up 9 bytes longer than the data, so an empty list still gives
    // 9 bytes.
    KeyStream maskStream(modelkeys::body);
    for (std::uint8_t byte : mask)
        body.push_back(byte ^ maskStream.next());
    return body;
}

std::vector<std::uint8_t> scrambleModelList(const std::vector<ModelEntry>& entries)
{
    return maskModelBody(encodeModelRecords(entries));
}

}  // namespace rcpt
