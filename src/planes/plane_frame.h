// A plane's own axes: the rotation that turns its normal to (0, 0, -1), onto a bed below the part.
#pragma once

#include "planes/dvec3.h"

namespace UtilsPolygon::detail
{

// Rows u, v, w of a proper rotation with w = -normal: R p = (u.p, v.p, -normal.p). The rotation is
// the shortest one from the normal to -Z (about the axis normal x -Z), so a part that already
// stands on the plane turns as little as it can; a normal near +Z is first turned half a turn
// about X, where that formula loses its precision.
struct PlaneFrame
{
    DVec3 u;
    DVec3 v;
    DVec3 w;
};

inline PlaneFrame FrameOf(DVec3 normal)
{
    // Rodrigues for unit n onto t = (0, 0, -1): R = I + [k]x + [k]x^2 / (1 + c), k = n x t, c = n . t
    const auto towardsMinusZ = [](DVec3 n)
    {
        const DVec3 k{-n.y, n.x, 0.0};
        const double c = -n.z;
        const double f = 1.0 / (1.0 + c);
        // [k]x^2 = k k^T - |k|^2 I, with k.z = 0
        const double kk = k.x * k.x + k.y * k.y;
        return PlaneFrame{DVec3{1.0 + f * (k.x * k.x - kk), f * k.x * k.y, k.y},
                          DVec3{f * k.x * k.y, 1.0 + f * (k.y * k.y - kk), -k.x},
                          DVec3{-k.y, k.x, 1.0 - f * kk}};
    };
    PlaneFrame frame;
    if (normal.z <= 0.0)
        frame = towardsMinusZ(normal);
    else
    {
        // half a turn about X maps (x, y, z) to (x, -y, -z); R = R' Rx
        const PlaneFrame turned = towardsMinusZ(DVec3{normal.x, -normal.y, -normal.z});
        const auto times = [](DVec3 row) { return DVec3{row.x, -row.y, -row.z}; };
        frame = PlaneFrame{times(turned.u), times(turned.v), times(turned.w)};
    }
    frame.w = DVec3{-normal.x, -normal.y, -normal.z}; // exactly, so heights are -normal . p
    return frame;
}

} // namespace UtilsPolygon::detail
