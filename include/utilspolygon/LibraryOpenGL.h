// utilspolygon: load binary STL, ASCII STL and OBJ meshes from memory into flat triangle arrays.
#pragma once

#include "export.h"

#include <stdint.h>

namespace UtilsPolygon
{

// Three consecutive single-precision floats.
struct _Vector3
{
    float x;
    float y;
    float z;
};

// One facet: twelve consecutive floats. The normal is always recomputed from the vertices and
// follows the right-hand rule over v1 -> v2 -> v3. An array of n records is a plain array of 12 * n
// floats, so a _Triangle array may be passed wherever the library takes float storage.
struct _Triangle
{
    _Vector3 normal;
    _Vector3 v1;
    _Vector3 v2;
    _Vector3 v3;
};

// The model's bounds. The first six fields are the centered model's half extents (+h, -h per
// axis); the last six are the extremes of the vertices as the file placed them. A model without
// triangles gets -inf/+inf in the first six and -3.4028235e38/+3.4028235e38 in the last six.
struct _MinMax
{
    float maxX;
    float minX;
    float maxY;
    float minY;
    float maxZ;
    float minZ;
    float srcMaxX;
    float srcMinX;
    float srcMaxY;
    float srcMinY;
    float srcMaxZ;
    float srcMinZ;
};

static_assert(sizeof(_Vector3) == 3 * sizeof(float), "_Vector3 must be three packed floats");
static_assert(sizeof(_Triangle) == 48, "_Triangle must be twelve packed floats");
static_assert(sizeof(_MinMax) == 48, "_MinMax must be twelve packed floats");
static_assert(sizeof(_Triangle[4]) == 4 * 12 * sizeof(float), "a _Triangle array is 12 floats per triangle");

// Every operation depends on its arguments alone: the object holds nothing, any instance serves
// any call, and calls may run concurrently as long as they do not write the same host memory.
// Every fill ends by moving the model so that the center of its bounding box lies at the origin,
// and writes all twelve fields of the _MinMax.
class UTILSPOLYGON_API LibraryOpenGL
{
  public:
    LibraryOpenGL();
    ~LibraryOpenGL();

    // ASCII STL, first call: the number of records to allocate for GetArray_ASCII, which is the
    // number of places where an "o" is directly followed by a "u" (the start of "outer loop", but
    // also any "ou" in a solid's name) in the `length` bytes of `buffer`. 0 for `length` <= 1;
    // saturates at INT32_MAX. Never fails, reads nothing past `length`.
    int32_t GetCountTriangles_ASCII(const char* buffer, int64_t length);

    // ASCII STL, second call: `triangles` must have room for GetCountTriangles_ASCII(buffer,
    // length) records. The text is not tokenized: a byte-triggered scan opens a record at each
    // "ou", a vertex at each "x" inside it and closes the loop at each "d" inside it; within a
    // vertex, the first byte that follows a space starts a number (read as C strtod reads it in
    // the "C" locale, whatever the process locale, then narrowed to float). Returns the number of
    // records of the model (never more than the count), or -1 when `length` < 1, when no
    // "facet normal " follows a CR, LF, TAB or space, or when a loop closes without exactly three
    // vertices. After -1 `bounds` is untouched and the records written so far are not centered.
    // A record is set to zero when the scan opens it, so a record the file leaves unfinished holds
    // zeros where the file gave nothing, never what the array held; records the scan does not open
    // are not touched. Reads nothing at or past `length` and allocates nothing.
    int32_t GetArray_ASCII(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds);

    // Binary STL: an 80-byte header, a signed 32-bit little-endian triangle count at offset 80,
    // then 50-byte records (stored normal, three vertices, two attribute bytes).
    // `facets` must have room for 12 floats per triangle read. The stored normals are replaced by
    // normals recomputed from the vertices.
    // `length` > 0 is the size of `buffer` and bounds every read: a buffer shorter than 84 bytes
    // reads as an empty model (result 0), and a header count that promises more records than the
    // buffer holds reads only the records whose 48 data bytes are complete, returning that number.
    // `length` <= 0 trusts the header: the buffer must then hold every record the count promises.
    // Returns the number of triangles written; a negative header count is returned as it stands,
    // with nothing written into `facets` and `bounds` filled for an empty model. Never fails.
    int32_t GetArray(const char* buffer, int64_t length, float* facets, _MinMax* bounds);

