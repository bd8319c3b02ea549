// Build-time generator of the compiled access table.
//
// Usage: gen_access_table <permissions.txt> <output.cpp>
//
// Reads the compact permission source (its syntax is described at the top of src/context/permissions.txt),
// builds the permission catalogue from it, resolves the "core" default set into command keys and writes a C++
// source that defines compiled_access_table() over constant data. Any fault in the source stops the build
// with a message naming the file and line; the output is written only when everything is valid.

#include "support/error.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orv {
namespace {

// A whitespace-separated token and the 1-based line it stood on. The line travels with the text so
// that checks made long after parsing can still point into the source.
struct Word {
    std::string text;
    int line = 0;
};

// The flags record that a directive appeared, which an empty list alone cannot tell. A "default:"
// with nothing after it is accepted and grants nothing, while a missing one is an error; an empty
// "commands:" is rejected like a missing one.
struct ModuleSource {
    Word name;
    bool has_commands = false;
    bool has_default = false;
    std::vector<Word> commands;
    std::vector<Word> defaults;
};

struct Source {
    bool has_core = false;
    std::vector<Word> core;
    std::vector<ModuleSource> modules;
};

// module_manifest fills exactly one of the two lists, with a single command. command_view relies
// on that, because it renders only the first entry.
struct PermissionModel {
    std::string identifier;
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
};

// One manifest of the catalogue. The module name is empty for the "core" umbrella manifest.
struct ManifestModel {
    // Either "core" or "core:" plus the module name, for example "core:fs".
    std::string key;
    std::string module;
    // Kept in source order. command_view turns positions in this list into indexes of the
    // generated commands_ array, so the two must stay in step.
    std::vector<std::string> commands;
    // References in the form resolve() takes: bare identifiers such as "allow-read-dir" in a
    // module, qualified ones such as "core:fs:default" in the core manifest.
    std::vector<std::string> default_set;
    std::vector<PermissionModel> permissions;
};

// Command keys of the form "plugin:<module>|<command>". Being sets, they drop repeats and iterate
// in sorted order, so the generated grants do not depend on the order of resolution.
struct Resolved {
    std::set<std::string> allowed;
    std::set<std::string> denied;
};

class SourceReader {
  public:
    explicit SourceReader(std::string path) : path_(std::move(path)) {}

    // The result is a bare std::unexpected, so functions with different Result types can return it
    // directly.
    std::unexpected<Error> error_at(int line, const std::string& text) const {
        return fail(path_ + ":" + std::to_string(line) + ": " + text);
    }

    // Splits the text into words with their line numbers, dropping comments.
    static std::vector<Word> words(const std::string& text) {
        std::vector<Word> out;
        int line = 1;
        std::size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == '#') {
                // Stops at the newline without consuming it, so that the next turn of the loop
                // counts the line.
                while (i < text.size() && text[i] != '\n')
                    ++i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else {
                std::size_t start = i;
                // A '#' ends a word even without a space before it: "read#note" yields "read" and
                // the rest is dropped as a comment.
                while (i < text.size() && text[i] != '#' && text[i] != ' ' && text[i] != '\t' &&
                       text[i] != '\r' && text[i] != '\n')
                    ++i;
                out.push_back(Word{text.substr(start, i - start), line});
            }
        }
        return out;
    }

