// The generated inputs of the digest. Numbers are drawn from one 64-bit generator and written as
// text with integer arithmetic (no printf, whose float output and rounding are the C library's),
// so the bytes do not depend on the platform; floats are made from integers by single IEEE
// operations, which round the same everywhere.
#include "generated_inputs.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace digest_inputs
{
namespace
{

using UtilsPolygon::_Triangle;

// splitmix64: a small generator whose output is fixed by its definition.
class Random
{
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // An integer in [0, n).
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    // A float in [low, low + span): 24 random bits, scaled and moved.
    float Uniform(float low, float span)
    {
        return low + span * (static_cast<float>(Next() >> 40) / 16777216.0f);
    }

  private:
    uint64_t state_;
};

void AppendUnsigned(std::string& out, uint64_t value, int minDigits = 1)
{
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; n < minDigits; ++n)
        digits[n] = '0';
    while (n > 0)
        out += digits[--n];
}

// millionths as "%.6f" writes them: -12.345678
void AppendFixed6(std::string& out, int64_t millionths)
{
    if (millionths < 0)
        out += '-';
    const uint64_t magnitude = static_cast<uint64_t>(millionths < 0 ? -millionths : millionths);
    AppendUnsigned(out, magnitude / 1000000);
    out += '.';
    AppendUnsigned(out, magnitude % 1000000, 6);
}

// seven significant digits as "%e" writes them: -1.234567e+02
void AppendExponent6(std::string& out, bool negative, uint32_t digits, int exponent)
{
    if (negative)
        out += '-';
    std::string mantissa;
    AppendUnsigned(mantissa, digits, 7);
    out += mantissa[0];
    out += '.';
    out += mantissa.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    AppendUnsigned(out, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), 2);
}

// A random "%e" number with an exponent in [lowest, lowest + span). The draws are sequenced here:
// the order in which a call's arguments are evaluated differs between compilers and targets.
void AppendRandomExponent6(std::string& out, Random& random, int lowest, uint32_t span)
{
    const bool negative = random.Below(2) != 0;
    const uint32_t digits = 1000000 + random.Below(9000000);
    const int exponent = lowest + static_cast<int>(random.Below(span));
    AppendExponent6(out, negative, digits, exponent);
}

// A decimal of one of many shapes, long ones near halfway points, tiny and huge exponents,
// the forms strtod accepts beyond plain digits, and text that is no number at all. The hexadecimal
// forms come last: an ASCII STL vertex cannot hold them (its "x" would open the next vertex).
void AppendAnyNumber(std::string& out, Random& random, bool hexadecimal)
{
    static const char* const kWords[] = {"inf",
                                         "-inf",
                                         "nan",
                                         "NaN",
                                         "infinity",
                                         "-0",
                                         "+.5",
                                         "5.",
                                         ".e3",
                                         "1e",
                                         "1e+",
                                         "--1",
                                         "3.4028236e38",
                                         "1e-46",
                                         "1.4e-45",
                                         "7.0064923e-46",
                                         "1e400",
                                         "abc",
                                         "0.0000000000000000000001",
                                         "0x1.8p1",
                                         "-0x.0p0",
                                         "0X1P-149"};
    constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];
    switch (random.Below(6))
    {
    case 0: out += kWords[random.Below(hexadecimal ? kWordCount : kWordCount - 3)]; return;
    case 1: AppendRandomExponent6(out, random, -50, 90); return;
    case 2: AppendFixed6(out, static_cast<int64_t>(random.Below(2000000000)) - 1000000000); return;
    default: break;
    }
    // up to 30 significant digits, so some need more than 64 bits to round right
    if (random.Below(2) != 0)
        out += '-';
    const uint32_t digits = 1 + random.Below(30);
    const uint32_t point = random.Below(digits + 1);
    for (uint32_t i = 0; i < digits; ++i)
    {
        if (i == point && i != 0)
            out += '.';
        out += static_cast<char>('0' + (i == 0 ? 1 + random.Below(9) : random.Below(10)));
    }
    if (random.Below(2) != 0)
    {
        out += random.Below(2) != 0 ? 'e' : 'E';
        out += random.Below(2) != 0 ? "-" : "";
        AppendUnsigned(out, random.Below(60));
    }
}

