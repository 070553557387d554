// utilspolygon_digest: one line per input with a hash of everything the library computed from it
// (counts, results, records, bounds, plane numbers, progress), a line for the same bytes through
// the C interface, then a total. Every build of the library, on every platform, must print the
// same lines; CI compares them.
//
//   utilspolygon_digest [MODELS_DIR]      the shared models (when the folder exists) and generated files
#include "generated_inputs.h"
#include "utilspolygon/LibraryOpenGL.h"
#include "utilspolygon/utilspolygon.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace
{

using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;

// FNV-1a over 64 bits: enough to tell two byte streams apart, and nothing to port.
class Hash
{
  public:
    void Bytes(const void* data, size_t size)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            state_ = (state_ ^ p[i]) * 0x100000001b3ull;
    }
    // Little-endian whatever the host, so the stream is the same everywhere.
    void Int(int64_t value)
    {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
        Bytes(bytes, sizeof bytes);
    }
    // Every bit of a float counts (signed zeros, infinities, subnormals), except a NaN's sign and
    // payload: which NaN an invalid operation makes is the processor's choice (inf - inf is a
    // negative NaN on x86, a positive one on ARM), and no result of the library depends on it.
    void Floats(const float* values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            uint32_t bits;
            std::memcpy(&bits, &values[i], sizeof bits);
            Int(values[i] != values[i] ? 0x7fc00000 : bits);
        }
    }
    uint64_t Value() const { return state_; }

  private:
    uint64_t state_ = 0xcbf29ce484222325ull;
};

// Records and bounds start as this finite pattern, so what a call did not write is part of the
// digest too (and tells apart from a NaN the call wrote).
constexpr uint32_t kUnwrittenBits = 0xc0ffee42u;

float Unwritten()
{
    float f;
    std::memcpy(&f, &kUnwrittenBits, sizeof f);
    return f;
}

std::vector<_Triangle> UnwrittenRecords(int64_t count)
{
    _Triangle record;
    std::fill(&record.normal.x, &record.normal.x + 12, Unwritten());
    return std::vector<_Triangle>(static_cast<size_t>(std::max<int64_t>(count, 0)), record);
}

_MinMax UnwrittenBounds()
{
    _MinMax bounds;
    std::fill(&bounds.maxX, &bounds.maxX + 12, Unwritten());
    return bounds;
}

std::string Hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

// The total over every line, printed last.
Hash total;

void Print(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    total.Bytes(line.data(), line.size());
}

// The plane finder on loaded records, with a limit of one plane, ten planes and every plane.
std::string PlaneDigest(const std::vector<_Triangle>& records, int32_t count)
{
    std::string text;
    for (const int32_t limit : {1, 10, -1})
    {
        std::vector<int32_t> plane(records.size(), -5);
        int32_t stage = -3;
        const int32_t groups =
            LibraryOpenGL().FindPlanes(records.data(), count, nullptr, plane.data(), nullptr, limit, &stage);
        Hash hash;
        for (const int32_t p : plane)
            hash.Int(p);
        text += " planes(" + std::to_string(limit) + ") " + std::to_string(groups) + " " + Hex(hash.Value()) +
                " stage " + std::to_string(stage);
    }
    return text;
}

std::string LoadedDigest(const std::string& count, const std::string& fill,
                         const std::vector<_Triangle>& records, const _MinMax& bounds, int32_t planeCount)
{
    Hash recordHash, boundsHash;
    recordHash.Floats(records.empty() ? nullptr : &records.front().normal.x, 12 * records.size());
    boundsHash.Floats(&bounds.maxX, 12);
    return " count " + count + " fill " + fill + " records " + Hex(recordHash.Value()) + " bounds " +
           Hex(boundsHash.Value()) + PlaneDigest(records, planeCount);
}

