// Picture composition: the model drawn at twice the size in bands and averaged down, then the legend.
#include "picture/render_png.h"

#include "picture/png_writer.h"
#include "picture/replacement_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace meshinfo
{
namespace
{

// Composes the finished picture, with the model on the left and a legend panel on the right, and
// writes it to a PNG. DrawModel colors the facets, draws them in supersampled bands, averages
// these into the picture and reports which planes stay visible. The Legend needs that report to
// choose between solid and hollow swatches, so it is drawn afterwards. Both take their colors from
// PlaneColor, which keeps swatch and facet matched. WritePlanePicture wraps this in a replacement
// file that is committed only after encoding succeeds.
constexpr Rgb kText{40, 40, 40};
constexpr Rgb kDivider{220, 220, 220};
constexpr Rgb kKey{130, 130, 130}; // the hollow swatch that explains the hollow swatches
// Band heights and first rows must be multiples of this, or a block of samples would be split
// between two bands.
constexpr int kSupersample = 2;
// Samples per band of the supersampled model: about 28 MB of color and depth at a time.
constexpr int64_t kBandSamples = 4 << 20;

// The hue, in degrees, wraps at 360 and picks one of six 60-degree sectors. For example, hue 120
// with saturation and value 1 gives c = 1, h = 2 and x = 0, so the third sector sets only g and
// the result is {0, 255, 0}.
Rgb FromHsv(double hue, double saturation, double value)
{
    const double c = value * saturation;
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1)
        r = c, g = x;
    else if (h < 2)
        r = x, g = c;
    else if (h < 3)
        g = c, b = x;
    else if (h < 4)
        g = x, b = c;
    else if (h < 5)
        r = x, b = c;
    else
        r = c, b = x;
    const double m = value - c;
    const auto byte = [](double v)
    { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {byte(r + m), byte(g + m), byte(b + m)};
}

// Clips the rectangle to the image, so callers may pass one that is partly or wholly outside; an
// empty or negative size draws nothing.
void FillRect(Image& image, int x, int y, int w, int h, Rgb color)
{
    for (int yy = std::max(0, y); yy < std::min(image.height, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(image.width, x + w); ++xx)
            image.at(xx, yy) = color;
}

// Averages each kSupersample x kSupersample block of `band` into the picture's row `row`, onward.
void DownsampleInto(Image& picture, int row, const Image& band)
{
    constexpr int n = kSupersample * kSupersample;
    for (int y = 0; y < band.height / kSupersample && row + y < picture.height; ++y)
        for (int x = 0; x < band.width / kSupersample && x < picture.width; ++x)
        {
            // Sums are kept in int because four 8-bit samples can reach 1020. Adding n / 2 before
            // dividing rounds to nearest: a sum of 6 gives (6 + 2) / 4 = 2, and 1020 gives 255.
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < kSupersample; ++dy)
                for (int dx = 0; dx < kSupersample; ++dx)
                {
                    const Rgb& p = band.at(x * kSupersample + dx, y * kSupersample + dy);
                    r += p.r, g += p.g, b += p.b;
                }
            picture.at(x, row + y) = {static_cast<uint8_t>((r + n / 2) / n),
                                      static_cast<uint8_t>((g + n / 2) / n),
                                      static_cast<uint8_t>((b + n / 2) / n)};
        }
}

// A plane can be found in the picture when it keeps at least this many pixels of it in sight.
constexpr int64_t kPixelsToBeSeen = 9;

// Draws the model into the picture's columns [0, modelWidth); returns the triangles drawn, and in
// `inSight` whether each plane (by number) can be seen in the picture.
int64_t DrawModel(Image& picture, int modelWidth, std::span<const UtilsPolygon::_Triangle> triangles,
                  const PlaneSummary& planes, UpAxis up, RasterStats* stats, std::vector<bool>& inSight)
{
    // The rasterizer keeps a reference to this vector, so it must outlive the last DrawBand.
    // Facets past the end of planeIndex, or with index 0, keep the color set here.
    std::vector<Rgb> colors(triangles.size(), kOtherFacetColor);
    for (size_t i = 0; i < triangles.size() && i < planes.planeIndex.size(); ++i)
        if (planes.planeIndex[i] > 0)
            colors[i] = PlaneColor(planes.planeIndex[i]);
    const View view = ChooseView(triangles, planes.planeIndex, up);
    const int width = modelWidth * kSupersample, height = picture.height * kSupersample;
    Rasterizer rasterizer(triangles, colors, view, width, height);
    // The highest plane number is needed, not the number of rows, because the counters are indexed
    // by plane number. Label 0 collects the other facets, hence the + 1 below.
    int32_t planeCount = 0;
    for (const PlaneRow& row : planes.rows)
        planeCount = std::max(planeCount, row.plane);
    // Must come before the first band, since only bands drawn after this call are counted.
    rasterizer.CountVisible(planes.planeIndex, planeCount + 1);
    // Dividing and multiplying by kSupersample makes the height even. At 960 x 720 the model is
    // 1480 samples wide, so 2832 rows would fit and the clamp to 1440 leaves one band. At 4000 x
    // 3000 it is 6174 wide, which gives bands of 678 rows, eight full ones and a last one of 576.
    const int bandRows = static_cast<int>(
        std::clamp<int64_t>(kBandSamples / width / kSupersample * kSupersample, kSupersample, height));
    for (int first = 0; first < height; first += bandRows)
    {
        Image band(width, std::min(bandRows, height - first), kBackground);
        rasterizer.DrawBand(band, first);
        DownsampleInto(picture, first / kSupersample, band);
    }
    if (stats != nullptr)
        *stats = rasterizer.stats();
    inSight.assign(static_cast<size_t>(planeCount) + 1, false);
    const std::vector<int64_t>& samples = rasterizer.visiblePixels();
    // The counts are in samples, so nine picture pixels become 9 * 2 * 2 = 36. Entry 0 stays false
    // because it stands for no plane.
    for (size_t plane = 1; plane < inSight.size() && plane < samples.size(); ++plane)
        inSight[plane] = samples[plane] >= kPixelsToBeSeen * kSupersample * kSupersample;
    return rasterizer.stats().trianglesDrawn;
}

// `share` is a fraction of 1: 0.125 becomes "12.5 %".
std::string Percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * share);
    return text;
}

