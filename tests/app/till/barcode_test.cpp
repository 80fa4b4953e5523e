// Codes, barcodes and amounts read from the entry line's digits, and variable-weight barcodes
// decoded by their layout.

#include "app/till/barcode.h"

#include <gtest/gtest.h>

namespace {

using kova::codeFromEntry;
using kova::decodeWeighed;
using kova::weighedDigits;

TEST(EntryLine, CodeIsTheAmountTimesAHundred)
{
    const struct {
        const char* entry;
        std::optional<QString> code;
    } cases[] = {
        {"1.01", QStringLiteral("101")},
        {"1.23", QStringLiteral("123")}, // "00123" typed: the leading zeros are gone
        {"0.12", QStringLiteral("12")},
        {"1.5", QStringLiteral("150")},
        {"19012345678.91", QStringLiteral("1901234567891")},
        {"20123450123.49", QStringLiteral("2012345012349")},
        {"50123456789.00", QStringLiteral("5012345678900")},
        {"", std::nullopt},
        {"12A", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeFromEntry(QString::fromLatin1(c.entry)), c.code) << c.entry;
}

TEST(WeighedBarcode, OnlyThirteenDigitCodesFrom20To29AreWeighed)
{
    const struct {
        const char* entry;
        std::optional<QString> digits;
    } cases[] = {
        {"20123450123.49", QStringLiteral("2012345012349")},
        {"29000000000.00", QStringLiteral("2900000000000")},
        {"19123450123.49", std::nullopt}, // an ordinary EAN-13
        {"30123450123.49", std::nullopt},
        {"2012345012.34", std::nullopt},  // 12 digits
        {"201234501234.9", std::nullopt}, // 14 characters but the point is elsewhere
        {"2A123450123.49", std::nullopt},
        {"20123450123.4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weighedDigits(QString::fromLatin1(c.entry)), c.digits) << c.entry;
}

TEST(WeighedBarcode, LayoutSplitsCodeAndPrice)
{
    const struct {
        const char* digits;
        const char* layout;
        bool decoded;
        const char* itemCode;
        qint64 priceCents;
    } cases[] = {
        {"2012345012349", "20CCCCCDPPPPL", true, "12345", 1234},
        {"2051010007457", "20CCCCDPPPPPL", true, "5101", 745},  // deli label, 0.5 kg at 7.45
        {"2800120004350", "28CCCCDPPPPPL", true, "0012", 435},  // the code keeps its zeros
        {"2112345678901", "21CDPPPPPPPPL", true, "1", 34567890},
        {"2212345678901", "22CCCCCCCCCDL", true, "123456789", 0}, // no digits left for a price
        {"2312345678901", "23CCCCCCCCCCD", true, "1234567890", 0},
        {"2412345012349", "24CCCCCdPPPPL", false, "", 0}, // lower case does not mark
        {"2512345012349", "", false, "", 0},
        {"2612345012349", "26DCCCCPPPPPL", false, "", 0}, // no code digits
        {"2112345012349", "2DCCCCCCCCCCC", false, "", 0}, // a "D" in the prefix marks no code
        {"2712345012349", "27CCCC", false, "", 0},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeWeighed(QString::fromLatin1(c.digits), QString::fromLatin1(c.layout));
        ASSERT_EQ(decoded.has_value(), c.decoded) << c.digits << " " << c.layout;
        if (decoded) {
            EXPECT_EQ(decoded->itemCode, QString::fromLatin1(c.itemCode)) << c.layout;
            EXPECT_EQ(decoded->priceCents, c.priceCents) << c.layout;
        }
    }
}

} // namespace