    // Walks the words with two pieces of state: the list that plain words currently go to, and
    // whether the next word must be a module name. It checks structure and module names only;
    // command names and references wait for module_manifest and build_catalogue, when the whole
    // file is known.
    Result<Source> parse(const std::string& text) const {
        Source source;
        // Points into source, either at the core list or at a list inside the last module. Null
        // means that no directive is open to take values.
        std::vector<Word>* values = nullptr;
        bool expect_module_name = false;
        for (const Word& word : words(text)) {
            if (expect_module_name) {
                // valid_name would reject a colon as well; testing for it first reports "module:
                // commands:" as a missing name and not as a bad one.
                if (word.text.ends_with(':'))
                    return error_at(word.line, "\"module:\" needs a module name");
                if (!valid_name(word.text))
                    return error_at(word.line, "invalid module name \"" + word.text + "\"");
                for (const ModuleSource& other : source.modules) {
                    if (other.name.text == word.text)
                        return error_at(word.line, "duplicate module \"" + word.text + "\" (first on line " +
                                                       std::to_string(other.name.line) + ")");
                }
                source.modules.push_back(ModuleSource{.name = word});
                expect_module_name = false;
                // The push_back above may move the modules and leave the pointer dangling.
                // Clearing it also makes stray words between the module name and its first
                // directive an error.
                values = nullptr;
                continue;
            }
            // Only a trailing colon makes a directive. "commands:read" without a space is a plain
            // value, which valid_name later refuses as a command name.
            if (!word.text.ends_with(':')) {
                if (values == nullptr)
                    return error_at(word.line, "\"" + word.text + "\" is not part of any directive");
                values->push_back(word);
                continue;
            }
            if (word.text == "core:") {
                if (source.has_core)
                    return error_at(word.line, "a second \"core:\" directive");
                source.has_core = true;
                values = &source.core;
            } else if (word.text == "module:") {
                expect_module_name = true;
            } else if (word.text == "commands:" || word.text == "default:") {
                if (source.modules.empty())
                    return error_at(word.line, "\"" + word.text + "\" outside a module");
                // The directive belongs to the module named last, even when a "core:" directive
                // stands in between.
                ModuleSource& module = source.modules.back();
                bool& seen = word.text == "commands:" ? module.has_commands : module.has_default;
                if (seen)
                    return error_at(word.line,
                                    "module " + module.name.text + " has a second \"" + word.text + "\"");
                seen = true;
                values = word.text == "commands:" ? &module.commands : &module.defaults;
            } else {
                return error_at(word.line, "unknown directive \"" + word.text + "\"");
            }
        }
        // Reached with the flag set only when "module:" was the very last word, since any
        // following word is taken as the name or rejected.
        if (expect_module_name)
            return fail(path_ + ": \"module:\" at the end of the file needs a module name");
        return source;
    }

