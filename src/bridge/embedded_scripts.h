/*
 * Declares the page scripts' text as shared constants. `extern` is needed because a const at
 * namespace scope would otherwise have internal linkage and need a value here.
 */
#pragma once

#include <string_view>

// Page scripts compiled in from src/bridge/scripts/.
namespace orv::embedded {
extern const std::string_view marker_js;
extern const std::string_view ipc_transport_js;
extern const std::string_view metadata_js;
extern const std::string_view pattern_js;
extern const std::string_view pattern_ipc_js;
extern const std::string_view core_js;
extern const std::string_view event_init_js;
extern const std::string_view path_js;
extern const std::string_view event_js;
extern const std::string_view window_drag_regions_js;
} // namespace orv::embedded
