// Standard ASCII STL on threads: pieces that start at "facet" lines, read on a guess of the state
// there, checked in file order and read again where the guess was wrong; bit for bit the serial read.
#include "readers/stl_ascii/standard_stl_ascii_parallel.h"

#include "geometry/facet_passes_parallel.h"
#include "readers/text/byte_search.h"
#include "readers/text/line_starts.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The grammar's state between facets of a solid is the same whatever came before: "facet" or
// "endsolid" comes next, and nothing of the facets before matters but their count, their bounds
// and the solid they belong to. A line whose first token is "facet" is where such a state almost
// always stands, so each piece of the text starts at one and is read from that guess. In file
// order, the true state at each piece's start is the end state of the piece before: where it is
// the guessed one, the piece's records, solids and rejection are the serial read's (shifted by the
// records before); where it is not (a "facet" token standing where the normal's values are, a
// file that ends a facet mid-line), the piece is read again from the true state.
namespace UtilsPolygon::detail
{
namespace
{

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// The first line start after `from` whose first token is "facet", in any case: the "f", or end.
const char* NextFacetLine(const char* from, const char* end)
{
    for (const char* p = from;;)
    {
        p = FindAny<'\n', '\r'>(p, end);
        if (p == end)
            return end;
        ++p;
        while (p != end && IsBlank(*p))
            ++p;
        if (IsStlKeyword(p, end, "facet"))
            return p;
    }
}

struct Piece
{
    const char* begin = nullptr;
    const char* stop = nullptr;
    const char* resume = nullptr; // where the read stopped: the next piece's start, end, or a rejection
    StandardStlState state;
    StandardStlRejection rejection;
    std::vector<StlSolid> solids;
    std::unique_ptr<_Triangle[]> records;
    int64_t capacity = 0;
};

// The records of a piece end at their last coordinate, each at least 70 bytes after the one before.
int64_t PieceCapacity(const Piece& piece) { return (piece.stop - piece.begin) / 64 + 2; }

// Reads [from, piece.stop) from `state` into the piece's own records.
void ReadPiece(const char* buffer, const char* from, const char* end, StandardStlState state, Piece& piece)
{
    state.records = 0;
    state.running = RunningBounds{};
    piece.state = state;
    piece.rejection = StandardStlRejection{};
    piece.solids.clear();
    if (piece.records == nullptr)
    {
        piece.capacity = PieceCapacity(piece);
        piece.records.reset(new _Triangle[static_cast<size_t>(piece.capacity)]);
    }
    const StandardStlOutput out{piece.records.get(), piece.capacity, &piece.solids};
    piece.resume = ScanStandardStl(buffer, from, piece.stop, end, piece.state, out, piece.rejection);
}

// Task starts: the buffer's start, then the first "facet" line after each multiple of the size.
std::vector<Piece> Pieces(const char* buffer, const char* end, int64_t size)
{
    std::vector<const char*> starts{buffer};
    for (int64_t raw = size; raw < end - buffer; raw += size)
    {
        const char* start = NextFacetLine(std::max(buffer + raw - 1, starts.back()), end);
        if (start == end)
            break;
        starts.push_back(start);
        // a stretch without "facet" lines longer than a task: go on from where it ends
        if (start - buffer > raw + size)
            raw = (start - buffer) - (start - buffer) % size;
    }
    std::vector<Piece> pieces(starts.size());
    for (size_t i = 0; i < starts.size(); ++i)
    {
        pieces[i].begin = starts[i];
        pieces[i].stop = i + 1 < starts.size() ? starts[i + 1] : end;
    }
    return pieces;
}

} // namespace

StandardStlResult FillStandardStlAscii(const char* buffer, int64_t length, _Triangle* triangles,
                                       int64_t capacity, _MinMax* bounds, Placement placement,
                                       const ParallelOptions& options)
{
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return FillStandardStlAsciiSerial(buffer, length, triangles, capacity, bounds, placement);
    TaskPool pool(split.threads);
    const char* const end = buffer + (length > 0 ? length : 0);
    std::vector<Piece> pieces = Pieces(buffer, end, split.chunk);

    // every piece but the first starts between two facets of a solid
    StandardStlState between;
    between.expect = StlExpect::FacetOrEnd;
    pool.Run(static_cast<int64_t>(pieces.size()),
             [&](int64_t i)
             {
                 Piece& piece = pieces[static_cast<size_t>(i)];
                 ReadPiece(buffer, piece.begin, end, i == 0 ? StandardStlState{} : between, piece);
             });

    // in file order: each piece from the state the one before left, read again where it differs
    StandardStlResult result;
    StandardStlState state;
    RunningBounds running;
    std::vector<int64_t> firstRecords(pieces.size(), 0);
    const char* resume = buffer;
    int64_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        Piece& piece = pieces[i];
        if (i > 0 && (state.expect != StlExpect::FacetOrEnd || resume != piece.begin))
            ReadPiece(buffer, std::max(resume, piece.begin), end, state, piece);
        firstRecords[i] = total;
        for (StlSolid solid : piece.solids)
        {
            if (solid.nameBegin >= 0)
            {
                solid.firstRecord += total;
                result.solids.push_back(solid);
            }
            else if (!result.solids.empty()) // the "endsolid" of a solid opened before the piece
            {
                StlSolid& open = result.solids.back();
                open.closed = true;
                open.recordCount = total + solid.firstRecord - open.firstRecord;
            }
        }
        MergeBounds(running, piece.state.running);
        total += piece.state.records;
        state = piece.state;
        resume = piece.resume;
        if (piece.rejection.cause != StandardStlRejection::Cause::None)
        {
            result.rejection = piece.rejection;
            break;
        }
    }
    state.records = total;
    if (result.rejection.cause == StandardStlRejection::Cause::None && total > capacity)
        result.rejection = StandardStlRejection{StandardStlRejection::Cause::Full, state.expect, length, 0};
    FinishStandardStl(length, state, result);
    if (result.records < 0)
        return result;

    pool.Run(static_cast<int64_t>(pieces.size()),
             [&](int64_t i)
             {
                 const Piece& piece = pieces[static_cast<size_t>(i)];
                 if (piece.state.records > 0)
                     std::memcpy(triangles + firstRecords[static_cast<size_t>(i)], piece.records.get(),
                                 static_cast<size_t>(piece.state.records) * sizeof(_Triangle));
             });
    CenterModelParallel(pool, reinterpret_cast<float*>(triangles), total, running, placement, bounds);
    return result;
}

} // namespace UtilsPolygon::detail
