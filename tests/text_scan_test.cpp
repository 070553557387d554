// Number conversion: bit for bit what strtod and strtol give in the "C" locale.
#include "readers/text/text_scan.h"
#include "reference_hex_float.h"
#include "reference_strtod.h"
#include "test_support.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

using UtilsPolygon::detail::ScanDouble;
using UtilsPolygon::detail::ScanFloat;
using UtilsPolygon::detail::ScanLong;

namespace
{

// The oracle: the C library on a NUL-terminated copy, which ends the text where `length` does.
struct Oracle
{
    double value;
    size_t consumed;
};

Oracle StrtodOf(const std::string& text)
{
    char* end = nullptr;
    const double value = reference::Strtod(text.c_str(), &end);
    return {value, static_cast<size_t>(end - text.c_str())};
}

// MinGW-w64's strtod reads the n-char sequence of "nan(...)" its own way (as hexadecimal, into a
// signalling NaN, ending it elsewhere): no oracle for the payload there. The library reads it the
// same way on every platform, checked against glibc on Linux and across platforms by the digest.
bool OracleReadsNanPayload(const std::string& text)
{
#if defined(_WIN32)
    return text.find("nan(") == std::string::npos && text.find("NAN(") == std::string::npos;
#else
    (void)text;
    return true;
#endif
}

void ExpectSameAsStrtod(const std::string& text)
{
    Oracle oracle = StrtodOf(text);
    // C requires hexadecimal input to be rounded once; where glibc rounds twice, the literal
    // hexadecimal conversion is the oracle
    if (const std::optional<double> hex = reference::HexFloatValue(text))
        oracle.value = *hex;
    // exactly sized on the heap: reading one byte past the text is an ASan report
    testing_support::ExactBuffer buffer(text);
    double value = 1234.5;
    const char* end = ScanDouble(buffer.data, buffer.data + buffer.length, value);
    if (!OracleReadsNanPayload(text) && oracle.value != oracle.value)
    {
        ASSERT_NE(value, value) << '"' << text << '"';
        return;
    }
    ASSERT_EQ(std::bit_cast<uint64_t>(oracle.value), std::bit_cast<uint64_t>(value)) << '"' << text << '"';
    ASSERT_EQ(oracle.consumed, static_cast<size_t>(end - buffer.data)) << '"' << text << '"';
    float narrowed = 1234.5f;
    const char* floatEnd = ScanFloat(buffer.data, buffer.data + buffer.length, narrowed);
    ASSERT_EQ(testing_support::Bits(static_cast<float>(oracle.value)), testing_support::Bits(narrowed))
        << '"' << text << '"';
    ASSERT_EQ(end, floatEnd) << '"' << text << '"';
}

TEST(ScanDouble, MatchesStrtodOnChosenCases)
{
    const char* cases[] = {
        "",
        " ",
        "\t\n\v\f\r 1.5",
        "+",
        "-",
        "+-1",
        "-+1",
        ".",
        "-.",
        ".5",
        "-.5e1",
        "5.",
        "1e",
        "1e+",
        "1e-",
        "1e5x",
        "1E5",
        "1.5e-3",
        "  -0",
        "-0.0",
        "0",
        "00012.5000",
        "1,5",
        "1 5",
        "abc",
        "e5",
        "-e5",
        // hexadecimal floats
        "0x",
        "0x1",
        "0X1P3",
        "0x1p",
        "0x1p-",
        "0x.8",
        "0x.",
        "0x.p1",
        "0xg",
        "-0x1.8p1",
        "0x1.fffffep127",
        "0x1p-149",
        "0x1p-1074",
        "0x1p-1075",
        "0x1.0000000000001p-1075",
        "0x1p1024",
        "0x1p99999999999",
        "0x1p-99999999999",
        "0x0p99999999",
        "0x00000000000000000001p-20",
        // infinities and NaNs
        "inf",
        "INF",
        "-Inf",
        "infinity",
        "INFINITY",
        "infinit",
        "infx",
        "in",
        "nan",
        "-nan",
        "NaN",
        "nan(",
        "nan()",
        "nan(123)",
        "nan(0x7ffff)",
        "nan(0x)",
        "nan(0xabcdef123456789)",
        "nan(077)",
        "nan(08)",
        "nan(abc)",
        "nan(_)",
        "nan(1 2)",
        "nan(99999999999999999999999)",
        "-nan(0x0008000000000000)",
        "nan(0x7fffffffffffff)",
        // ranges: overflow, underflow, subnormals, the float and double limits
        "1e308",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "1e309",
        "-1e400",
        "1e-320",
        "4.9e-324",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "2e-324",
        "1e-400",
        "-1e-400",
        "0.000000000000000000000000000000000000000000001e-300",
        "1e99999999999999999999",
        "1e-99999999999999999999",
        "0e99999999999",
        "3.4028235e38",
        "3.4028236e38",
        "1.4e-45",
        "7e-46",
        "1.17549435e-38",
        // double rounding: a double that lies exactly halfway between two floats, and its neighbours
        "1.00000005960464477539062500",
        "1.000000059604644775390625001",
        "1.000000059604644775390624999",
        // long digit strings
        "0.1000000000000000055511151231257827021181583404541015625",
        "123456789012345678901234567890123456789012345678901234567890e-40",
        "0.00000000000000000000000000000000000000000000000000000000000000000000000000000001",
    };
    for (const char* text : cases)
        ExpectSameAsStrtod(text);
}

// Every prefix of generated number-like text, so the buffer end cuts numbers at every point.
TEST(ScanDouble, MatchesStrtodOnGeneratedText)
{
    std::mt19937_64 rng(99);
    const char* pieces[] = {"0",    "1",    "9",     "5",    "00", "123", ".", "e",   "E",
                            "+",    "-",    "x",     "X",    "p",  "P",   "a", "f",   " ",
                            "\t",   "inf",  "inity", "nan",  "(",  ")",   "_", "e-4", "e+38",
                            "e-45", "e308", "0x",    "1p-3", "#",  "\n",  "y"};
    for (int i = 0; i < 100000; ++i)
    {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 10);
        for (int k = 0; k < n; ++k)
            text += pieces[rng() % std::size(pieces)];
        ExpectSameAsStrtod(text);
        if (HasFatalFailure())
            return;
    }
    // printed floats and doubles in every style a file may use
    std::uniform_int_distribution<uint64_t> bits;
    const char* formats[] = {"%.9g", "%.17g", "%e", "%a", "%.3f", "%.25e", " %+.12E"};
    for (int i = 0; i < 100000; ++i)
    {
        const double value =
            i % 2 ? std::bit_cast<double>(bits(rng))
                  : static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits(rng))));
        char text[512];
        std::snprintf(text, sizeof text, formats[rng() % std::size(formats)], value);
        ExpectSameAsStrtod(text);
        ExpectSameAsStrtod(std::string(text, std::strlen(text) / 2));
        if (HasFatalFailure())
            return;
    }
}

