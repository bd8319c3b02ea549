/*
 * Keeps command modules in the order they were added and routes a call by module name to the first
 * match.
 */
#include "bridge/module_registry.h"

#include <algorithm>

namespace orv {

void ModuleRegistry::add(CommandModule module) {
    std::lock_guard lock(mutex_);
    modules_.push_back(std::move(module));
}

ModuleRegistry::Dispatch ModuleRegistry::dispatch(std::string_view module, Call& call) {
    // The mutex is not recursive, so a handler must not call back into this registry on the same
    // thread.
    std::lock_guard lock(mutex_);
    auto found = std::find_if(modules_.begin(), modules_.end(),
                              [&](const CommandModule& entry) { return entry.name == module; });
    if (found == modules_.end())
        return Dispatch::NoModule;
    // An empty handler counts as an unknown command; calling it would throw.
    if (!found->handler || !found->handler(call))
        return Dispatch::NotHandled;
    return Dispatch::Handled;
}

std::vector<std::string> ModuleRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(modules_.size());
    for (const CommandModule& module : modules_)
        out.push_back(module.name);
    return out;
}

} // namespace orv
