#pragma once

#include "bridge/module_registry.h"
#include "bridge/resources.h"

namespace orv {

// The resources module: close, which drops an id from the caller's web view table, else from its window's
// table, else from the application's, taking one table's lock at a time.
CommandModule resources_module(ResourceTables& tables);

} // namespace orv
