#pragma once
// Text-to-number conversions for settings that hold numbers as strings (SCROLLSIZE, BACKUPTIME,
// VAT1, ...). Strict: the whole text must be the number, so a mistyped setting is reported
// instead of being read as part of a number.
#include <QString>
#include <stdexcept>

namespace kova {

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An optional sign followed by decimal digits, within the range of int.
// Throws ConversionError "'<text>' is not a valid integer value".
int strToInt(const QString& text);

// An optional sign, digits with an optional "." decimal point, an optional exponent; finite.
// Throws ConversionError "'<text>' is not a valid floating point value".
double strToFloat(const QString& text);

} // namespace kova
