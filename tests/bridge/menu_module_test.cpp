/*
 * Drives the menu commands as a page would, with JSON payloads in and JSON replies out, against a
 * fake shell and a fake bridge. A command is handed to the module, its work waits in the fake main
 * thread's queue, and running the queue builds or changes nodes, fills the calling web view's
 * resource table and sends the reply. Tests then look at the reply, at the nodes behind the
 * resource ids and at what the fakes recorded. Activating an item goes another way: its handle
 * finds a channel, which runs a script in the page that gave the handler.
 */
#include "bridge/menu/menu_module.h"

#include "bridge/channel_queue.h"
#include "bridge/commands/image_module.h"
#include "support/json_writer.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <deque>
#include <map>

namespace orv {
namespace {

using menu::ItemKind;
using menu::Node;

// The shell's side of the menu commands: work posted to the main thread waits in a queue until the test
// runs it, so a test can see what happens before and after; installs and pop-ups are recorded.
class FakeMenuHost final : public MenuCommandHost {
  public:
    // Only stores the work. Nothing runs until run_posted, which lets a test look at the state in
    // between.
    void post_to_main(std::function<void()> work) override { posted.push_back(std::move(work)); }
    // Runs the work in the order posted until the queue is empty, including work that is posted
    // while it runs. Each piece is moved out and taken off the queue before it is called, so a
    // call that posts more does not disturb the one running.
    void run_posted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            // True only while posted work runs. The host's other methods check it, so a command
            // that reached the shell straight from the handler would fail the test.
            on_main = true;
            work();
            on_main = false;
        }
    }

    std::shared_ptr<Node> set_app_menu(std::shared_ptr<Node> menu) override {
        EXPECT_TRUE(on_main);
        // Installs the new menu and hands back the old one in one step; the first install gives
        // null.
        return std::exchange(app_menu, std::move(menu));
    }
    Result<std::shared_ptr<Node>> set_window_menu(const std::string& window, std::shared_ptr<Node> menu) override {
        EXPECT_TRUE(on_main);
        // The check has to come before the lookup below, because operator[] on a map would create
        // an entry for an unknown window instead of failing.
        if (!windows.contains(window))
            return fail("window not found");
        return std::exchange(windows[window], std::move(menu));
    }
    Result<void> popup_menu(const std::string& window, std::shared_ptr<Node> menu,
                            std::optional<PositionArgument> at) override {
        EXPECT_TRUE(on_main);
        if (!windows.contains(window))
            return fail("window not found");
        // Recorded only once the window is known, so a refused pop-up leaves no entry.
        popups.push_back({window, std::move(menu), at});
        return {};
    }
    void menu_changed() override {
        EXPECT_TRUE(on_main);
        // Counts the calls, so tests can tell one change from two and see that readers and refused
        // commands make none.
        ++changes;
    }

    struct Popup {
        std::string window;
        std::shared_ptr<Node> menu;
        std::optional<PositionArgument> at;
    };
    std::deque<std::function<void()>> posted;
    bool on_main = false;
    std::shared_ptr<Node> app_menu;
    // Both windows exist from the start but have no menu, so the first install in either returns
    // null rather than an error.
    std::map<std::string, std::shared_ptr<Node>> windows{{"main", nullptr}, {"other", nullptr}};
    std::vector<Popup> popups;
    int changes = 0;
};

// Web views "main" and "side"; records the scripts that channels run.
class ScriptHost final : public BridgeHost {
  public:
    bool has_webview(const std::string& label) const override { return label == "main" || label == "side"; }
    // Puts each web view in window "main", whatever its label.
    std::optional<std::string> window_label(const std::string&) const override { return "main"; }
    void run_script(const std::string& label, std::string script) override {
        // Kept in the order run, with the web view's label, so tests can check both who received a
        // message and when.
        scripts.emplace_back(label, std::move(script));
    }
    std::vector<std::pair<std::string, std::string>> scripts;
};

// The strings are copies, so a reference can be kept after the parser that read it is gone.
struct Ref {
    ResourceId rid = 0;
    std::string id;
    std::string kind; // empty for a menu reference
};

// Reads [rid, id] or [rid, id, kind].
Ref read_ref(simdjson::dom::element value) {
    Ref ref;
    simdjson::dom::array array = value.get_array().value();
    ref.rid = static_cast<ResourceId>(array.at(0).get_uint64().value());
    ref.id = std::string(array.at(1).get_string().value());
    // The length alone tells the two forms apart: a menu reference has two elements and leaves
    // kind empty, an item reference has a third.
    if (array.size() == 3)
        ref.kind = std::string(array.at(2).get_string().value());
    return ref;
}

// One module with its own tables, channels and fakes for each test. The helpers build on one
// another: call runs a command to its reply, ok and error add the expected outcome, and make turns
// a reply into a reference that node resolves to the object itself.
class MenuModule : public ::testing::Test {
  protected:
    struct Outcome {
        bool ok = false;
        std::string json; // the success value, or the failure value
    };

    // Takes one command from payload to reply. The handler must accept it, then the queue is run
    // so that the posted work can answer before the result is read. A command that gives no reply
    // fails the test and yields an empty failure outcome instead of waiting.
    Outcome call(const std::string& command, const std::string& payload, const std::string& webview = "main") {
        Call c;
        c.message.command = command;
        c.message.payload = InvokePayload::from_json(payload);
        c.webview_label = webview;
        c.window_label = "main";
        std::optional<InvokeReply> reply;
        // The lambda writes to a local by reference, so the reply has to arrive before this method
        // returns; running the queue below sees to that.
        c.reply = Responder([&](InvokeReply r) { reply = std::move(r); });
        EXPECT_TRUE(module.handler(c)) << command;
        host.run_posted();
        if (!reply) {
            ADD_FAILURE() << command << " did not reply";
            return {};
        }
        return {reply->ok, reply->ok ? reply->body.json : reply->error_json};
    }