// Decimal strings near the midpoint of two adjacent floats: the conversion to double and then to
// float must match the C library's two roundings exactly.
TEST(ScanDouble, NearFloatMidpoints)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 50000; ++i)
    {
        const float f = std::bit_cast<float>(static_cast<uint32_t>(rng() & 0x7f7fffffu));
        const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 3.4e38f))) / 2;
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", 8 + static_cast<int>(rng() % 12), mid);
        ExpectSameAsStrtod(text);
        if (HasFatalFailure())
            return;
    }
}

// Hexadecimal floats are rounded by the library's own code: long mantissas (beyond the 16 digits it
// keeps, so the sticky bit decides), points anywhere, exponents through the normal, subnormal and
// overflowing ranges, and halfway cases, each against strtod.
TEST(ScanDouble, HexadecimalRoundingMatchesStrtod)
{
    const char* cases[] = {"0x1.00000000000008p0",
                           "0x1.00000000000018p0",
                           "0x1.000000000000080000001p0",
                           "0x1.fffffffffffff8p1023",
                           "0x1.fffffffffffff7ffp1023",
                           "0x1p-1074",
                           "0x1p-1075",
                           "0x1.0000001p-1075",
                           "0x3p-1076",
                           "0x1.fffffffffffffp-1023",
                           "0x1.fffffffffffff8p-1023",
                           "0x0.0000000000001p-1022",
                           "0x10000000000000000000p-80",
                           "0x.00000000000000000000001p100",
                           "0xFFFFFFFFFFFFFFFFFFFFp0"};
    for (const char* text : cases)
        ExpectSameAsStrtod(text);
    std::mt19937_64 rng(16);
    const char hex[] = "0123456789abcdefABCDEF";
    for (int i = 0; i < 200000; ++i)
    {
        std::string text = rng() % 2 ? "0x" : "-0X";
        const size_t digits = 1 + rng() % 24;
        const size_t point = rng() % (digits + 2); // past the digits: no point
        for (size_t k = 0; k < digits; ++k)
        {
            if (k == point)
                text += '.';
            // runs of zeros and of f, which make ties and carries
            const uint64_t pick = rng() % 8;
            text += pick == 0 ? '0' : pick == 1 ? 'f' : hex[rng() % (sizeof hex - 1)];
        }
        if (rng() % 8 != 0)
        {
            const int exponent = static_cast<int>(rng() % 2300) - 1150;
            text += rng() % 2 ? 'p' : 'P';
            text += std::to_string(exponent);
        }
        ExpectSameAsStrtod(text);
#if defined(__GLIBC__)
        // glibc differs from the single rounding only where it rounds twice: subnormal results
        const double once = *reference::HexFloatValue(text);
        const double c = std::strtod(text.c_str(), nullptr);
        if (std::bit_cast<uint64_t>(once) != std::bit_cast<uint64_t>(c))
        {
            EXPECT_LT(std::fabs(once), DBL_MIN) << text;
        }
#endif
        if (HasFatalFailure())
            return;
    }
}

