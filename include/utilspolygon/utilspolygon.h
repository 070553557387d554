/* utilspolygon C interface: detect, load and analyse binary STL, ASCII STL and Wavefront OBJ meshes. */
#ifndef UTILSPOLYGON_UTILSPOLYGON_H
#define UTILSPOLYGON_UTILSPOLYGON_H

#include "export.h"

#include <stdint.h>

/* The version of this header. utilspolygon_version() gives the version of the library that is
   loaded, which may be newer within the same major version. */
#define UTILSPOLYGON_VERSION_MAJOR 0
#define UTILSPOLYGON_VERSION_MINOR 2
#define UTILSPOLYGON_VERSION_PATCH 0
#define UTILSPOLYGON_VERSION                                                                                 \
    ((UTILSPOLYGON_VERSION_MAJOR << 16) | (UTILSPOLYGON_VERSION_MINOR << 8) | UTILSPOLYGON_VERSION_PATCH)

#ifdef __cplusplus
extern "C"
{
#endif

    /* Every function here is safe to call from any number of threads at once: the library keeps no
       error variable and no cache, and its only global state is a few idle worker threads that one
       call leaves for the next (each call has its threads to itself; so that they never run in
       unmapped code, the library stays loaded after dlclose on Linux; Windows keeps none). A mesh or
       planes handle may be read by several threads at once; freeing it while another thread reads
       it is the caller's error. No function keeps a pointer that it was given beyond its return.
       Pointers that a function returns into a handle stay valid until that handle is freed.
       Nothing is logged and nothing is written to standard output or standard error. */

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
        UTILSPOLYGON_INVALID_ARGUMENT = 8,
        /* A file was not written: the destination is one that must be kept (a file read in the same
           run, under any of its names), is not a regular file, appeared while the content was made,
           or the system refused the write or the rename. The destination is left as it was. */
        UTILSPOLYGON_NOT_WRITTEN = 9,
        /* The progress callback returned nonzero: the call stopped, freed what it had made and
           gives no result. */
        UTILSPOLYGON_CANCELLED = 10,
        /* A load into the caller's array (utilspolygon_load_path_into, utilspolygon_load_bytes_into)
           found more records than the array holds: the result's `needed` says how many it must hold;
           the array was not written. */
        UTILSPOLYGON_BUFFER_TOO_SMALL = 11
    };

    /* The lowercase name of a status ("ok", "truncated", "rejected", "unknown_format", "unreadable",
       "empty", "out_of_memory", "changed_while_read", "invalid_argument", "not_written", "cancelled",
       "buffer_too_small"); "unknown" for any other value. The string is static. */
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

    /* How the text formats are read. */
    typedef int32_t utilspolygon_grammar;
    enum
    {
        /* As their writers mean them (docs/formats.md): ASCII STL as white space separated tokens,
           keywords in any letter case, any number of solids, every coordinate one whole number;
           OBJ with any ASCII white space between tokens, "\" continuation lines, and faces whose
           corners name no vertex left out (a note says how many). */
        UTILSPOLYGON_GRAMMAR_STANDARD = 0,
        /* Exactly the LibraryOpenGL class's byte-triggered rules, with its bits. */
        UTILSPOLYGON_GRAMMAR_SPECIFIED = 1
    };

    /* "standard" or "specified"; "unknown" for any other value. The string is static. */
    UTILSPOLYGON_API const char* utilspolygon_grammar_name(utilspolygon_grammar grammar);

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

