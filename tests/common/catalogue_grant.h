#pragma once

#include "context/access_table.h"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace orv::testing {

// An access table over the compiled catalogue that grants every catalogue command to local pages of any
// window, for tests that drive commands the compiled grant keeps from pages. The storage the table's views
// point into lives here: keep the object alive as long as the table is used.
struct CatalogueGrant {
    explicit CatalogueGrant(const AccessTable& compiled);
    CatalogueGrant(const CatalogueGrant&) = delete;
    CatalogueGrant& operator=(const CatalogueGrant&) = delete;

    static constexpr std::string_view any_window[] = {"*"};
    const AccessEntry entries[1] = {AccessEntry{OriginKind::Local, {}, any_window, {}, std::nullopt}};
    std::span<const AccessEntry> entry{entries};
    std::set<std::string> names;
    std::vector<CommandGrants> grants;
    std::optional<AccessTable> table;
};

} // namespace orv::testing