    // The success value; a failure fails the test.
    std::string ok(const std::string& command, const std::string& payload, const std::string& webview = "main") {
        Outcome outcome = call(command, payload, webview);
        // Does not stop the test: the failure value is still returned, and the message shows the
        // command, its payload and what came back.
        EXPECT_TRUE(outcome.ok) << command << " " << payload << ": " << outcome.json;
        return outcome.json;
    }
    // The failure text; a success fails the test.
    std::string error(const std::string& command, const std::string& payload, const std::string& webview = "main") {
        Outcome outcome = call(command, payload, webview);
        EXPECT_FALSE(outcome.ok) << command << " " << payload << ": " << outcome.json;
        simdjson::dom::parser parser;
        std::string_view text;
        // get gives an error code that counts as true on failure. A failure value that is no
        // string is returned inside a marker text, so the comparison in the test fails and shows
        // it.
        if (parser.parse(outcome.json).get_string().get(text))
            return "(not a string: " + outcome.json + ")";
        // The view points into the parser's memory, so the text is copied before the parser goes.
        return std::string(text);
    }

    Ref ref(const std::string& json) {
        simdjson::dom::parser parser;
        return read_ref(parser.parse(json).value());
    }
    std::vector<Ref> refs(const std::string& json) {
        simdjson::dom::parser parser;
        std::vector<Ref> out;
        // The array is kept in a variable: a range over the parse result's value would refer into a
        // temporary that ends before the loop runs.
        const simdjson::dom::array items = parser.parse(json).get_array().value();
        for (simdjson::dom::element item : items)
            out.push_back(read_ref(item));
        return out;
    }

    // A new object of `kind`; its reference.
    Ref make(std::string_view kind, const std::string& options = "null", const std::string& webview = "main") {
        // options is pasted in as raw JSON, not as a string to be quoted; the default passes a
        // JSON null. The reply to "new" has no kind, so the reference returned has an empty one.
        return ref(ok("new", R"({"kind":")" + std::string(kind) + R"(","options":)" + options + "}", webview));
    }
    std::shared_ptr<Node> node(ResourceId rid, const std::string& webview = "main") {
        // Looks in the named web view's table only. It gives null when the id finds no node there,
        // and otherwise the shared object, so two ids can be compared for being the same node.
        auto found = tables.webview(webview)->get<Node>(rid);
        return found ? *found : nullptr;
    }
    // Members only, without the braces, so that a test can add more after them. The kind is passed
    // apart from the reference because "new" gives none back, and because some tests name a wrong
    // kind on purpose.
    static std::string target(const Ref& r, std::string_view kind) {
        return R"("rid":)" + std::to_string(r.rid) + R"(,"kind":")" + std::string(kind) + "\"";
    }

    FakeMenuHost host;
    ScriptHost bridge;
    ChannelDataQueue queue;
    ResourceTables tables;
    menu::MenuItemChannels channels;
    // Declared last on purpose: members are initialised in the order declared, so everything
    // passed here already exists, and the module is destroyed before any of it.
    CommandModule module = menu_module(host, tables, channels, bridge, queue);
};

TEST_F(MenuModule, UnknownCommandsAreLeftToRoutingAndGetNoReply) {
    Call c;
    c.message.command = "tray_new";
    bool replied = false;
    c.reply = Responder([&](InvokeReply) { replied = true; });
    // False tells the caller that the command is not one of this module's. The queue is still run
    // afterwards, to show that no work was posted that would reply later.
    EXPECT_FALSE(module.handler(c));
    host.run_posted();
    EXPECT_FALSE(replied);
}

TEST_F(MenuModule, WorkAndReplyHappenOnTheMainThread) {
    Call c;
    c.message.command = "new";
    c.message.payload = InvokePayload::from_json(R"({"kind":"MenuItem","options":{"text":"Play"}})");
    c.webview_label = "main";
    std::optional<InvokeReply> reply;
    c.reply = Responder([&](InvokeReply r) { reply = std::move(r); });
    ASSERT_TRUE(module.handler(c));
    EXPECT_FALSE(reply) << "the object is built on the main thread";
    // Accepting the command must not touch the table yet; the entry appears together with the
    // reply once the queue has run.
    EXPECT_EQ(tables.webview("main")->size(), 0u);
    host.run_posted();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(tables.webview("main")->size(), 1u);
}

