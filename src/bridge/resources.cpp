/*
 * Gives native objects random numeric ids for pages to hold, and keeps one id table per web view
 * or window label. An id is turned back into an object by find, on which the typed lookup in the
 * header is built. The registry's lock covers only the two label maps; each table locks itself, so
 * work on a table already handed out does not wait for the registry.
 */
#include "bridge/resources.h"

#include "support/random.h"

#include <array>
#include <cstring>

namespace orv {

std::string invalid_resource_text(ResourceId id) {
    return "The resource id " + std::to_string(id) + " is invalid.";
}

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> object) {
    std::lock_guard lock(mutex_);
    for (;;) {
        std::array<std::uint8_t, sizeof(ResourceId)> bytes{};
        if (auto drawn = fill_random(bytes); !drawn)
            return std::unexpected(std::move(drawn.error()));
        ResourceId id = 0;
        std::memcpy(&id, bytes.data(), sizeof id);
        // A taken id leaves its entry untouched and the loop draws again; object is passed as a
        // copy, so it is still whole for that next round.
        if (entries_.try_emplace(id, object).second)
            return id;
    }
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // The caller gets a hold of its own, so a close on another thread cannot destroy the object
    // while it is in use.
    return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> released;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end())
            return false;
        released = std::move(it->second);
        entries_.erase(it);
    }
    // The last hold may end here; the object's own clean-up runs outside the table's lock.
    return true;
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<ResourceTable> ResourceTables::table(Tables& tables, const std::string& label) {
    std::lock_guard lock(mutex_);
    auto& slot = tables[label];
    if (!slot)
        slot = std::make_shared<ResourceTable>();
    return slot;
}

std::shared_ptr<ResourceTable> ResourceTables::webview(const std::string& label) { return table(webviews_, label); }

std::shared_ptr<ResourceTable> ResourceTables::window(const std::string& label) { return table(windows_, label); }

void ResourceTables::forget_webview(const std::string& label) {
    // Declared before the lock and therefore destroyed after it: if this was the last hold, the
    // table and its objects are torn down with the registry unlocked.
    std::shared_ptr<ResourceTable> gone;
    std::lock_guard lock(mutex_);
    if (auto it = webviews_.find(label); it != webviews_.end()) {
        gone = std::move(it->second);
        webviews_.erase(it);
    }
}

void ResourceTables::forget_window(const std::string& label) {
    std::shared_ptr<ResourceTable> gone;
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
        gone = std::move(it->second);
        windows_.erase(it);
    }
}

} // namespace orv