// The legend: a swatch, the plane's number and its share of the area per row, then the rest.
class Legend
{
  public:
    // Measuring here gives Draw its sizes and leaves the font at the legend's size. The font is
    // shared, so its size must not be changed between construction and Draw.
    Legend(Image& image, int left, int width, Font* font, int textSize)
        : image_(image), left_(left), right_(left + width), font_(font), size_(textSize)
    {
        Measure();
    }

    // inSight[plane]: whether the plane can be seen in the picture; a plane out of sight gets a
    // hollow swatch, and a row says what that means.
    void Draw(const PlaneSummary& planes, const std::vector<bool>& inSight)
    {
        int baseline = padding_ + ascent_;
        if (!planes.available || planes.groupCount < 0)
        {
            Text(x_, baseline, planes.available ? "no planes found" : "planes not sought");
            return;
        }
        // the shown numbers decide the column of numbers
        const int bottomReserve = 4 * line_ + padding_;
        bool hidden = false;
        size_t fitting = 0;
        // Counts the rows that fit, starting one line down because the heading takes the first.
        // The reserved lines at the bottom are for what follows the table: the count of omitted
        // rows, the swatch explanations and the group count.
        for (int y = baseline + line_;
             fitting < planes.rows.size() && y + line_ <= image_.height - bottomReserve; y += line_)
            ++fitting;
        // Only the last fitting row's number is measured, so the column relies on no earlier
        // number being wider. The test for 0 avoids indexing before the first row.
        const int numberWidth =
            fitting == 0 ? 0 : TextWidth(std::to_string(planes.rows[fitting - 1].plane)) + TextWidth("0");
        const int numberRight = x_ + swatch_ + gap_ + std::max(numberWidth, TextWidth("00"));
        const int shareRight = numberRight + gap_ + TextWidth("100.0 %");

        if (!planes.rows.empty())
        {
            Text(x_, baseline, "plane");
            Text(shareRight - TextWidth("area"), baseline, "area");
            baseline += line_;
        }
        for (size_t i = 0; i < fitting; ++i)
        {
            const PlaneRow& row = planes.rows[i];
            // A plane number beyond inSight counts as out of sight instead of being read past the
            // end.
            const bool seen = static_cast<size_t>(row.plane) < inSight.size() && inSight[row.plane];
            hidden |= !seen;
            if (seen)
                Swatch(baseline, PlaneColor(row.plane));
            else
                HollowSwatch(baseline, PlaneColor(row.plane));
            const std::string number = std::to_string(row.plane), share = Percent(row.share);
            Text(numberRight - TextWidth(number), baseline, number);
            Text(shareRight - TextWidth(share), baseline, share);
            baseline += line_;
        }
        if (fitting < planes.rows.size())
        {
            char more[32];
            std::snprintf(more, sizeof more, "+%zu more", planes.rows.size() - fitting);
            Text(x_, baseline, more);
            baseline += line_;
        }
        Swatch(baseline, kOtherFacetColor);
        Text(x_ + swatch_ + gap_, baseline, "other facets");
        if (hidden)
        {
            baseline += line_;
            HollowSwatch(baseline, kKey);
            Text(x_ + swatch_ + gap_, baseline, "not in view");
        }
        baseline += line_ + line_ / 2;
        // "56 orientation groups" on one line where it fits, else on two
        const std::string groups =
            std::to_string(planes.groupCount) + (planes.groupCount == 1 ? " group" : " groups");
        const std::string oneLine = std::to_string(planes.groupCount) +
                                    (planes.groupCount == 1 ? " orientation group" : " orientation groups");
        // Without a font each width is 0, so this branch is taken and Text draws nothing.
        if (TextWidth(oneLine) <= right_ - padding_ - x_)
            Text(x_, baseline, oneLine);
        else
        {
            Text(x_, baseline, groups);
            Text(x_, baseline + line_, "by orientation");
        }
    }