// A host that switched to a locale with a decimal comma still gets "C" locale numbers.
TEST(ScanDouble, IgnoresTheProcessLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    const char* chosen = nullptr;
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* name : locales)
        if (std::setlocale(LC_ALL, name) != nullptr)
        {
            chosen = name;
            break;
        }
    double value = 0;
    const std::string text = "1.5,25";
    const char* end = ScanDouble(text.data(), text.data() + text.size(), value);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(1.5, value) << (chosen ? chosen : "no other locale installed");
    EXPECT_EQ(3, end - text.data());
}

TEST(ScanLong, MatchesStrtolWithSaturation)
{
    const char* cases[] = {"",
                           "+",
                           "-",
                           " 7",
                           "7/3/2",
                           "7//2",
                           "-3",
                           "+12",
                           "-0",
                           "abc",
                           "1e5",
                           "0x10",
                           "00042",
                           "9223372036854775807",
                           "9223372036854775808",
                           "-9223372036854775808",
                           "-9223372036854775809",
                           "99999999999999999999999999",
                           "-99999999999999999999999999",
                           "\t\n 12 13",
                           "- 5",
                           "2147483648",
                           "-2147483649"};
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        const std::string s = text;
        testing_support::ExactBuffer buffer(s);
        char* oracleEnd = nullptr;
        // strtoll: references are read in 64 bits everywhere, and long has 32 on Windows
        const long long expected = std::strtoll(s.c_str(), &oracleEnd, 10);
        int64_t value = 77;
        const char* end = ScanLong(buffer.data, buffer.data + buffer.length, value);
        EXPECT_EQ(expected, value);
        EXPECT_EQ(oracleEnd - s.c_str(), end - buffer.data);
    }
}

