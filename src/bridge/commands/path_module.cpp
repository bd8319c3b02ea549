#include "bridge/commands/path_module.h"

#include <charconv>

#include "bridge/args.h"
#include "support/json_writer.h"

namespace orv {

namespace {

using path_rules::Style;

// Carries an error over into a Result of another value type. It moves the error out, so it is
// meant for a return or a final assignment, with `result` not read again.
template <typename T> std::unexpected<Error> failed(Result<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// Builds the text "1, 2, 3" and so on up to 23 for the error message, from the same two bounds the
// range check uses.
std::string base_directory_list() {
    std::string list;
    for (int n = first_base_directory; n <= last_base_directory; ++n) {
        if (n != first_base_directory)
            list += ", ";
        list += std::to_string(n);
    }
    return list;
}

Result<std::string> resolve_directory(const PathEnvironment& environment, Style style, const ArgumentBinder& args) {
    // Any number outside the base directories (negative, too large for the type, or not whole) is an
    // invalid value of the list; what is no number at all keeps the type's own text.
    auto written = args.required<JsonText>("directory");
    if (!written)
        return failed(written);
    const std::string& text = written->text;
    const bool number = !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
    if (!number) {
        if (auto typed = args.required<std::uint16_t>("directory"); !typed)
            return failed(typed);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < first_base_directory ||
        value > last_base_directory)
        return fail("invalid args `directory` for command `resolve_directory`: invalid value: " + text +
                    ", expected one of: " + base_directory_list());
    const auto directory = static_cast<std::uint16_t>(value);
    auto path = args.optional<std::string>("path");
    if (!path)
        return failed(path);
    const auto base = static_cast<BaseDirectory>(directory);
    std::optional<std::string> folder = environment.base_folder(base);
    if (!folder)
        return fail(std::string(unknown_path_text));
    if (!*path)
        return path_rules::simplify(style, *folder);
    // Below the resource folder a page's path cannot climb out or start again at a root: those parts are
    // written as names of their own.
    if (base == BaseDirectory::Resource)
        return path_rules::append_resource(style, *folder, **path);
    return path_rules::append(style, *folder, **path);
}

Result<std::string> resolve(const PathEnvironment& environment, Style style, const ArgumentBinder& args) {
    auto paths = args.required<std::vector<std::string>>("paths");
    if (!paths)
        return failed(paths);
    // Read whatever the paths are, so the command fails without a current directory even if a path
    // given is absolute.
    auto current = environment.current_dir();
    if (!current)
        return fail("failed to read current dir: " + current.error().message);
    return path_rules::resolve(style, *current, *paths);
}

// Tests the command names one by one and treats what is left as basename. A command added to the
// module's list but not given a branch here would be answered as a basename.
Result<std::string> with_one_path(const std::string& command, Style style, const ArgumentBinder& args) {
    auto path = args.required<std::string>("path");
    if (!path)
        return failed(path);
    if (command == "normalize")
        return json_string(path_rules::normalize(style, *path));
    // Gives a bare JSON boolean, unlike the quoted strings of its neighbours.
    if (command == "is_absolute")
        return std::string(path_rules::is_absolute(style, *path) ? "true" : "false");
    if (command == "dirname") {
        auto parent = path_rules::dirname(style, *path);
        if (!parent)
            return fail("path does not have a parent");
        return json_string(*parent);
    }
    if (command == "extname") {
        auto extension = path_rules::extname(style, *path);
        if (!extension)
            return fail("path does not have an extension");
        return json_string(*extension);
    }
    auto ext = args.optional<std::string>("ext");
    if (!ext)
        return failed(ext);
    // The view points into `ext`, which has to stay alive until basename has returned. Without an
    // ext argument no suffix is passed.
    std::optional<std::string_view> suffix;
    if (*ext)
        suffix = **ext;
    auto name = path_rules::basename(style, *path, suffix);
    if (!name)
        return fail("path does not have a basename");
    return json_string(*name);
}

} // namespace

CommandModule path_module(const PathEnvironment& environment, path_rules::Style style) {
    return CommandModule{"path", [&environment, style](Call& call) {
                             const std::string& command = call.message.command;
                             ArgumentBinder args(command, call.message.payload);
                             Result<std::string> reply;
                             if (command == "resolve_directory") {
                                 reply = resolve_directory(environment, style, args);
                                 // An error skips the quoting and goes unchanged to the rejection
                                 // below.
                                 if (reply)
                                     reply = json_string(*reply);
                             } else if (command == "resolve") {
                                 reply = resolve(environment, style, args);
                                 if (reply)
                                     reply = json_string(*reply);
                             } else if (command == "join") {
                                 auto paths = args.required<std::vector<std::string>>("paths");
                                 // The two outcomes have unrelated types, so one side is spelled
                                 // out as a Result to give the conditional a common type.
                                 reply = paths ? Result<std::string>(json_string(path_rules::join(style, *paths)))
                                               : failed(paths);
                             } else if (command == "normalize" || command == "is_absolute" ||
                                        command == "dirname" || command == "extname" || command == "basename") {
                                 reply = with_one_path(command, style, args);
                             } else {
                                 return false;
                             }
                             call.reply(reply ? InvokeReply::json(std::move(*reply))
                                              : InvokeReply::reject(reply.error().message));
                             return true;
                         }};
}

} // namespace orv
