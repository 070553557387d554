// Picture composition: the model drawn at twice the size and averaged down, then the legend.
#include "picture/render_png.h"

#include "picture/bitmap_font.h"
#include "picture/png_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace meshinfo
{
namespace
{

constexpr Rgb kText{40, 40, 40};
constexpr int kSupersample = 2;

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

void FillRect(Image& image, int x, int y, int w, int h, Rgb color)
{
    for (int yy = std::max(0, y); yy < std::min(image.height, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(image.width, x + w); ++xx)
            image.at(xx, yy) = color;
}

void DrawText(Image& image, int x, int y, const std::string& text, int scale, Rgb color)
{
    for (const char c : text)
    {
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column)
                if (GlyphPixel(c, row, column))
                    FillRect(image, x + column * scale, y + row * scale, scale, scale, color);
        x += (kGlyphWidth + 1) * scale;
    }
}

Image Downsample(const Image& big, int factor)
{
    Image small(big.width / factor, big.height / factor, kBackground);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
        {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                {
                    const Rgb& p = big.at(x * factor + dx, y * factor + dy);
                    r += p.r, g += p.g, b += p.b;
                }
            const int n = factor * factor;
            small.at(x, y) = {static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                              static_cast<uint8_t>((b + n / 2) / n)};
        }
    return small;
}

std::string Percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}

void DrawLegend(Image& image, int x0, const PlaneSummary& planes)
{
    const int scale = image.height >= 480 ? 2 : 1;
    const int lineHeight = (kGlyphHeight + 4) * scale;
    const int swatch = kGlyphHeight * scale;
    int y = 3 * scale * 4;
    const int x = x0 + 4 * scale;
    if (!planes.available || planes.groupCount < 0)
    {
        DrawText(image, x, y, "NO PLANES", scale, kText);
        return;
    }
    DrawText(image, x, y, "PLANE   AREA", scale, kText);
    y += lineHeight + 2 * scale;
    const int bottomReserve = 3 * lineHeight;
    size_t shown = 0;
    for (const PlaneRow& row : planes.rows)
    {
        if (y + lineHeight > image.height - bottomReserve)
            break;
        FillRect(image, x, y, swatch, swatch, PlaneColor(row.plane));
        char label[16];
        std::snprintf(label, sizeof label, "%3d", row.plane);
        DrawText(image, x + swatch + 2 * scale, y, label, scale, kText);
        DrawText(image, x + swatch + 2 * scale + TextWidth("000  ", scale), y, Percent(row.share), scale,
                 kText);
        y += lineHeight;
        ++shown;
    }
    if (shown < planes.rows.size())
    {
        char more[32];
        std::snprintf(more, sizeof more, "+%zu MORE", planes.rows.size() - shown);
        DrawText(image, x, y, more, scale, kText);
        y += lineHeight;
    }
    FillRect(image, x, y, swatch, swatch, kOtherFacetColor);
    DrawText(image, x + swatch + 2 * scale, y, "OTHER", scale, kText);
    y += lineHeight * 2;
    DrawText(image, x, y, std::to_string(planes.groupCount) + (planes.groupCount == 1 ? " GROUP" : " GROUPS"),
             scale, kText);
}

} // namespace

Rgb PlaneColor(int32_t plane)
{
    static constexpr Rgb kFirst[] = {{31, 119, 180},  {255, 127, 14}, {44, 160, 44},   {214, 39, 40},
                                     {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {188, 189, 34},
                                     {23, 190, 207},  {255, 200, 0}};
    constexpr int32_t kFirstCount = static_cast<int32_t>(sizeof kFirst / sizeof kFirst[0]);
    if (plane >= 1 && plane <= kFirstCount)
        return kFirst[plane - 1];
    return FromHsv(17.0 + 137.50776 * plane, 0.55 + 0.3 * ((plane / 7) % 2), 0.85);
}

int LegendWidth(const PictureSize& size) { return std::min(size.width / 3, size.height >= 480 ? 200 : 110); }

Image RenderPlanePicture(const std::vector<UtilsPolygon::_Triangle>& triangles, const PlaneSummary& planes,
                         UpAxis up, const PictureSize& size)
{
    const int legend = LegendWidth(size);
    const int modelWidth = size.width - legend;
    Image big(modelWidth * kSupersample, size.height * kSupersample, kBackground);
    std::vector<Rgb> colors(triangles.size(), kOtherFacetColor);
    for (size_t i = 0; i < triangles.size() && i < planes.planeIndex.size(); ++i)
        if (planes.planeIndex[i] > 0)
            colors[i] = PlaneColor(planes.planeIndex[i]);
    const View view = ChooseView(triangles, planes.planeIndex, up);
    const int64_t drawn = Rasterize(big, 0, 0, big.width, big.height, triangles, colors, view);

    const Image model = Downsample(big, kSupersample);
    Image picture(size.width, size.height, kBackground);
    for (int y = 0; y < model.height; ++y)
        for (int x = 0; x < model.width; ++x)
            picture.at(x, y) = model.at(x, y);
    FillRect(picture, modelWidth, 0, 1, size.height, Rgb{220, 220, 220});
    if (drawn == 0)
        DrawText(picture, modelWidth / 2 - TextWidth("NOTHING TO DRAW", 2) / 2, size.height / 2,
                 "NOTHING TO DRAW", 2, kText);
    DrawLegend(picture, modelWidth, planes);
    return picture;
}

bool WritePlanePicture(const std::string& path, const std::vector<UtilsPolygon::_Triangle>& triangles,
                       const PlaneSummary& planes, UpAxis up, const PictureSize& size, std::string& error)
{
    return WritePng(path, RenderPlanePicture(triangles, planes, up, size), error);
}

} // namespace meshinfo