TEST_F(MenuModule, NewBuildsEachKindFromItsOptions) {
    // Members that do not belong to the kind are passed over, not refused: a MenuItem may carry
    // "checked" and even an unknown name.
    Ref item = make("MenuItem", R"({"id":"play","text":"Play","enabled":false,"accelerator":"CmdOrCtrl+P",
                                   "checked":true,"unknown":1})");
    EXPECT_EQ(item.id, "play");
    EXPECT_TRUE(item.kind.empty()) << "new replies a menu reference [rid, id]";
    auto n = node(item.rid);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind(), ItemKind::MenuItem);
    EXPECT_EQ(n->text, "Play");
    EXPECT_FALSE(n->enabled);
    EXPECT_FALSE(n->checked) << "only check items hold a check";
    // CmdOrCtrl sets the second flag alone, and the key P is stored as the code KeyP.
    EXPECT_EQ(n->accelerator, (Accelerator{false, true, false, false, "KeyP"}));

    auto check = node(make("Check", R"({"text":"Shuffle","checked":true})").rid);
    EXPECT_TRUE(check->checked);
    EXPECT_TRUE(check->enabled);

    auto named_icon = node(make("Icon", R"({"text":"Favourite","icon":"Add"})").rid);
    ASSERT_TRUE(named_icon->icon);
    // An icon's value holds either a name or pixels. Building the expected side with the same type
    // compares which of the two it is as well as the content.
    EXPECT_EQ(named_icon->icon->value, (decltype(named_icon->icon->value){std::string("Add")}));
    auto pixel_icon = node(make("Icon", R"({"icon":{"rgba":[1,2,3,4],"width":1,"height":1}})").rid);
    ASSERT_TRUE(pixel_icon->icon);
    EXPECT_EQ(pixel_icon->icon->value, (decltype(pixel_icon->icon->value){RgbaImage{1, 1, {1, 2, 3, 4}}}));
    // A number given as an icon is the id of an image in the caller's table. The image is put
    // there first, and the node must end up with its pixels.
    auto image = tables.webview("main")->add(std::make_shared<ImageResource>(RgbaImage{1, 1, {9, 9, 9, 9}}));
    ASSERT_TRUE(image);
    auto table_icon = node(make("Icon", R"({"icon":)" + std::to_string(*image) + "}").rid);
    ASSERT_TRUE(table_icon->icon);
    EXPECT_EQ(table_icon->icon->value, (decltype(table_icon->icon->value){RgbaImage{1, 1, {9, 9, 9, 9}}}));

    // Without a text the item takes its default one, "Select All"; a text in the options goes
    // before the default, as the next check shows.
    EXPECT_EQ(node(make("Predefined", R"({"item":"SelectAll"})").rid)->text, "Select All");
    EXPECT_EQ(node(make("Predefined", R"({"item":"Copy","text":"Copy it"})").rid)->text, "Copy it");
    // About is written as an object with one key, whose value is the metadata. Its name joins the
    // default text, and a null in its place leaves plain "About".
    auto about = node(make("Predefined", R"({"item":{"About":{"name":"Orvendale Music","authors":["Ada"],
                                             "icon":{"rgba":[5,5,5,5],"width":1,"height":1}}}})").rid);
    EXPECT_EQ(about->predefined, menu::PredefinedKind::About);
    EXPECT_EQ(about->text, "About Orvendale Music");
    ASSERT_TRUE(about->about);
    EXPECT_EQ(about->about->authors, std::vector<std::string>{"Ada"});
    EXPECT_EQ(about->about->icon, (RgbaImage{1, 1, {5, 5, 5, 5}}));
    EXPECT_EQ(node(make("Predefined", R"({"item":{"About":null}})").rid)->text, "About");

    // Items in the options are built along with their submenu, each from its own form: the first
    // has only a text, the second an "item" and so becomes a predefined one.
    auto sub = node(make("Submenu", R"({"text":"File","items":[{"text":"Open"},{"item":"Quit"}]})").rid);
    ASSERT_EQ(sub->children.size(), 2u);
    EXPECT_EQ(sub->children[0]->text, "Open");
    EXPECT_EQ(sub->children[1]->kind(), ItemKind::Predefined);

    auto empty = make("Menu");
    EXPECT_FALSE(empty.id.empty());
    EXPECT_TRUE(node(empty.rid)->children.empty());
    EXPECT_NE(make("Menu").id, empty.id) << "generated ids differ";
    EXPECT_EQ(host.changes, 0) << "new objects are shown nowhere yet";
}

