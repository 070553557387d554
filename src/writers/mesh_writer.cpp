// The format dispatch of the writers and the path write on top of the replacement file.
#include "writers/mesh_writer.h"

#include "writers/obj_writer.h"
#include "writers/replacement_file.h"
#include "writers/stl_ascii_writer.h"

#include <climits>

namespace UtilsPolygon::detail
{
namespace
{

// Only the text is lowered, so `suffix` must be given in lower case or it never matches. The fold
// covers just A to Z and does not depend on the locale.
bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    // Without this test the unsigned size() - n below would wrap for a text shorter than the
    // suffix.
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        // For "Part.STL" and ".stl" the index starts at 8 - 4 = 4, the dot, and runs to the last
        // character.
        char c = text[text.size() - n + i];
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

// No extension leads to ASCII STL: a caller that wants it has to set the format option.
utilspolygon_format FormatForPath(const std::string& path)
{
    if (EndsWithNoCase(path, ".stl"))
        return UTILSPOLYGON_FORMAT_BINARY_STL;
    if (EndsWithNoCase(path, ".obj"))
        return UTILSPOLYGON_FORMAT_OBJ;
    return UTILSPOLYGON_FORMAT_UNKNOWN;
}

ApiError EncodeMesh(const _Triangle* triangles, int64_t count, utilspolygon_format format, int threads,
                    EncodedBytes& bytes)
{
    switch (format)
    {
    case UTILSPOLYGON_FORMAT_BINARY_STL: return EncodeBinaryStl(triangles, count, threads, bytes);
    case UTILSPOLYGON_FORMAT_ASCII_STL: return EncodeAsciiStl(triangles, count, threads, bytes);
    case UTILSPOLYGON_FORMAT_OBJ: return EncodeObj(triangles, count, threads, bytes);
    // UNKNOWN lands here too, so a format taken from a path must be resolved before the call.
    default:
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the format option " + std::to_string(format) + " is none of 1, 2 and 3");
    }
}

ApiError CheckWriteOptions(const utilspolygon_write_options& o)
{
    if (o.format < UTILSPOLYGON_FORMAT_UNKNOWN || o.format > UTILSPOLYGON_FORMAT_OBJ)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "the format option " + std::to_string(o.format) +
                                                          " is none of 0 (from the path), 1, 2 and 3");
    // A null `keep` with a count of 0 is a valid empty list; a null with a positive count is not.
    if (o.keep_count < 0 || (o.keep == nullptr && o.keep_count > 0))
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "no files to keep (a null pointer or a negative count)");
    for (int64_t i = 0; i < o.keep_count; ++i)
        if (o.keep[i] == nullptr)
            return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "a file to keep is a null pointer");
    return ApiError{};
}

// Relies on CheckWriteOptions having passed: a negative count or a null entry would make the
// construction of the strings undefined.
std::vector<std::string> KeptFiles(const utilspolygon_write_options& o, const std::string& also)
{
    std::vector<std::string> keep(o.keep, o.keep + o.keep_count);
    if (!also.empty())
        keep.push_back(also);
    return keep;
}

ApiError WriteMeshToPath(const char* path, const utilspolygon_write_options& options,
                         const std::vector<std::string>& keep, const MeshOutput& output)
{
    // This comes before FormatForPath, whose std::string parameter cannot be built from a null
    // pointer.
    if (path == nullptr)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no path (a null pointer)");
    // A format set in the options wins over the extension: "a.obj" with the ASCII STL format gets
    // ASCII STL text.
    const utilspolygon_format format =
        options.format != UTILSPOLYGON_FORMAT_UNKNOWN ? options.format : FormatForPath(path);
    if (format == UTILSPOLYGON_FORMAT_UNKNOWN)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the name ends in neither .stl nor .obj, and no format was given");
    ReplacementFile file;
    // Shared by Open, the write callback and Commit, each of which puts its reason here for the
    // Failure that follows.
    std::string message;
    if (!file.Open(path, keep, "the mesh", message))
        return Failure(UTILSPOLYGON_NOT_WRITTEN, message);
    // Opening first means that a refused destination costs no preparation. A failure here returns
    // before Commit, as does every other failure above it.
    if (output.prepare)
    {
        ApiError prepared = output.prepare();
        if (prepared.code != UTILSPOLYGON_OK)
            return prepared;
    }
    if (format == UTILSPOLYGON_FORMAT_BINARY_STL)
    {
        if (output.count <= INT32_MAX) // a larger count is refused by the stream
            file.Reserve(StlFileSize(output.count));
        ApiError streamed = StreamBinaryStl(output.count, options.threads, output.records,
                                            [&](const char* bytes, int64_t size)
                                            { return file.Write(bytes, size, message); });
        // The callback can only answer true or false, so the detail of a failed write is in
        // `message` and replaces the stream's own error. Other codes, such as a refused count,
        // pass through unchanged.
        if (streamed.code == UTILSPOLYGON_NOT_WRITTEN)
            return Failure(UTILSPOLYGON_NOT_WRITTEN, message);
        if (streamed.code != UTILSPOLYGON_OK)
            return streamed;
    }
    else
    {
        // The other formats are encoded whole in memory first, because the length of their text is
        // known only once it is made; Reserve then gets the exact size.
        EncodedBytes bytes;
        ApiError encoded = output.encode(format, bytes);
        if (encoded.code != UTILSPOLYGON_OK)
            return encoded;
        file.Reserve(bytes.size);
        if (!file.Write(bytes.data.get(), bytes.size, message))
            return Failure(UTILSPOLYGON_NOT_WRITTEN, message);
    }
    if (!file.Commit(message))
        return Failure(UTILSPOLYGON_NOT_WRITTEN, message);
    return ApiError{};
}

} // namespace UtilsPolygon::detail
