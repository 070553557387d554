// A meshinfo built without node_modules/ (three.js, esbuild): --html explains what is missing.
#include "page/viewer_assets.h"

namespace meshinfo
{

const ViewerAssets* PageViewerAssets() { return nullptr; }

} // namespace meshinfo