TEST_F(MenuModule, NewRefusesWithTheBindingAndEngineTexts) {
    // Bad arguments are reported under this prefix. Errors met later, such as an accelerator that
    // does not parse or a resource id that is not found, come without it.
    const std::string options = "invalid args `options` for command `new`: ";
    struct Case {
        std::string payload;
        std::string expected;
    };
    // The cases go from wrong arguments to arguments that read well but cannot be carried out. The
    // texts are compared whole, since a page may see them as they are.
    const Case cases[] = {
        {R"({"kind":"Tray"})", "invalid args `kind` for command `new`: unknown variant `Tray`, expected one of "
                               "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"},
        {R"({"kind":3})", "invalid args `kind` for command `new`: invalid type: integer `3`, expected enum ItemKind"},
        {R"({})", "invalid args `kind` for command `new`: command new missing required key kind"},
        {R"({"kind":"MenuItem","options":{"text":5}})",
         options + "invalid type: integer `5`, expected a string"},
        {R"({"kind":"MenuItem","options":[]})", options + "invalid type: sequence, expected struct NewOptions"},
        {R"({"kind":"Icon","options":{"icon":"NotAnIcon"}})",
         options + "data did not match any variant of untagged enum Icon"},
        {R"({"kind":"Icon","options":{"icon":"/usr/share/icons/a.png"}})",
         options + "data did not match any variant of untagged enum Icon"},
        {R"({"kind":"Icon","options":{"icon":{"rgba":[1]}}})",
         options + "data did not match any variant of untagged enum Icon"},
        {R"({"kind":"Menu","options":{"items":[5]}})",
         options + "data did not match any variant of untagged enum MenuItemPayloadKind"},
        {R"({"kind":"Menu","options":{"items":{}}})", options + "invalid type: map, expected a sequence"},
        {R"({"kind":"Predefined","options":{"item":"Nope"}})",
         options + "unknown variant `Nope`, expected one of `Separator`, `Copy`, `Cut`, `Paste`, `SelectAll`, "
                   "`Undo`, `Redo`, `Minimize`, `Maximize`, `Fullscreen`, `Hide`, `HideOthers`, `ShowAll`, "
                   "`CloseWindow`, `Quit`, `About`, `Services`, `BringAllToFront`"},
        {R"({"kind":"Predefined","options":{"item":{"About":{"name":7}}}})",
         options + "invalid type: integer `7`, expected a string"},
        {R"({"kind":"Predefined","options":{"text":"x"}})", options + "missing field `item`"},
        {R"({"kind":"Predefined"})", options + "missing field `item`"},
        {R"({"kind":"MenuItem","handler":"nope"})",
         "invalid args `handler` for command `new`: invalid channel value `nope`, expected a string in the "
         "`__CHANNEL__:ID` format"},
        {R"({"kind":"MenuItem","options":{"accelerator":"Ctrl++"}})",
         "menu error: Found empty token while parsing accelerator: Ctrl++"},
        {R"({"kind":"Check","options":{"accelerator":"Ctrl+Nope"}})",
         "menu error: Couldn't recognize \"Nope\" as a valid key for accelerator, if you think it should be one, "
         "please report it to shell@orvendale.com"},
        {R"({"kind":"Menu","options":{"items":[[4000000001,"MenuItem"]]}})",
         "The resource id 4000000001 is invalid."},
        {R"({"kind":"Icon","options":{"icon":4000000002}})", "The resource id 4000000002 is invalid."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error("new", c.payload), c.expected) << c.payload;
    // The cases share one fixture, so the table being empty here covers all of them, including
    // those refused while their items were being built.
    EXPECT_EQ(tables.webview("main")->size(), 0u) << "a refused new adds nothing";
}

TEST_F(MenuModule, ItemsListElementsTakeTheFirstFormThatFits) {
    Ref existing = make("Check", R"({"text":"Existing"})");
    struct Case {
        std::string element;
        ItemKind expected;
    };
    // An element is tried as a reference, then as Predefined, Check, Icon, Submenu and last
    // MenuItem. With "checked", "icon" and "items" all present it is a Check, because that form
    // comes first; take "checked" away and it is an Icon.
    const Case cases[] = {
        {"[" + std::to_string(existing.rid) + R"(,"Check"])", ItemKind::Check},
        {R"({"item":"Copy","text":"t","checked":true,"icon":"Add","items":[]})", ItemKind::Predefined},
        {R"({"text":"t","checked":true,"icon":"Add","items":[]})", ItemKind::Check},
        {R"({"text":"t","icon":"Add","items":[]})", ItemKind::Icon},
        {R"({"text":"t","icon":{"rgba":[1,1,1,1],"width":1,"height":1}})", ItemKind::Icon},
        {R"({"text":"t","items":[{"text":"inner"}]})", ItemKind::Submenu},
        {R"({"text":"t"})", ItemKind::MenuItem},
        // A form whose member has the wrong type does not fit; a later one may.
        {R"({"text":"t","checked":"yes"})", ItemKind::MenuItem},
        {R"({"text":"t","icon":"NotAnIcon"})", ItemKind::MenuItem},
        {R"({"text":"t","items":[5]})", ItemKind::MenuItem},
        {R"({"item":"Nope","text":"t"})", ItemKind::MenuItem},
        {R"({"item":"Copy"})", ItemKind::Predefined},
    };
    for (const Case& c : cases) {
        // A fresh menu for each case, so that the child looked at below is the one just appended.
        Ref menu = make("Menu");
        ok("append", "{" + target(menu, "Menu") + R"(,"items":[)" + c.element + "]}");
        auto held = node(menu.rid);
        ASSERT_EQ(held->children.size(), 1u) << c.element;
        EXPECT_EQ(held->children[0]->kind(), c.expected) << c.element;
    }
    EXPECT_EQ(node(make("Menu", R"({"items":[[)" + std::to_string(existing.rid) + R"(,"Check"]]})").rid)
                  ->children[0],
              node(existing.rid))
        << "[rid, kind] inserts the existing object itself";

    // Each bad element follows a good one, {"text":"fine"}. All nine calls use this one menu, so
    // its being empty at the end shows that the good element was not added either.
    Ref menu = make("Menu");
    for (std::string element : {"5", "null", R"("text")", R"({"id":"x"})", R"({"item":"Nope"})", "[1]",
                                R"([1,"Tray"])", R"([-1,"Check"])", R"({"text":5})"})
        EXPECT_EQ(error("append", "{" + target(menu, "Menu") + R"(,"items":[{"text":"fine"},)" + element + "]}"),
                  "invalid args `items` for command `append`: data did not match any variant of untagged enum "
                  "MenuItemPayloadKind")
            << element;
    EXPECT_TRUE(node(menu.rid)->children.empty());
}

TEST_F(MenuModule, AppendPrependInsertRemoveAndGetChangeTheMenuAndSayItChanged) {
    Ref menu = make("Menu");
    const std::string m = target(menu, "Menu");
    // The order grows as b, then a b, then a b z because 99 is past the end, then a ab b z. Each
    // of the four commands reports one change.
    ok("append", "{" + m + R"(,"items":[{"id":"b","text":"B"}]})");
    ok("prepend", "{" + m + R"(,"items":[{"id":"a","text":"A"}]})");
    ok("insert", "{" + m + R"(,"items":[{"id":"z","text":"Z"}],"position":99})");
    ok("insert", "{" + m + R"(,"items":[{"id":"ab","text":"AB"}],"position":1})");
    auto held = node(menu.rid);
    std::vector<std::string> ids;
    for (const auto& child : held->children)
        ids.push_back(child->id());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "ab", "b", "z"}));
    EXPECT_EQ(host.changes, 4);

    Ref got = ref(ok("get", "{" + m + R"(,"id":"b"})"));
    EXPECT_EQ(got.id, "b");
    EXPECT_EQ(got.kind, "MenuItem");
    // b is third in the list. The reply gives an id under which the caller's table holds that same
    // node, not a copy.
    EXPECT_EQ(node(got.rid), held->children[2]);
    EXPECT_EQ(ok("get", "{" + m + R"(,"id":"nothing"})"), "null");
    // Only the menu's own children: an item of a submenu is the submenu's to give.
    Ref holder = ref(ok("new", R"({"kind":"Submenu","options":{"id":"holder","text":"Sub","items":[{"id":"inner","text":"In"}]}})"));
    ok("append", "{" + m + R"(,"items":[)" + "[" + std::to_string(holder.rid) + R"(,"Submenu"]]})");
    EXPECT_EQ(ok("get", "{" + m + R"(,"id":"inner"})"), "null");
    EXPECT_EQ(ref(ok("get", "{" + target(holder, "Submenu") + R"(,"id":"inner"})")).id, "inner");
    // Takes the submenu out again, so the counts below start from the four items a, ab, b and z.
    ok("remove", "{" + m + R"(,"item":[)" + std::to_string(holder.rid) + R"(,"Submenu"]})");

    ok("remove", "{" + m + R"(,"item":[)" + std::to_string(got.rid) + R"(,"MenuItem"]})");
    EXPECT_EQ(held->children.size(), 3u);
    // The id still resolves, because removing a child from a menu does not take it out of the
    // table. What fails now is finding it in the menu.
    EXPECT_EQ(error("remove", "{" + m + R"(,"item":[)" + std::to_string(got.rid) + R"(,"MenuItem"]})"),
              "menu error: This menu item is not a child of this `Menu` or `Submenu`");
    // With the wrong kind the id is refused as a resource, before the question of whether it is a
    // child comes up.
    EXPECT_EQ(error("remove", "{" + m + R"(,"item":[)" + std::to_string(got.rid) + R"(,"Check"]})"),
              "The resource id " + std::to_string(got.rid) + " is invalid.");
    EXPECT_EQ(error("remove", "{" + m + R"(,"item":{"rid":1}})"),
              "invalid args `item` for command `remove`: invalid type: map, expected a tuple of size 2");

    // The menu holds a, ab and z here, so position 0 gives a and leaves two.
    Ref removed = ref(ok("remove_at", "{" + m + R"(,"position":0})"));
    EXPECT_EQ(removed.id, "a");
    EXPECT_EQ(removed.kind, "MenuItem");
    EXPECT_EQ(node(removed.rid)->text, "A") << "the removed child is added to the caller's table";
    const int changes = host.changes;
    // With two children left, position 2 is the first one past the end. That is answered with null
    // and is not an error.
    EXPECT_EQ(ok("remove_at", "{" + m + R"(,"position":2})"), "null");
    EXPECT_EQ(host.changes, changes) << "nothing removed, nothing changed";
    EXPECT_EQ(held->children.size(), 2u);

    // The engine's refusals: a menu inside a menu, a submenu inside itself.
    Ref sub = make("Submenu", R"({"text":"Sub"})");
    // Puts sub inside menu, so that the refusals below concern nodes already linked to each other.
    ok("append", "{" + m + R"(,"items":[[)" + std::to_string(sub.rid) + R"(,"Submenu"]]})");
    EXPECT_EQ(error("append", "{" + target(sub, "Submenu") + R"(,"items":[[)" + std::to_string(sub.rid) +
                                  R"(,"Submenu"]]})"),
              "menu error: A `Submenu` cannot be inserted into itself or into one of its own descendants");
    EXPECT_EQ(error("append", "{" + target(sub, "Submenu") + R"(,"items":[[)" + std::to_string(menu.rid) +
                                  R"(,"Menu"]]})"),
              "menu error: A `Menu` cannot be an item of another menu; use a `Submenu` instead");
    // The list is empty, so nothing could be inserted; the command still fails because a MenuItem
    // cannot hold items.
    EXPECT_EQ(error("append", "{" + target(make("MenuItem"), "MenuItem") + R"(,"items":[]})"),
              "unexpected menu item kind");
}