std::string BinaryHeader(int32_t count)
{
    std::string file(84, '\0');
    std::memcpy(file.data(), "generated binary STL", 20);
    std::memcpy(file.data() + 80, &count, sizeof count);
    return file;
}

void AppendRecord(std::string& file, const float* vertices, uint16_t attribute)
{
    const float storedNormal[3] = {0.0f, 0.0f, 1.0f};
    char record[50];
    std::memcpy(record, storedNormal, 12);
    std::memcpy(record + 12, vertices, 36);
    std::memcpy(record + 48, &attribute, 2);
    file.append(record, sizeof record);
}

// The benchmark's model: random triangles in a box of 500 units (fewer of them).
std::string RandomTriangles(int32_t count)
{
    Random random(7);
    std::string file = BinaryHeader(count);
    for (int32_t t = 0; t < count; ++t)
    {
        float vertices[9];
        for (float& v : vertices)
            v = random.Uniform(-250.0f, 500.0f);
        AppendRecord(file, vertices, static_cast<uint16_t>(t));
    }
    return file;
}

// Raw bit patterns and special values: NaNs, infinities, subnormals, signed zeros, the extremes.
std::string SpecialValues(int32_t count)
{
    static const uint32_t kSpecial[] = {0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc00000u,
                                        0xffc00001u, 0x7f800001u, 0x00000001u, 0x80000001u, 0x007fffffu,
                                        0x00800000u, 0x7f7fffffu, 0xff7fffffu, 0x3f800000u, 0xbf800000u,
                                        0x5f000000u, 0x1f000000u, 0x3f800001u};
    Random random(11);
    std::string file = BinaryHeader(count);
    for (int32_t t = 0; t < count; ++t)
    {
        float vertices[9];
        for (float& v : vertices)
        {
            const uint32_t bits = random.Below(3) == 0 ? static_cast<uint32_t>(random.Next())
                                                       : kSpecial[random.Below(sizeof kSpecial / 4)];
            std::memcpy(&v, &bits, sizeof v);
        }
        AppendRecord(file, vertices, 0);
    }
    return file;
}

// Small integers: many degenerate and repeated facets, exact cross products.
std::string SmallIntegers(int32_t count)
{
    Random random(13);
    std::string file = BinaryHeader(count);
    for (int32_t t = 0; t < count; ++t)
    {
        float vertices[9];
        for (float& v : vertices)
            v = static_cast<float>(static_cast<int>(random.Below(9)) - 4);
        AppendRecord(file, vertices, 0);
    }
    return file;
}

// Typical exporter output, as the ASCII benchmark writes it.
std::string ExporterText(int facets)
{
    Random random(7);
    std::string out = "solid generated_part\n";
    const auto component = [&]
    {
        out += ' ';
        AppendRandomExponent6(out, random, -2, 3);
    };
    for (int t = 0; t < facets; ++t)
    {
        out += "  facet normal";
        component(), component(), component();
        out += "\n    outer loop\n";
        for (int v = 0; v < 3; ++v)
        {
            out += "      vertex";
            for (int c = 0; c < 3; ++c)
            {
                out += ' ';
                AppendRandomExponent6(out, random, 0, 3);
            }
            out += '\n';
        }
        out += "    endloop\n  endfacet\n";
    }
    out += "endsolid generated_part\n";
    return out;
}

