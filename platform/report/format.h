#pragma once
// How field values turn into printed text: number patterns such as "#,##0.00" and "0.##", Qt date
// and time patterns such as "dd/MM/yyyy" and "hh:mm", and plain text for everything else.

#include <QString>
#include <QVariant>

namespace kova::report {

// True for values that print through a number pattern: numbers, and text that reads as one.
// Sets *number when given.
bool asNumber(const QVariant& value, double* number = nullptr);

// Formats a number with a pattern: an optional literal prefix and suffix around a core of '#',
// '0', ',' and '.'. ',' in the integer part groups thousands; '0' is a digit always shown, '#'
// one shown only when needed. Rounds half away from zero on the decimal digits, as money is
// rounded. Throws std::invalid_argument for a pattern without a digit or with a bad core.
QString formatNumber(double value, const QString& pattern);

// The printed text of a value: NULL prints nothing; numbers use the pattern when one is given,
// else their shortest exact form; dates and times use the pattern as a Qt date/time pattern,
// else ISO form. Text prints as it is (a number pattern on numeric text formats the number).
// Binary data has no text: throws std::invalid_argument, as does a bad number pattern.
QString displayText(const QVariant& value, const QString& pattern);

} // namespace kova::report
