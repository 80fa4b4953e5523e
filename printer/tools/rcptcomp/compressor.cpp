/*
 * Packs data greedily into a 14-byte header and groups of up to eight items. Each group is led by
 * a flag byte, where a set bit marks a plain byte and a clear bit a two-byte reference into the
 * window. The window copy advances exactly as the expander's does, so references stay valid only
 * while both start at the same position. The name function drops the character that the caller
 * hands to the compressor for the header.
 */
#include "printer/tools/rcptcomp/compressor.h"

#include <cstdint>

namespace rcpt {
namespace {

constexpr std::size_t windowSize = 4096;
constexpr std::size_t startPosition = 4080;
constexpr int minMatch = 3;
constexpr int maxMatch = 18;

}  // namespace

std::string compressSzdd(const std::string& data, char lastCharacter)
{
    std::string out = {'S', 'Z', 'D', 'D', '\x88', '\xF0', '\x27', '\x33', 'A', lastCharacter};
    auto size = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(size >> (8 * i) & 0xFF);

    // The window as the expander keeps it: spaces, then what was written from startPosition on.
    std::string window(windowSize, ' ');
    std::size_t position = startPosition;
    std::size_t flagsAt = 0;
    int bit = 8;
    for (std::size_t at = 0; at < data.size();) {
        if (bit == 8) {
            flagsAt = out.size();
            out += '\0';
            bit = 0;
        }
        // The longest match that starts in the part of the window already written (greedy).
        int bestLength = 0;
        std::size_t bestFrom = 0;
        // Not further back than the input already coded, so the initial spaces are never referred
        // to, and at most 4078, which leaves out the 18 slots that a longest match overwrites.
        std::size_t written = std::min(at, windowSize - maxMatch);
        for (std::size_t back = 1; back <= written; ++back) {
            std::size_t from = (position - back) & (windowSize - 1);
            int length = 0;
            // A match may overlap its own output: "aaaaa" becomes one plain byte and a match of
            // length 4 at distance 1.
            while (length < maxMatch && at + length < data.size() &&
                   (static_cast<std::size_t>(length) < back ? window[(from + length) & (windowSize - 1)] : data[at + length - back]) ==
                       data[at + length])
                ++length;
            if (length > bestLength) {
                bestLength = length;
                bestFrom = from;
            }
        }
        int taken = 1;
        if (bestLength >= minMatch) {
            out += static_cast<char>(bestFrom & 0xFF);
            // Position 4080 (0xFF0) with length 5 gives the bytes 0xF0 and 0xF2.
            out += static_cast<char>((bestFrom >> 4 & 0xF0) | (bestLength - minMatch));
            taken = bestLength;
        } else {
            out[flagsAt] = static_cast<char>(out[flagsAt] | 1 << bit);
            out += data[at];
        }
        for (int n = 0; n < taken; ++n) {
            window[position] = data[at++];
            position = (position + 1) & (windowSize - 1);
        }
        ++bit;
    }
    return out;
}

std::string compressedName(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + "._";
    // An extension shorter than three characters is kept whole: "A.SY" becomes "A.SY_".
    return dot + 4 <= name.size() ? name.substr(0, dot + 3) + "_" : name + "_";
}

}  // namespace rcpt
