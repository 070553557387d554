// The standard ASCII STL reader reads a facet laid out as the one before it by comparing the bytes
// between its values: a facet that differs from the one before in any one byte must read as the
// grammar reads it token by token (here: in pieces of one facet each, where no facet follows
// another within a piece).
#include "standard_grammar_diff.h"
#include "test_support.h"

#include <string>

TEST(StandardStlLayout, AFacetThatDiffersInOneByteReadsAsItsTokens)
{
    const std::string facet = "facet normal 0 0 1\n outer loop\n  vertex 1.5 -2 3e1\n  vertex 4 5 6\n"
                              "  vertex 7 8 9\n endloop\nendfacet\n";
    const std::string replacements = " \t\rx9eE.-+ZFf";
    for (size_t at = 0; at < facet.size(); ++at)
        for (const char c : replacements)
        {
            if (facet[at] == c)
                continue;
            std::string changed = facet;
            changed[at] = c;
            for (const std::string& inserted : {changed, facet.substr(0, at) + c + facet.substr(at)})
            {
                const std::string text = "solid s\n" + facet + facet + inserted + facet + "endsolid s\n";
                const testing_support::ExactBuffer buffer(text);
                ASSERT_EQ("", testing_support::StandardStlDifference(buffer, {1, 1}))
                    << "byte " << at << " made " << int(c) << ":\n"
                    << inserted;
            }
        }
}
