// Text for the picture's legend: a TrueType font rendered by FreeType, anti-aliased.
#pragma once

#include "picture/image.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace meshinfo
{

// One face at one pixel size. Not copyable; the FreeType objects are released with it.
class Font
{
  public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // DejaVu Sans where Debian's fonts-dejavu-core installs it, else the sans-serif font that
    // fontconfig chooses. Null when there is none: the picture then goes without text.
    static std::unique_ptr<Font> OpenDefault();
    // The first of `paths` that FreeType can read, else fontconfig's sans-serif, else null.
    static std::unique_ptr<Font> OpenFirst(const std::vector<std::string>& paths);
    // The font in the file at `path`; null when FreeType cannot read it.
    static std::unique_ptr<Font> Open(const std::string& path);

    // Glyph height of the em square in pixels (at least 1).
    void SetPixelSize(int pixels);
    int pixelSize() const { return pixelSize_; }
    int ascent() const;     // pixels above the baseline
    int lineHeight() const; // baseline to baseline

    // Advance width of `text` (ASCII; other bytes draw as the font's missing-glyph box).
    int Width(std::string_view text) const;
    // Draws `text` with its baseline at `baseline`, blending the glyphs' coverage over the image,
    // clipped to the columns [clipLeft, clipRight) and to the image.
    void Draw(Image& image, int x, int baseline, std::string_view text, Rgb color, int clipLeft,
              int clipRight) const;

    const std::string& path() const { return path_; }

  private:
    struct Library;
    Font() = default;

    std::unique_ptr<Library> library_;
    std::string path_;
    int pixelSize_ = 0;
};

} // namespace meshinfo
