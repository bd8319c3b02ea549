/*
 * Covers the tables that keep resources under ids, and two users of them: the close command and
 * image arguments. A table shares ownership of what it holds, so an object lives at least until
 * its last id is closed. Web views and windows have tables by label, beside one for the
 * application, and forgetting a label makes the next request for it start with an empty table.
 */
#include "bridge/commands/image_module.h"
#include "bridge/commands/resources_module.h"
#include "bridge/resources.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace orv {
namespace {

class Marker final : public Resource {};

// The width is what the tests use to recognise an image after a lookup.
std::shared_ptr<ImageResource> image(std::uint32_t width = 1) {
    return std::make_shared<ImageResource>(RgbaImage{width, 1, {1, 2, 3, 4}});
}

TEST(ResourceTable, HandsOutDrawnIdsAndLooksThemUpByKind) {
    ResourceTable table;
    auto first = table.add(image(1));
    auto second = table.add(std::make_shared<Marker>());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);

    auto found = table.get<ImageResource>(*first);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->image().width, 1u);
    // Held, but not as an image; and not held at all.
    auto wrong_kind = table.get<ImageResource>(*second);
    // Asking for the wrong type gives the same message as an id that is not held, though the entry
    // is there, as the Marker lookup below shows.
    ASSERT_FALSE(wrong_kind);
    EXPECT_EQ(wrong_kind.error().message, "The resource id " + std::to_string(*second) + " is invalid.");
    EXPECT_TRUE(table.get<Marker>(*second));
    // Combining both ids and flipping the lowest bit gives a third one, as 5 and 9 give 13. If one
    // of the ids is 1, the result equals the other id, which is why the check below is needed.
    const ResourceId absent = *first ^ *second ^ 1u;
    if (absent != *first && absent != *second) {
        EXPECT_FALSE(table.get<Resource>(absent));
    }
}

TEST(ResourceTable, OneObjectUnderSeveralIdsOutlivesTheClosingOfOne) {
    ResourceTable table;
    auto object = image(7);
    // The weak pointer shows whether the object is alive without keeping it alive; after the reset
    // only the table owns it.
    std::weak_ptr<ImageResource> watch = object;
    auto a = table.add(object);
    auto b = table.add(object);
    object.reset();
    ASSERT_TRUE(a && b);
    ASSERT_NE(*a, *b);
    EXPECT_TRUE(table.close(*a));
    EXPECT_FALSE(table.close(*a));
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ((*table.get<ImageResource>(*b))->image().width, 7u);
    EXPECT_TRUE(table.close(*b));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(table.size(), 0u);
}

// Many threads adding at once: every id is unique within the table, and all entries are there.
TEST(ResourceTable, IdsStayUniqueUnderConcurrentAdds) {
    ResourceTable table;
    constexpr int threads = 4;
    constexpr int per_thread = 2500;
    // The outer vector is sized before the threads start and each thread appends to its own list,
    // so the lists need no lock.
    std::vector<std::vector<ResourceId>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                ids[t].push_back(*table.add(std::make_shared<Marker>()));
        });
    for (auto& worker : workers)
        worker.join();
    std::set<ResourceId> unique;
    for (const auto& list : ids)
        unique.insert(list.begin(), list.end());
    // A set drops duplicates, so one repeated id would leave fewer than the expected 4 * 2500 =
    // 10000.
    EXPECT_EQ(unique.size(), std::size_t{threads * per_thread});
    EXPECT_EQ(table.size(), std::size_t{threads * per_thread});
}

TEST(ResourceTables, ATableGoesWithItsOwner) {
    ResourceTables tables;
    auto id = tables.webview("main")->add(image());
    ASSERT_TRUE(id);
    // This handle is taken before the label is forgotten, so it keeps the old table and its entry
    // alive after a new table takes over the label.
    auto kept = tables.webview("main");
    EXPECT_EQ(tables.webview("other")->size(), 0u);
    tables.forget_webview("main");
    // A web view of the same label later starts empty; a table still in someone's hands stays usable.
    EXPECT_EQ(tables.webview("main")->size(), 0u);
    EXPECT_TRUE(kept->get<ImageResource>(*id));
    auto window_id = tables.window("main")->add(image());
    tables.forget_window("main");
    EXPECT_FALSE(tables.window("main")->get<ImageResource>(*window_id));
}

// close: the caller's web view table, then its window's, then the application's.
TEST(ResourcesModule, CloseLooksInTheWebviewThenWindowThenApplicationTable) {
    ResourceTables tables;
    CommandModule module = resources_module(tables);
    auto close = [&](ResourceId id, const std::string& webview, const std::string& window) {
        Call call;
        call.message.command = "close";
        call.message.payload = InvokePayload::from_json("{\"rid\":" + std::to_string(id) + "}");
        call.webview_label = webview;
        call.window_label = window;
        std::string out = "(no reply)";
        call.reply = Responder([&](InvokeReply reply) { out = reply.ok ? reply.body.json : reply.error_json; });
        // The handler returns true even for an invalid id: the command was taken, and the failure
        // goes into the reply.
        EXPECT_TRUE(module.handler(call));
        return out;
    };
    const ResourceId in_webview = *tables.webview("view")->add(image());
    const ResourceId in_window = *tables.window("win")->add(image());
    const ResourceId in_app = *tables.app().add(image());
    EXPECT_EQ(close(in_window, "view", "win"), "null");
    EXPECT_EQ(tables.window("win")->size(), 0u);
    EXPECT_EQ(close(in_app, "view", "win"), "null");
    EXPECT_EQ(tables.app().size(), 0u);
    // Another web view of another window reaches neither this web view's nor this window's entries.
    EXPECT_EQ(close(in_webview, "stranger", "elsewhere"),
              "\"The resource id " + std::to_string(in_webview) + " is invalid.\"");
    // The refused call above left the entry in place, so its own web view can still close it, but
    // only once.
    EXPECT_EQ(close(in_webview, "view", "win"), "null");
    EXPECT_EQ(close(in_webview, "view", "win"),
              "\"The resource id " + std::to_string(in_webview) + " is invalid.\"");

    Call other;
    other.message.command = "open";
    EXPECT_FALSE(module.handler(other));
}

TEST(ImageArgument, ResolvesAnIdInTheCallersTableOrCarriesItsPixels) {
    ResourceTable table;
    const ResourceId id = *table.add(image(3));
    auto held = resolve_image(ImageArgument{id}, table);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->width, 3u);
    // The table has handed out a single id, so the next number is sure to be absent.
    auto missing = resolve_image(ImageArgument{id + 1}, table);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "The resource id " + std::to_string(id + 1) + " is invalid.");
    const RgbaImage pixels{2, 2, {9, 9, 9, 9}};
    auto carried = resolve_image(ImageArgument{pixels}, table);
    ASSERT_TRUE(carried);
    EXPECT_EQ(*carried, pixels);
    EXPECT_EQ(table.size(), 1u) << "pixels passed along join no table";
}

} // namespace
} // namespace orv
