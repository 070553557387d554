// Volume and area moments over fixed runs of facets, added in order.
#include "planes/mass_center.h"

#include "threads/task_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kFacetsPerRun = kMassCenterRun;

// Partial sums of one run. The factors of two and six stay in, because they cancel when a moment
// is divided by its own total.
struct Moments
{
    DVec3 areaVector;     // sum of (b - a) x (c - a)
    double areaSum = 0.0; // sum of their lengths
    DVec3 areaMoment;     // sum of length x centroid
    double volume = 0.0;  // six times the signed volume about the reference point
    DVec3 volumeMoment;   // sum of 6 V x (tetrahedron centroid - reference)
};

bool Finite(const _Triangle& t)
{
    // Walks the corners as nine consecutive floats, so v1, v2 and v3 must stay adjacent in
    // _Triangle.
    const float* f = &t.v1.x;
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(f[k]))
            return false;
    return true;
}

} // namespace

// One bad coordinate drops the whole facet, matching the facets that the sums in FindMassCenter
// skip.
void FiniteFacetBox::Add(const _Triangle& t)
{
    if (!Finite(t))
        return;
    for (const _Vector3* v : {&t.v1, &t.v2, &t.v3})
    {
        const DVec3 p = ToDouble(*v);
        lo = DVec3{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = DVec3{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
}

// An empty box holds +infinity in lo and -infinity in hi, so merging it changes nothing.
void FiniteFacetBox::Merge(const FiniteFacetBox& other)
{
    lo = DVec3{std::fmin(lo.x, other.lo.x), std::fmin(lo.y, other.lo.y), std::fmin(lo.z, other.lo.z)};
    hi = DVec3{std::fmax(hi.x, other.hi.x), std::fmax(hi.y, other.hi.y), std::fmax(hi.z, other.hi.z)};
}

MassCenter FindMassCenter(const _Triangle* triangles, int64_t count, TaskPool& pool)
{
    // Rounded up: 65,537 facets make two runs, the second with a single facet.
    const int64_t runs = (count + kFacetsPerRun - 1) / kFacetsPerRun;
    std::vector<FiniteFacetBox> boxes(static_cast<size_t>(runs));
    pool.Run(runs,
             [&](int64_t run)
             {
                 const int64_t end = std::min(count, (run + 1) * kFacetsPerRun);
                 for (int64_t i = run * kFacetsPerRun; i < end; ++i)
                     boxes[static_cast<size_t>(run)].Add(triangles[i]);
             });
    FiniteFacetBox all;
    for (const FiniteFacetBox& box : boxes)
        all.Merge(box);
    return FindMassCenter(triangles, count, pool, all);
}

MassCenter FindMassCenter(const _Triangle* triangles, int64_t count, TaskPool& pool,
                          const FiniteFacetBox& box)
{
    // the reference point: the box center, so that volumes far from the origin keep their bits
    const int64_t runs = (count + kFacetsPerRun - 1) / kFacetsPerRun;
    const DVec3 lo = box.lo, hi = box.hi;
    // With no finite facet the box is still inverted, and the result is the default: center (0, 0,
    // 0), not solid.
    if (!(lo.x <= hi.x))
        return MassCenter{};
    const DVec3 r = 0.5 * (lo + hi);

    std::vector<Moments> partial(static_cast<size_t>(runs));
    pool.Run(runs,
             [&](int64_t run)
             {
                 Moments m;
                 const int64_t end = std::min(count, (run + 1) * kFacetsPerRun);
                 for (int64_t i = run * kFacetsPerRun; i < end; ++i)
                 {
                     const _Triangle& t = triangles[i];
                     if (!Finite(t))
                         continue;
                     // Corners relative to r, so the moments below are too; r is added back once,
                     // at the end.
                     const DVec3 a = ToDouble(t.v1) - r, b = ToDouble(t.v2) - r, c = ToDouble(t.v3) - r;
                     const DVec3 area = Cross(b - a, c - a);
                     const double length = Length(area);
                     m.areaVector = m.areaVector + area;
                     m.areaSum += length;
                     m.areaMoment = m.areaMoment + (length / 3.0) * ((a + b) + c);
                     // Six times the signed volume of the tetrahedron from r to the facet. Facets
                     // facing r count negative, so the parts outside a closed surface cancel.
                     const double volume = Dot(a, Cross(b, c));
                     m.volume += volume;
                     // The fourth corner of the tetrahedron is r itself, the zero vector here, so
                     // its centroid is (a + b + c) / 4.
                     m.volumeMoment = m.volumeMoment + (volume / 4.0) * ((a + b) + c);
                 }
                 // Each run writes its own entry, so the tasks need no lock.
                 partial[static_cast<size_t>(run)] = m;
             });
    // Floating-point sums depend on their order; adding the runs by index keeps the result
    // independent of which thread finished first.
    Moments total;
    for (const Moments& m : partial)
    {
        total.areaVector = total.areaVector + m.areaVector;
        total.areaSum += m.areaSum;
        total.areaMoment = total.areaMoment + m.areaMoment;
        total.volume += m.volume;
        total.volumeMoment = total.volumeMoment + m.volumeMoment;
    }
    MassCenter result;
    // The area vectors of a closed surface cancel. A unit cube of 12 facets sums to 0 against a
    // total length of 12; with one facet missing the sum has length 1, far above 1.2e-8, and the
    // surface counts as open.
    result.solid = Length(total.areaVector) <= 1e-9 * total.areaSum && total.volume != 0.0 &&
                   std::isfinite(total.volume);
    // If every facet has zero area there is no weight to divide by, and the box center stands in.
    if (result.solid)
        result.center = r + (1.0 / total.volume) * total.volumeMoment;
    else if (total.areaSum > 0.0)
        result.center = r + (1.0 / total.areaSum) * total.areaMoment;
    else
        result.center = r;
    return result;
}

} // namespace UtilsPolygon::detail
