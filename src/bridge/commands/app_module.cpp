#include "bridge/commands/app_module.h"

#include "support/json_writer.h"

#include <array>
#include <utility>

namespace orv {

namespace {

constexpr std::string_view marker_prefix = "__FENRA_BUNDLE_TYPE_VAR_";
constexpr std::size_t marker_length = 27;

// The packaging step finds this text in the executable and overwrites its last three letters, so it must
// be kept as data and read at run time rather than folded into the code.
[[gnu::used]] volatile const char bundle_marker_text[marker_length + 1] = "__FENRA_BUNDLE_TYPE_VAR_NSS";

} // namespace

std::optional<std::string_view> bundle_type_from_marker(std::string_view marker) {
    if (marker.size() != marker_length || !marker.starts_with(marker_prefix))
        return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kinds{{
        {"DEB", "deb"},
        {"RPM", "rpm"},
        {"APP", "appimage"},
        {"MSI", "msi"},
        {"NSS", "nsis"},
    }};
    std::string_view letters = marker.substr(marker_prefix.size());
    for (const auto& [code, kind] : kinds) {
        if (letters == code)
            return kind;
    }
    return std::nullopt;
}

std::string_view bundle_marker() {
    static const std::array<char, marker_length> copy = [] {
        std::array<char, marker_length> out{};
        for (std::size_t i = 0; i < marker_length; ++i)
            out[i] = bundle_marker_text[i];
        return out;
    }();
    return {copy.data(), copy.size()};
}

CommandModule app_module(const AppContext& context) {
    return CommandModule{"app", [&context](Call& call) {
                             const std::string& command = call.message.command;
                             std::string reply;
                             if (command == "name") {
                                 reply = json_string(context.package_identity.name);
                             } else if (command == "version") {
                                 reply = json_string(context.package_identity.version.to_string());
                             } else if (command == "fenra_version") {
                                 reply = json_string(fenra_runtime_version);
                             } else if (command == "identifier") {
                                 reply = json_string(context.config.identifier);
                             } else if (command == "bundle_type") {
                                 auto kind = bundle_type_from_marker(bundle_marker());
                                 reply = kind ? json_string(*kind) : "null";
                             } else if (command == "supports_multiple_windows") {
                                 reply = "true";
                             } else {
                                 return false;
                             }
                             call.reply(InvokeReply::json(std::move(reply)));
                             return true;
                         }};
}

} // namespace orv
