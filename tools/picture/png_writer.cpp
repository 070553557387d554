// libpng reports errors by longjmp, so everything it may skip over is set up before setjmp.
#include "picture/png_writer.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <vector>

namespace meshinfo
{
namespace
{

// Hands libpng an Image as row pointers into its own pixels, so no pixel data is copied first.
// EncodePng builds the row table and the message holder, and Encode makes the libpng calls. A
// libpng error goes to OnPngError, which saves the text and jumps back into Encode; that frees the
// structures and returns false, and EncodePng passes the text on.
struct PngError
{
    char message[256] = "libpng failed";
};

void OnPngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The libpng calls alone, free of C++ objects with destructors.
bool Encode(std::FILE* file, const Image& image, png_bytep* rows, PngError& error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call returns here with a nonzero value, so this branch cleans up
    // for them all. `info` is set before setjmp and not changed afterwards, which keeps its value
    // defined after the jump.
    if (info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool EncodePng(std::FILE* file, const Image& image, std::string& error)
{
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(reinterpret_cast<const png_byte*>(&image.at(0, y)));
    PngError pngError;
    if (!Encode(file, image, rows.data(), pngError))
    {
        error = pngError.message;
        return false;
    }
    return true;
}

} // namespace meshinfo
