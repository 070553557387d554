// The exported class holds no state: construction and destruction do nothing.
#include "utilspolygon/LibraryOpenGL.h"

namespace UtilsPolygon
{

LibraryOpenGL::LibraryOpenGL() = default;
LibraryOpenGL::~LibraryOpenGL() = default;

} // namespace UtilsPolygon