TEST_F(MenuModule, ItemsTwiceGiveNewIdsForTheSameObjectsAndClosingOneLeavesTheOther) {
    // The second item is a Check although "checked" is false: it is the presence of the member
    // that picks the form, not its value.
    Ref menu = make("Menu", R"({"items":[{"text":"One"},{"text":"Two","checked":false}]})");
    const std::string m = "{" + target(menu, "Menu") + "}";
    std::vector<Ref> first = refs(ok("items", m));
    std::vector<Ref> second = refs(ok("items", m));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Each call to "items" adds new table entries, so the resource ids differ while the item
        // ids and the nodes behind them are the same.
        EXPECT_NE(first[i].rid, second[i].rid);
        EXPECT_EQ(first[i].id, second[i].id);
        EXPECT_EQ(node(first[i].rid), node(second[i].rid));
    }
    EXPECT_EQ(first[0].kind, "MenuItem");
    EXPECT_EQ(first[1].kind, "Check");

    // Closes one entry only. The node lives on through the second entry and through the menu,
    // which is why it can still be read and changed below.
    ASSERT_TRUE(tables.webview("main")->close(first[0].rid));
    EXPECT_EQ(error("text", "{" + target(first[0], "MenuItem") + "}"),
              "The resource id " + std::to_string(first[0].rid) + " is invalid.");
    EXPECT_EQ(ok("text", "{" + target(second[0], "MenuItem") + "}"), "\"One\"");
    ok("set_text", "{" + target(second[0], "MenuItem") + R"(,"text":"Uno"})");
    EXPECT_EQ(node(menu.rid)->children[0]->text, "Uno") << "the menu still holds the object";
}

TEST_F(MenuModule, ObjectsAreLookedUpInTheCallersTableWithTheirOwnKind) {
    Ref item = make("MenuItem", R"({"text":"Play"})");
    const std::string invalid = "The resource id " + std::to_string(item.rid) + " is invalid.";
    // The kind sent must be the node's own. A mismatch gives the same text as an id that does not
    // exist.
    EXPECT_EQ(error("text", "{" + target(item, "Check") + "}"), invalid);
    EXPECT_EQ(error("text", "{" + target(item, "Icon") + "}"), invalid);
    // is_checked sends no kind, as it serves check items alone, so the id of a MenuItem is refused
    // as invalid.
    EXPECT_EQ(error("is_checked", R"({"rid":)" + std::to_string(item.rid) + "}"), invalid);
    EXPECT_EQ(error("text", "{" + target(item, "MenuItem") + "}", "side"), invalid) << "another web view's table";
    EXPECT_EQ(error("set_as_app_menu", R"({"rid":)" + std::to_string(item.rid) + "}"), invalid);
    Ref menu = make("Menu");
    EXPECT_EQ(error("items", "{" + target(menu, "Submenu") + "}"),
              "The resource id " + std::to_string(menu.rid) + " is invalid.");
    // Here the kind is right and the menu is found, but a Menu has no text to read. That is a
    // different error from the invalid id above.
    EXPECT_EQ(error("text", "{" + target(menu, "Menu") + "}"), "unexpected menu item kind");
    EXPECT_EQ(error("text", R"({"kind":"MenuItem"})"),
              "invalid args `rid` for command `text`: command text missing required key rid");
}

