// Loads one binary STL triangle through the installed library, by the class and by the high-level
// interface (asked to center as the class does), and checks the centered result.
#include <cstdio>
#include <cstring>
#include <utilspolygon/LibraryOpenGL.h>
#include <utilspolygon/Mesh.h>

int main()
{
    char file[134] = {};
    const int32_t count = 1;
    std::memcpy(file + 80, &count, sizeof count);
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(file + 84 + 12, vertices, sizeof vertices);

    UtilsPolygon::LibraryOpenGL library;
    UtilsPolygon::_Triangle triangle;
    UtilsPolygon::_MinMax bounds;
    const int32_t result = library.GetArray(file, sizeof file, &triangle.normal.x, &bounds);
    if (result != 1 || triangle.normal.z != 1.0f || triangle.v1.x != -0.5f || bounds.maxX != 0.5f)
    {
        std::puts("consumer: unexpected result");
        return 1;
    }
    // the high-level C++ interface on the same bytes
    UtilsPolygon::LoadOptions centered;
    centered.placement = UtilsPolygon::Placement::Centered;
    const UtilsPolygon::LoadResult loaded = UtilsPolygon::LoadFromMemory(file, sizeof file, centered);
    if (!loaded.Ok() || loaded.mesh.TriangleCount() != 1 ||
        std::memcmp(loaded.mesh.Triangles().data(), &triangle, sizeof triangle) != 0)
    {
        std::puts("consumer: the high-level load differs from the class");
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
