/* utilspolygon C interface: detect, load and analyse binary STL, ASCII STL and Wavefront OBJ meshes. */
#ifndef UTILSPOLYGON_UTILSPOLYGON_H
#define UTILSPOLYGON_UTILSPOLYGON_H

#include <stdint.h>

#ifndef UTILSPOLYGON_API
#if defined(_WIN32)
#if defined(UTILSPOLYGON_BUILD)
#define UTILSPOLYGON_API __declspec(dllexport)
#elif defined(UTILSPOLYGON_STATIC)
#define UTILSPOLYGON_API
#else
#define UTILSPOLYGON_API __declspec(dllimport)
#endif
#else
#define UTILSPOLYGON_API __attribute__((visibility("default")))
#endif
#endif

/* The version of this header. utilspolygon_version() gives the version of the library that is
   loaded, which may be newer within the same major version. */
#define UTILSPOLYGON_VERSION_MAJOR 0
#define UTILSPOLYGON_VERSION_MINOR 1
#define UTILSPOLYGON_VERSION_PATCH 0
#define UTILSPOLYGON_VERSION                                                                                 \
    ((UTILSPOLYGON_VERSION_MAJOR << 16) | (UTILSPOLYGON_VERSION_MINOR << 8) | UTILSPOLYGON_VERSION_PATCH)

