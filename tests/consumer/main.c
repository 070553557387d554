/* Loads one binary STL triangle through the installed library's C interface, from memory and from
   a file, and checks the mesh, its planes and an error. Built as C11 with warnings as errors. */
#include <stdio.h>
#include <string.h>
#include <utilspolygon/utilspolygon.h>

/* Builds a one-triangle STL in memory, then follows it through detection, loading, the mesh
   getters and the plane search, freeing the planes and the mesh afterwards. Given a path argument,
   it writes the same bytes there and loads them centered. Last comes a buffer too short to
   recognise. Failed checks add to this counter without stopping the run, and main turns it into
   the exit status. */
static int failures = 0;

static void check(int ok, const char* what)
{
    if (!ok)
    {
        printf("consumer (C): %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv)
{
    /* 80 header bytes, 4 for the count and 50 for one record make 134. */
    char file[134];
    const int32_t count = 1;
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    utilspolygon_mesh* mesh = NULL;
    utilspolygon_error error;
    utilspolygon_load_options options = utilspolygon_load_options_default();
    utilspolygon_mesh_info info;
    utilspolygon_planes* planes = NULL;
    const utilspolygon_triangle* triangle;

    memset(file, 0, sizeof file);
    memcpy(file + 80, &count, sizeof count);
    /* Skips the record's 12-byte normal, which stays zero. The normal of 1 in z expected below
       thus comes from the corners: (1,0,0) x (0,1,0) = (0,0,1). */
    memcpy(file + 84 + 12, vertices, sizeof vertices);

    check(utilspolygon_version() == UTILSPOLYGON_VERSION, "the library's version differs from the header's");
    check(utilspolygon_detect(file, (int64_t)sizeof file, "part.obj", NULL) == UTILSPOLYGON_FORMAT_BINARY_STL,
          "a binary STL named .obj is not detected by its bytes");

    check(utilspolygon_load_bytes(file, (int64_t)sizeof file, NULL, &mesh, &error) == UTILSPOLYGON_OK,
          error.message);
    triangle = utilspolygon_mesh_triangles(mesh);
    check(utilspolygon_mesh_triangle_count(mesh) == 1 && triangle->normal[2] == 1.0f &&
              triangle->v2[0] == 1.0f,
          "the default load moved the triangle from where the file put it");
    /* The box spans 0 to 1 in x, so its centered maximum is 1 - 0.5 = 0.5, while src_max_x keeps
       the file's 1. This holds even though the vertices were not moved. */
    check(utilspolygon_mesh_bounds(mesh)->max_x == 0.5f && utilspolygon_mesh_bounds(mesh)->src_max_x == 1.0f,
          "unexpected bounds");
    utilspolygon_mesh_get_info(mesh, &info);
    check(info.format == UTILSPOLYGON_FORMAT_BINARY_STL && info.header_count == 1 &&
              info.complete_records == 1,
          "unexpected info");
    check(utilspolygon_find_planes(mesh, NULL, &planes, &error) == UTILSPOLYGON_OK, error.message);
    /* Plane numbers start at 1, so the only triangle belongs to plane 1, described by row 0 of the
       table. */
    check(utilspolygon_planes_group_count(planes) == 1 && utilspolygon_planes_index(planes)[0] == 1 &&
              utilspolygon_planes_table(planes)[0].normal[2] == 1.0f,
          "unexpected planes");
    utilspolygon_planes_free(planes);
    utilspolygon_mesh_free(mesh);

    /* the same bytes from a file, centered */
    if (argc > 1)
    {
        FILE* out = fopen(argv[1], "wb");
        /* The file must be closed before the load below, since fclose flushes the buffered bytes
           to it. */
        check(out != NULL && fwrite(file, 1, sizeof file, out) == sizeof file && fclose(out) == 0,
              "cannot write the scratch file");
        options.placement = UTILSPOLYGON_PLACEMENT_CENTERED;
        check(utilspolygon_load_path(argv[1], &options, &mesh, &error) == UTILSPOLYGON_OK, error.message);
        check(utilspolygon_mesh_triangles(mesh)->v1[0] == -0.5f,
              "centered, v1 is not where the class puts it");
        utilspolygon_mesh_free(mesh);
    }

    /* 40 bytes cannot even hold the 84 of header and count. The mesh test shows that a failed load
       leaves NULL in the output, and 14 is the length of "unknown format", so any text after it is
       accepted. */
    check(utilspolygon_load_bytes(file, 40, NULL, &mesh, &error) == UTILSPOLYGON_UNKNOWN_FORMAT &&
              mesh == NULL && error.code == UTILSPOLYGON_UNKNOWN_FORMAT &&
              strncmp(error.message, "unknown format", 14) == 0,
          "40 bytes without a name are not an unknown format");

    if (failures == 0)
        printf("consumer (C): ok, library %s\n", utilspolygon_version_string());
    return failures == 0 ? 0 : 1;
}
