#pragma once

#include "support/error.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv {

// The number by which a page holds a native object.
using ResourceId = std::uint32_t;

// A native object that pages hold by number: an image, a menu or one of its items. A table's hold on it is a
// shared reference, so one object can sit under several ids and in menus at the same time; it lives as long
// as anything holds it.
class Resource {
  public:
    virtual ~Resource() = default;
};

// "The resource id {rid} is invalid.": what a page gets for an id that its table does not hold, or holds
// with an object of another kind.
std::string invalid_resource_text(ResourceId id);

// The native objects of one owner (a web view, a window or the application), by id. Ids are drawn from the
// system's random source, again while they collide with one the table holds: unique within the table, not
// across tables, and never sequential. Every operation takes the table's own lock once.
class ResourceTable {
  public:
    // Adds the object under a new id. Fails only when the random source does.
    Result<ResourceId> add(std::shared_ptr<Resource> object);

    // The object under `id` when it is a T; the invalid-resource text otherwise.
    template <typename T> Result<std::shared_ptr<T>> get(ResourceId id) const {
        auto typed = std::dynamic_pointer_cast<T>(find(id));
        if (!typed)
            return fail(invalid_resource_text(id));
        return typed;
    }

    // Removes the entry and gives up the table's hold on its object; false when the table has no such id.
    bool close(ResourceId id);

    std::size_t size() const;

  private:
    std::shared_ptr<Resource> find(ResourceId id) const;

    mutable std::mutex mutex_;
    std::unordered_map<ResourceId, std::shared_ptr<Resource>> entries_;
};

// Every table of the shell: one per web view and per window, made on first use and dropped with their
// owner, and the application's. Safe from any thread; a table handed out stays usable after its owner went
// (its objects are simply no longer reachable by a page).
class ResourceTables {
  public:
    std::shared_ptr<ResourceTable> webview(const std::string& label);
    std::shared_ptr<ResourceTable> window(const std::string& label);
    ResourceTable& app() { return app_; }

    // The owner went: its table goes with it, and a later owner of the same label starts empty.
    void forget_webview(const std::string& label);
    void forget_window(const std::string& label);

  private:
    using Tables = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
    std::shared_ptr<ResourceTable> table(Tables& tables, const std::string& label);

    std::mutex mutex_;
    Tables webviews_;
    Tables windows_;
    ResourceTable app_;
};

} // namespace orv
