#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform::chromium {

// Finds the engine's executable the way the system's engine loader does. `browser_folder_env` is the value
// of WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (null when unset): when it is set and not empty, only that folder
// is searched, for "chromium", "chrome", "google-chrome" and "chromium-browser" in that order, and nothing
// found there means the engine is missing (the PATH is not consulted, as a fixed engine folder must not
// silently fall back to another engine). Otherwise each name of "chromium", "chromium-browser",
// "google-chrome-stable", "google-chrome" and "chrome", in that order, is looked up through the folders of
// `path_env` (the PATH value; empty entries are skipped rather than read as the current folder). A
// candidate counts only when it is a regular file (after following links) that we may execute.
std::optional<std::string> find_engine_executable(const char* browser_folder_env, const char* path_env);

// Parses the four-part version of a product text such as "Chrome/156.0.8078.73" or
// "HeadlessChrome/156.0.8078.73" (the product of Browser.getVersion), or of a bare "143.0.3650.58".
std::optional<std::array<int, 4>> parse_engine_version(std::string_view product);

// Whether version `a` is the same as or newer than `b`, comparing the parts from the left.
bool version_at_least(const std::array<int, 4>& a, const std::array<int, 4>& b);

} // namespace orv::platform::chromium
