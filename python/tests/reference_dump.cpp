// Loads one file with the specified class alone and writes what it made of it to stdout, raw,
// so that the Python tests can compare the module's arrays with it bit for bit.
//
//   utilspolygon_python_reference binary_stl|ascii_stl|obj FILE
//
// Output, native byte order: int64 count (for binary STL the header count), int64 fill result,
// the 12 floats of _MinMax, 12 floats per record filled, int32 plane finder result, int32 last
// progress value, one int32 plane number per record (0 where the finder numbered none; 10 planes).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utilspolygon/LibraryOpenGL.h>
#include <vector>

using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;

namespace
{

template <typename T> void Put(const T* values, size_t count)
{
    std::fwrite(values, sizeof(T), count, stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s binary_stl|ascii_stl|obj FILE\n", argv[0]);
        return 2;
    }
    const std::string format = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* data = bytes.data();
    const int64_t size = static_cast<int64_t>(bytes.size());

    UtilsPolygon::LibraryOpenGL library;
    _MinMax bounds{};
    std::vector<_Triangle> triangles;
    int64_t count = 0;
    int64_t fill = 0;
    if (format == "binary_stl")
    {
        int32_t header = 0;
        if (size >= 84)
            std::memcpy(&header, data + 80, 4);
        count = header;
        // Room for the records whose 48 data bytes are present, whatever the header promises.
        const int64_t present = size >= 84 + 48 ? (size - 84 - 48) / 50 + 1 : 0;
        triangles.resize(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(header, present))));
        fill = library.GetArray(data, size, triangles.empty() ? nullptr : &triangles[0].normal.x, &bounds);
    }
    else if (format == "ascii_stl")
    {
        count = library.GetCountTriangles_ASCII(data, size);
        triangles.resize(static_cast<size_t>(count));
        fill = library.GetArray_ASCII(data, size, triangles.data(), &bounds);
    }
    else if (format == "obj")
    {
        const int32_t objCount = library.GetCountTriangles_OBJ(data, size);
        count = objCount;
        triangles.resize(static_cast<size_t>(objCount));
        fill = static_cast<int64_t>(library.GetArray_OBJ(data, size, triangles.data(), objCount, &bounds));
    }
    else
    {
        std::fprintf(stderr, "unknown format %s\n", argv[1]);
        return 2;
    }
    triangles.resize(static_cast<size_t>(std::max<int64_t>(fill, 0)));

    std::vector<int32_t> planes(triangles.size(), 0);
    int32_t stage = 0;
    const int32_t groups = library.FindPlanes(triangles.data(), static_cast<int32_t>(triangles.size()),
                                              nullptr, planes.data(), nullptr, 10, &stage);
    Put(&count, 1);
    Put(&fill, 1);
    Put(&bounds.maxX, 12);
    Put(&triangles.data()->normal.x, 12 * triangles.size());
    Put(&groups, 1);
    Put(&stage, 1);
    Put(planes.data(), planes.size());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