TEST_F(MenuModule, ReadersAndSettersOfOneObject) {
    Ref check = make("Check", R"({"text":"Shuffle"})");
    const std::string c = target(check, "Check");
    EXPECT_EQ(ok("text", "{" + c + "}"), "\"Shuffle\"");
    EXPECT_EQ(ok("is_enabled", "{" + c + "}"), "true");
    EXPECT_EQ(ok("is_checked", R"({"rid":)" + std::to_string(check.rid) + "}"), "false");
    EXPECT_EQ(host.changes, 0) << "reading changes nothing";

    EXPECT_EQ(ok("set_text", "{" + c + R"(,"text":"Shuffle \"all\""})"), "null");
    EXPECT_EQ(ok("set_enabled", "{" + c + R"(,"enabled":false})"), "null");
    EXPECT_EQ(ok("set_checked", R"({"rid":)" + std::to_string(check.rid) + R"(,"checked":true})"), "null");
    // One change for each of the three setters.
    EXPECT_EQ(host.changes, 3);
    // The quotes were unescaped when the text was set and are escaped again in the reply.
    EXPECT_EQ(ok("text", "{" + c + "}"), R"("Shuffle \"all\"")");
    EXPECT_EQ(ok("is_enabled", "{" + c + "}"), "false");
    EXPECT_EQ(ok("is_checked", R"({"rid":)" + std::to_string(check.rid) + "}"), "true");
    EXPECT_EQ(error("set_enabled", "{" + c + R"(,"enabled":"no"})"),
              "invalid args `enabled` for command `set_enabled`: invalid type: string \"no\", expected a boolean");

    Ref icon = make("Icon", R"({"text":"Fav"})");
    const std::string i = target(icon, "Icon");
    ok("set_icon", "{" + i + R"(,"icon":"TrashFull"})");
    ASSERT_TRUE(node(icon.rid)->icon);
    // A null icon removes the one that is set; an unknown name, below, is refused instead.
    ok("set_icon", "{" + i + R"(,"icon":null})");
    EXPECT_FALSE(node(icon.rid)->icon);
    EXPECT_EQ(error("set_icon", "{" + i + R"(,"icon":"Trash"})"),
              "invalid args `icon` for command `set_icon`: data did not match any variant of untagged enum Icon");
    EXPECT_EQ(error("set_icon", "{" + i + R"(,"icon":4000000003})"), "The resource id 4000000003 is invalid.");
    // A check item takes no icon. The id and the icon are both good, so it is the kind that is
    // refused.
    EXPECT_EQ(error("set_icon", "{" + c + R"(,"icon":"Add"})"), "unexpected menu item kind");
    Ref sub = make("Submenu");
    ok("set_icon", "{" + target(sub, "Submenu") + R"(,"icon":{"rgba":[0,0,0,0],"width":1,"height":1}})");
    EXPECT_TRUE(node(sub.rid)->icon);
    // The three changes from the check item, plus setting an icon, removing it and setting the
    // submenu's. The three refusals and the new objects add nothing.
    EXPECT_EQ(host.changes, 6);
}

TEST_F(MenuModule, SetAcceleratorParsesRemovesAndReportsTheEngineTexts) {
    Ref item = make("MenuItem", R"({"text":"Play"})");
    const std::string t = target(item, "MenuItem");
    ok("set_accelerator", "{" + t + R"(,"accelerator":"Shift + Alt + K"})");
    // Spaces around the plus signs are allowed. Shift sets the first flag and Alt the third.
    EXPECT_EQ(node(item.rid)->accelerator, (Accelerator{true, false, true, false, "KeyK"}));
    struct Case {
        std::string accelerator;
        std::string expected;
    };
    const Case cases[] = {
        {"Ctrl+", "menu error: Found empty token while parsing accelerator: Ctrl+"},
        {"A+B", "menu error: Invalid accelerator format: \"A+B\", an accelerator should have the modifiers first "
                "and only one main key, for example: \"Shift + Alt + K\""},
        {"Ctrl+Hyper", "menu error: Couldn't recognize \"Hyper\" as a valid key for accelerator, if you think it "
                       "should be one, please report it to shell@orvendale.com"},
    };
    for (const Case& c : cases) {
        // json_string quotes the text, so it reaches the command exactly as written in the case.
        EXPECT_EQ(error("set_accelerator", "{" + t + R"(,"accelerator":)" + json_string(c.accelerator) + "}"),
                  c.expected);
        EXPECT_EQ(node(item.rid)->accelerator, (Accelerator{true, false, true, false, "KeyK"}))
            << "a refused accelerator leaves the old one";
    }
    ok("set_accelerator", "{" + t + R"(,"accelerator":null})");
    EXPECT_FALSE(node(item.rid)->accelerator);
    // One change for setting the accelerator and one for removing it; the three refused ones in
    // between do not count.
    EXPECT_EQ(host.changes, 2);
    EXPECT_EQ(error("set_accelerator", "{" + target(make("Submenu"), "Submenu") + R"(,"accelerator":"F1"})"),
              "unexpected menu item kind");
}

TEST_F(MenuModule, PopupShowsMenusAndSubmenusOnlyOverTheCallersWindowByDefault) {
    Ref item = make("MenuItem", R"({"text":"Play"})");
    EXPECT_EQ(error("popup", "{" + target(item, "MenuItem") + "}"), "unexpected menu item kind");
    EXPECT_EQ(error("popup", "{" + target(make("Check"), "Check") + "}"), "unexpected menu item kind");
    // The kind is checked before the shell is asked, so neither refusal left a pop-up behind.
    EXPECT_TRUE(host.popups.empty());

    Ref menu = make("Menu");
    EXPECT_EQ(ok("popup", "{" + target(menu, "Menu") + "}"), "null");
    Ref sub = make("Submenu");
    ok("popup", "{" + target(sub, "Submenu") + R"(,"window":"other","at":{"Logical":{"x":10.5,"y":20}}})");
    ASSERT_EQ(host.popups.size(), 2u);
    EXPECT_EQ(host.popups[0].window, "main");
    EXPECT_EQ(host.popups[0].menu, node(menu.rid));
    EXPECT_FALSE(host.popups[0].at);
    EXPECT_EQ(host.popups[1].window, "other");
    // The first member is true for a position given as "Logical". The menu shown without "at" has
    // no position at all.
    EXPECT_EQ(host.popups[1].at, (PositionArgument{true, 10.5, 20}));
    EXPECT_EQ(error("popup", "{" + target(menu, "Menu") + R"(,"window":"nowhere"})"), "window not found");
}