// Digit runs of every length, at every distance from the buffer end, followed by every kind of
// byte: the eight-digits-at-once path and the byte loop must agree with strtol.
TEST(ScanLong, DigitRunsAtEveryBufferEnd)
{
    const std::string digits = "98765432109876543210123";
    const std::string followers[] = {"", " ", "/", ":", "\x2f", "a", "\xff", std::string(1, '\0'), "5"};
    for (size_t run = 0; run <= digits.size(); ++run)
        for (const std::string& after : followers)
            for (const char* sign : {"", "-"})
            {
                const std::string s = sign + digits.substr(0, run) + after;
                SCOPED_TRACE(s);
                testing_support::ExactBuffer buffer(s);
                char* oracleEnd = nullptr;
                const long long expected = std::strtoll(s.c_str(), &oracleEnd, 10);
                int64_t value = 77;
                const char* end = ScanLong(buffer.data, buffer.data + buffer.length, value);
                ASSERT_EQ(expected, value);
                ASSERT_EQ(oracleEnd - s.c_str(), end - buffer.data);
            }
}

// Short decimals take a direct path (at most 19 digits, mantissa up to 2^53, |exponent| <= 22):
// random ones inside it and at each of its borders.
TEST(ScanDouble, ShortDecimalsMatchStrtod)
{
    const char* borders[] = {"9007199254740992", "9007199254740993", "9007199254740992e22",
                             "9007199254740993e-22", "1e22", "1e23", "1e-22", "1e-23", "1234567890123456789",
                             "12345678901234567890", "0.000000000000000000001", "0.0000000000000000000001",
                             "123456.789e-30", "0e999999", "4503599627370497.5", "0.1e1", "7.e-3", ".0", "0.",
                             "1e+", "3e-x",
                             // 2^64 + 5 in twenty digits: a 64-bit mantissa would wrap to 5
                             "1844674.4073709551621 1 2 3",
                             // exponents with leading zeros, longer than the short path reads
                             "1e00001 1 2 3 4", "1.5e-00022 x 1 2", "2.5e+022 1 2 3", "2.5e+0022 1 2 3"};
    for (const char* text : borders)
        ExpectSameAsStrtod(text);
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 200000; ++i)
    {
        std::string text = std::to_string(rng() % 10000000);
        const size_t digits = rng() % 20;
        const size_t point = rng() % (text.size() + 1);
        text = text.substr(0, point) + "." + text.substr(point);
        for (size_t k = 0; k < digits % 8; ++k)
            text += static_cast<char>('0' + rng() % 10);
        if (rng() % 3 == 0)
        {
            char exponent[8];
            std::snprintf(exponent, sizeof exponent, "e%d", static_cast<int>(rng() % 60) - 30);
            text += exponent;
        }
        ExpectSameAsStrtod(text);
        // with bytes behind it the number is read eight digits at a time: whatever follows must
        // end it or continue it exactly as strtod sees it
        static const char kFollowers[] = " \n/e-x.+E0X";
        ExpectSameAsStrtod(text + kFollowers[rng() % (sizeof kFollowers - 1)] + "7654321 e12345678");
        if (HasFatalFailure())
            return;
    }
    // every length of integer and fraction digits around the eight-digit words, each sign
    for (int integerDigits = 0; integerDigits <= 10; ++integerDigits)
        for (int fractionDigits = -1; fractionDigits <= 20; ++fractionDigits)
            for (const char* sign : {"", "-", "+"})
            {
                std::string text = sign;
                for (int k = 0; k < integerDigits; ++k)
                    text += static_cast<char>('1' + (k * 7 + fractionDigits) % 9);
                if (fractionDigits >= 0)
                    text += '.';
                for (int k = 0; k < fractionDigits; ++k)
                    text += static_cast<char>('0' + (k * 3 + integerDigits) % 10);
                for (const char* tail :
                     {"", " ", "1", " 1 2 3 4 5 6 7 8 9", "e3 xxxxxxxxxxxxxxxx", "\nv 1 2 3 4 5 6"})
                {
                    SCOPED_TRACE(text + tail);
                    ExpectSameAsStrtod(text + tail);
                    if (HasFatalFailure())
                        return;
                }
            }
}

} // namespace
