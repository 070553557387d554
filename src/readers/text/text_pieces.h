// A threaded text read's pieces from the offsets where they start.
#pragma once

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

// One piece per start, [starts[i], starts[i + 1]), the last one ending at `length`. A piece type
// has `begin` and `stop`; everything else it holds is left as it was made.
template <class Piece>
void PiecesBetween(const std::vector<int64_t>& starts, int64_t length, std::vector<Piece>& pieces)
{
    pieces.resize(starts.size());
    for (size_t i = 0; i < starts.size(); ++i)
    {
        pieces[i].begin = starts[i];
        pieces[i].stop = i + 1 < starts.size() ? starts[i + 1] : length;
    }
}

} // namespace UtilsPolygon::detail
