/*
 * Answers a page's questions about the running application and serves a few application-wide
 * commands. A call first goes through fact, which returns ready JSON text; a command it does not
 * know goes on to the chain of named branches. Those branches leave their outcome in one `reply`
 * value that is sent at the end, except a started theme change, which replies from its completion
 * callback. An unrecognised command returns false with no reply sent.
 */
#include "bridge/commands/app_module.h"

#include "bridge/args.h"
#include "bridge/commands/image_module.h"
#include "support/json_writer.h"

#include <array>
#include <utility>

namespace orv {

namespace {

constexpr std::string_view marker_prefix = "__FENRA_BUNDLE_TYPE_VAR_";
// The 24 characters of the prefix plus three letters, without the terminating zero. It has to
// change together with marker_prefix and the text below.
constexpr std::size_t marker_length = 27;

// The packaging step finds this text in the executable and overwrites its last three letters, so it must
// be kept as data and read at run time rather than folded into the code.
[[gnu::used]] volatile const char bundle_marker_text[marker_length + 1] = "__FENRA_BUNDLE_TYPE_VAR_NSS";

} // namespace

// Matches the letters exactly, so a marker ending in "deb" gives nothing while one ending in "DEB"
// gives "deb". The returned view points at a string literal and stays valid after `marker` is
// gone.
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
    // The length check above leaves exactly three characters here: 27 - 24 = 3.
    std::string_view letters = marker.substr(marker_prefix.size());
    for (const auto& [code, kind] : kinds) {
        if (letters == code)
            return kind;
    }
    return std::nullopt;
}

std::string_view bundle_marker() {
    // Copied once, on the first call, one volatile read per character so that the bytes in the
    // loaded executable are what is seen. The copy is static because the returned view points into
    // it.
    static const std::array<char, marker_length> copy = [] {
        std::array<char, marker_length> out{};
        for (std::size_t i = 0; i < marker_length; ++i)
            out[i] = bundle_marker_text[i];
        return out;
    }();
    // The copy holds no terminating zero, so the view must carry its length.
    return {copy.data(), copy.size()};
}

namespace {

// The application facts: the same answer for every caller.
std::optional<std::string> fact(const AppContext& context, const std::string& command) {
    if (command == "name")
        return json_string(context.package_identity.name);
    if (command == "version")
        return json_string(context.package_identity.version.to_string());
    if (command == "fenra_version")
        return json_string(fenra_runtime_version);
    if (command == "identifier")
        return json_string(context.config.identifier);
    if (command == "bundle_type") {
        auto kind = bundle_type_from_marker(bundle_marker());
        // Unknown letters give the bare JSON null, not a quoted string. With the text as it stands
        // above, ending in NSS, the reply is "nsis" in quotes.
        return kind ? json_string(*kind) : "null";
    }
    if (command == "supports_multiple_windows")
        return "true";
    return std::nullopt;
}

// Replies with the id of a new table entry, or null when the context has no icon. The table check
// comes first, so without resource tables the command fails even if there is no icon to hand out.
Result<std::string> default_window_icon(const AppContext& context, ResourceTables* resources, const Call& call) {
    auto tables = managed_state(resources, "resources_table", "default_window_icon");
    if (!tables)
        return std::unexpected(std::move(tables.error()));
    const RgbaImage& icon = context.default_window_icon;
    if (icon.width == 0 || icon.height == 0)
        return "null";
    // Each call stores its own copy of the icon under the caller's web view, so asking twice adds
    // two entries, and the page has to close both.
    auto id = (*tables)->webview(call.webview_label)->add(std::make_shared<ImageResource>(icon));
    if (!id)
        return std::unexpected(std::move(id.error()));
    return std::to_string(*id);
}

// Theme texts are matched without regard to case; "dark" is dark and every other text light.
std::optional<AppTheme> theme_from_text(const std::optional<std::string>& text) {
    // No text stays no theme, which set_app_theme takes as a return to the desktop's own. An empty
    // text is different: it counts as light.
    if (!text)
        return std::nullopt;
    std::string lowered = *text;
    // Only ASCII letters are changed, independent of the locale: 'D' is 68 - 65 + 97 = 100, which
    // is 'd'.
    for (char& c : lowered)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lowered == "dark" ? AppTheme::Dark : AppTheme::Light;
}

// Has no successful outcome: a malformed uuid gets an argument error, and a well-formed one gets
// the not-found text. The module's branch for this command relies on that.
Result<void> remove_data_store(const Call& call) {
    ArgumentBinder args("remove_data_store", call.message.payload);
    auto uuid = args.required<std::vector<std::uint8_t>>("uuid");
    if (!uuid)
        return std::unexpected(std::move(uuid.error()));
    if (uuid->size() != 16)
        return fail("invalid args `uuid` for command `remove_data_store`: invalid length " +
                    std::to_string(uuid->size()) + ", expected an array of length 16");
    return fail(std::string(data_store_not_found_text));
}

} // namespace

CommandModule app_module(const AppContext& context, AppServices services) {
    return CommandModule{"app", [&context, services = std::move(services)](Call& call) {
                             const std::string& command = call.message.command;
                             // Starting at null lets a branch with nothing to report, such as
                             // app_show, leave the value alone.
                             Result<std::string> reply = std::string("null");
                             if (auto answer = fact(context, command)) {
                                 reply = std::move(*answer);
                             } else if (command == "default_window_icon") {
                                 reply = default_window_icon(context, services.resources, call);
                             } else if (command == "set_app_theme") {
                                 ArgumentBinder args("set_app_theme", call.message.payload);
                                 auto theme = args.optional<std::string>("theme");
                                 if (!theme) {
                                     reply = std::unexpected(std::move(theme.error()));
                                 } else if (!services.set_app_theme) {
                                     reply = fail(state_not_managed_text("app_theme", "set_app_theme"));
                                 } else {
                                     // The callback may run on another thread after this handler
                                     // has returned, so it holds its own copy of the responder and
                                     // nothing of `call`.
                                     Responder responder = call.reply;
                                     services.set_app_theme(theme_from_text(*theme), [responder] {
                                         responder(InvokeReply::json("null"));
                                     });
                                     // Leaves before the common reply below; falling through would
                                     // answer the call a second time.
                                     return true;
                                 }
                             } else if (command == "app_show" || command == "app_hide") {
                                 // Nothing to do: this platform has no application-wide show or hide.
                             } else if (command == "set_dock_visibility") {
                                 ArgumentBinder args("set_dock_visibility", call.message.payload);
                                 // The value is read only to reject a bad argument; a good one
                                 // leaves the reply at null.
                                 if (auto visible = args.required<bool>("visible"); !visible)
                                     reply = std::unexpected(std::move(visible.error()));
                             } else if (command == "fetch_data_store_identifiers") {
                                 reply = std::string("[]");
                             } else if (command == "remove_data_store") {
                                 auto removed = remove_data_store(call);
                                 // Reads the error without a check, which holds only while
                                 // remove_data_store fails on every path.
                                 reply = std::unexpected(std::move(removed.error()));
                             } else {
                                 // register_listener and remove_listener included: nothing here serves them.
                                 return false;
                             }
                             call.reply(reply ? InvokeReply::json(std::move(*reply))
                                              : InvokeReply::reject(reply.error().message));
                             return true;
                         }};
}

} // namespace orv