    // Wavefront OBJ: the number of triangles to allocate for GetArray_OBJ. Reads only
    // [buffer, buffer + length). Every line that holds an "f" outside a "#" comment is a face
    // line, wherever the "f" stands (so "g front 1 2 3" is a face); its corners are the bytes
    // that follow a space after that "f". A face line of k >= 3 corners adds k - 2; shorter ones
    // add nothing. Returns 0 for length <= 0, at most INT32_MAX. Never fails.
    int32_t GetCountTriangles_OBJ(const char* buffer, int64_t length);

    // Wavefront OBJ: vertex positions ("v x y z", where "v" and a space may stand anywhere on
    // the line) and faces, polygons split into c1 c2 c3, c4 c1 c3, c5 c4 c3, ... as read.
    // Corner references count from 1; negative ones count back from the last vertex read; any
    // other reference reads the vertex (0, 0, 0). Texture and normal indices are passed over.
    // `triangleCount` is the number of records `triangles` has room for, normally the result of
    // GetCountTriangles_OBJ: at most that many are written, and a polygon that does not fit is cut
    // after its last record that does. Only the corners of written records enter `bounds`.
    // Returns the number of records written, as a float. A negative `triangleCount` throws
    // std::length_error before anything is written; running out of memory for the vertex table
    // throws std::bad_alloc. Reads only [buffer, buffer + length).
    float GetArray_OBJ(const char* buffer, int64_t length, _Triangle* triangles, int32_t triangleCount,
                       _MinMax* bounds);

    // Groups facets by orientation and numbers the largest groups as planes. Reads v1, v2, v3 of
    // `triangleCount` records, never their stored normals, and writes nothing into them; `bounds` and
    // `reserved` are never read. Facets with equal keys form one group wherever they lie, the key
    // holding per axis the field trunc(|t| * 10000), plus 0x4000 when t < 0, of the unit normal's
    // component q truncated to t = float(trunc(q * 10000)) / 10000, every step in single precision,
    // so that some components whose four-decimal truncations differ by 0.0001 share a field (0.7071
    // and 0.7070 both give 7070, -0.0101 and -0.0100 both 0x4000 + 100). The groups with a nonzero
    // total area are ranked by that total, largest first; of equal totals, the group whose first
    // facet comes later ranks first. The first `maxPlanes` of them get the numbers 1, 2, 3, ... (all
    // of them when `maxPlanes` < 0, none when 0). A nearly collinear facet, or one with coordinates
    // that are not finite, counts with area 0; a normal component that is not a number counts as 0.
    // The time is linear in `triangleCount` for every input, orientations chosen against the
    // grouping's hash included.
    // `planeIndex` must have room for `triangleCount` entries: entry i receives facet i's plane number
    // if its group is numbered, and is otherwise neither read nor written. `*stage` receives the
    // progress values 1, 2, 4, 5, 6, 7 in this order (7 also for `triangleCount` 0); a null `stage`
    // asks for no progress. A null `planeIndex` with a `triangleCount` above 0 is the caller's error.
    // Returns the number of orientation groups, numbered or not. Returns -1 at once, writing nothing,
    // for a negative `triangleCount`; returns -1 when its working memory cannot be allocated. No
    // exception leaves the call: the working memory is released, `planeIndex` is untouched and `*stage`
    // keeps the last progress value written (or its old value when the failure comes before 1).
    int32_t FindPlanes(const _Triangle* triangles, int32_t triangleCount, _MinMax* bounds,
                       int32_t* planeIndex, float* reserved, int32_t maxPlanes, int32_t* stage);
};

} // namespace UtilsPolygon
