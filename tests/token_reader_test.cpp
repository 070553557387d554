// The token readers resume where they stopped: a text scanned in two pieces, the state of the first
// handed to the second, gives what one pass gives, wherever the cut falls.
#include "readers/obj/obj_face_writer.h"
#include "readers/obj/obj_scan.h"
#include "readers/obj/obj_vertex_table.h"
#include "readers/stl_ascii/stl_ascii_scan.h"
#include "test_support.h"

#include <random>

using testing_support::ExactBuffer;
using UtilsPolygon::detail::FaceWriter;
using UtilsPolygon::detail::ObjScanState;
using UtilsPolygon::detail::ScanObjText;
using UtilsPolygon::detail::ScanStlText;
using UtilsPolygon::detail::StlScanState;
using UtilsPolygon::detail::VertexTable;

namespace
{

// What one scan leaves behind, so that a pass in one piece and a pass in two can be compared in
// full. The state is handed by reference from the first piece to the second and ends as the state
// of the whole text.
struct StlPass
{
    std::vector<float> facets;
    StlScanState state;
    bool rejected = false;
    const char* resume = nullptr;
};

// The scan over [buffer, end - 1), cut at `cut` (or not at all when cut is null).
StlPass ScanStl(const ExactBuffer& buffer, size_t records, const char* cut)
{
    StlPass pass;
    // Twelve floats make one record: a normal and three vertices. The 7.0f filling is the same in
    // both passes, so a float written past the last facet in only one of them shows up in the
    // comparison.
    pass.facets.assign(12 * records, 7.0f);
    const char* end = buffer.data + buffer.length;
    const char* p = buffer.data;
    if (cut != nullptr)
    {
        const UtilsPolygon::detail::StlScanResult first =
            ScanStlText(p, cut, end, pass.facets.data(), pass.state);
        // The first piece may run past the cut to finish what it began, so the second starts at
        // first.resume and not at the cut. Starting at the cut would read some characters twice.
        EXPECT_TRUE(first.rejected || first.resume >= cut);
        if (first.rejected)
        {
            pass.rejected = true;
            pass.resume = first.resume;
            return pass;
        }
        p = first.resume;
    }
    const UtilsPolygon::detail::StlScanResult rest =
        ScanStlText(p, end - 1, end, pass.facets.data(), pass.state);
    pass.rejected = rest.rejected;
    pass.resume = rest.resume;
    return pass;
}

void ExpectSameStlPass(const StlPass& one, const StlPass& two)
{
    EXPECT_EQ(one.rejected, two.rejected);
    // Both passes scan the same buffer, so equal pointers mean the same place in the text.
    EXPECT_EQ(one.resume, two.resume);
    EXPECT_EQ(one.state.facetIndex, two.state.facetIndex);
    EXPECT_EQ(one.state.vertexNumber, two.state.vertexNumber);
    EXPECT_EQ(one.state.coordNumber, two.state.coordNumber);
    EXPECT_EQ(one.state.inLoop, two.state.inLoop);
    EXPECT_EQ(one.state.inVertex, two.state.inVertex);
    EXPECT_EQ(one.state.afterSpace, two.state.afterSpace);
    // Six floats from minX on: the whole running box, compared as one row.
    EXPECT_TRUE(testing_support::SameFloats(&one.state.running.minX, &two.state.running.minX, 6));
    EXPECT_TRUE(testing_support::SameFloats(one.facets.data(), two.facets.data(), one.facets.size()));
}

// The texts mix number forms, tabs and repeated spaces, a loop with only two vertices, non-finite
// coordinates and an ending without a newline. A cut inside 4.5e1 would change the value if the
// scan took the piece before it for the whole number.
const char* const kStlTexts[] = {
    "solid mouse\n facet normal 0 0 1\n  outer loop\n   vertex 1 2 3\n   vertex 4.5e1 -6 0x1p3\n"
    "   vertex 7 8 9\n  endloop\n endfacet\n facet normal 0 0 1\n  outer loop\n   vertex\t1 2 3\n"
    "   vertex 1 2\nendloop\n  outer loop\n   vertex inf nan(ox) 3\n   vertex 1.25 2 3\n   vertex 4 5 6\n"
    "  endloop\nendsolid mouse\n",
    "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 1 2 3\n   vertex 4 5 6\n  endloop\nendsolid t\n",
    "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0x1d 2 3 ou\n   vertex 1  2    3\n   vertex 9 9 9",
};

TEST(TokenReaders, AsciiStlScanInTwoPieces)
{
    for (const char* text : kStlTexts)
    {
        SCOPED_TRACE(text);
        ExactBuffer buffer(text);
        // The character count serves as a generous record count, since a facet takes far more than
        // one character.
        const size_t records = std::string(text).size();
        const StlPass whole = ScanStl(buffer, records, nullptr);
        // A cut at 0 makes the first piece empty. The last cut, length - 1, is also where the
        // second scan has its limit.
        for (int64_t at = 0; at < buffer.length; ++at)
        {
            SCOPED_TRACE("cut at " + std::to_string(at));
            const StlPass pieces = ScanStl(buffer, records, buffer.data + at);
            ExpectSameStlPass(whole, pieces);
            // Stops at the first cut that differs, so that one cause is not reported again for the
            // cuts after it.
            if (HasFailure())
                return;
        }
    }
}

struct ObjPass
{
    std::vector<UtilsPolygon::_Triangle> records;
    int64_t written = 0;
    int64_t vertices = 0;
    const char* stop = nullptr;
};

ObjPass ScanObj(const ExactBuffer& buffer, int64_t capacity, const char* cut)
{
    ObjPass pass;
    pass.records.assign(static_cast<size_t>(capacity), UtilsPolygon::_Triangle{});
    // The writer, the vertex table and the scan state serve both calls below. Together they carry
    // over the records, the vertices that later faces refer to, and the position within the text.
    FaceWriter writer(pass.records.data(), capacity);
    VertexTable table;
    ObjScanState scan;
    const char* end = buffer.data + buffer.length;
    const char* p = buffer.data;
    if (cut != nullptr)
    {
        p = ScanObjText(p, cut, end, scan, table, writer);
        // a line start at or after the cut, the end of the buffer, or the corner that filled the writer
        EXPECT_TRUE(scan.full || p == end || (p >= cut && (p[-1] == '\r' || p[-1] == '\n')));
    }
    // If the first piece filled the writer, this call has to leave p where it is, or stop would
    // differ from the one-pass result.
    pass.stop = ScanObjText(p, end, end, scan, table, writer);
    pass.written = writer.Written();
    pass.vertices = table.Count();
    return pass;
}

TEST(TokenReaders, ObjScanInTwoPieces)
{
    // Several lines look like others when entered in the middle: a cut before the v of "o Rev 7 8
    // 9" leaves "v 7 8 9", which must not become a vertex. The index -1 counts back from the
    // latest vertex, so it also depends on the table of the first piece.
    const std::string texts[] = {
        "v 0 0 0\nv 1 0 0\r\nv 1 1 0\rv 0 1 0\nf 1 2 3 4\n# f 1 2 3\nv 1 \t2 3 # x\nf\t1 2\nf 1 \t \t2 3\n"
        "g front 1 2 3\no Rev 7 8 9\nv 1 inf 0x1p3\nf -1 -2 -3 5 6\nf 1/2/3 2//3 3",
        "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n",
    };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        ExactBuffer buffer(text);
        // 64 records are more than either text needs, while 2 are as many as the first quad takes,
        // so the writer fills early in the first text.
        for (const int64_t capacity : {int64_t{64}, int64_t{2}})
        {
            const ObjPass whole = ScanObj(buffer, capacity, nullptr);
            // Here the cut may equal the length, since this scan runs up to the end of the buffer
            // itself.
            for (int64_t at = 0; at <= buffer.length; ++at)
            {
                SCOPED_TRACE("cut at " + std::to_string(at) + ", capacity " + std::to_string(capacity));
                const ObjPass pieces = ScanObj(buffer, capacity, buffer.data + at);
                EXPECT_EQ(whole.written, pieces.written);
                EXPECT_EQ(whole.vertices, pieces.vertices);
                EXPECT_EQ(whole.stop, pieces.stop);
                // All records are compared, from the first on. Those never written are still zero
                // from ScanObj, so they match too.
                EXPECT_TRUE(testing_support::SameFloats(testing_support::Floats(whole.records[0]),
                                                        testing_support::Floats(pieces.records[0]),
                                                        12 * static_cast<size_t>(capacity)));
                if (HasFailure())
                    return;
            }
        }
    }
}

} // namespace
