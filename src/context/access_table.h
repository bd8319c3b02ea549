#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orv {

// Where a call comes from, as far as an access entry cares: a page of the local origin, or a remote page
// whose URL must match one of the entry's URL patterns.
enum class OriginKind { Local, Remote };

// One resolved grant or denial of one command. URL patterns are meaningful only for a remote origin; window
// and web view patterns are globs over labels.
struct AccessEntry {
    OriginKind origin = OriginKind::Local;
    std::span<const std::string_view> url_patterns;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

// The entries that grant (or deny) one command, keyed by the full command name ("plugin:window|title").
struct CommandGrants {
    std::string_view key;
    std::span<const AccessEntry> entries;
};

// The values a command is given to restrict what it acts on, each written as JSON text.
struct Scope {
    std::span<const std::string_view> allowed_json;
    std::span<const std::string_view> denied_json;
};

struct ScopeEntry {
    std::uint64_t id = 0;
    Scope scope;
};

// A scope that applies to every command of one module.
struct GlobalScopeEntry {
    std::string_view module;
    Scope scope;
};

// A catalogue permission. Nothing in this program's catalogue carries a description, a scope, a platform list
// or a version, so those fields are not represented.
struct Permission {
    std::string_view identifier;
    std::span<const std::string_view> allowed_commands;
    std::span<const std::string_view> denied_commands;
};

// A named list of permission identifiers. An identifier of another manifest is written as that manifest's
// key, a colon and the identifier ("core:window:default").
struct PermissionSet {
    std::string_view identifier;
    std::string_view description;
    std::span<const std::string_view> permissions;
};

// The permissions of one module (or of the "core" umbrella), sorted by identifier, and its default set.
struct PermissionManifest {
    std::string_view key;
    PermissionSet default_set;
    std::span<const Permission> permissions;

    // The permission with this identifier, or null.
    const Permission* permission(std::string_view identifier) const;
};

namespace access_table_detail {

template <typename T, typename Projection>
constexpr bool strictly_increasing(std::span<const T> items, Projection key) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (!(key(items[i - 1]) < key(items[i])))
            return false;
    }
    return true;
}

constexpr bool entries_present(std::span<const CommandGrants> grants) {
    for (const CommandGrants& grant : grants) {
        if (grant.entries.empty())
            return false;
    }
    return true;
}

constexpr bool permissions_sorted(std::span<const PermissionManifest> manifests) {
    for (const PermissionManifest& manifest : manifests) {
        if (!strictly_increasing(manifest.permissions, [](const Permission& p) { return p.identifier; }))
            return false;
    }
    return true;
}

} // namespace access_table_detail

// The compiled-in access rules: which commands are granted or denied to which pages, the scopes handed to
// commands, and the permission catalogue the rules were resolved from. It is a set of views over constant
// data; nothing is allocated or resolved at run time. Every span handed to the constructor must be sorted by
// its key without repeats (lookups are binary searches), and every command list must be non-empty; debug
// builds check this, and a table built in a constant expression fails to compile if it does not hold.
class AccessTable {
  public:
    constexpr AccessTable(std::span<const CommandGrants> allowed, std::span<const CommandGrants> denied,
                          std::span<const ScopeEntry> command_scopes,
                          std::span<const GlobalScopeEntry> global_scopes, bool has_app_manifest,
                          std::span<const PermissionManifest> catalogue)
        : allowed_(allowed), denied_(denied), command_scopes_(command_scopes), global_scopes_(global_scopes),
          has_app_manifest_(has_app_manifest), catalogue_(catalogue) {
        using namespace access_table_detail;
        assert(strictly_increasing(allowed, [](const CommandGrants& g) { return g.key; }));
        assert(strictly_increasing(denied, [](const CommandGrants& g) { return g.key; }));
        assert(entries_present(allowed) && entries_present(denied));
        assert(strictly_increasing(command_scopes, [](const ScopeEntry& s) { return s.id; }));
        assert(strictly_increasing(global_scopes, [](const GlobalScopeEntry& s) { return s.module; }));
        assert(strictly_increasing(catalogue, [](const PermissionManifest& m) { return m.key; }));
        assert(permissions_sorted(catalogue));
    }

    // The entries that grant the command with this full name; empty when nothing grants it.
    std::span<const AccessEntry> allowed(std::string_view key) const;
    // The entries that deny the command with this full name; empty when nothing denies it.
    std::span<const AccessEntry> denied(std::string_view key) const;

    const Scope* command_scope(std::uint64_t id) const;
    const Scope* global_scope(std::string_view module) const;

    // Whether the application declares access rules for commands of its own (not module commands).
    bool has_app_manifest() const { return has_app_manifest_; }

    const PermissionManifest* manifest(std::string_view key) const;
    std::span<const PermissionManifest> manifests() const { return catalogue_; }

    std::span<const CommandGrants> allowed_commands() const { return allowed_; }
    std::span<const CommandGrants> denied_commands() const { return denied_; }
    std::span<const ScopeEntry> command_scopes() const { return command_scopes_; }
    std::span<const GlobalScopeEntry> global_scopes() const { return global_scopes_; }

  private:
    std::span<const CommandGrants> allowed_;
    std::span<const CommandGrants> denied_;
    std::span<const ScopeEntry> command_scopes_;
    std::span<const GlobalScopeEntry> global_scopes_;
    bool has_app_manifest_ = false;
    std::span<const PermissionManifest> catalogue_;
};

// The table compiled from src/context/permissions.txt: the default permission set of every core module,
// granted to pages of the local origin in the window labelled "main".
const AccessTable& compiled_access_table();

} // namespace orv
