/*
 * Sets a fixed list of boolean preferences in the engine's profile file and keeps every other
 * member as it was. write_profile_preferences reads the file, stops when preferences_hold finds
 * the values already there, and otherwise has merged_preferences build a new text that
 * replace_file puts in place. Check and merge both draw on the list from owned_preferences, so an
 * entry added there is compared as well as written. The merge walks the parsed old document and a
 * small tree of owned names together. Text that does not parse as an object is copied aside before
 * it is replaced.
 */
#include "platform/chromium/engine_profile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <simdjson.h>

#include "platform/chromium/json_element_writer.h"
#include "support/json_writer.h"

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// One preference the shell owns: its path of member names (the engine nests dotted names) and its value.
struct Owned {
    std::array<std::string_view, 2> path; // an empty second name: a member of the top level
    bool value;
};

// A first name must stand either for a value or for a group, not for both: append_node_value
// writes the value of a node that has one and does not look at its children.
std::vector<Owned> owned_preferences(const ProfilePreferences& preferences) {
    return {
        {{"translate", "enabled"}, false},
        {{"credentials_enable_service", ""}, false},
        {{"profile", "password_manager_enabled"}, false},
        {{"autofill", "profile_enabled"}, preferences.general_autofill},
        {{"autofill", "credit_card_enabled"}, preferences.general_autofill},
    };
}

// The owned preferences as a tree of members, in the order first named.
struct Node {
    std::string_view name;
    std::optional<bool> value; // a leaf; else an object of `children`
    std::vector<Node> children;
};

// Groups the flat list by first name, so that each group is written as one object. The five
// entries become four nodes: translate, credentials_enable_service, profile, and autofill with two
// children. The names are views of string literals, so they outlive the list they were read from.
std::vector<Node> owned_tree(const ProfilePreferences& preferences) {
    std::vector<Node> top;
    for (const Owned& owned : owned_preferences(preferences)) {
        auto parent = std::ranges::find(top, owned.path[0], &Node::name);
        if (parent == top.end()) {
            top.push_back(Node{owned.path[0], std::nullopt, {}});
            // push_back may move the nodes, so the iterator is taken anew instead of being kept
            // from the search.
            parent = top.end() - 1;
        }
        if (owned.path[1].empty())
            parent->value = owned.value;
        else
            parent->children.push_back(Node{owned.path[1], owned.value, {}});
    }
    return top;
}

// Declared ahead because it and append_merged_object call each other, one level of the tree at a
// time.
void append_node_value(std::string& out, const Node& node, const dom::element* existing);

// An object: the members of `existing` (when it is an object) in their order, each one the tree names
// taking the tree's value, then the members of the tree it did not have.
void append_merged_object(std::string& out, const dom::element* existing, const std::vector<Node>& nodes) {
    std::vector<bool> seen(nodes.size(), false);
    out += '{';
    bool first = true;
    dom::object object;
    // An old value that is not an object counts as absent: "autofill": 5 is dropped and replaced
    // by an object with the tree's two members.
    if (existing != nullptr && !existing->get_object().get(object)) {
        for (const auto field : object) {
            if (!first)
                out += ',';
            first = false;
            append_json_string(out, field.key);
            out += ':';
            const auto node = std::ranges::find(nodes, field.key, &Node::name);
            if (node == nodes.end()) {
                append_json_element(out, field.value);
            } else {
                // A key that the old text repeats gets the owned value at each occurrence, so it
                // does not matter which of them a reader takes.
                seen[node - nodes.begin()] = true;
                append_node_value(out, *node, &field.value);
            }
        }
    }
    // From {"profile":{"name":"x"}} the loop above writes profile, with name kept and
    // password_manager_enabled after it; this one then adds translate, credentials_enable_service
    // and autofill.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (seen[i])
            continue;
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, nodes[i].name);
        out += ':';
        append_node_value(out, nodes[i], nullptr);
    }
    out += '}';
}

