// The first few facet numbers where a fault occurs: the smallest, whatever order they were seen in.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace UtilsPolygon::detail
{

// Keeps a short ascending list without duplicates by insertion into a fixed array, so lists
// gathered separately merge into the one a single pass would give.
constexpr int kFaultExamples = 8; // UTILSPOLYGON_EXAMPLE_FACETS

class FaultExamples
{
  public:
    void Add(int64_t facet)
    {
        if (size == kFaultExamples && facet >= facets[kFaultExamples - 1])
            return;
        int64_t* end = facets.data() + size;
        int64_t* at = std::lower_bound(facets.data(), end, facet);
        if (at != end && *at == facet)
            return;
        if (size < kFaultExamples)
            ++size;
        // When the list was full, size stays 8 and the shift drops the largest entry; otherwise
        // size has just grown and the shift fills the new slot.
        std::copy_backward(at, facets.data() + size - 1, facets.data() + size);
        *at = facet;
    }

    void Merge(const FaultExamples& other)
    {
        for (int i = 0; i < other.size; ++i)
            Add(other.facets[static_cast<size_t>(i)]);
    }

    int Size() const { return size; }
    int64_t operator[](int i) const { return facets[static_cast<size_t>(i)]; }

  private:
    std::array<int64_t, kFaultExamples> facets{};
    int size = 0;
};

} // namespace UtilsPolygon::detail
