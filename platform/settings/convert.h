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

// The text as a message quotes it: a long one (a mistyped setting can be a whole line of junk)
// is cut to its first 40 characters followed by "...".
QString elided(const QString& text);

// An optional sign followed by decimal digits, within the range of int.
// Throws ConversionError "'<text>' is not a valid integer value", the text elided.
int strToInt(const QString& text);

// An optional sign, digits with an optional "." decimal point, an optional exponent; finite.
// Throws ConversionError "'<text>' is not a valid floating point value", the text elided.
double strToFloat(const QString& text);

} // namespace kova