void append_node_value(std::string& out, const Node& node, const dom::element* existing) {
    if (node.value)
        out += *node.value ? "true" : "false";
    else
        append_merged_object(out, existing, node.children);
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Parses `text` as a JSON object into `parser`; nothing when it is not one.
std::optional<dom::element> parse_object(dom::parser& parser, std::string_view text) {
    // simdjson reads a little past the end of its input, hence the padded copy. The copy may go
    // when this returns, because the element refers into the parser; the parser must stay alive
    // and unused for other text as long as the element is needed.
    const simdjson::padded_string padded(text);
    dom::element root;
    if (parser.parse(padded).get(root) || root.type() != dom::element_type::OBJECT)
        return std::nullopt;
    return root;
}

enum class ReadStatus { Read, Missing, Failed };

// Appends to `text`. After Failed it may hold the part read before the error.
ReadStatus read_file(const std::filesystem::path& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Other errors, such as a refused permission, must not pass for a missing file: the caller
    // would then replace a file whose members it has not seen.
    if (fd < 0)
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    char buffer[65536];
    ReadStatus status = ReadStatus::Read;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, std::size_t(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            status = ReadStatus::Failed;
            break;
        }
    }
    ::close(fd);
    return status;
}

// Writes `text` to a new file beside `path` and renames it over `path`.
bool replace_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path temporary = path;
    // The same folder keeps the rename within one file system, where it swaps the files in one
    // step. The process id keeps two processes from writing to the same temporary file.
    temporary += ".orv-" + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        // A write may take just part of the text, so the loop goes on from what was taken; an
        // interrupted one is tried again.
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put > 0)
            done += std::size_t(put);
        else if (put < 0 && errno != EINTR)
            ok = false;
    }
    // On disk before the rename, so that a crash after it finds the new text and not an empty file.
    ok = ::fsync(fd) == 0 && ok;
    // The call stands before `&& ok` so that the descriptor is closed even after an earlier
    // failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. Its result is ignored
    // because the new file is already in place.
    if (const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace

std::filesystem::path preferences_path(const std::filesystem::path& user_data_folder) {
    return user_data_folder / "Default" / "Preferences";
}

std::optional<std::string> merged_preferences(std::string_view existing, const ProfilePreferences& preferences) {
    dom::parser parser;
    std::optional<dom::element> root;
    if (!blank(existing)) {
        root = parse_object(parser, existing);
        if (!root)
            return std::nullopt;
    }
    std::string out;
    out.reserve(existing.size() + 200);
    append_merged_object(out, root ? &*root : nullptr, owned_tree(preferences));
    return out;
}

// Blank text does not parse and gives false, so an empty file goes on to be written.
bool preferences_hold(std::string_view existing, const ProfilePreferences& preferences) {
    dom::parser parser;
    const auto root = parse_object(parser, existing);
    if (!root)
        return false;
    return std::ranges::all_of(owned_preferences(preferences), [&](const Owned& owned) {
        // A lookup error is carried through the chain: a missing member, a parent that is not an
        // object and a value that is not a boolean all end as false.
        auto member = root->at_key(owned.path[0]);
        if (!owned.path[1].empty())
            member = member.at_key(owned.path[1]);
        bool value = false;
        return !member.get_bool().get(value) && value == owned.value;
    });
}

ProfileWrite write_profile_preferences(const std::filesystem::path& user_data_folder,
                                       const ProfilePreferences& preferences) {
    const std::filesystem::path path = preferences_path(user_data_folder);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return ProfileWrite::Failed;
    std::string existing;
    switch (read_file(path, existing)) {
    case ReadStatus::Failed:
        return ProfileWrite::Failed;
    case ReadStatus::Missing:
        existing.clear();
        break;
    case ReadStatus::Read:
        if (preferences_hold(existing, preferences))
            return ProfileWrite::Unchanged;
        break;
    }
    auto merged = merged_preferences(existing, preferences);
    // Blank text always merges, so this is true only after a file was really read, and the copy
    // below has a source.
    const bool replacing = !merged;
    if (replacing) {
        // Not JSON: its bytes are kept where the engine keeps a preferences file it cannot read.
        std::filesystem::path kept = path;
        kept += ".bad";
        // The copy comes before the replacement: if it fails, the original is still in place.
        std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            return ProfileWrite::Failed;
        merged = merged_preferences("", preferences);
    }
    if (!replace_file(path, *merged))
        return ProfileWrite::Failed;
    return replacing ? ProfileWrite::Replaced : ProfileWrite::Written;
}

} // namespace orv::platform::chromium