TEST_F(MenuModule, InstallingAMenuRepliesTheOneItReplacedInTheCallersTable) {
    Ref first = make("Menu");
    Ref second = make("Menu");
    // Null because window "main" had no menu until now.
    EXPECT_EQ(ok("set_as_window_menu", R"({"rid":)" + std::to_string(first.rid) + "}"), "null");
    EXPECT_EQ(host.windows["main"], node(first.rid)) << "the caller's window by default";
    // The reply names the menu that was taken down, not the one just installed, so that the page
    // can put it back.
    Ref previous = ref(ok("set_as_window_menu", R"({"rid":)" + std::to_string(second.rid) + "}"));
    EXPECT_EQ(previous.id, first.id);
    EXPECT_TRUE(previous.kind.empty());
    EXPECT_NE(previous.rid, first.rid) << "the replaced menu comes back under a new id";
    EXPECT_EQ(node(previous.rid), node(first.rid));
    EXPECT_EQ(error("set_as_window_menu", R"({"rid":)" + std::to_string(first.rid) + R"(,"window":"nowhere"})"),
              "window not found");
    // The refused call must not have touched the caller's own window either: the second menu is
    // still there.
    EXPECT_EQ(host.windows["main"], node(second.rid));

    // A menu of web view "side" replaces one that "main" installed: the reply goes into "side"'s table.
    Ref mine = make("Menu");
    EXPECT_EQ(ok("set_as_app_menu", R"({"rid":)" + std::to_string(mine.rid) + "}"), "null");
    Ref theirs = make("Menu", "null", "side");
    Ref replaced = ref(ok("set_as_app_menu", R"({"rid":)" + std::to_string(theirs.rid) + "}", "side"));
    EXPECT_EQ(replaced.id, mine.id);
    // Two tables, each with its own id, lead to one node. The page "side" can now use a menu that
    // "main" made.
    EXPECT_EQ(node(replaced.rid, "side"), node(mine.rid));
    EXPECT_EQ(host.app_menu, node(theirs.rid, "side"));
}

TEST_F(MenuModule, MacOsOnlyInstallsCheckTheirSubmenuAndDoNothing) {
    Ref submenu = make("Submenu", R"({"text":"Window"})");
    Ref item = make("MenuItem", R"({"text":"Play"})");
    // Both commands look their submenu up as others do and then leave the shell alone, so a wrong
    // id is reported even where there is nothing to install.
    for (std::string command : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
        EXPECT_EQ(ok(command, R"({"rid":)" + std::to_string(submenu.rid) + "}"), "null") << command;
        // An id of nothing, of another kind, or of another page's table is no submenu of the caller's.
        EXPECT_EQ(error(command, R"({"rid":4000000004})"), invalid_resource_text(4000000004)) << command;
        EXPECT_EQ(error(command, R"({"rid":)" + std::to_string(item.rid) + "}"), invalid_resource_text(item.rid))
            << command;
        EXPECT_EQ(error(command, R"({"rid":)" + std::to_string(submenu.rid) + "}", "side"),
                  invalid_resource_text(submenu.rid))
            << command;
        // A rid that is no number is refused while the arguments are read, before any lookup, and
        // so has the argument prefix.
        EXPECT_EQ(error(command, R"({"rid":"12"})"),
                  "invalid args `rid` for command `" + command + "`: invalid type: string \"12\", expected u32");
    }
    EXPECT_FALSE(host.app_menu);
}

TEST_F(MenuModule, CreateDefaultBuildsAnApplicationMenuOfSubmenus) {
    Ref menu = ref(ok("create_default", "{}"));
    auto held = node(menu.rid);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->kind(), ItemKind::Menu);
    ASSERT_FALSE(held->children.empty());
    // Checks the shape, not the wording: each top entry is a submenu with a text and at least one
    // item.
    for (const auto& child : held->children) {
        EXPECT_EQ(child->kind(), ItemKind::Submenu);
        EXPECT_FALSE(child->text.empty());
        EXPECT_FALSE(child->children.empty()) << child->text;
    }
    EXPECT_EQ(refs(ok("items", "{" + target(menu, "Menu") + "}")).size(), held->children.size());
}

