// What a person chooses about the picture: its size and the model's up axis.
#pragma once

namespace meshinfo
{

struct PictureSize
{
    int width = 960;
    int height = 720;
};

enum class UpAxis
{
    X,
    Y, // OBJ scenes are usually Y-up
    Z, // STL parts are usually Z-up (the build plate is the XY plane)
};

} // namespace meshinfo
