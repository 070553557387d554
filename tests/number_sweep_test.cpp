// A slice of the exhaustive number sweep for every test run; utilspolygon_number_sweep runs it all.
#include "number_sweep.h"

#include <gtest/gtest.h>

namespace
{

void ExpectSweepClean(std::string_view alphabet, size_t length, bool readers)
{
    SCOPED_TRACE(std::to_string(length) + "-byte strings over \"" + std::string(alphabet) + '"');
    const number_sweep::Report report =
        number_sweep::Sweep(alphabet, length, readers, number_sweep::SweepThreads());
    for (const std::string& failure : report.failures)
        ADD_FAILURE() << failure;
}

// Every string up to three bytes, alone and through both readers; every four-byte string alone.
TEST(NumberSweep, ShortStringsOverEveryNumberByte)
{
    for (size_t length = 0; length <= 3; ++length)
        ExpectSweepClean(number_sweep::kFullAlphabet, length, true);
    ExpectSweepClean(number_sweep::kFullAlphabet, 4, false);
}

// Seven-byte hexadecimal strings reach the malformed exponents ("0x1p+-1" reads as 0x1, ending
// before the "p") and every other way a hexadecimal float can end.
TEST(NumberSweep, HexadecimalStringsOfSevenBytes)
{
    ExpectSweepClean(number_sweep::kHexAlphabet, 7, false);
    ExpectSweepClean(number_sweep::kHexAlphabet, 4, true);
}

} // namespace
