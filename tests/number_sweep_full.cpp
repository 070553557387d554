// The full number sweep, a few minutes long: its own executable, which CI runs after the test suite.
#include "number_sweep.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{

// Failures are non-fatal, so the caller's remaining lengths still run; Sweep keeps at most 20 of
// them, so the list may be incomplete.
void ExpectSweepClean(std::string_view alphabet, size_t length, bool readers)
{
    const auto start = std::chrono::steady_clock::now();
    const number_sweep::Report report =
        number_sweep::Sweep(alphabet, length, readers, number_sweep::SweepThreads());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %zu-byte strings over %zu bytes%s: %llu in %.1f s\n", length, alphabet.size(),
                readers ? ", also through both readers" : "", static_cast<unsigned long long>(report.strings),
                seconds);
    // Shows this line before the next long sweep even when stdout is a fully buffered pipe.
    std::fflush(stdout);
    for (const std::string& failure : report.failures)
        ADD_FAILURE() << failure;
}

TEST(NumberSweepFull, EveryStringUpToFiveBytes)
{
    // Five bytes give 42^5 = 130,691,232 strings, so the readers stop at four (3,111,696).
    for (size_t length = 0; length <= 5; ++length)
        ExpectSweepClean(number_sweep::kFullAlphabet, length, length <= 4);
    // The smaller alphabet keeps the readers' five-byte pass at 18^5 = 1,889,568 strings.
    ExpectSweepClean(number_sweep::kReaderAlphabet, 5, true);
}

TEST(NumberSweepFull, SixBytesOverFewerLetters) { ExpectSweepClean(number_sweep::kShortAlphabet, 6, false); }

TEST(NumberSweepFull, HexadecimalStringsUpToNineBytes)
{
    // Starts at six because kFullAlphabet contains these nine bytes and covers shorter strings;
    // length nine alone is 9^9 = 387,420,489.
    for (size_t length = 6; length <= 9; ++length)
        ExpectSweepClean(number_sweep::kHexAlphabet, length, length <= 7);
}

} // namespace
