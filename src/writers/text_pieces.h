// Text output made in pieces on several threads and joined into one block of bytes.
#pragma once

#include "threads/task_pool.h"
#include "writers/encoded_bytes.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace UtilsPolygon::detail
{

// Facets per piece: large enough that a piece costs far more than its task, small enough to share.
constexpr int64_t kTextPieceFacets = 65536;

// `head`, then formatPiece(begin, end, text) for facets [begin, end) in pieces of kTextPieceFacets,
// then `tail`, joined in order. Each piece's text depends only on its facets, so the bytes are the
// same for every thread count.
template <class FormatPiece>
ApiError JoinTextPieces(int64_t count, int threads, std::string_view head, std::string_view tail,
                        FormatPiece&& formatPiece, EncodedBytes& bytes)
{
    const int64_t pieceCount = (count + kTextPieceFacets - 1) / kTextPieceFacets;
    std::vector<std::string> pieces(static_cast<size_t>(pieceCount));
    PoolLease pool(pieceCount > 1 ? threads : 1);
    pool.Run(pieceCount,
             [&](int64_t piece)
             {
                 const int64_t begin = piece * kTextPieceFacets;
                 const int64_t end = begin + kTextPieceFacets < count ? begin + kTextPieceFacets : count;
                 formatPiece(begin, end, pieces[static_cast<size_t>(piece)]);
             });
    std::vector<int64_t> offsets(pieces.size() + 1);
    offsets[0] = static_cast<int64_t>(head.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        offsets[i + 1] = offsets[i] + static_cast<int64_t>(pieces[i].size());
    if (!AllocateBytes(bytes, offsets.back() + static_cast<int64_t>(tail.size())))
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the written file");
    std::memcpy(bytes.data.get(), head.data(), head.size());
    pool.Run(pieceCount,
             [&](int64_t piece)
             {
                 const std::string& text = pieces[static_cast<size_t>(piece)];
                 std::memcpy(bytes.data.get() + offsets[static_cast<size_t>(piece)], text.data(),
                             text.size());
             });
    std::memcpy(bytes.data.get() + offsets.back(), tail.data(), tail.size());
    return ApiError{};
}

} // namespace UtilsPolygon::detail