TEST_F(MenuModule, HandlersDeliverActivationsWithIncreasingIndexes) {
    Ref play = ref(ok("new", R"({"kind":"MenuItem","options":{"id":"play","text":"Play"},"handler":"__CHANNEL__:7"})"));
    EXPECT_EQ(play.id, "play");
    // Activated through the node's handle, not its id, since ids can repeat.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(channels.activate(node(play.rid)->handle()));
    ASSERT_EQ(bridge.scripts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bridge.scripts[i].first, "main");
        // The message is the item's id, and the index counts 0, 1, 2 on this channel.
        EXPECT_EQ(bridge.scripts[i].second, "window.__FENRA_INTERNALS__.runCallback(7, { message: \"play\", index: " +
                                                std::to_string(i) + " })");
    }
    // Cleared so that the positions below start at 0 again.
    bridge.scripts.clear();

    // Items of a payload each bring their own handler, with their own count; generated ids work too.
    Ref menu = make("Menu", R"({"items":[{"text":"A","handler":"__CHANNEL__:8"},
                                         {"text":"B","id":"b","checked":true,"handler":"__CHANNEL__:9"},
                                         {"text":"Sub","items":[{"text":"C","id":"c","handler":"__CHANNEL__:10"}]}]})");
    // The reference outlives the pointer returned here because the table still holds the menu. It
    // is the menu's own list, so appending below may move its elements; the new child is therefore
    // fetched through the node.
    const auto& items = node(menu.rid)->children;
    const std::string generated = items[0]->id();
    // The second item is activated first, so the scripts below come in the order of activation, 9
    // and then 8, not in the order of the menu. The last of these items lies inside a submenu and
    // is reached just the same.
    EXPECT_TRUE(channels.activate(items[1]->handle()));
    EXPECT_TRUE(channels.activate(items[0]->handle()));
    EXPECT_TRUE(channels.activate(items[2]->children[0]->handle()));
    ok("append", "{" + target(menu, "Menu") + R"(,"items":[{"text":"D","id":"d","handler":"__CHANNEL__:11"}]})");
    EXPECT_TRUE(channels.activate(node(menu.rid)->children.back()->handle()));
    ASSERT_EQ(bridge.scripts.size(), 4u);
    EXPECT_EQ(bridge.scripts[0].second, "window.__FENRA_INTERNALS__.runCallback(9, { message: \"b\", index: 0 })");
    EXPECT_EQ(bridge.scripts[1].second, "window.__FENRA_INTERNALS__.runCallback(8, { message: " +
                                            json_string(generated) + ", index: 0 })");
    EXPECT_EQ(bridge.scripts[2].second, "window.__FENRA_INTERNALS__.runCallback(10, { message: \"c\", index: 0 })");
    EXPECT_EQ(bridge.scripts[3].second, "window.__FENRA_INTERNALS__.runCallback(11, { message: \"d\", index: 0 })");

    // A build that fails registers none of its handlers.
    error("new", R"({"kind":"Menu","options":{"items":[{"text":"E","id":"e","handler":"__CHANNEL__:12"},
                                                       [4000000004,"MenuItem"]]}})");
    // The count is still the four scripts from above. Had the first item's handler been registered
    // and then dropped, its channel would have sent an end message here.
    EXPECT_EQ(bridge.scripts.size(), 4u) << "no channel was opened for it, so none ends either";
    EXPECT_FALSE(channels.activate(0));
    EXPECT_FALSE(channels.activate(~std::uint64_t{0})) << "no item has that handle";
}

TEST_F(MenuModule, ItemsWithTheSameIdEachReachTheirOwnHandler) {
    // A page's item named like the next generated id, then an item whose id is generated: the same id
    // twice, from two pages' points of view.
    Ref probe = ref(ok("new", R"({"kind":"MenuItem","options":{"text":"probe"}})"));
    // Generated ids are decimal numbers that go up by one. If the probe got "41", the page's item
    // takes "42", and the next generated id is "42" as well. No other id may be generated in
    // between, or the two would not meet.
    const std::string next_generated = std::to_string(std::stoull(probe.id) + 1);
    Ref chosen = ref(ok("new", R"({"kind":"MenuItem","options":{"id":")" + next_generated +
                                  R"(","text":"Chosen"},"handler":"__CHANNEL__:21"})"));
    Ref generated = ref(ok("new", R"({"kind":"MenuItem","options":{"text":"Generated"},"handler":"__CHANNEL__:22"})"));
    ASSERT_EQ(chosen.id, generated.id) << "the ids collide";
    // And two items a page gave the same id.
    Ref first = ref(ok("new", R"({"kind":"Check","options":{"id":"same","text":"One"},"handler":"__CHANNEL__:23"})"));
    Ref second = ref(ok("new", R"({"kind":"MenuItem","options":{"id":"same","text":"Two"},"handler":"__CHANNEL__:24"})"));
    struct Case {
        Ref item;
        int callback;
    };
    // chosen is activated a second time at the end, after the others, to show that none of them
    // took its place.
    for (const Case& c : {Case{chosen, 21}, Case{generated, 22}, Case{first, 23}, Case{second, 24}, Case{chosen, 21}}) {
        bridge.scripts.clear();
        ASSERT_TRUE(channels.activate(node(c.item.rid)->handle())) << c.item.id;
        ASSERT_EQ(bridge.scripts.size(), 1u) << c.item.id;
        // The comparison stops before the index, because the second activation of chosen sends
        // index 1 where the first sent 0.
        EXPECT_TRUE(bridge.scripts[0].second.starts_with("window.__FENRA_INTERNALS__.runCallback(" +
                                                         std::to_string(c.callback) + ", { message: " +
                                                         json_string(c.item.id)))
            << bridge.scripts[0].second;
    }
}

// Works on the channel list alone, with plain numbers as handles and no nodes. Adding a second
// channel under handle 5 ends the first one, and from then on activations go only to the second,
// which belongs to another web view.
TEST(MenuItemChannels, ALaterChannelForAnItemTakesThePlaceOfTheEarlierOne) {
    ScriptHost bridge;
    ChannelDataQueue queue;
    menu::MenuItemChannels channels;
    channels.add(5, "quit", PageChannel(bridge, queue, DataOwner{"main"}, 1));
    channels.add(5, "quit", PageChannel(bridge, queue, DataOwner{"side"}, 2));
    ASSERT_EQ(bridge.scripts.size(), 1u) << "the replaced channel ends";
    // The end message takes the next index of the old channel, which is 0 because nothing was sent
    // on it before.
    EXPECT_EQ(bridge.scripts[0].second, "window.__FENRA_INTERNALS__.runCallback(1, { end: true, index: 0 })");
    ASSERT_TRUE(channels.find(5));
    EXPECT_EQ(channels.find(5)->callback(), 2u);
    EXPECT_TRUE(channels.activate(5));
    ASSERT_EQ(bridge.scripts.size(), 2u);
    EXPECT_EQ(bridge.scripts[1].first, "side");
    // The new channel counts from 0 on its own; the end message of the old one does not use up an
    // index here.
    EXPECT_EQ(bridge.scripts[1].second, "window.__FENRA_INTERNALS__.runCallback(2, { message: \"quit\", index: 0 })");
    // Another item of the same id has no channel of its own.
    EXPECT_FALSE(channels.find(6));
    EXPECT_FALSE(channels.activate(6));
}

} // namespace
} // namespace orv
