// The built-in sample: a house with a chimney and a round silo, as binary STL bytes.
#pragma once

#include <string>

namespace meshinfo
{

// A binary STL of our own making, generated on the spot: large flat faces (floor, walls, gables,
// the two roof slopes) for the plane finder, and a silo whose curved side gives many small groups.
std::string SampleModelStl();

constexpr const char* kSampleModelName = "sample-house.stl (built in)";

} // namespace meshinfo
