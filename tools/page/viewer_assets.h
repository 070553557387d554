// What every page carries: the viewer script (three.js, its orbit controls and our viewer, bundled
// and minified at build time from the npm packages that package-lock.json pins), its style sheet
// and three.js's licence.
#pragma once

#include <string_view>

namespace meshinfo
{

struct ViewerAssets
{
    std::string_view script;
    std::string_view style;
    std::string_view licence;
};

// Null when this meshinfo was built without the npm packages (scripts/install-deps.sh installs them).
const ViewerAssets* PageViewerAssets();

} // namespace meshinfo