  private:
    // Sizes from the text size; the font shrinks when the widest row would not fit the panel.
    void Measure()
    {
        // The first pass measures at the requested size, the second at the reduced one. If the row
        // is still too wide then, the second pass's measures stand, as Draw does not read size_.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (font_ != nullptr)
            {
                font_->SetPixelSize(size_);
                ascent_ = font_->ascent();
                line_ = font_->lineHeight() * 6 / 5;
            }
            else
                ascent_ = size_, line_ = size_ * 7 / 5;
            padding_ = std::max(3, size_ * 3 / 4);
            gap_ = std::max(2, size_ / 2);
            swatch_ = std::max(4, size_ * 4 / 5);
            x_ = left_ + padding_;
            const int needed =
                padding_ + swatch_ + gap_ + TextWidth("000") + gap_ + TextWidth("100.0 %") + padding_;
            if (font_ == nullptr || needed <= right_ - left_ || size_ <= 6)
                return;
            // Scales by the ratio of panel to needed width: size 20 in a panel of 220 that needs
            // 275 becomes 20 * 220 / 275 = 16. It does not go below 6.
            size_ = std::max(6, size_ * (right_ - left_) / needed);
        }
    }

    int TextWidth(const std::string& text) const { return font_ != nullptr ? font_->Width(text) : 0; }

    void Text(int x, int baseline, const std::string& text)
    {
        if (font_ != nullptr)
            font_->Draw(image_, x, baseline, text, kText, left_ + 1, right_);
    }

    void Swatch(int baseline, Rgb color)
    {
        // The square sits slightly below the baseline: with swatch_ = 16 it starts 15 rows above
        // it and ends 1 row below.
        FillRect(image_, x_, baseline - swatch_ + swatch_ / 10, swatch_, swatch_, color);
    }

    // The swatch's outline only: a colour that cannot be found in the picture.
    void HollowSwatch(int baseline, Rgb color)
    {
        const int top = baseline - swatch_ + swatch_ / 10, line = std::max(1, swatch_ / 6);
        FillRect(image_, x_, top, swatch_, line, color);
        FillRect(image_, x_, top + swatch_ - line, swatch_, line, color);
        FillRect(image_, x_, top, line, swatch_, color);
        FillRect(image_, x_ + swatch_ - line, top, line, swatch_, color);
    }

    // The image and the font belong to the caller and must outlive the legend; font_ may be null,
    // and then only swatches are drawn.
    Image& image_;
    int left_, right_;
    Font* font_;
    int size_;
    int ascent_ = 0, line_ = 0, padding_ = 0, gap_ = 0, swatch_ = 0, x_ = 0;
};

} // namespace

