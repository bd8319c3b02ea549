#pragma once

#include <string_view>

// Page scripts compiled in from src/bridge/scripts/.
namespace orv::embedded {
extern const std::string_view ipc_transport_js;
} // namespace orv::embedded
