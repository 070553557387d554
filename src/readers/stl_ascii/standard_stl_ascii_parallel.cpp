// Standard ASCII STL on threads: pieces that start at "facet" lines, read on a guess of the state
// there, checked in file order and read again where the guess was wrong; bit for bit the serial read.
#include "readers/stl_ascii/standard_stl_ascii_parallel.h"

#include "geometry/facet_passes_parallel.h"
#include "readers/text/byte_search.h"
#include "readers/text/line_starts.h"
#include "readers/text/text_pieces.h"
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

// The first line start after `from` whose first token is "facet", as NextFacetLine finds it in the
// whole text: its offset, the text's size for none, or -1 where the source cannot be read. Windows
// end just after a line end, so the line that starts at a window's end is looked at in the next.
int64_t NextFacetLine(TextSource& source, WindowBuffer& buffer, int64_t from)
{
    constexpr int64_t kSearchBytes = 4096;
    for (bool atLineStart = false;;)
    {
        TextWindow window;
        if (!source.Window(from, source.Size(), kSearchBytes, buffer, window))
            return -1;
        const char* const end = window.End();
        if (atLineStart)
        {
            const char* p = window.data;
            while (p != end && IsBlank(*p))
                ++p;
            if (IsStlKeyword(p, end, "facet"))
                return window.begin + (p - window.data);
        }
        const char* found = NextFacetLine(window.data, end);
        if (found != end || window.end >= source.Size())
            return window.begin + (found - window.data);
        from = window.end;
        atLineStart = true;
    }
}

// Reads the tokens that start in [from, stop) from `state`, a window at a time, into `out`; each new
// solid's name is copied into `names`, its offsets made offsets in the text. Returns where the read
// stopped (as ScanStandardStl does, in the text's offsets).
int64_t ReadRange(TextSource& source, WindowBuffer& buffer, int64_t from, int64_t stop,
                  StandardStlState& state, const StandardStlOutput& out, std::vector<std::string>& names,
                  StandardStlRejection& rejection)
{
    for (int64_t at = from;;)
    {
        TextWindow window;
        if (!source.Window(at, stop, source.WindowBytes(), buffer, window))
        {
            rejection = StandardStlRejection{StandardStlRejection::Cause::Unreadable, state.expect, at, 0};
            return at;
        }
        const size_t known = out.solids->size();
        const char* stopAt = window.At(std::clamp(stop, window.begin, window.end));
        const char* p =
            ScanStandardStl(window.data, window.data, stopAt, window.End(), state, out, rejection);
        for (size_t i = known; i < out.solids->size(); ++i)
        {
            StlSolid& solid = (*out.solids)[i];
            if (solid.nameBegin < 0)
            {
                names.emplace_back();
                continue;
            }
            names.emplace_back(window.data + solid.nameBegin,
                               static_cast<size_t>(solid.nameEnd - solid.nameBegin));
            solid.nameBegin += window.begin;
            solid.nameEnd += window.begin;
        }
        at = window.begin + (p - window.data);
        if (rejection.cause != StandardStlRejection::Cause::None)
        {
            rejection.offset += window.begin;
            return at;
        }
        if (at >= stop || window.end >= source.Size())
            return at;
    }
}

struct Piece
{
    int64_t begin = 0;
    int64_t stop = 0;
    int64_t resume = 0; // where the read stopped: the next piece's start, the end, or a rejection
    StandardStlState state;
    StandardStlRejection rejection;
    std::vector<StlSolid> solids;
    std::vector<std::string> names;
    std::unique_ptr<_Triangle[]> records;
    int64_t capacity = 0;
};

// The records of a piece end at their last coordinate, each at least 70 bytes after the one before.
int64_t PieceCapacity(const Piece& piece) { return (piece.stop - piece.begin) / 64 + 2; }

// Reads [from, piece.stop) from `state` into the piece's own records.
void ReadPiece(TextSource& source, WindowBuffer& buffer, int64_t from, StandardStlState state, Piece& piece)
{
    state.records = 0;
    state.running = RunningBounds{};
    piece.state = state;
    piece.rejection = StandardStlRejection{};
    piece.solids.clear();
    piece.names.clear();
    if (piece.records == nullptr)
    {
        piece.capacity = PieceCapacity(piece);
        piece.records.reset(new _Triangle[static_cast<size_t>(piece.capacity)]);
    }
    const StandardStlOutput out{piece.records.get(), piece.capacity, &piece.solids};
    piece.resume =
        ReadRange(source, buffer, from, piece.stop, piece.state, out, piece.names, piece.rejection);
}