/* Longest message, terminating NUL included. A load's messages never contain the file's path; a
   write's name the destination and the kept file it would have replaced. */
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
         2. text that starts with "solid", any case, after an optional UTF-8 byte order mark and
            white space: ASCII STL; text here allows stray control bytes, up to one in 64 of the
            first 64 KiB (a binary record holds far more);
         3. text whose statements are nearly all OBJ keywords, with at least one "v": OBJ;
         4. not text, and the records that the count promises fit with bytes after them: binary STL;
         5. a name ending in ".obj": OBJ; a name ending in ".stl": ASCII STL if text, else binary STL;
         6. anything else: unknown.
       Reads only [bytes, bytes + length). Returns the format and, when `out` is not NULL, fills it.
       Returns UTILSPOLYGON_FORMAT_UNKNOWN for NULL bytes with a positive length. */
    UTILSPOLYGON_API utilspolygon_format utilspolygon_detect(const void* bytes, int64_t length,
                                                             const char* name_hint,
                                                             utilspolygon_detection* out);

    /* ---- Progress --------------------------------------------------------------------------------- */

    /* What a progress report counts. */
    typedef int32_t utilspolygon_progress_stage;
    enum
    {
        /* Bytes of the file read (path loads): `done` of `total` bytes. A centered binary STL is
           read twice, and its total counts both readings. */
        UTILSPOLYGON_PROGRESS_READ = 1,
        /* Records decoded into triangles: `done` of `total` records (the count that sized the
           mesh). */
        UTILSPOLYGON_PROGRESS_DECODE = 2,
        /* The plane finder's steps: `done` of `total` (6) steps finished. */
        UTILSPOLYGON_PROGRESS_PLANES = 3
    };

    /* Called by a load or a plane search on the thread that made the call, never on one of its
       workers and never while the library holds a lock, between pieces of work: at the start of a
       stage (done 0), after pieces of a few MB, and at its end (done == total). `done` never
       decreases within a stage. Returning nonzero cancels the call: it frees everything it made and
       returns UTILSPOLYGON_CANCELLED. The callback must not call back into the same load. The result
       of a call that is not cancelled is bit for bit the same with or without a callback. */
    typedef int (*utilspolygon_progress_callback)(void* user, utilspolygon_progress_stage stage, int64_t done,
                                                  int64_t total);

    /* A progress callback and the pointer it is given. The calls that take one are the plain calls
       with an extra argument (NULL or a NULL callback: no reports), so that the option structs keep
       the size that programs built against an earlier header pass. */
    typedef struct utilspolygon_progress
    {
        utilspolygon_progress_callback callback;
        void* user;
    } utilspolygon_progress;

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
        /* UTILSPOLYGON_GRAMMAR_STANDARD (0, the default) or UTILSPOLYGON_GRAMMAR_SPECIFIED. */
        utilspolygon_grammar grammar;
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
       The file is read with positional reads by the load's threads, each its own ranges, never
       mapped: a binary STL in chunks of a few hundred KB straight into the mesh, a text file a window
       of a few hundred KB at a time into a buffer of each thread's own (no copy of the file; an OBJ
       by the specified grammar, and a text whose rejection or notes quote it, are read whole into
       memory of the library's own). So a file that another process shortens cannot
       crash the process; a file whose size changes while it is read gives
       UTILSPOLYGON_CHANGED_WHILE_READ.
       Otherwise as utilspolygon_load_bytes, with the path as the name hint unless the options give
       one. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_path(const char* path,
                                                                const utilspolygon_load_options* options,
                                                                utilspolygon_mesh** mesh,
                                                                utilspolygon_error* error);

    /* utilspolygon_load_bytes and utilspolygon_load_path with progress reports: UTILSPOLYGON_PROGRESS_READ
       (path loads) then UTILSPOLYGON_PROGRESS_DECODE. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_bytes_with_progress(
        const void* bytes, int64_t length, const utilspolygon_load_options* options,
        const utilspolygon_progress* progress, utilspolygon_mesh** mesh, utilspolygon_error* error);
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_path_with_progress(
        const char* path, const utilspolygon_load_options* options, const utilspolygon_progress* progress,
        utilspolygon_mesh** mesh, utilspolygon_error* error);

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
        /* The grammar that read the text (binary STL: the option as given). */
        utilspolygon_grammar grammar;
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

    /* A named run of triangles: a solid of an ASCII STL, a group ("g") or object ("o") of an OBJ.
       Read by the standard grammar only; the specified one reports none. */
    typedef struct utilspolygon_part
    {
        /* The name as the file writes it (the rest of the "solid", "g" or "o" line, trimmed), not
           NUL-terminated inside the file's bytes but here followed by a NUL; name_size bytes. */
        const char* name;
        int64_t name_size;
        /* The part's triangles: [first, first + count) of the mesh's triangles. */
        int64_t first;
        int64_t count;
    } utilspolygon_part;

    /* The parts in file order; utilspolygon_mesh_part returns 0 and leaves *part alone past the last
       one, 1 otherwise. The name stays valid until the mesh is freed. */
    UTILSPOLYGON_API int64_t utilspolygon_mesh_part_count(const utilspolygon_mesh* mesh);
    UTILSPOLYGON_API int32_t utilspolygon_mesh_part(const utilspolygon_mesh* mesh, int64_t index,
                                                    utilspolygon_part* part);

    /* ---- Loading into the caller's array ----------------------------------------------------------- */

    /* What a load into the caller's array found out: the mesh information and bounds a load gives,
       and the records the array must hold for this source. */
    typedef struct utilspolygon_load_result
    {
        /* As utilspolygon_mesh_get_info gives it; triangle_count is the records written to the array
           (0 on every status but UTILSPOLYGON_OK and UTILSPOLYGON_TRUNCATED). */
        utilspolygon_mesh_info info;
        utilspolygon_bounds bounds;
        /* The capacity the load needs: the binary STL records present (the header count or fewer),
           a text format's count (which may exceed the triangles written). Set once it is known, on
           UTILSPOLYGON_BUFFER_TOO_SMALL too; -1 when the load stopped before it knew. */
        int64_t needed;
    } utilspolygon_load_result;

    /* Loads as utilspolygon_load_bytes does, into the caller's array of `capacity` triangles instead
       of a new mesh: the triangles and bounds are bit for bit those of utilspolygon_load_bytes, and
       nothing of the triangles' size is allocated. The array may have any alignment of a float.
       - `triangles` NULL with `capacity` 0 asks only for the count: the call returns UTILSPOLYGON_OK
         with result->needed (and result->info.triangle_count 0). For binary STL that costs the
         header alone; a text format is read whole to count it (and, by the standard grammar,
         loaded). A source the ordinary load refuses before it counts (unknown format, empty,
         unreadable) gives that status; a text that its reader rejects once it fills may still
         answer with a count.
       - A capacity below the count gives UTILSPOLYGON_BUFFER_TOO_SMALL, result->needed and an
         array not written.
       - On UTILSPOLYGON_OK and UTILSPOLYGON_TRUNCATED the first result->info.triangle_count records
         hold the triangles and the rest of the array is untouched. On any other status (a file that
         changed while it was read, a rejected text...) the array's content is unspecified: it may
         have been written in part.
       Binary STL is decoded straight into the array; ASCII STL and OBJ read by the standard
       grammar are decoded into memory of the library's own and copied (they save no memory yet),
       and read by the specified grammar straight into the array. Except: ASCII STL by the standard
       grammar on several threads copies its pieces into the array once the text is accepted (no
       memory of the triangles' size beside it), and on one thread writes straight into an array
       with room for length / 80 + 1 triangles, the most the bytes can hold. `result` is required;
       `error` may be NULL. */
    UTILSPOLYGON_API utilspolygon_status
    utilspolygon_load_bytes_into(const void* bytes, int64_t length, const utilspolygon_load_options* options,
                                 utilspolygon_triangle* triangles, int64_t capacity,
                                 utilspolygon_load_result* result, utilspolygon_error* error);

    /* utilspolygon_load_path's reading (positional reads, a binary STL in chunks by the load's
       threads, a file whose size changes gives UTILSPOLYGON_CHANGED_WHILE_READ) into the caller's
       array, as utilspolygon_load_bytes_into. A load into a warm array needs no fresh memory beyond
       one read buffer of a few MB per thread. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_path_into(
        const char* path, const utilspolygon_load_options* options, utilspolygon_triangle* triangles,
        int64_t capacity, utilspolygon_load_result* result, utilspolygon_error* error);

    /* The two above with progress reports, as utilspolygon_load_path_with_progress gives them. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_bytes_into_with_progress(
        const void* bytes, int64_t length, const utilspolygon_load_options* options,
        const utilspolygon_progress* progress, utilspolygon_triangle* triangles, int64_t capacity,
        utilspolygon_load_result* result, utilspolygon_error* error);
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_path_into_with_progress(
        const char* path, const utilspolygon_load_options* options, const utilspolygon_progress* progress,
        utilspolygon_triangle* triangles, int64_t capacity, utilspolygon_load_result* result,
        utilspolygon_error* error);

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

    /* The plane searches with progress reports: UTILSPOLYGON_PROGRESS_PLANES, 0 to 6 of 6 steps. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_find_planes_with_progress(
        const utilspolygon_mesh* mesh, const utilspolygon_plane_options* options,
        const utilspolygon_progress* progress, utilspolygon_planes** planes, utilspolygon_error* error);
    UTILSPOLYGON_API utilspolygon_status utilspolygon_find_planes_in_with_progress(
        const utilspolygon_triangle* triangles, int64_t triangle_count,
        const utilspolygon_plane_options* options, const utilspolygon_progress* progress,
        utilspolygon_planes** planes, utilspolygon_error* error);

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

    /* ---- Indexed mesh ----------------------------------------------------------------------------- */

    typedef struct utilspolygon_weld_options
    {
        /* 0 (the default): corners whose coordinates are equal as floats are one vertex (+0 and -0
           are equal; a corner with a NaN coordinate is a vertex of its own). A positive value: the
           corners that fall into one cell of a grid of cubes of that size are one vertex, the cell
           of a coordinate x being floor(x / tolerance) computed in double; two corners closer than
           the tolerance on either side of a cell wall stay apart. Negative or not finite:
           UTILSPOLYGON_INVALID_ARGUMENT. */
        double tolerance;
        /* As in utilspolygon_load_options: 0 (the default) for every core, 1 for the calling
           thread. The result is the same for every number. */
        int32_t threads;
        int32_t reserved; /* 0 */
    } utilspolygon_weld_options;

    UTILSPOLYGON_API utilspolygon_weld_options utilspolygon_weld_options_default(void);

    /* A shared vertex table and three vertex numbers per facet. Free it with
       utilspolygon_indexed_free. */
    typedef struct utilspolygon_indexed utilspolygon_indexed;

    /* Welds the mesh's corners into vertices. The vertices come in order of first appearance (the
       corners in array order, v1, v2, v3 of each facet), each with the coordinates of its first
       corner; facet f's numbers are those of its v1, v2 and v3, so the face table is also the map
       from each corner (3 f + k) to its vertex. The numbers are 32-bit while the corners number
       fewer than 2^32 - 1, 64-bit beyond. On UTILSPOLYGON_OK *indexed receives a new result,
       otherwise NULL. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_weld(const utilspolygon_mesh* mesh,
                                                           const utilspolygon_weld_options* options,
                                                           utilspolygon_indexed** indexed,
                                                           utilspolygon_error* error);

    /* The same on `triangle_count` triangles that the caller holds (only their vertices are read). */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_weld_in(const utilspolygon_triangle* triangles,
                                                              int64_t triangle_count,
                                                              const utilspolygon_weld_options* options,
                                                              utilspolygon_indexed** indexed,
                                                              utilspolygon_error* error);

    /* Frees an indexed mesh; NULL is allowed. */
    UTILSPOLYGON_API void utilspolygon_indexed_free(utilspolygon_indexed* indexed);

    /* The vertices: x, y, z of each, 3 x utilspolygon_indexed_vertex_count floats (NULL when none). */
    UTILSPOLYGON_API int64_t utilspolygon_indexed_vertex_count(const utilspolygon_indexed* indexed);
    UTILSPOLYGON_API const float* utilspolygon_indexed_vertices(const utilspolygon_indexed* indexed);

    /* The facets: 3 x utilspolygon_indexed_face_count vertex numbers, in the table of the size that
       utilspolygon_indexed_index_size gives (4 or 8 bytes); the other table is NULL. */
    UTILSPOLYGON_API int64_t utilspolygon_indexed_face_count(const utilspolygon_indexed* indexed);
    UTILSPOLYGON_API int32_t utilspolygon_indexed_index_size(const utilspolygon_indexed* indexed);
    UTILSPOLYGON_API const uint32_t* utilspolygon_indexed_faces32(const utilspolygon_indexed* indexed);
    UTILSPOLYGON_API const uint64_t* utilspolygon_indexed_faces64(const utilspolygon_indexed* indexed);

    /* An OBJ file's own vertex table and faces as an indexed mesh, nothing merged: every "v" with
       three values in file order (the coordinates as read, as float), and each face whose corners
       all name vertices defined before it, relative references resolved, split into triangles as
       the standard load splits it (c1 c2 c3, c4 c1 c3, c5 c4 c3, ...); a face with a corner that
       names no vertex is left out. The soup of the result is, bit for bit, the triangles of the
       standard load with the coordinates as read. The options are the load's: format 0 (detect) or
       UTILSPOLYGON_FORMAT_OBJ, placement UTILSPOLYGON_PLACEMENT_AS_READ and the standard grammar
       only (else UTILSPOLYGON_INVALID_ARGUMENT); the read runs on the calling thread. Bytes detected
       as STL give UTILSPOLYGON_REJECTED, bytes of no format UTILSPOLYGON_UNKNOWN_FORMAT. On
       UTILSPOLYGON_OK *indexed receives a new result, otherwise NULL. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_load_indexed_obj_bytes(
        const void* bytes, int64_t length, const utilspolygon_load_options* options,
        utilspolygon_indexed** indexed, utilspolygon_error* error);
    UTILSPOLYGON_API utilspolygon_status
    utilspolygon_load_indexed_obj_path(const char* path, const utilspolygon_load_options* options,
                                       utilspolygon_indexed** indexed, utilspolygon_error* error);

    /* ---- Checks ----------------------------------------------------------------------------------- */

