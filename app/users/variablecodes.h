#pragma once
// Variable-weight bar codes: the layout of the in-store codes of each prefix 20 to 29, one
// pattern of up to 13 upper-case characters per prefix in the single VCODES row ("20CCCCDPPPPPL":
// prefix, C product code, D price check digit, P price in hundredths, L check digit).

#include <QString>
#include <array>

namespace kova {

class Tdm;

constexpr int firstVariablePrefix = 20;
constexpr int variablePrefixCount = 10;
constexpr int variablePatternLength = 13;

// Patterns of the prefixes 20 to 29, in that order.
using VariableCodes = std::array<QString, variablePrefixCount>;

// The column of the pattern at index: "20" to "29".
QString variablePrefix(int index);

// The patterns of the first VCODES row, read through VCODESQR; all empty when there is no row.
// Throws fb::Error after rolling the read back.
VariableCodes readVariableCodes(Tdm& dm);

// Writes the patterns to every VCODES row through VCODESQR and commits. Throws fb::Error after
// rolling back, with nothing written. An empty table stays empty.
void saveVariableCodes(Tdm& dm, const VariableCodes& codes);

} // namespace kova