std::string BinaryStl(const std::string& bytes)
{
    int32_t header = 0;
    if (bytes.size() >= 84)
        std::memcpy(&header, bytes.data() + 80, sizeof header);
    // room for what the header promises, but no more than the buffer holds
    const int64_t held = bytes.size() >= 84 ? static_cast<int64_t>((bytes.size() - 84) / 50) : 0;
    std::vector<_Triangle> records = UnwrittenRecords(std::min<int64_t>(std::max(header, 0), held));
    _MinMax bounds = UnwrittenBounds();
    const int32_t written =
        LibraryOpenGL().GetArray(bytes.data(), static_cast<int64_t>(bytes.size()),
                                 records.empty() ? nullptr : &records.front().normal.x, &bounds);
    const int32_t loaded =
        static_cast<int32_t>(std::clamp<int64_t>(written, 0, static_cast<int64_t>(records.size())));
    return LoadedDigest(std::to_string(header), std::to_string(written), records, bounds, loaded);
}

std::string AsciiStl(const std::string& bytes)
{
    LibraryOpenGL library;
    const int64_t length = static_cast<int64_t>(bytes.size());
    const int32_t count = library.GetCountTriangles_ASCII(bytes.data(), length);
    std::vector<_Triangle> records = UnwrittenRecords(count);
    _MinMax bounds = UnwrittenBounds();
    const int32_t filled = library.GetArray_ASCII(bytes.data(), length, records.data(), &bounds);
    return LoadedDigest(std::to_string(count), std::to_string(filled), records, bounds, std::max(filled, 0));
}

std::string Obj(const std::string& bytes)
{
    LibraryOpenGL library;
    const int64_t length = static_cast<int64_t>(bytes.size());
    const int32_t count = library.GetCountTriangles_OBJ(bytes.data(), length);
    std::vector<_Triangle> records = UnwrittenRecords(count);
    _MinMax bounds = UnwrittenBounds();
    const float filled = library.GetArray_OBJ(bytes.data(), length, records.data(), count, &bounds);
    Hash result;
    result.Floats(&filled, 1);
    const std::string fill =
        std::to_string(static_cast<int64_t>(filled)) + "/" + Hex(result.Value()).substr(8);
    return LoadedDigest(std::to_string(count), fill, records, bounds, static_cast<int32_t>(filled));
}

// Appends " value" for each value (appended one by one: GCC 12 warns wrongly about
// " " + std::string in this file).
void AppendFields(std::string& text, std::initializer_list<std::string> values)
{
    for (const std::string& value : values)
    {
        text += ' ';
        text += value;
    }
}

// The C interface on the same bytes: detection, both placements (every core, then one thread), and
// the plane table with its areas and shares.
std::string ApiMesh(const std::string& bytes, const std::string& name, utilspolygon_placement placement,
                    int32_t threads, utilspolygon_mesh** kept)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.name_hint = name.c_str();
    options.placement = placement;
    options.threads = threads;
    utilspolygon_mesh* mesh = nullptr;
    const utilspolygon_status status =
        utilspolygon_load_bytes(bytes.data(), static_cast<int64_t>(bytes.size()), &options, &mesh, nullptr);
    std::string text;
    AppendFields(text, {utilspolygon_status_name(status)});
    if (mesh == nullptr)
        return text;
    utilspolygon_mesh_info info;
    utilspolygon_mesh_get_info(mesh, &info);
    Hash triangles, bounds;
    if (info.triangle_count > 0) // a mesh without triangles has none to point at
        triangles.Floats(&utilspolygon_mesh_triangles(mesh)->normal[0],
                         12 * static_cast<size_t>(info.triangle_count));
    bounds.Floats(&utilspolygon_mesh_bounds(mesh)->max_x, 12);
    AppendFields(text, {std::to_string(info.format), std::to_string(info.count),
                        std::to_string(info.triangle_count), Hex(triangles.Value()), Hex(bounds.Value())});
    if (kept != nullptr)
        *kept = mesh;
    else
        utilspolygon_mesh_free(mesh);
    return text;
}

