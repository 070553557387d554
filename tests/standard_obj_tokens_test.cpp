// A statement's tokens counted sixteen bytes at a time give what the token loop gives: the count
// and the statement's end, on lines of every separator, line end, continuation and comment, at
// every length around the sixteen-byte steps, in buffers that end right after the text.
#include "readers/obj/standard_obj_scan.h"
#include "test_support.h"

#include <random>
#include <string>

using testing_support::ExactBuffer;
namespace standard_obj = UtilsPolygon::detail::standard_obj;

namespace
{

// The token loop, one token at a time, then to the end of the statement: the reference.
const char* CountTokensByLoop(const char* p, const char* end, int64_t& tokens)
{
    using namespace standard_obj;
    tokens = 0;
    for (p = SkipSeparators(p, end); !EndsStatement(p, end); p = SkipSeparators(p, end))
    {
        ++tokens;
        p = TokenEnd(p, end);
    }
    return FinishStatement(p, end);
}

std::string Difference(const std::string& text)
{
    const ExactBuffer buffer(text);
    const char* const end = buffer.data + buffer.length;
    int64_t fast = -1, loop = -2;
    const char* fastEnd = standard_obj::CountTokens(buffer.data, end, fast);
    const char* loopEnd = CountTokensByLoop(buffer.data, end, loop);
    if (fast != loop || fastEnd != loopEnd)
        return "tokens " + std::to_string(fast) + " / " + std::to_string(loop) + ", end " +
               std::to_string(fastEnd - buffer.data) + " / " + std::to_string(loopEnd - buffer.data);
    return "";
}

} // namespace

TEST(StandardObjTokens, TableOfLines)
{
    const char* const lines[] = {
        "",
        "\n",
        " 1 2 3\n",
        " 1 2 3",
        "\t1\f2\v3 \r\n",
        "  12/4/5   7//8 9/1  \n",
        " 1 2 3 # a comment 4 5\n",
        " 1 2#3 4\n",      // "#" inside a token is a byte of it
        " 1 2 \\\n 3 4\n", // a continued line
        " 1 2 \\ x\n",     // a "\" that continues nothing
        " 1 2 3\\\n",
        " a b c d e f g h i j k l m n o p q r s t u v w x y z\n",
        " 123456789012345 7\n", // a token across the first sixteen bytes
        "                               x\n",
        " 1 2 3\r",
        "\v\f\t ",
    };
    for (const char* line : lines)
        EXPECT_EQ("", Difference(line)) << testing::PrintToString(std::string(line));
}

// Random lines of tokens and every byte with a role, each length from 0 to 70, so that the line
// end, a "#" or a "\" falls in every place of a sixteen-byte step and the buffer ends there too.
TEST(StandardObjTokens, RandomLinesAgreeWithTheLoop)
{
    std::mt19937 random(2026);
    const std::string alphabet = "    \t\f\v11aa7/#\\\n\r";
    const std::string plain = "     \t\f\v1a7/.";
    for (int round = 0; round < 4000; ++round)
    {
        const std::string& bytes = round % 2 == 0 ? alphabet : plain; // half without roles
        const size_t length = static_cast<size_t>(round % 71);
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += bytes[random() % bytes.size()];
        if (round % 3 == 0)
            text += "\n f 1 2 3\n";
        ASSERT_EQ("", Difference(text)) << testing::PrintToString(text);
    }
}
