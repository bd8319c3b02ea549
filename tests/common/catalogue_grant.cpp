/*
 * Collects the allowed commands of each "core:" manifest as full keys and builds a table that
 * grants them all through one shared entry.
 */
#include "catalogue_grant.h"

namespace orv::testing {

CatalogueGrant::CatalogueGrant(const AccessTable& compiled) {
    for (const PermissionManifest& manifest : compiled.manifests()) {
        if (!manifest.key.starts_with("core:"))
            continue;
        for (const Permission& permission : manifest.permissions)
            for (std::string_view command : permission.allowed_commands)
                names.insert("plugin:" + std::string(manifest.key.substr(5)) + "|" + std::string(command));
    }
    // Walking the set gives sorted, unrepeated keys, and its nodes stay put under the views.
    for (const std::string& name : names)
        grants.push_back(CommandGrants{name, entry});
    table.emplace(grants, std::span<const CommandGrants>{}, std::span<const ScopeEntry>{},
                  std::span<const GlobalScopeEntry>{}, false, compiled.manifests());
}

} // namespace orv::testing
