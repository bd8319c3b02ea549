/*
 * Looks up access rules, scopes and manifests by binary search in sorted constant tables. Results
 * are pointers or spans into the table's own data, not copies, so they stay valid as long as that
 * data does. An absent key gives null or an empty span.
 */
#include "context/access_table.h"

#include <algorithm>
#include <functional>

namespace orv {
namespace {

// Binary search over a span sorted by the projected key without repeats; null when the key is absent.
template <typename T, typename Key, typename Projection>
const T* find_sorted(std::span<const T> items, const Key& key, Projection projection) {
    // lower_bound finds the first item not less than the key, which may be a neighbour: among "a"
    // and "c", "b" lands on "c" and "d" on the end, and both count as absent.
    auto it = std::ranges::lower_bound(items, key, {}, projection);
    if (it == items.end() || std::invoke(projection, *it) != key)
        return nullptr;
    return &*it;
}

std::span<const AccessEntry> entries_of(std::span<const CommandGrants> grants, std::string_view key) {
    const CommandGrants* found = find_sorted(grants, key, &CommandGrants::key);
    // An empty span lets callers loop over the result without testing whether the command is
    // listed.
    return found == nullptr ? std::span<const AccessEntry>{} : found->entries;
}

} // namespace

const Permission* PermissionManifest::permission(std::string_view identifier) const {
    return find_sorted(permissions, identifier, &Permission::identifier);
}

std::span<const AccessEntry> AccessTable::allowed(std::string_view key) const {
    return entries_of(allowed_, key);
}

std::span<const AccessEntry> AccessTable::denied(std::string_view key) const {
    return entries_of(denied_, key);
}

const Scope* AccessTable::command_scope(std::uint64_t id) const {
    const ScopeEntry* found = find_sorted(command_scopes_, id, &ScopeEntry::id);
    // Null means that no scope has this id, which differs from a scope that exists with empty
    // lists.
    return found == nullptr ? nullptr : &found->scope;
}

const Scope* AccessTable::global_scope(std::string_view module) const {
    const GlobalScopeEntry* found = find_sorted(global_scopes_, module, &GlobalScopeEntry::module);
    return found == nullptr ? nullptr : &found->scope;
}

const PermissionManifest* AccessTable::manifest(std::string_view key) const {
    return find_sorted(catalogue_, key, &PermissionManifest::key);
}

} // namespace orv
