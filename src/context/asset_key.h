#pragma once

#include <string>
#include <string_view>

namespace orv {

// Turns a path text into the key under which the asset table stores an asset. The text is read as a
// Windows path ("/" and "\" both separate components) and rebuilt with "/" separators under a leading
// root: "index.html" gives "/index.html", "x/../y" gives "/x/../y" (".." is kept, not resolved) and the
// empty text gives "/". The rules for drive and UNC prefixes are written beside the implementation.
std::string asset_key(std::string_view path);

} // namespace orv