/* How many facet numbers a count carries. */
#define UTILSPOLYGON_EXAMPLE_FACETS 8

    /* How often a fault occurs, and the lowest facet numbers (0-based, ascending) where it does. */
    typedef struct utilspolygon_check_count
    {
        int64_t count;
        int32_t example_count; /* how many of examples are set: min(count, 8), or fewer (see each) */
        int32_t reserved;      /* 0 */
        int64_t examples[UTILSPOLYGON_EXAMPLE_FACETS];
    } utilspolygon_check_count;

    /* One shell: a set of facets connected through shared edges (sharing only a vertex does not
       connect). Shells are numbered in order of their lowest facet. */
    typedef struct utilspolygon_shell
    {
        int64_t first_facet;
        int64_t facet_count;
        int64_t vertex_count; /* vertices used by its facets */
        int64_t edge_count;   /* distinct edges of its facets */
        /* The sums over its facets in double (in blocks of 32,768 facets in facet order, then the
           blocks in order, for every thread count): area |e1 x e2| / 2 and signed volume
           v1 . (v2 x v3) / 6 (positive for a closed shell whose facets face outward). The volume
           depends on where the shell lies unless it is closed. */
        double area;
        double signed_volume;
        float min[3]; /* the extremes of its vertices */
        float max[3];
        /* 1 when no edge of the shell is a boundary edge or a non-manifold edge. */
        int32_t closed;
        /* 1 when no edge of the shell is traversed twice in the same direction. */
        int32_t oriented;
        /* V - E + F; for a closed shell 2 - 2 genus. */
        int64_t euler_characteristic;
        /* (2 - euler_characteristic) / 2 for a closed, oriented shell; -1 otherwise. */
        int64_t genus;
    } utilspolygon_shell;

    typedef struct utilspolygon_analysis_summary
    {
        int64_t facet_count;
        int64_t vertex_count;
        /* Distinct undirected edges: pairs of different vertices that are consecutive corners of a
           facet. A facet with two corners at one vertex has fewer than three. */
        int64_t edge_count;
        int64_t shell_count;
        int64_t closed_shell_count;
        /* Edges used by one facet; the facets that use them. */
        utilspolygon_check_count boundary_edges;
        /* Edges used by more than two facets; the facets that use them. */
        utilspolygon_check_count non_manifold_edges;
        /* Edges that two facets traverse in the same direction (their orientations disagree);
           the facets that do. */
        utilspolygon_check_count same_direction_edges;
        /* Facets with two corners at one vertex or whose area, computed in double, is 0. */
        utilspolygon_check_count degenerate_facets;
        /* Facets with the same three vertices as a lower-numbered facet, in any order. */
        utilspolygon_check_count duplicate_facets;
        /* Sums over every facet, in double, in an order that does not depend on the threads. */
        double area;
        double signed_volume;
        /* No boundary edge and no non-manifold edge (and at least one facet). */
        int32_t watertight;
        /* No edge traversed twice in the same direction (and at least one facet). */
        int32_t consistently_oriented;
    } utilspolygon_analysis_summary;

    /* An edge between two vertices of the indexed mesh, v1 < v2. */
    typedef struct utilspolygon_edge
    {
        int64_t v1;
        int64_t v2;
    } utilspolygon_edge;

    typedef int32_t utilspolygon_edge_kind;
    enum
    {
        UTILSPOLYGON_EDGES_BOUNDARY = 0,
        UTILSPOLYGON_EDGES_NON_MANIFOLD = 1,
        UTILSPOLYGON_EDGES_SAME_DIRECTION = 2
    };

    typedef struct utilspolygon_analyze_options
    {
        /* The weld's tolerance (utilspolygon_weld_options); unused by utilspolygon_analyze_indexed. */
        double tolerance;
        /* As in utilspolygon_load_options; the result is the same for every number. */
        int32_t threads;
        /* 1 keeps the lists: the boundary, non-manifold and same-direction edges, and each facet's
           shell. 0 (the default) only counts. */
        int32_t lists;
    } utilspolygon_analyze_options;

    UTILSPOLYGON_API utilspolygon_analyze_options utilspolygon_analyze_options_default(void);

    /* The checks' result. Free it with utilspolygon_analysis_free. */
    typedef struct utilspolygon_analysis utilspolygon_analysis;

    /* Welds the mesh as utilspolygon_weld does and checks the indexed mesh. On UTILSPOLYGON_OK
     *analysis receives a new result, otherwise NULL. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_analyze(const utilspolygon_mesh* mesh,
                                                              const utilspolygon_analyze_options* options,
                                                              utilspolygon_analysis** analysis,
                                                              utilspolygon_error* error);

    /* The checks on an indexed mesh as it stands. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_analyze_indexed(
        const utilspolygon_indexed* indexed, const utilspolygon_analyze_options* options,
        utilspolygon_analysis** analysis, utilspolygon_error* error);

    /* Frees a result; NULL is allowed. */
    UTILSPOLYGON_API void utilspolygon_analysis_free(utilspolygon_analysis* analysis);

    UTILSPOLYGON_API void utilspolygon_analysis_get_summary(const utilspolygon_analysis* analysis,
                                                            utilspolygon_analysis_summary* summary);

    /* The shells, in order of their lowest facet (NULL when there are none). */
    UTILSPOLYGON_API int64_t utilspolygon_analysis_shell_count(const utilspolygon_analysis* analysis);
    UTILSPOLYGON_API const utilspolygon_shell*
    utilspolygon_analysis_shells(const utilspolygon_analysis* analysis);

    /* With lists set: each facet's shell number (facet_count of them); otherwise NULL. */
    UTILSPOLYGON_API const int64_t* utilspolygon_analysis_facet_shells(const utilspolygon_analysis* analysis);

    /* With lists set: the edges of one kind, ascending by (v1, v2); otherwise none. */
    UTILSPOLYGON_API int64_t utilspolygon_analysis_edge_count(const utilspolygon_analysis* analysis,
                                                              utilspolygon_edge_kind kind);
    UTILSPOLYGON_API const utilspolygon_edge*
    utilspolygon_analysis_edges(const utilspolygon_analysis* analysis, utilspolygon_edge_kind kind);

    /* ---- Planes with an offset, and laying a part flat ---------------------------------------------- */

    /* One plane of the model's surface: facets of one orientation group (as utilspolygon_find_planes
       groups them) that also lie at the same offset along the group's normal, within the tolerance
       (utilspolygon_offset_planes_tolerance). Its facets need not touch: a chair's four leg ends
       are one plane. */
    typedef struct utilspolygon_offset_plane
    {
        /* 1 for the largest area, then 2, 3, ... (of equal areas, the plane whose first facet comes
           first). */
        int32_t number;
        /* The orientation group's number when every group is numbered (utilspolygon_find_planes with
           max_planes -1): all planes of one group share it. */
        int32_t group;
        /* 1 when no vertex of the model lies beyond the plane, along its normal, by more than the
           tolerance: only such a plane can rest on a bed; 0 when some vertex does; -1 for a plane
           beyond the 4096 largest, which are the ones tested (a curved surface has a plane per
           facet; utilspolygon_lay_flat tests a plane it is given by number). */
        int32_t supporting;
        /* 1 when supporting and the model's center of mass projects inside the contact hull by a
           margin above the tolerance. */
        int32_t stable;
        /* The plane's facets: facet_count indices from facet_offset into
           utilspolygon_offset_planes_facets, ascending. */
        int64_t facet_count;
        int64_t facet_offset;
        /* The convex hull of the plane's vertices, counter-clockwise in (axis_u, axis_v): hull_count
           points (two doubles each) from hull_offset into utilspolygon_offset_planes_hull. */
        int64_t hull_count;
        int64_t hull_offset;
        /* Sum of the facets' areas, in double. */
        double area;
        /* Unit normal: the facets' area vectors summed, in double, and normalized. */
        double normal[3];
        /* normal . centroid: the plane's signed distance from the origin. */
        double offset;
        /* The facets' centroids weighted by their areas. */
        double centroid[3];
        /* The area of the convex hull: the contact area when the plane rests on a bed. */
        double hull_area;
        /* For a supporting plane, the distance from the center of mass, projected onto the plane,
           to the hull's boundary: positive inside, negative outside. 0 for other planes. */
        double margin;
        /* The plane's own axes: axis_u, axis_v and -normal are the rows of the rotation that lays
           the plane on a bed (utilspolygon_lay_flat_result.rotation). */
        double axis_u[3];
        double axis_v[3];
    } utilspolygon_offset_plane;

    /* The planes of one mesh. Free them with utilspolygon_offset_planes_free. */
    typedef struct utilspolygon_offset_planes utilspolygon_offset_planes;

    typedef struct utilspolygon_offset_plane_options
    {
        int32_t threads; /* as in utilspolygon_load_options; the results never depend on it */
        /* 0 (the default): every plane is listed. N > 0: every plane is found and ranked, but only
           the N largest are listed (measured, with their hulls): the supporting planes are among
           the UTILSPOLYGON_TESTED_PLANES largest, and a curved surface has millions of planes. */
        int32_t largest;
    } utilspolygon_offset_plane_options;

