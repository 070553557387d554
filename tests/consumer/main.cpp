// Loads one binary STL triangle through the installed library and checks the centered result.
#include <utilspolygon/LibraryOpenGL.h>

#include <cstdio>
#include <cstring>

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
    std::puts("consumer: ok");
    return 0;
}