#ifdef __cplusplus
extern "C"
{
#endif

    /* Every function here is safe to call from any number of threads at once: the library keeps no
       global state, no error variable and no cache. A mesh or planes handle may be read by several
       threads at once; freeing it while another thread reads it is the caller's error. No function
       keeps a pointer that it was given beyond its return. Pointers that a function returns into a
       handle stay valid until that handle is freed. Nothing is logged and nothing is written to
       standard output or standard error. */

    /* ---- Codes ------------------------------------------------------------------------------------ */

    /* The result of a call. Every call that can fail returns one and, when given an error record,
       fills it with the same code and a sentence for a person. */
    typedef int32_t utilspolygon_status;
    enum
    {
        UTILSPOLYGON_OK = 0,
        /* A binary STL whose header promises more triangles than the bytes hold. The call still
           returns a mesh, of the triangles that are present. */
        UTILSPOLYGON_TRUNCATED = 1,
        /* The reader of the format refused the bytes: an ASCII STL without an accepted
           "facet normal " or with a loop of other than three vertices (the error record gives the
           line), a binary STL whose header count is negative. */
        UTILSPOLYGON_REJECTED = 2,
        /* The bytes are none of the three formats and no format was forced. */
        UTILSPOLYGON_UNKNOWN_FORMAT = 3,
        /* The path cannot be opened or read, or is not a regular file (a directory, a FIFO, a
           device), or says it holds 0 bytes and has content (the files of /proc and /sys). */
        UTILSPOLYGON_UNREADABLE = 4,
        /* Zero bytes. */
        UTILSPOLYGON_EMPTY = 5,
        /* Memory for the file's bytes, the triangles or the working tables could not be had. */
        UTILSPOLYGON_OUT_OF_MEMORY = 6,
        /* Another process changed the file's size while it was read, or the bytes given to
           utilspolygon_load_bytes changed during the call in a way the load could tell (the fill
           met other records than the count that sized the array); nothing was loaded. */
        UTILSPOLYGON_CHANGED_WHILE_READ = 7,
        /* A null pointer where one is required, a negative length, or an option out of range. */
        UTILSPOLYGON_INVALID_ARGUMENT = 8
    };

    /* The lowercase name of a status ("ok", "truncated", "rejected", "unknown_format", "unreadable",
       "empty", "out_of_memory", "changed_while_read", "invalid_argument"); "unknown" for any other
       value. The string is static. */
    UTILSPOLYGON_API const char* utilspolygon_status_name(utilspolygon_status status);

    /* The file formats. */
    typedef int32_t utilspolygon_format;
    enum
    {
        UTILSPOLYGON_FORMAT_UNKNOWN = 0,
        UTILSPOLYGON_FORMAT_BINARY_STL = 1,
        UTILSPOLYGON_FORMAT_ASCII_STL = 2,
        UTILSPOLYGON_FORMAT_OBJ = 3
    };

    /* "binary STL", "ASCII STL", "OBJ", or "unknown". The string is static. */
    UTILSPOLYGON_API const char* utilspolygon_format_name(utilspolygon_format format);

    /* Where a load leaves the vertices. */
    typedef int32_t utilspolygon_placement;
    enum
    {
        /* Exactly as the file placed them (the default): for binary STL the stored bits, for text the
           coordinate converted as C strtod does in the "C" locale and then rounded to float. The
           bounds and the normals are the same as with CENTERED. */
        UTILSPOLYGON_PLACEMENT_AS_READ = 0,
        /* Moved so that the center of the bounding box lies at the origin, each coordinate p becoming
           (p - smallest) - half per axis: the vertices the LibraryOpenGL class gives. */
        UTILSPOLYGON_PLACEMENT_CENTERED = 1
    };

    /* ---- Version ---------------------------------------------------------------------------------- */

    /* The loaded library's version, encoded as UTILSPOLYGON_VERSION is. */
    UTILSPOLYGON_API uint32_t utilspolygon_version(void);

    /* The loaded library's version as "major.minor.patch". The string is static. */
    UTILSPOLYGON_API const char* utilspolygon_version_string(void);

    /* ---- Records ---------------------------------------------------------------------------------- */

    /* One facet: twelve floats, the same layout as the C++ _Triangle. The normal is recomputed from
       the vertices: the unit vector of (v2 - v1) x (v3 - v2), or (0, 0, 0) when that has length 0. */
    typedef struct utilspolygon_triangle
    {
        float normal[3];
        float v1[3];
        float v2[3];
        float v3[3];
    } utilspolygon_triangle;

    /* The bounds: twelve floats, the same layout as the C++ _MinMax. The first six are the centered
       model's half extents (+h, -h per axis); the last six are the extremes of the vertices where the
       file put them. Both placements report the same values. A model without triangles gets -inf and
       +inf in the first six and -3.4028235e38 and +3.4028235e38 in the last six. */
    typedef struct utilspolygon_bounds
    {
        float max_x, min_x, max_y, min_y, max_z, min_z;
        float src_max_x, src_min_x, src_max_y, src_min_y, src_max_z, src_min_z;
    } utilspolygon_bounds;

/* Longest message, terminating NUL included. Messages never contain the file's path. */
#define UTILSPOLYGON_MESSAGE_SIZE 512

    /* What went wrong in one call. Filled completely by every call that takes one, on success too
       (code UTILSPOLYGON_OK, system_error 0, line 0, an empty message). */
    typedef struct utilspolygon_error
    {
        utilspolygon_status code;
        /* For UTILSPOLYGON_UNREADABLE, the system's error number (errno) behind it: ENOENT for a
           missing file, EACCES for one that may not be read, EISDIR for a directory, ...; 0 when
           there is none (a FIFO, a device) and for every other status. */
        int32_t system_error;
        /* For a rejected ASCII STL, the 1-based line of the byte at which the reader gave up; else 0. */
        int64_t line;
        /* A sentence for a person, NUL-terminated, cut to fit. */
        char message[UTILSPOLYGON_MESSAGE_SIZE];
    } utilspolygon_error;

    /* ---- Format detection ------------------------------------------------------------------------- */

#define UTILSPOLYGON_REASON_SIZE 160

    typedef struct utilspolygon_detection
    {
        utilspolygon_format format;
        /* Why, for a person: "size is 84 + 50 x 122 bytes", "text starts with \"solid\"", ... */
        char reason[UTILSPOLYGON_REASON_SIZE];
    } utilspolygon_detection;

    /* Tells the format of `length` bytes from the bytes themselves. `name_hint` (may be NULL) is a
       file name whose extension (".stl", ".obj", any case) decides only where the bytes do not: a
       binary STL named ".obj" is a binary STL. The rules, first match wins:
         1. exactly 84 + 50 x n bytes, n the signed count at byte 80 and n >= 0: binary STL;
         2. text (no control bytes but white space among the first 64 KiB) that starts with "solid",
            any case, after an optional UTF-8 byte order mark and white space: ASCII STL;
         3. text whose statements are nearly all OBJ keywords, with at least one "v": OBJ;
         4. not text, and the records that the count promises fit with bytes after them: binary STL;
         5. a name ending in ".obj": OBJ; a name ending in ".stl": ASCII STL if text, else binary STL;
         6. anything else: unknown.
       Reads only [bytes, bytes + length). Returns the format and, when `out` is not NULL, fills it.
       Returns UTILSPOLYGON_FORMAT_UNKNOWN for NULL bytes with a positive length. */
    UTILSPOLYGON_API utilspolygon_format utilspolygon_detect(const void* bytes, int64_t length,
                                                             const char* name_hint,
                                                             utilspolygon_detection* out);

    /* ---- Loading ---------------------------------------------------------------------------------- */

    typedef struct utilspolygon_load_options
    {
        /* UTILSPOLYGON_FORMAT_UNKNOWN (0) detects the format; any other value reads the bytes as that
           format whatever they hold. */
        utilspolygon_format format;
        utilspolygon_placement placement;
        /* Threads a load may use: 0 (the default) for every core (a negative value counts as 0), 1
           for the calling thread only. A load gives the same bits whatever the number. */
        int32_t threads;
        int32_t reserved; /* 0 */
        /* The file name for the detection rules (may be NULL). The path loaders use the path when
           this is NULL. */
        const char* name_hint;
    } utilspolygon_load_options;

    /* The defaults: detect, the coordinates as read, every core, no name. A NULL options pointer and
       a zeroed struct mean the same. */
    UTILSPOLYGON_API utilspolygon_load_options utilspolygon_load_options_default(void);

    /* A loaded model. It owns its triangles; free it with utilspolygon_mesh_free. */
    typedef struct utilspolygon_mesh utilspolygon_mesh;

    /* Loads `length` bytes. On UTILSPOLYGON_OK and on UTILSPOLYGON_TRUNCATED, *mesh receives a new
       mesh; on every other status *mesh receives NULL. `error` may be NULL. The triangles, bounds and
       counts are bit for bit those of the LibraryOpenGL class for the same bytes (for binary STL,
       with `length` passed to GetArray) with UTILSPOLYGON_PLACEMENT_CENTERED; the default,
       UTILSPOLYGON_PLACEMENT_AS_READ, leaves out the class's final move. Reads only [bytes, bytes + length);
       the bytes may be freed once the call returns. Another thread or process may rewrite the bytes
       during the call (they must stay mapped and readable): the load then never reads or writes
       outside its buffers, and gives UTILSPOLYGON_CHANGED_WHILE_READ where it can tell, or any
       triangles. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_bytes(const void* bytes, int64_t length,
                                                                 const utilspolygon_load_options* options,
                                                                 utilspolygon_mesh** mesh,
                                                                 utilspolygon_error* error);

    /* Loads the file at `path` (UTF-8 on Windows). Refuses, without blocking, what is not a regular
       file: it opens without waiting (O_NONBLOCK), checks the kind of file it got and only then reads.
       The whole file is read into memory, so a file that another process shortens cannot crash the
       process; a file whose size changes while it is read gives UTILSPOLYGON_CHANGED_WHILE_READ.
       Otherwise as utilspolygon_load_bytes, with the path as the name hint unless the options give
       one. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_path(const char* path,
                                                                const utilspolygon_load_options* options,
                                                                utilspolygon_mesh** mesh,
                                                                utilspolygon_error* error);

    /* Frees a mesh; NULL is allowed. Pointers obtained from the mesh become invalid. */
    UTILSPOLYGON_API void utilspolygon_mesh_free(utilspolygon_mesh* mesh);

    /* The triangles, utilspolygon_mesh_triangle_count of them (NULL when there are none). */
    UTILSPOLYGON_API const utilspolygon_triangle* utilspolygon_mesh_triangles(const utilspolygon_mesh* mesh);
    UTILSPOLYGON_API int64_t utilspolygon_mesh_triangle_count(const utilspolygon_mesh* mesh);

    /* The bounds, written as the class's fill writes its _MinMax. */
    UTILSPOLYGON_API const utilspolygon_bounds* utilspolygon_mesh_bounds(const utilspolygon_mesh* mesh);

    /* What the load found out, beyond the triangles. */
    typedef struct utilspolygon_mesh_info
    {
        utilspolygon_format format;
        utilspolygon_placement placement;
        /* UTILSPOLYGON_OK, or UTILSPOLYGON_TRUNCATED for a binary STL cut short. */
        utilspolygon_status status;
        int32_t reserved; /* 0 */
        /* The number of triangles in the mesh: the fill's result. */
        int64_t triangle_count;
        /* The count that sized the allocation: the count operation of a text format (which can be
           larger than the fill's result; the notes say why), the header count of a binary STL. */
        int64_t count;
        /* Binary STL: the signed 32-bit count at byte 80, and the records whose 48 bytes of normal
           and vertices lie inside the file (the two attribute bytes of the last may be missing).
           The mesh holds the smaller of the two. Both 0 for the text formats. */
        int64_t header_count;
        int64_t complete_records;
        /* The number of bytes read. */
        int64_t source_size;
    } utilspolygon_mesh_info;

    UTILSPOLYGON_API void utilspolygon_mesh_get_info(const utilspolygon_mesh* mesh,
                                                     utilspolygon_mesh_info* info);

    /* Why the format was chosen: the detection's reason, or "format given by the caller". */
    UTILSPOLYGON_API const char* utilspolygon_mesh_detected_by(const utilspolygon_mesh* mesh);

    /* Sentences for a person about what the reader made of the file: why the count and the fill
       differ, records opened by an "ou" outside "outer loop", bytes after the last record, bounds
       that are not finite, and so on. utilspolygon_mesh_note returns NULL past the last note. */
    UTILSPOLYGON_API int64_t utilspolygon_mesh_note_count(const utilspolygon_mesh* mesh);
    UTILSPOLYGON_API const char* utilspolygon_mesh_note(const utilspolygon_mesh* mesh, int64_t index);

    /* ---- Planes ----------------------------------------------------------------------------------- */

    typedef struct utilspolygon_plane_options
    {
        /* How many groups to number, largest total area first: UTILSPOLYGON_DEFAULT_MAX_PLANES (10)
           by default, a negative value every group with a nonzero area, 0 none. */
        int32_t max_planes;
        /* As in utilspolygon_load_options: 0 (the default) for every core, 1 for the calling thread. */
        int32_t threads;
    } utilspolygon_plane_options;

/* The number of planes every interface numbers unless told otherwise. */
#define UTILSPOLYGON_DEFAULT_MAX_PLANES 10

    /* The defaults: UTILSPOLYGON_DEFAULT_MAX_PLANES planes, every core. A NULL options pointer means
       the same. */
    UTILSPOLYGON_API utilspolygon_plane_options utilspolygon_plane_options_default(void);

    /* One numbered group. */
    typedef struct utilspolygon_plane
    {
        /* 1 for the group with the largest total area, then 2, 3, ... */
        int32_t plane;
        int32_t reserved; /* 0 */
        int64_t facet_count;
        /* The group's total: the facets' Heron areas summed in array order in single precision,
           the very value the plane finder ranked. */
        float area;
        /* The group's orientation: the unit normal of its first facet, each component truncated
           toward zero to four decimals. */
        float normal[3];
        /* area divided by the model's total area (0 when that is 0 or not finite). */
        double share;
    } utilspolygon_plane;

    /* The plane finder's result on one mesh. Free it with utilspolygon_planes_free. */
    typedef struct utilspolygon_planes utilspolygon_planes;

    /* Groups the mesh's facets by orientation, as LibraryOpenGL::FindPlanes does: facets whose unit
       normals truncated to four decimals agree form one group wherever they lie, the groups are
       ranked by total area, largest first (of equal totals, the group whose first facet comes later
       first), and the first max_planes of them are numbered. The areas and normals come from the
       vertices as the mesh holds them, so the two placements of one file can differ in their last
       bits. On UTILSPOLYGON_OK *planes receives a new result, otherwise
       NULL. Fails with UTILSPOLYGON_INVALID_ARGUMENT for a mesh of more than 2^31 - 1 triangles and
       UTILSPOLYGON_OUT_OF_MEMORY when the working tables cannot be had. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_find_planes(const utilspolygon_mesh* mesh,
                                                                  const utilspolygon_plane_options* options,
                                                                  utilspolygon_planes** planes,
                                                                  utilspolygon_error* error);

    /* The same on `triangle_count` triangles that the caller holds (from any source; only their
       vertices are read, and nothing is kept after the call). */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_find_planes_in(
        const utilspolygon_triangle* triangles, int64_t triangle_count,
        const utilspolygon_plane_options* options, utilspolygon_planes** planes, utilspolygon_error* error);

    /* Frees a plane result; NULL is allowed. */
    UTILSPOLYGON_API void utilspolygon_planes_free(utilspolygon_planes* planes);

    /* The number of orientation groups, numbered or not: FindPlanes's result. */
    UTILSPOLYGON_API int64_t utilspolygon_planes_group_count(const utilspolygon_planes* planes);

    /* The numbered groups, plane 1 first (NULL when there are none). */
    UTILSPOLYGON_API int64_t utilspolygon_planes_count(const utilspolygon_planes* planes);
    UTILSPOLYGON_API const utilspolygon_plane* utilspolygon_planes_table(const utilspolygon_planes* planes);

    /* One plane number per triangle, utilspolygon_planes_triangle_count of them, 0 for a facet whose
       group is not numbered (NULL when there are no triangles). */
    UTILSPOLYGON_API const int32_t* utilspolygon_planes_index(const utilspolygon_planes* planes);
    UTILSPOLYGON_API int64_t utilspolygon_planes_triangle_count(const utilspolygon_planes* planes);

    /* The sum of every facet's area, in array order. */
    UTILSPOLYGON_API float utilspolygon_planes_model_area(const utilspolygon_planes* planes);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* UTILSPOLYGON_UTILSPOLYGON_H */