/* The supporting test runs for this many of the largest planes. */
#define UTILSPOLYGON_TESTED_PLANES 4096

    /* Splits every orientation group into planes and measures each (see utilspolygon_offset_plane).
       The tolerance is 4 units in the last place of the model's size: the largest of the bounding
       box's extents and of its coordinates' magnitudes, the scale at which its vertices are
       stored, so that a face that is flat in the file is one plane and a plane's vertices are flat
       to float precision. The center of mass is that of the solid when the surface is closed (its
       area vectors sum to nothing, within 1e-9 of the total, and it encloses a volume), else that of
       the surface. Fails with UTILSPOLYGON_INVALID_ARGUMENT beyond 2^31 - 1 triangles. */
    UTILSPOLYGON_API utilspolygon_status
    utilspolygon_find_offset_planes(const utilspolygon_triangle* triangles, int64_t triangle_count,
                                    const utilspolygon_offset_plane_options* options,
                                    utilspolygon_offset_planes** planes, utilspolygon_error* error);

    UTILSPOLYGON_API void utilspolygon_offset_planes_free(utilspolygon_offset_planes* planes);

    /* The planes listed, number 1 first (NULL when there are none). */
    UTILSPOLYGON_API int64_t utilspolygon_offset_planes_count(const utilspolygon_offset_planes* planes);
    /* The planes found: the count listed, or more when `largest` left some out. */
    UTILSPOLYGON_API int64_t utilspolygon_offset_planes_found(const utilspolygon_offset_planes* planes);
    UTILSPOLYGON_API const utilspolygon_offset_plane*
    utilspolygon_offset_planes_table(const utilspolygon_offset_planes* planes);
    /* Every plane's facet indices, plane by plane. */
    UTILSPOLYGON_API const int64_t*
    utilspolygon_offset_planes_facets(const utilspolygon_offset_planes* planes);
    /* Every plane's hull, two doubles (u, v) per point, plane by plane. */
    UTILSPOLYGON_API const double* utilspolygon_offset_planes_hull(const utilspolygon_offset_planes* planes);
    /* The tolerance of the offsets and of the supporting test, in the model's units. */
    UTILSPOLYGON_API double utilspolygon_offset_planes_tolerance(const utilspolygon_offset_planes* planes);
    /* The center of mass used for stability, and whether it is that of a solid (1) or of a surface. */
    UTILSPOLYGON_API void utilspolygon_offset_planes_mass_center(const utilspolygon_offset_planes* planes,
                                                                 double center[3], int32_t* solid);

    /* Which plane to lay flat. */
    typedef struct utilspolygon_lay_flat_options
    {
        /* 0 (the default): the best plane, the largest stable supporting plane (when no supporting
           plane is stable, the supporting plane with the largest margin); N > 0: plane N, whatever
           it is; -1: the supporting plane whose normal is nearest to `direction` (within 10 degrees). */
        int32_t plane;
        int32_t threads;
        double direction[3];
    } utilspolygon_lay_flat_options;

    UTILSPOLYGON_API utilspolygon_lay_flat_options utilspolygon_lay_flat_options_default(void);

    typedef struct utilspolygon_lay_flat_result
    {
        int32_t plane;      /* the number of the plane laid flat */
        int32_t supporting; /* as in utilspolygon_offset_plane */
        int32_t stable;
        int32_t reserved; /* 0 */
        /* Row-major: p' = rotation * p + translation, in double, then rounded to float. The rotation
           turns the plane's normal to (0, 0, -1); the translation puts the highest vertex along the
           normal (for a supporting plane, the plane itself) at z = 0 and centers the moved model's
           bounding box in x and y on the origin. */
        double rotation[9];
        double translation[3];
        double contact_area; /* the plane's hull area */
        double margin;       /* as in utilspolygon_offset_plane */
        /* The largest |z| of the plane's vertices after the move, rounded to float: how flat it lies. */
        double flatness;
    } utilspolygon_lay_flat_result;

    /* Lays a mesh on one of its planes: fills `result` and, when `moved` is not NULL, gives a new
       mesh of the moved triangles (normals recomputed, bounds as a load writes them, placement as
       read). UTILSPOLYGON_INVALID_ARGUMENT for a plane number beyond the planes, or for a mesh
       without a supporting plane (none to choose, or none near the direction). */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_lay_flat(const utilspolygon_mesh* mesh,
                                                               const utilspolygon_lay_flat_options* options,
                                                               utilspolygon_lay_flat_result* result,
                                                               utilspolygon_mesh** moved,
                                                               utilspolygon_error* error);

    /* ---- Writing ---------------------------------------------------------------------------------- */

    typedef struct utilspolygon_write_options
    {
        /* UTILSPOLYGON_FORMAT_BINARY_STL, _ASCII_STL or _OBJ. UTILSPOLYGON_FORMAT_UNKNOWN (0, the
           default) takes the format from the path's extension (".stl" binary STL, ".obj" OBJ, any
           case) and writes binary STL to bytes. */
        utilspolygon_format format;
        /* As in utilspolygon_load_options; the bytes never depend on it. */
        int32_t threads;
        /* Files that a path write must never replace, under any of their names: the files read in
           the same run. `keep_count` entries (the pointer may be NULL when the count is 0). */
        const char* const* keep;
        int64_t keep_count;
    } utilspolygon_write_options;

    /* The defaults: format from the path, every core, nothing kept. A NULL pointer means the same. */
    UTILSPOLYGON_API utilspolygon_write_options utilspolygon_write_options_default(void);

    /* Bytes that the library made; free them with utilspolygon_bytes_free. */
    typedef struct utilspolygon_bytes utilspolygon_bytes;

    UTILSPOLYGON_API const void* utilspolygon_bytes_data(const utilspolygon_bytes* bytes);
    UTILSPOLYGON_API int64_t utilspolygon_bytes_size(const utilspolygon_bytes* bytes);
    UTILSPOLYGON_API void utilspolygon_bytes_free(utilspolygon_bytes* bytes);

    /* Writes `triangle_count` triangles as a file's bytes:
         binary STL: an 80-byte header that names the writer, the count, and per triangle the normal
           recomputed from its vertices (the rule of utilspolygon_triangle), the vertices' own bits
           and a zero attribute; at most 2^31 - 1 triangles, so that every reader takes the count;
         ASCII STL: "solid utilspolygon", one facet per triangle with the recomputed normal;
         OBJ: a triangle soup has no shared vertex table, so each triangle gets its own three "v"
           lines, then one "f" line per triangle.
       Text gives every float as the shortest decimal that C strtod reads back as the same float
       ("inf", "-inf" and "nan" for the values without digits). Loading the bytes again with
       UTILSPOLYGON_PLACEMENT_AS_READ gives the same triangles bit for bit (NaN apart). On
       UTILSPOLYGON_OK *bytes receives new bytes, otherwise NULL. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_write_bytes(const utilspolygon_triangle* triangles,
                                                                  int64_t triangle_count,
                                                                  const utilspolygon_write_options* options,
                                                                  utilspolygon_bytes** bytes,
                                                                  utilspolygon_error* error);

    /* An indexed mesh as OBJ: `vertex_count` vertices of three floats, then `triangle_count`
       triangles of three 0-based indices into them, written as one "v" line per vertex and one "f"
       line per triangle. UTILSPOLYGON_INVALID_ARGUMENT for an index outside the table. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_write_indexed_obj_bytes(
        const float* vertices, int64_t vertex_count, const uint32_t* indices, int64_t triangle_count,
        const utilspolygon_write_options* options, utilspolygon_bytes** bytes, utilspolygon_error* error);

    /* The same bytes written to `path` (UTF-8 on Windows): into a new temporary file beside it, flushed
       to disk and renamed over the destination only once complete, so a failure leaves the
       destination as it was and removes nothing but the temporary file. UTILSPOLYGON_NOT_WRITTEN,
       without touching the destination, when it is one of options->keep (also under another name,
       or through a link), is not a regular file, or appeared while the bytes were made. A symbolic
       link is kept and the file it names replaced, with its permissions. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_write_path(const utilspolygon_triangle* triangles,
                                                                 int64_t triangle_count, const char* path,
                                                                 const utilspolygon_write_options* options,
                                                                 utilspolygon_error* error);

    /* utilspolygon_write_path for a mesh; the file the mesh was loaded from is kept too. */
    UTILSPOLYGON_API utilspolygon_status
    utilspolygon_mesh_write_path(const utilspolygon_mesh* mesh, const char* path,
                                 const utilspolygon_write_options* options, utilspolygon_error* error);

    /* utilspolygon_lay_flat and utilspolygon_mesh_write_path of the moved mesh in one step, without
       the moved mesh: a binary STL is moved and written block by block (a few megabytes at a time),
       the text formats are made whole. The file has the bytes of the two steps, `result` their
       placement. The destination is checked first, so that a refused one costs no planes; `result`
       stays zero (its plane 0) until the plane is placed, also when the write fails later.
       `options` choose the plane and its threads, `write_options` the format and the writing
       threads; the file the mesh was loaded from is kept. */
    UTILSPOLYGON_API utilspolygon_status utilspolygon_lay_flat_write_path(
        const utilspolygon_mesh* mesh, const utilspolygon_lay_flat_options* options, const char* path,
        const utilspolygon_write_options* write_options, utilspolygon_lay_flat_result* result,
        utilspolygon_error* error);

    /* Any content to a path by the same rules, in pieces: open, write as often as needed, commit.
       `what` names the content in messages ("the picture"; NULL: "the file"). Freeing an output that
       was not committed removes its temporary file and leaves the destination alone. */
    typedef struct utilspolygon_output utilspolygon_output;

    UTILSPOLYGON_API utilspolygon_status utilspolygon_output_open(const char* path, const char* what,
                                                                  const utilspolygon_write_options* options,
                                                                  utilspolygon_output** output,
                                                                  utilspolygon_error* error);
    UTILSPOLYGON_API utilspolygon_status utilspolygon_output_write(utilspolygon_output* output,
                                                                   const void* bytes, int64_t length,
                                                                   utilspolygon_error* error);
    UTILSPOLYGON_API utilspolygon_status utilspolygon_output_commit(utilspolygon_output* output,
                                                                    utilspolygon_error* error);
    UTILSPOLYGON_API void utilspolygon_output_free(utilspolygon_output* output);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* UTILSPOLYGON_UTILSPOLYGON_H */