Rgb PlaneColor(int32_t plane)
{
    static constexpr Rgb kFirst[] = {{31, 119, 180},  {255, 127, 14}, {44, 160, 44},   {214, 39, 40},
                                     {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {188, 189, 34},
                                     {23, 190, 207},  {255, 200, 0}};
    constexpr int32_t kFirstCount = static_cast<int32_t>(sizeof kFirst / sizeof kFirst[0]);
    if (plane >= 1 && plane <= kFirstCount)
        return kFirst[plane - 1];
    // Each further plane turns the hue by a fixed angle, and the saturation switches between 0.55
    // and 0.85 every seven numbers. Plane 11 gets hue 1529.59, which wraps to 89.59, and
    // saturation 0.85, giving {126, 217, 33}.
    return FromHsv(17.0 + 137.50776 * plane, 0.55 + 0.3 * ((plane / 7) % 2), 0.85);
}

// Adding 18 rounds the division by 36 to nearest: height 720 gives 20, and so does 702. Heights
// below 306 get the minimum of 9.
int LegendTextSize(const PictureSize& size) { return std::max(9, (size.height + 18) / 36); }

// At 960 x 720 this is min(320, 220) = 220; a 480 x 720 picture is held to a third, 160.
int LegendWidth(const PictureSize& size) { return std::min(size.width / 3, 11 * LegendTextSize(size)); }

Image RenderPlanePicture(std::span<const UtilsPolygon::_Triangle> triangles, const PlaneSummary& planes,
                         UpAxis up, const PictureSize& size, Font* font, RasterStats* stats)
{
    const int legend = LegendWidth(size);
    const int modelWidth = size.width - legend;
    Image picture(size.width, size.height, kBackground);
    std::vector<bool> inSight;
    const int64_t drawn = DrawModel(picture, modelWidth, triangles, planes, up, stats, inSight);
    FillRect(picture, modelWidth, 0, 1, size.height, kDivider);
    const int textSize = LegendTextSize(size);
    // Must precede the Legend, which sets the shared font back to its own size when it measures.
    if (drawn == 0 && font != nullptr)
    {
        font->SetPixelSize(textSize * 3 / 2);
        const std::string text = "nothing to draw";
        font->Draw(picture, (modelWidth - font->Width(text)) / 2, size.height / 2, text, kText, 0,
                   modelWidth);
    }
    Legend(picture, modelWidth, legend, font, textSize).Draw(planes, inSight);
    return picture;
}

bool WritePlanePicture(const std::string& path, const std::vector<std::string>& inputs,
                       std::span<const UtilsPolygon::_Triangle> triangles, const PlaneSummary& planes,
                       UpAxis up, const PictureSize& size, std::string& error, std::string& warning)
{
    // the destination is checked before the picture costs anything
    ReplacementFile file;
    if (!file.Open(path, inputs, error))
        return false;
    // A missing font is no failure: the picture is still written, with a warning, and the null
    // pointer is passed on.
    std::unique_ptr<Font> font = Font::OpenDefault();
    if (font == nullptr)
        warning = "no font found (Debian's fonts-dejavu-core, or any sans-serif font fontconfig knows): "
                  "the picture's legend has no text";
    std::string pngError;
    // The rendered picture is a temporary that lives until this whole call ends, so the row
    // pointers taken inside EncodePng stay valid.
    if (!EncodePng(file.file(), RenderPlanePicture(triangles, planes, up, size, font.get()), pngError))
    {
        error = "cannot write " + path + ": " + pngError;
        return false; // the temporary file goes with `file`
    }
    return file.Commit(error);
}

} // namespace meshinfo
