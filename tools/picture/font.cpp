// FreeType behind the legend font: finding the file, measuring and drawing ASCII text.
#include "picture/font.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iterator>
#include FT_FREETYPE_H
#include <sys/stat.h>

namespace meshinfo
{

// Opens a scalable font through FreeType, from a list of paths or from fontconfig's match, and
// measures and draws text with it. This struct holds the FreeType library and its face for as long
// as the Font lives. Opening sets a first pixel size, which the metrics, Width and Draw all depend
// on. Width and Draw load glyphs into the face's single glyph slot, so each glyph's data is used
// before the next is loaded.
struct Font::Library
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Library()
    {
        // The face goes first: FT_Done_FreeType also destroys the faces still open in its library,
        // which would leave this pointer dangling. Either may be null after a failed Open.
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

namespace
{

// Debian's fonts-dejavu-core; the second path is where older releases kept it.
constexpr const char* kDejaVuSans[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                       "/usr/share/fonts/dejavu/DejaVuSans.ttf"};

// stat follows symbolic links, so a link to a font file counts, while a directory does not.
bool IsRegularFile(const char* path)
{
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The file of the font that fontconfig matches to "sans-serif"; empty when it has none.
std::string FontconfigSansSerif()
{
    std::string path;
    if (FcInit() == FcFalse)
        return path;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")))
    {
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result))
        {
            FcChar8* file = nullptr;
            // The string belongs to the match, so it is copied before the pattern is destroyed.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
                path = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcFini(); // one look-up per picture: keep nothing of fontconfig's afterwards
    return path;
}

// A character the face does not have gives index 0, the missing-glyph box.
FT_UInt GlyphOf(FT_Face face, unsigned char c) { return FT_Get_Char_Index(face, c); }

} // namespace

Font::~Font() = default;

std::unique_ptr<Font> Font::Open(const std::string& path)
{
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<Font> font(new Font);
    font->library_ = std::make_unique<Library>();
    font->path_ = path;
    // Stops at the first step that fails; returning null destroys the font, and with it whatever
    // had been opened. Bitmap-only faces are refused because any pixel size may be asked for
    // later.
    if (FT_Init_FreeType(&font->library_->library) != 0 ||
        FT_New_Face(font->library_->library, path.c_str(), 0, &font->library_->face) != 0 ||
        !FT_IS_SCALABLE(font->library_->face))
        return nullptr;
    font->SetPixelSize(12);
    return font;
}

std::unique_ptr<Font> Font::OpenDefault()
{
    return OpenFirst({std::begin(kDejaVuSans), std::end(kDejaVuSans)});
}

// A file that exists but that FreeType cannot read does not end the search; the next path is
// tried, and fontconfig is asked only after the last.
std::unique_ptr<Font> Font::OpenFirst(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        if (IsRegularFile(path.c_str()))
            if (std::unique_ptr<Font> font = Open(path))
                return font;
    const std::string matched = FontconfigSansSerif();
    if (!matched.empty())
        return Open(matched);
    return nullptr;
}

void Font::SetPixelSize(int pixels)
{
    pixelSize_ = std::max(1, pixels);
    // Width 0 tells FreeType to use the same value as the height.
    FT_Set_Pixel_Sizes(library_->face, 0, static_cast<FT_UInt>(pixelSize_));
}

// FreeType's metrics are in 1/64 pixel, rounded up here so that no part of a row is lost: 704
// gives 11, 705 gives 12.
int Font::ascent() const { return static_cast<int>((library_->face->size->metrics.ascender + 63) >> 6); }

int Font::lineHeight() const { return static_cast<int>((library_->face->size->metrics.height + 63) >> 6); }

// Adds the advances in 1/64 pixel and rounds up once at the end, so rounding errors do not pile up
// over a long text. A glyph that fails to load adds nothing, just as Draw skips it.
int Font::Width(std::string_view text) const
{
    FT_Face face = library_->face;
    FT_Pos advance = 0;
    for (const char c : text)
        if (FT_Load_Glyph(face, GlyphOf(face, static_cast<unsigned char>(c)), FT_LOAD_DEFAULT) == 0)
            advance += face->glyph->advance.x;
    return static_cast<int>((advance + 63) >> 6);
}

void Font::Draw(Image& image, int x, int baseline, std::string_view text, Rgb color, int clipLeft,
                int clipRight) const
{
    FT_Face face = library_->face;
    // Narrowing the clip range to the image here lets the column test below also keep px inside
    // the image.
    clipLeft = std::max(clipLeft, 0);
    clipRight = std::min(clipRight, image.width);
    FT_Pos penX = static_cast<FT_Pos>(x) * 64; // 26.6 fixed point, as FreeType measures
    for (const char c : text)
    {
        if (FT_Load_Glyph(face, GlyphOf(face, static_cast<unsigned char>(c)), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // The bitmap starts on a whole pixel, but penX keeps its fraction for the glyphs that
        // follow.
        const int left = static_cast<int>(penX >> 6) + glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline, while image rows count downwards.
        const int top = baseline - glyph->bitmap_top;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            for (unsigned row = 0; row < bitmap.rows; ++row)
            {
                const int y = top + static_cast<int>(row);
                if (y < 0 || y >= image.height)
                    continue;
                // Rows are pitch bytes apart, which need not equal the bitmap's width.
                const unsigned char* coverage = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
                for (unsigned column = 0; column < bitmap.width; ++column)
                {
                    const int px = left + static_cast<int>(column);
                    const int alpha = coverage[column];
                    if (px < clipLeft || px >= clipRight || alpha == 0)
                        continue;
                    Rgb& p = image.at(px, y);
                    // The 127 rounds to nearest: ink 0 over 255 at alpha 128 gives (32385 + 127) /
                    // 255 = 127, and alpha 255 gives exactly the ink.
                    const auto blend = [alpha](uint8_t under, uint8_t ink)
                    { return static_cast<uint8_t>((under * (255 - alpha) + ink * alpha + 127) / 255); };
                    p = {blend(p.r, color.r), blend(p.g, color.g), blend(p.b, color.b)};
                }
            }
        // The pen moves on even when the glyph was clipped away or has no pixels, as a space does.
        penX += glyph->advance.x;
    }
}

} // namespace meshinfo