// Task starts: the text's start, then the first "facet" line after each multiple of the size. False
// where the source cannot be read.
bool Pieces(TextSource& source, WindowBuffer& buffer, int64_t size, std::vector<Piece>& pieces)
{
    const int64_t length = source.Size();
    std::vector<int64_t> starts{0};
    for (int64_t raw = size; raw < length; raw += size)
    {
        const int64_t start = NextFacetLine(source, buffer, std::max(raw - 1, starts.back()));
        if (start < 0)
            return false;
        if (start == length)
            break;
        starts.push_back(start);
        // a stretch without "facet" lines longer than a task: go on from where it ends
        if (start > raw + size)
            raw = start - start % size;
    }
    PiecesBetween(starts, length, pieces);
    return true;
}

// The one-thread read: one range, straight into the records.
StandardStlResult ReadSerially(TextSource& source, _Triangle* triangles, int64_t capacity, _MinMax* bounds,
                               Placement placement)
{
    StandardStlResult result;
    StandardStlState state;
    WindowBuffer buffer;
    const StandardStlOutput out{triangles, capacity, &result.solids};
    ReadRange(source, buffer, 0, source.Size(), state, out, result.names, result.rejection);
    FinishStandardStl(source.Size(), state, result);
    if (result.records >= 0)
        PlaceStandardStl(triangles, result.records, state.running, bounds, placement);
    return result;
}

} // namespace

StandardStlResult FillStandardStlAscii(const char* buffer, int64_t length, _Triangle* triangles,
                                       int64_t capacity, _MinMax* bounds, Placement placement,
                                       const ParallelOptions& options)
{
    MemoryTextSource source(buffer, length > 0 ? length : 0);
    return FillStandardStlAscii(source, triangles, capacity, bounds, placement, options);
}

StandardStlResult FillStandardStlAscii(TextSource& source, _Triangle* triangles, int64_t capacity,
                                       _MinMax* bounds, Placement placement, const ParallelOptions& options)
{
    const int64_t length = source.Size();
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return ReadSerially(source, triangles, capacity, bounds, placement);
    PoolLease pool(split.threads);
    std::vector<WindowBuffer> buffers(1);
    std::vector<Piece> pieces;
    StandardStlResult result;
    if (!Pieces(source, buffers[0], split.chunk, pieces))
    {
        result.records = -1;
        result.rejection =
            StandardStlRejection{StandardStlRejection::Cause::Unreadable, StlExpect::Solid, 0, 0};
        return result;
    }

    // every piece but the first starts between two facets of a solid
    StandardStlState between;
    between.expect = StlExpect::FacetOrEnd;
    buffers.resize(static_cast<size_t>(pool.WorkerSlots(static_cast<int64_t>(pieces.size()))));
    pool.Run(static_cast<int64_t>(pieces.size()),
             [&](int64_t i, int worker)
             {
                 Piece& piece = pieces[static_cast<size_t>(i)];
                 ReadPiece(source, buffers[static_cast<size_t>(worker)], piece.begin,
                           i == 0 ? StandardStlState{} : between, piece);
             });

    // in file order: each piece from the state the one before left, read again where it differs
    StandardStlState state;
    RunningBounds running;
    std::vector<int64_t> firstRecords(pieces.size(), 0);
    int64_t resume = 0;
    int64_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        Piece& piece = pieces[i];
        if (i > 0 && (state.expect != StlExpect::FacetOrEnd || resume != piece.begin))
            ReadPiece(source, buffers[0], std::max(resume, piece.begin), state, piece);
        firstRecords[i] = total;
        for (size_t k = 0; k < piece.solids.size(); ++k)
        {
            StlSolid solid = piece.solids[k];
            if (solid.nameBegin >= 0)
            {
                solid.firstRecord += total;
                result.solids.push_back(solid);
                result.names.push_back(std::move(piece.names[k]));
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
    FinishStandardStl(length, state, result);
    // a text the grammar accepts, with more records than the array holds: nothing is written
    if (result.records > capacity)
    {
        result.records = -1;
        result.held = total;
        result.rejection = StandardStlRejection{StandardStlRejection::Cause::Full, state.expect, length, 0};
    }
    if (result.records < 0)
        return result;

    pool.Run(static_cast<int64_t>(pieces.size()),
             [&](int64_t i)
             {
                 // each piece's records are given back as soon as they are copied, so that the
                 // output's pages take the place of theirs
                 Piece& piece = pieces[static_cast<size_t>(i)];
                 if (piece.state.records > 0)
                     std::memcpy(triangles + firstRecords[static_cast<size_t>(i)], piece.records.get(),
                                 static_cast<size_t>(piece.state.records) * sizeof(_Triangle));
                 piece.records.reset();
             });
    CenterModelParallel(pool, reinterpret_cast<float*>(triangles), total, running, placement, bounds);
    return result;
}

} // namespace UtilsPolygon::detail