// Vertex coordinates of every shape the conversion must get right, CR LF line ends.
std::string AnyNumberText(int facets)
{
    Random random(17);
    std::string out = "solid numbers\r\n";
    for (int t = 0; t < facets; ++t)
    {
        out += "facet normal 0 0 0\r\nouter loop\r\n";
        for (int v = 0; v < 3; ++v)
        {
            out += "vertex";
            for (int c = 0; c < 3; ++c)
            {
                out += random.Below(8) == 0 ? "   " : " ";
                AppendAnyNumber(out, random, false);
            }
            out += "\r\n";
        }
        out += "endloop\r\nendfacet\r\n";
    }
    out += "endsolid numbers\r\n";
    return out;
}

enum class FaceKind
{
    Triangles,
    Quads,
    Textured
};

// The OBJ benchmark's height field, smaller: coordinates with six decimals.
std::string HeightField(FaceKind kind, int columns, int rows)
{
    Random random(12345);
    std::string out = "# generated height field\no field\n";
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            out += "v ";
            AppendFixed6(out, c * 10000 + static_cast<int64_t>(random.Below(1001)) - 500);
            out += ' ';
            AppendFixed6(out, r * 10000 + static_cast<int64_t>(random.Below(1001)) - 500);
            out += ' ';
            AppendFixed6(out, static_cast<int64_t>(random.Below(2000001)) - 1000000);
            out += '\n';
            if (kind == FaceKind::Textured)
            {
                out += "vt 0.";
                AppendUnsigned(out, random.Below(1000000), 6);
                out += " 0.5\nvn 0 0 1\n";
            }
        }
    const auto corner = [&](int v)
    {
        out += ' ';
        AppendUnsigned(out, static_cast<uint64_t>(v));
        if (kind == FaceKind::Textured)
        {
            out += '/';
            AppendUnsigned(out, static_cast<uint64_t>(v));
            out += '/';
            AppendUnsigned(out, static_cast<uint64_t>(v));
        }
    };
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c)
        {
            const int a = r * columns + c + 1, b = a + 1, d = a + columns, e = d + 1;
            if (kind == FaceKind::Quads)
            {
                out += 'f', corner(a), corner(b), corner(e), corner(d), out += '\n';
                continue;
            }
            out += 'f', corner(a), corner(b), corner(e), out += '\n';
            out += 'f', corner(a), corner(e), corner(d), out += '\n';
        }
    return out;
}

// Polygons of 3 to 9 corners with references forward, backward, out of range and malformed,
// between vertex lines of any number shape, comments, groups and mixed line ends.
std::string Polygons(int lines)
{
    static const char* const kEnds[] = {"\n", "\r\n", "\r", " # note\n"};
    static const char* const kOther[] = {"g part 1 2 3", "# f 1 2 3", "usemtl red",
                                         "vt 0.5 0.5",   "vn 0 1 0",  "o Rev 7 8 9",
                                         "s off",        "l 1 2",     ""};
    Random random(19);
    std::string out;
    int vertices = 0;
    for (int i = 0; i < lines; ++i)
    {
        const uint32_t kind = random.Below(10);
        if (kind < 4)
        {
            out += "v";
            for (int c = 0; c < 3; ++c)
            {
                out += ' ';
                AppendAnyNumber(out, random, true);
            }
            ++vertices;
        }
        else if (kind < 8)
        {
            out += random.Below(16) == 0 ? "f\t" : "f";
            const uint32_t corners = 3 + random.Below(7);
            for (uint32_t k = 0; k < corners; ++k)
            {
                out += ' ';
                const uint32_t shape = random.Below(12);
                const int span = vertices + 2;
                if (shape == 0)
                    out += '-', AppendUnsigned(out, 1 + random.Below(static_cast<uint32_t>(span)));
                else if (shape == 1)
                    AppendUnsigned(out, random.Below(4000000000u));
                else if (shape == 2)
                    out += random.Below(2) != 0 ? "x" : "+3";
                else
                    AppendUnsigned(out, 1 + random.Below(static_cast<uint32_t>(span)));
                if (shape == 3)
                    out += "/1/1";
            }
        }
        else
            out += kOther[random.Below(sizeof kOther / sizeof kOther[0])];
        out += kEnds[random.Below(4)];
    }
    return out;
}