    // Accepts a lowercase letter followed by lowercase letters, digits and underscores: "fs_2"
    // passes, "2fs" and "read-dir" do not. Later steps depend on this, because names are pasted
    // unescaped into string literals and C++ identifiers, and into keys that use ':' and '|' as
    // separators.
    static bool valid_name(std::string_view name) {
        if (name.empty() || name.front() < 'a' || name.front() > 'z')
            return false;
        for (char c : name) {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        }
        return true;
    }

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Turns "read_dir" into "read-dir". Since valid_name admits no '-', two different commands cannot
// end up with the same identifier.
std::string kebab(std::string_view command) {
    std::string out(command);
    for (char& c : out) {
        if (c == '_')
            c = '-';
    }
    return out;
}

// Checks one module of the source and turns it into its manifest: an allow- and a deny- permission per
// command, and the default set as permission identifiers in stored order.
Result<ManifestModel> module_manifest(const SourceReader& reader, const ModuleSource& module) {
    const std::string& name = module.name.text;
    if (!module.has_commands || module.commands.empty())
        return reader.error_at(module.name.line, "module " + name + " lists no commands");
    if (!module.has_default)
        return reader.error_at(module.name.line, "module " + name + " has no \"default:\" set");

    ManifestModel manifest{.key = "core:" + name, .module = name};
    // Serves two checks: the line of the first use for the duplicate message, and the set of known
    // commands against which the default set is tested below.
    std::map<std::string, int, std::less<>> first_line;
    for (const Word& command : module.commands) {
        if (!SourceReader::valid_name(command.text))
            return reader.error_at(command.line,
                                   "invalid command name \"" + command.text + "\" in module " + name);
        // emplace leaves an existing entry alone, so on a duplicate the iterator still holds the
        // line of the first occurrence.
        auto [it, inserted] = first_line.emplace(command.text, command.line);
        if (!inserted)
            return reader.error_at(command.line, "duplicate command \"" + command.text + "\" in module " +
                                                     name + " (first on line " + std::to_string(it->second) +
                                                     ")");
        manifest.commands.push_back(command.text);
        manifest.permissions.push_back({"allow-" + kebab(command.text), {command.text}, {}});
        manifest.permissions.push_back({"deny-" + kebab(command.text), {}, {command.text}});
    }
    // Orders the permissions by identifier, which puts every "allow-" before every "deny-". The
    // command list and the default set keep their source order.
    std::ranges::sort(manifest.permissions, {}, &PermissionModel::identifier);

    // A lone "*" stands for every command of the module. Next to other entries it is refused in
    // the loop below.
    if (module.defaults.size() == 1 && module.defaults.front().text == "*") {
        for (const std::string& command : manifest.commands)
            manifest.default_set.push_back("allow-" + kebab(command));
        return manifest;
    }
    std::set<std::string, std::less<>> in_default;
    for (const Word& entry : module.defaults) {
        if (entry.text == "*")
            return reader.error_at(entry.line, "\"*\" must stand alone in the default set of module " + name);
        if (!first_line.contains(entry.text))
            return reader.error_at(entry.line, "unknown command \"" + entry.text +
                                                   "\" in the default set of module " + name);
        if (!in_default.insert(entry.text).second)
            return reader.error_at(entry.line, "duplicate command \"" + entry.text +
                                                   "\" in the default set of module " + name);
        manifest.default_set.push_back("allow-" + kebab(entry.text));
    }
    return manifest;
}

// The whole catalogue, sorted by manifest key: the "core" manifest, whose default set names the module
// default sets, followed by one manifest per module.
Result<std::vector<ManifestModel>> build_catalogue(const SourceReader& reader, const Source& source) {
    if (!source.has_core)
        return fail(reader.path() + ": no \"core:\" directive");
    ManifestModel core{.key = "core"};
    std::set<std::string, std::less<>> in_core;
    // The source is fully parsed by now, so "core:" may name modules that are defined further down
    // the file.
    for (const Word& module : source.core) {
        bool known = false;
        for (const ModuleSource& candidate : source.modules)
            known = known || candidate.name.text == module.text;
        if (!known)
            return reader.error_at(module.line,
                                   "unknown module \"" + module.text + "\" in the core default set");
        if (!in_core.insert(module.text).second)
            return reader.error_at(module.line,
                                   "duplicate module \"" + module.text + "\" in the core default set");
        core.default_set.push_back("core:" + module.text + ":default");
    }

    std::vector<ManifestModel> catalogue{std::move(core)};
    for (const ModuleSource& module : source.modules) {
        auto manifest = module_manifest(reader, module);
        if (!manifest)
            return std::unexpected(manifest.error());
        catalogue.push_back(std::move(*manifest));
    }
    // "core" is a prefix of every other key and therefore sorts first. Pointers from find_manifest
    // refer to elements of this vector, so it must not be reordered or grown once they are in use.
    std::ranges::sort(catalogue, {}, &ManifestModel::key);
    return catalogue;
}

const ManifestModel* find_manifest(const std::vector<ManifestModel>& catalogue, std::string_view key) {
    for (const ManifestModel& manifest : catalogue) {
        if (manifest.key == key)
            return &manifest;
    }
    return nullptr;
}

// Resolves one permission reference as seen from the manifest `from`: "default" (or "<key>:default") expands
// to the permissions of that manifest's default set, any other identifier names a permission whose commands
// become keys of the module's commands.
Result<void> resolve(const std::vector<ManifestModel>& catalogue, const ManifestModel& from,
                     std::string_view reference, int depth, Resolved& out) {
    // Bounds the recursion, so a set that refers back to itself ends in an error. The catalogue
    // built here needs only depth 2: "default" of core at 0, "core:fs:default" at 1,
    // "allow-read-dir" at 2.
    if (depth > 8)
        return fail("permission sets nest too deeply at \"" + std::string(reference) + "\"");
    const ManifestModel* manifest = &from;
    std::string_view identifier = reference;
    // Manifest keys contain colons themselves, so the split is at the last one: "core:fs:default"
    // becomes key "core:fs" and identifier "default". Without a colon the reference stays within
    // `from`.
    if (std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
        manifest = find_manifest(catalogue, reference.substr(0, colon));
        identifier = reference.substr(colon + 1);
        if (manifest == nullptr)
            return fail("unknown manifest in permission reference \"" + std::string(reference) + "\"");
    }
    if (identifier == "default") {
        for (const std::string& member : manifest->default_set) {
            // Members are looked up from the manifest that owns the set, not from the caller's, so
            // a bare "allow-read-dir" in the set of fs finds the permission of fs.
            if (auto resolved = resolve(catalogue, *manifest, member, depth + 1, out); !resolved)
                return resolved;
        }
        return {};
    }
    for (const PermissionModel& permission : manifest->permissions) {
        if (permission.identifier != identifier)
            continue;
        // Command read_dir of module fs becomes "plugin:fs|read_dir".
        for (const std::string& command : permission.allowed)
            out.allowed.insert("plugin:" + manifest->module + "|" + command);
        // The default sets built in this program name only "allow-" permissions, so resolving
        // core's "default" adds nothing here.
        for (const std::string& command : permission.denied)
            out.denied.insert("plugin:" + manifest->module + "|" + command);
        return {};
    }
    return fail("unknown permission \"" + std::string(reference) + "\" in manifest " + manifest->key);
}

// Adds no escapes. The texts passed in consist of names that valid_name accepted, joined with
// fixed words and separators, none of which needs one.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// Writes a constant array of texts and returns the expression that views it ("{}" when empty, since C++ has
// no empty arrays).
std::string string_array(std::ostringstream& out, const std::string& name,
                         const std::vector<std::string>& items) {
    if (items.empty())
        return "{}";
    out << "constexpr std::string_view " << name << "[] = {\n";
    for (const std::string& item : items)
        out << "    " << quoted(item) << ",\n";
    out << "};\n\n";
    return name;
}

// Follows the contract of string_array: the definition goes to the stream and the returned
// expression refers to it. Each row uses local_main, which generate() must have written before.
std::string grants_array(std::ostringstream& out, const std::string& name,
                         const std::set<std::string>& keys) {
    if (keys.empty())
        return "std::span<const CommandGrants>{}";
    out << "constexpr CommandGrants " << name << "[] = {\n";
    for (const std::string& key : keys)
        out << "    {" << quoted(key) << ", local_main},\n";
    out << "};\n\n";
    return name;
}

// Renders a permission's command as a one-element view into the array already generated for its
// module. With commands read and write in fs, "deny-write" gets "{}" for allowed and
// "{&commands_fs[1], 1}" for denied.
std::string command_view(const ManifestModel& manifest, const std::vector<std::string>& commands) {
    if (commands.empty())
        return "{}";
    for (std::size_t i = 0; i < manifest.commands.size(); ++i) {
        if (manifest.commands[i] == commands.front())
            return "{&commands_" + manifest.module + "[" + std::to_string(i) + "], 1}";
    }
    return "{}";
}

std::string generate(const std::vector<ManifestModel>& catalogue, const Resolved& resolved) {
    std::ostringstream out;
    out << "// Generated by gen_access_table from src/context/permissions.txt; edit that file instead.\n\n"
           "#include \"context/access_table.h\"\n\n"
           "namespace orv {\nnamespace {\n\n"
           "constexpr std::string_view main_window[] = {\"main\"};\n\n"
           "// The one entry every resolved key shares: pages of the local origin in the window \"main\".\n"
           "constexpr AccessEntry local_main[] = {{OriginKind::Local, {}, main_window, {}, "
           "std::nullopt}};\n\n";

    // Rows wait here while the loop writes the arrays they refer to; the catalogue array can only
    // be opened once all of those definitions are complete.
    std::vector<std::string> manifest_rows;
    for (const ManifestModel& manifest : catalogue) {
        std::string suffix = manifest.module.empty() ? "core" : manifest.module;
        std::string permissions = "{}";
        if (!manifest.module.empty()) {
            // The returned name is not needed: module_manifest refuses a module without commands,
            // so the array is always written under this name.
            string_array(out, "commands_" + suffix, manifest.commands);
            permissions = "permissions_" + suffix;
            out << "constexpr Permission " << permissions << "[] = {\n";
            for (const PermissionModel& permission : manifest.permissions)
                out << "    {" << quoted(permission.identifier) << ", "
                    << command_view(manifest, permission.allowed) << ", "
                    << command_view(manifest, permission.denied) << "},\n";
            out << "};\n\n";
        }
        std::string default_set = string_array(out, "default_" + suffix, manifest.default_set);
        manifest_rows.push_back("    {" + quoted(manifest.key) + ", {\"default\", \"\", " + default_set +
                                "}, " + permissions + "},\n");
    }
    out << "constexpr PermissionManifest catalogue[] = {\n";
    for (const std::string& row : manifest_rows)
        out << row;
    out << "};\n\n";

    // Both calls write definitions to the stream as well as returning an expression, so they must
    // run before the anonymous namespace is closed and the table is written.
    std::string allowed = grants_array(out, "allowed", resolved.allowed);
    std::string denied = grants_array(out, "denied", resolved.denied);
    out << "} // namespace\n\n"
           "const AccessTable& compiled_access_table() {\n"
           "    static constexpr AccessTable table{"
        << allowed << ", " << denied
        << ", {}, {}, false, catalogue};\n"
           "    return table;\n"
           "}\n\n"
           "} // namespace orv\n";
    return out.str();
}

Result<std::string> run(const std::string& input_path) {
    std::ifstream input(input_path, std::ios::binary);
    if (!input)
        return fail("cannot read " + input_path);
    std::ostringstream text;
    // An empty file leaves the text empty; it parses to an empty source, and build_catalogue then
    // reports the missing "core:" directive.
    text << input.rdbuf();

    SourceReader reader(input_path);
    auto source = reader.parse(text.str());
    if (!source)
        return std::unexpected(source.error());
    auto catalogue = build_catalogue(reader, *source);
    if (!catalogue)
        return std::unexpected(catalogue.error());
    Resolved resolved;
    // The lookup cannot return null, because build_catalogue puts a "core" manifest into every
    // catalogue it returns.
    if (auto done = resolve(*catalogue, *find_manifest(*catalogue, "core"), "default", 0, resolved); !done)
        return std::unexpected(done.error());
    return generate(*catalogue, resolved);
}

} // namespace
} // namespace orv

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_access_table <permissions.txt> <output.cpp>\n");
        return 2;
    }
    // Generation finishes before the output is opened, since opening truncates it; a faulty source
    // thus leaves an earlier output as it was.
    auto generated = orv::run(argv[1]);
    if (!generated) {
        std::fprintf(stderr, "gen_access_table: %s\n", generated.error().message.c_str());
        return 1;
    }
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << *generated;
    // Closing flushes the buffered text, so a late write error such as a full disk shows up in the
    // check that follows.
    output.close();
    if (!output) {
        std::fprintf(stderr, "gen_access_table: cannot write %s\n", argv[2]);
        // Removes a partial file, so that a later build step does not take it for a finished one.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