std::string ApiPlanes(const utilspolygon_mesh* mesh)
{
    utilspolygon_planes* planes = nullptr;
    const utilspolygon_status status = utilspolygon_find_planes(mesh, nullptr, &planes, nullptr);
    std::string text = " planes ";
    text += utilspolygon_status_name(status);
    if (planes == nullptr)
        return text;
    Hash table, index;
    const utilspolygon_plane* rows = utilspolygon_planes_table(planes);
    for (int64_t i = 0; i < utilspolygon_planes_count(planes); ++i)
    {
        table.Int(rows[i].plane);
        table.Int(rows[i].facet_count);
        table.Floats(&rows[i].area, 1);
        table.Floats(rows[i].normal, 3);
        uint64_t share;
        std::memcpy(&share, &rows[i].share, sizeof share);
        table.Int(static_cast<int64_t>(rows[i].share != rows[i].share ? 0 : share));
    }
    const int32_t* numbers = utilspolygon_planes_index(planes);
    for (int64_t i = 0; numbers != nullptr && i < utilspolygon_planes_triangle_count(planes); ++i)
        index.Int(numbers[i]);
    const float area = utilspolygon_planes_model_area(planes);
    Hash areaHash;
    areaHash.Floats(&area, 1);
    AppendFields(text, {std::to_string(utilspolygon_planes_group_count(planes)), Hex(table.Value()),
                        Hex(index.Value()), Hex(areaHash.Value()).substr(8)});
    utilspolygon_planes_free(planes);
    return text;
}

void PrintApi(const std::string& name, const std::string& bytes)
{
    utilspolygon_mesh* mesh = nullptr;
    std::string line = "api/" + name + ApiMesh(bytes, name, UTILSPOLYGON_PLACEMENT_CENTERED, 0, &mesh);
    line += " as-read" + ApiMesh(bytes, name, UTILSPOLYGON_PLACEMENT_AS_READ, 1, nullptr);
    if (mesh != nullptr)
        line += ApiPlanes(mesh);
    utilspolygon_mesh_free(mesh);
    Print(line);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the model folders, in name order, read by the reader its folder names.
void DigestModels(const std::filesystem::path& models)
{
    const struct
    {
        const char* folder;
        std::string (*reader)(const std::string&);
    } kinds[] = {{"stl-binary", BinaryStl}, {"stl-ascii", AsciiStl}, {"obj", Obj}};
    for (const auto& kind : kinds)
    {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(models / kind.folder, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
        {
            const std::string bytes = ReadFile(file),
                              name = std::string(kind.folder) + "/" + file.filename().string();
            Print(name + kind.reader(bytes));
            PrintApi(name, bytes);
        }
    }
}

// The generated bytes' own hash leads the line: a difference there is the generator's, not the
// library's.
std::string Generated(const digest_inputs::NamedBytes& input)
{
    Hash bytes;
    bytes.Bytes(input.bytes.data(), input.bytes.size());
    return "generated/" + input.name + " bytes " + Hex(bytes.Value());
}

void DigestGenerated()
{
    using namespace digest_inputs;
    for (const NamedBytes& input : BinaryStlInputs())
        Print(Generated(input) + BinaryStl(input.bytes)), PrintApi("generated/" + input.name, input.bytes);
    for (const NamedBytes& input : AsciiStlInputs())
        Print(Generated(input) + AsciiStl(input.bytes)), PrintApi("generated/" + input.name, input.bytes);
    for (const NamedBytes& input : ObjInputs())
        Print(Generated(input) + Obj(input.bytes)), PrintApi("generated/" + input.name, input.bytes);
    for (const NamedRecords& input : PlaneInputs())
        Print("generated/" + input.name +
              PlaneDigest(input.records, static_cast<int32_t>(input.records.size())));
}

} // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY); // "\n", not "\r\n": the lines are compared byte for byte
#endif
    const std::filesystem::path models = argc > 1 ? argv[1] : UTILSPOLYGON_MODELS_DIR;
    if (std::filesystem::is_directory(models))
        DigestModels(models);
    else
        Print("no model folder at " + models.generic_string() + ": generated inputs only");
    DigestGenerated();
    std::printf("total %s\n", Hex(total.Value()).c_str());
    return 0;
}