// The plane benchmark's CAD-like mesh: small-integer prototypes, scaled by powers of two and
// moved by integers, so copies keep their normals bit for bit.
std::vector<_Triangle> CadLike(int count)
{
    Random random(1);
    std::vector<std::array<float, 9>> prototypes(300);
    for (auto& p : prototypes)
        for (float& v : p)
            v = static_cast<float>(static_cast<int>(random.Below(9)) - 4);
    std::vector<_Triangle> mesh(static_cast<size_t>(count));
    for (_Triangle& t : mesh)
    {
        const auto& p = prototypes[random.Below(300)];
        const float factor = static_cast<float>(1 << random.Below(5));
        const float offset[3] = {static_cast<float>(static_cast<int>(random.Below(1001)) - 500),
                                 static_cast<float>(static_cast<int>(random.Below(1001)) - 500),
                                 static_cast<float>(static_cast<int>(random.Below(1001)) - 500)};
        float corners[9];
        for (int i = 0; i < 9; ++i)
            corners[i] = p[static_cast<size_t>(i)] * factor + offset[i % 3];
        t.normal = {0, 0, 0};
        std::memcpy(&t.v1, corners, sizeof corners);
    }
    return mesh;
}

// Scanned-like: small noisy facets near a sphere, almost every one with its own orientation.
std::vector<_Triangle> ScannedLike(int count)
{
    Random random(2);
    std::vector<_Triangle> mesh(static_cast<size_t>(count));
    for (_Triangle& t : mesh)
    {
        const float c[3] = {random.Uniform(-1.0f, 2.0f), random.Uniform(-1.0f, 2.0f),
                            random.Uniform(-1.0f, 2.0f)};
        const float scale = 100.0f / (std::abs(c[0]) + std::abs(c[1]) + std::abs(c[2]) + 1e-6f);
        float corners[9];
        for (int i = 0; i < 9; ++i)
            corners[i] = c[i % 3] * scale + random.Uniform(-0.004f, 0.008f);
        t.normal = {0, 0, 0};
        std::memcpy(&t.v1, corners, sizeof corners);
    }
    return mesh;
}

} // namespace

std::vector<NamedBytes> BinaryStlInputs()
{
    std::string truncated = RandomTriangles(1000);
    truncated.resize(truncated.size() - 75); // the header promises one and a half records more
    std::string negative = BinaryHeader(-5) + std::string(100, '\x01');
    return {{"random-200k.stl", RandomTriangles(200000)},
            {"special-values.stl", SpecialValues(8192)},
            {"small-integers.stl", SmallIntegers(20000)},
            {"truncated.stl", truncated},
            {"negative-count.stl", negative}};
}

std::vector<NamedBytes> AsciiStlInputs()
{
    std::string rejected = ExporterText(50);
    const size_t loop = rejected.find("outer loop\n", rejected.size() / 2) + 11;
    rejected.insert(loop, "vertex 1 2 3\n"); // a loop of four vertices
    return {{"exporter-20k.stl", ExporterText(20000)},
            {"any-number.stl", AnyNumberText(20000)},
            {"rejected.stl", rejected}};
}

std::vector<NamedBytes> ObjInputs()
{
    return {{"heightfield-triangles.obj", HeightField(FaceKind::Triangles, 201, 101)},
            {"heightfield-quads.obj", HeightField(FaceKind::Quads, 201, 101)},
            {"heightfield-textured.obj", HeightField(FaceKind::Textured, 201, 101)},
            {"polygons.obj", Polygons(40000)}};
}

std::vector<NamedRecords> PlaneInputs()
{
    return {{"cad-like-100k", CadLike(100000)}, {"scanned-like-100k", ScannedLike(100000)}};
}

} // namespace digest_inputs
