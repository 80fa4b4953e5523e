/*
 * Table-driven checks of the two functions that turn report values into printed text. formatNumber
 * applies a pattern such as #,##0.00 to a double; displayText takes a QVariant and picks the form
 * by the type it holds, with an empty pattern asking for the default form. A pattern or value that
 * cannot be printed raises std::invalid_argument, so the tables hold results and the single tests
 * hold refusals.
 */
#include "platform/report/format.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace kova::report;

namespace {

struct NumberCase {
    double value;
    const char* pattern;
    const char* expected;
};

class NumberFormatTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFormatTest, Formats)
{
    const NumberCase& c = GetParam();
    EXPECT_EQ(formatNumber(c.value, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected))
        << c.value << " with " << c.pattern;
}

// A 0 in the pattern is a digit printed in any case, a # only when needed, so 0.25 gives .25 under
// #.##, yet a plain 0 still gives 0. Rounding comes before grouping: 999.5 becomes 1000 and then
// 1,000. The double nearest to 1.005 lies slightly below it, so plain binary rounding would give
// 1.00 and not 1.01. A minus goes in front of the leading text, as in -£12.50.
INSTANTIATE_TEST_SUITE_P(Patterns, NumberFormatTest,
                         ::testing::Values(NumberCase{1234.5, "#,##0.00", "1,234.50"},
                                           NumberCase{1234567.891, "#,##0.00", "1,234,567.89"},
                                           NumberCase{0.5, "#,##0.00", "0.50"},
                                           NumberCase{-12.345, "#,##0.00", "-12.35"},   // half away from zero
                                           NumberCase{1.005, "0.00", "1.01"},          // as keyed, not as binary
                                           NumberCase{2.675, "0.00", "2.68"},
                                           NumberCase{-0.004, "0.00", "0.00"},         // no minus on zero
                                           NumberCase{3, "0.##", "3"},
                                           NumberCase{1.5, "0.##", "1.5"},
                                           NumberCase{1.256, "0.##", "1.26"},
                                           NumberCase{0.25, "#.##", ".25"},
                                           NumberCase{0, "#.##", "0"},
                                           NumberCase{7, "000", "007"},
                                           NumberCase{999.5, "#,##0", "1,000"},
                                           NumberCase{12.5, "£#,##0.00", "£12.50"},
                                           NumberCase{-12.5, "£#,##0.00", "-£12.50"},
                                           NumberCase{2.5, "0.0 kg", "2.5 kg"},
                                           NumberCase{123456, "#,##0.000000", "123,456.000000"}));

TEST(NumberFormatTest, RejectsPatternsThatAreNotNumberFormats)
{
    // Six decimals are accepted in the table above, seven are not. Text may stand before or after
    // the digits but not between them.
    for (const char* pattern : {"dd/MM/yyyy", "", "0.0000000", "0.0a0", "#x#"})
        EXPECT_THROW(formatNumber(1, QString::fromUtf8(pattern)), std::invalid_argument) << pattern;
}

TEST(NumberFormatTest, RejectsNumbersTooLargeToRound)
{
    // The pattern is valid here, so the value alone is the cause; NaN is refused in the same way
    // as 1e13.
    EXPECT_THROW(formatNumber(1e13, QStringLiteral("0.00")), std::invalid_argument);
    EXPECT_THROW(formatNumber(std::nan(""), QStringLiteral("0.00")), std::invalid_argument);
}

struct TextCase {
    QVariant value;
    const char* pattern;
    const char* expected;
};

class DisplayTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DisplayTextTest, PrintsEachKindOfValue)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(displayText(c.value, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected))
        << c.value.typeName() << " with '" << c.pattern << "'";
}

// Null gives empty text even with a pattern. A double without a pattern gets the shortest digits
// that read back as the same value, so 30.0 prints as 30. A string that reads as a number takes
// the number pattern, 1520 becoming 1,520.00, while Chips passes unchanged.
INSTANTIATE_TEST_SUITE_P(Values, DisplayTextTest,
                         ::testing::Values(TextCase{QVariant(), "#,##0.00", ""},
                                           TextCase{QVariant(10.5), "", "10.5"},
                                           TextCase{QVariant(30.0), "", "30"},
                                           TextCase{QVariant(0.1 + 0.2), "", "0.30000000000000004"},
                                           TextCase{QVariant(qlonglong(4711)), "", "4711"},
                                           TextCase{QVariant(qlonglong(4711)), "#,##0", "4,711"},
                                           TextCase{QVariant(QStringLiteral("Chips")), "", "Chips"},
                                           TextCase{QVariant(QStringLiteral("Chips")), "#,##0.00", "Chips"},
                                           TextCase{QVariant(QStringLiteral("1520")), "", "1520"},
                                           TextCase{QVariant(QStringLiteral("1520")), "#,##0.00", "1,520.00"},
                                           TextCase{QVariant(QDate(2026, 3, 7)), "", "2026-03-07"},
                                           TextCase{QVariant(QDate(2026, 3, 7)), "dd/MM/yyyy", "07/03/2026"},
                                           TextCase{QVariant(QTime(9, 5, 30)), "HH:mm", "09:05"},
                                           TextCase{QVariant(QTime(9, 5, 30)), "", "09:05:30"},
                                           TextCase{QVariant(QDateTime(QDate(2026, 3, 7), QTime(21, 0))), "",
                                                    "2026-03-07 21:00:00"}));

TEST(DisplayTextTest, BinaryDataHasNoText)
{
    EXPECT_THROW(displayText(QByteArray("BM\x01\x02"), QString()), std::invalid_argument);
}

TEST(DisplayTextTest, NumberWithADatePatternIsAnError)
{
    // Text skips a number pattern that does not suit it, as Chips does above; a number has to fit
    // its pattern.
    EXPECT_THROW(displayText(12.5, QStringLiteral("dd/MM/yyyy")), std::invalid_argument);
}

} // namespace
