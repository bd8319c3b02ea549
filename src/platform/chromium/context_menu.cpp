/*
 * Turns the page script's report of a contextmenu event into a menu of the window system and
 * carries out the entry that is chosen. on_report parses the report, context_menu_entries picks
 * the entries, and the handle of the chosen one comes back to run as a MenuAction. With nothing
 * particular under the pointer, the navigation history is asked for first, since Back and Forward
 * depend on it. Engine replies, menu choices and file choosers arrive later through callbacks;
 * those that use the menu object test a weak pointer to alive_ first and do nothing once the
 * object is gone.
 */
#include "platform/chromium/context_menu.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/chromium/engine_environment.h"
#include "platform/chromium/page_feature.h"
#include "support/base64.h"
#include "support/json_writer.h"
#include "support/mime.h"
#include "support/random.h"
#include "support/url.h"

namespace orv::embedded {
extern const std::string_view engine_context_menu_js;
} // namespace orv::embedded

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// The first entry of the history that a page may go back to: the documents a page of the engine starts
// with (an empty one, before the web view's first navigation) are none of the page's.
std::int64_t first_page_entry(dom::array entries) {
    // Counts the leading start documents and stops at the first other address, so an about:blank
    // further on counts as the page's own. For about:blank, A, B the result is 1; with start
    // documents alone it equals the number of entries, which leaves nothing to go back to.
    std::int64_t first = 0;
    for (dom::element entry : entries) {
        const std::string_view url = string_member(entry, "url");
        if (url != "about:blank" && !url.starts_with("data:text/html,"))
            break;
        ++first;
    }
    return first;
}

// The action's number doubles as the entry's handle; on_report casts the handle back to a
// MenuAction when the entry is chosen.
MenuEntry item(MenuAction action, std::string text, bool enabled = true) {
    MenuEntry entry;
    entry.handle = static_cast<std::uint64_t>(action);
    entry.text = std::move(text);
    entry.enabled = enabled;
    return entry;
}

// Compares the media type exactly, letter case included. An unknown or empty type gives an empty
// extension, on which suggested_image_name leaves the name as it is.
std::string_view extension_for(std::string_view mime) {
    struct Known {
        std::string_view mime;
        std::string_view extension;
    };
    static constexpr Known known[] = {
        {"image/png", ".png"},   {"image/jpeg", ".jpg"}, {"image/gif", ".gif"},  {"image/webp", ".webp"},
        {"image/svg+xml", ".svg"}, {"image/bmp", ".bmp"}, {"image/avif", ".avif"}, {"image/x-icon", ".ico"},
        {"image/vnd.microsoft.icon", ".ico"},
    };
    for (const Known& entry : known)
        if (entry.mime == mime)
            return entry.extension;
    return {};
}

// A file name made of `text`: no path separators, no control characters, no leading dots, not too long.
std::string file_name_of(std::string_view text) {
    std::string name;
    // Read as unsigned, so that the bytes of a multi-byte UTF-8 character (0x80 and up) do not
    // turn negative and pass for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            name += '_';
        else
            name += static_cast<char>(c);
    }
    // Separators are already replaced here: "../x" has become ".._x" and ends as "_x". A text of
    // dots and spaces alone ends empty, which the callers take as the sign to use their fallback
    // name.
    const auto first = name.find_first_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // 200 bytes leaves room for an extension within the usual 255, cut at a character boundary.
    if (name.size() > 200) {
        std::size_t cut = 200;
        // name[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx),
        // the cut lies inside a character and moves back to its lead byte: with a two-byte
        // character at 199 and 200, the name ends at 199 bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

} // namespace

// The simdjson getters return an error code, so a negated call reads as success. A member that is
// missing or of another type leaves its default in place; the whole report is refused only when it
// is not a JSON object.
std::optional<MenuContext> parse_menu_context(std::string_view json) {
    // The parser owns the memory behind root and goes away on return, so the addresses have to be
    // copied into the context's own strings.
    dom::parser parser;
    dom::element root;
    if (parser.parse(json.data(), json.size()).get(root) || !root.is_object())
        return std::nullopt;
    MenuContext context;
    context.link_url = string_member(root, "link");
    context.image_url = string_member(root, "image");
    bool flag = false;
    if (!root["editable"].get_bool().get(flag))
        context.editable = flag;
    if (!root["selection"].get_bool().get(flag))
        context.selection = flag;
    double x = 0;
    double y = 0;
    // The two coordinates are taken together or not at all, since on_report needs both to place
    // the menu.
    if (!root["x"].get_double().get(x) && !root["y"].get_double().get(y) && std::isfinite(x) && std::isfinite(y)) {
        context.x = x;
        context.y = y;
    }
    double ratio = 0;
    // A ratio of zero or below would put the menu in the wrong place, as the coordinates are
    // multiplied by it; 1.0 stays instead.
    if (!root["ratio"].get_double().get(ratio) && ratio > 0 && std::isfinite(ratio))
        context.device_pixel_ratio = ratio;
    return context;
}

// Builds the groups first and joins them afterwards, so that separators stand between groups and
// not at either end. A linked image gives four entries: copy link address, a separator, copy image
// and save image.
std::vector<MenuEntry> context_menu_entries(const MenuContext& context, const HistoryState& history) {
    std::vector<std::vector<MenuEntry>> groups;
    if (!context.link_url.empty())
        groups.push_back({item(MenuAction::CopyLinkAddress, "Copy link address")});
    if (!context.image_url.empty())
        groups.push_back({item(MenuAction::CopyImage, "Copy image"), item(MenuAction::SaveImageAs, "Save image as…")});
    // An editable field takes precedence over a plain selection, so Copy is not listed twice.
    // Without a selection, Cut and Copy are listed but disabled.
    if (context.editable) {
        groups.push_back({item(MenuAction::Cut, "Cut", context.selection), item(MenuAction::Copy, "Copy", context.selection),
                          item(MenuAction::Paste, "Paste"), item(MenuAction::SelectAll, "Select all")});
    } else if (context.selection) {
        groups.push_back({item(MenuAction::Copy, "Copy")});
    }
    // The history is used in this group alone. on_report relies on that when it shows the other
    // menus without asking for it.
    if (groups.empty()) {
        groups.push_back({item(MenuAction::Back, "Back", history.can_go_back),
                          item(MenuAction::Forward, "Forward", history.can_go_forward),
                          item(MenuAction::Reload, "Reload"), item(MenuAction::SaveAs, "Save as…"),
                          item(MenuAction::Print, "Print…")});
    }
    std::vector<MenuEntry> entries;
    for (auto& group : groups) {
        if (!entries.empty()) {
            MenuEntry separator;
            separator.kind = MenuEntry::Kind::Separator;
            entries.push_back(std::move(separator));
        }
        for (auto& entry : group)
            entries.push_back(std::move(entry));
    }
    return entries;
}

// Takes the last segment of the URL's path: "/pics/cat%20one" with type image/png gives "cat
// one.png". A data URL has no path and ends up with the fallback name.
std::string suggested_image_name(std::string_view url, std::string_view mime) {
    std::string name;
    if (!decode_data_url(url)) {
        std::string_view path = url;
        if (const auto end = path.find_first_of("?#"); end != std::string_view::npos)
            path = path.substr(0, end);
        // The host is cut off with the scheme. An address without a slash after its host has an
        // empty path, so the host does not become the image's name.
        if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
            path.remove_prefix(scheme + 3);
            const auto slash = path.find('/');
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
        }
        if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
            path.remove_prefix(slash + 1);
        // Decoded after the split at slashes: an encoded slash belongs to the segment, and
        // file_name_of turns it into an underscore.
        name = file_name_of(percent_decode(path));
    }
    if (name.empty())
        name = "image";
    const std::string_view extension = extension_for(mime);
    // A name with a dot anywhere in it is kept as it is, whatever the media type says.
    if (!extension.empty() && name.find('.') == std::string::npos)
        name += extension;
    return name;
}

// Falls back from the title to the host of the address, then to a fixed word. The extension comes
// on top of the 200 bytes that file_name_of allows.
std::string suggested_page_name(std::string_view title, std::string_view url) {
    std::string name = file_name_of(title);
    if (name.empty()) {
        if (auto parsed = parse_url(url); parsed && parsed->host)
            name = file_name_of(*parsed->host);
    }
    if (name.empty())
        name = "page";
    return name + ".mhtml";
}

ContextMenu::ContextMenu(WindowSystem& system, WindowId window, std::shared_ptr<Environment> environment,
                         std::string page_session, Webview webview, bool enabled)
    : system_(system), window_(window), environment_(std::move(environment)), page_session_(std::move(page_session)),
      webview_(std::move(webview)), enabled_(enabled), binding_name_("__orvMenu" + random_hex(8)) {}

// The callbacks hold weak pointers to alive_, and this object holds the shared one. When the
// members are destroyed those pointers expire, and a late reply or choice returns before it
// touches `this`.
ContextMenu::~ContextMenu() { *alive_ = false; }

// Passes the script the name it has to report under. This is the name binding_name() returns, so
// the binding must be added under exactly that one.
std::string ContextMenu::page_script() const {
    return page_script_call(embedded::engine_context_menu_js, {binding_name_});
}

void ContextMenu::on_report(std::string_view payload, const std::string& session_id, const std::string& frame_id) {
    // Menus turned off: the engine's is held back all the same, and none is shown.
    if (!enabled_)
        return;
    auto context = parse_menu_context(payload);
    if (!context)
        return;
    // Shared, because the menu's choice comes long after this call returns and still needs the
    // image's address, session and frame.
    auto shown = std::make_shared<Shown>(Shown{std::move(*context), session_id, frame_id});
    std::weak_ptr<bool> alive = alive_;
    // Runs at once or from the history reply, so it tests alive itself before it uses `this`.
    auto show = [this, alive, shown](HistoryState history) {
        if (alive.expired())
            return;
        const MenuContext& context = shown->context;
        std::optional<PhysicalPosition> at;
        if (context.x && context.y) {
            const PhysicalPosition origin = webview_.position ? webview_.position() : PhysicalPosition{};
            // CSS pixels become physical ones and are rounded before the web view's place in the
            // window is added: x = 101 at ratio 1.5 is 151.5, rounded to 152, and with an origin
            // of 10 the menu opens at 162.
            at = PhysicalPosition{
                origin.x + static_cast<std::int32_t>(std::lround(*context.x * context.device_pixel_ratio)),
                origin.y + static_cast<std::int32_t>(std::lround(*context.y * context.device_pixel_ratio))};
        }
        auto shown_menu = system_.popup_menu_with_choice(
            window_, context_menu_entries(context, history), at, [this, alive, shown](std::uint64_t handle) {
                if (!alive.expired())
                    run(static_cast<MenuAction>(handle), *shown);
            });
        if (!shown_menu)
            std::fprintf(stderr, "The context menu could not be shown: %s\n", shown_menu.error().message.c_str());
    };
    const MenuContext& c = shown->context;
    // These are the conditions under which context_menu_entries adds a group of its own. They must
    // stay in step with it, or a page menu would appear with Back and Forward disabled.
    if (!c.link_url.empty() || !c.image_url.empty() || c.editable || c.selection) {
        show({});
        return;
    }
    environment_->send("Page.getNavigationHistory", "{}", page_session_, [show](const Reply& reply) {
        HistoryState history;
        std::int64_t current = 0;
        dom::array entries;
        // If the reply is an error or lacks a member, the menu is shown all the same, with Back
        // and Forward disabled.
        if (reply && !(*reply)["currentIndex"].get_int64().get(current) && !(*reply)["entries"].get_array().get(entries)) {
            // With about:blank, A, B and A current (index 1), the first page entry is 1 as well:
            // there is no way back, while 1 + 1 < 3 allows forward.
            history.can_go_back = current > first_page_entry(entries);
            history.can_go_forward = current + 1 < static_cast<std::int64_t>(entries.size());
        }
        show(history);
    });
}

// Called from the menu's callback after its test of alive. Actions that need an answer from the
// engine return at once and finish in callbacks of their own.
void ContextMenu::run(MenuAction action, const Shown& shown) {
    using Edit = EngineWebview::EditCommand;
    switch (action) {
    case MenuAction::Back:
        go_in_history(-1);
        break;
    case MenuAction::Forward:
        go_in_history(1);
        break;
    case MenuAction::Reload:
        environment_->send("Page.reload", "{}", page_session_);
        break;
    case MenuAction::SaveAs:
        save_page();
        break;
    case MenuAction::Print:
        // The web view's operations are optional functions; calling an empty one would throw, so
        // without it the entry has no effect.
        if (webview_.print)
            webview_.print([](Result<void> printed) {
                if (!printed)
                    std::fprintf(stderr, "The page could not be printed: %s\n", printed.error().message.c_str());
            });
        break;
    case MenuAction::Cut:
    case MenuAction::Copy:
    case MenuAction::Paste:
    case MenuAction::SelectAll:
        if (webview_.edit)
            webview_.edit(action == MenuAction::Cut     ? Edit::Cut
                          : action == MenuAction::Copy  ? Edit::Copy
                          : action == MenuAction::Paste ? Edit::Paste
                                                        : Edit::SelectAll);
        break;
    case MenuAction::CopyLinkAddress:
        system_.set_clipboard_text(shown.context.link_url);
        break;
    case MenuAction::CopyImage:
        copy_image(shown);
        break;
    case MenuAction::SaveImageAs:
        save_image(shown);
        break;
    }
}

// Asks for the history again instead of using what the menu was built from, since the page may
// have navigated while the menu was open. The bounds are those that enabled the entries; out of
// range, nothing happens.
void ContextMenu::go_in_history(int offset) {
    std::weak_ptr<bool> alive = alive_;
    environment_->send("Page.getNavigationHistory", "{}", page_session_, [this, alive, offset](const Reply& reply) {
        std::int64_t current = 0;
        dom::array entries;
        if (alive.expired() || !reply || (*reply)["currentIndex"].get_int64().get(current) ||
            (*reply)["entries"].get_array().get(entries))
            return;
        const std::int64_t wanted = current + offset;
        if (wanted < first_page_entry(entries) || wanted >= static_cast<std::int64_t>(entries.size()))
            return;
        // The engine is told the entry's id, which is not its index in the list.
        std::int64_t entry_id = 0;
        if (entries.at(static_cast<std::size_t>(wanted))["id"].get_int64().get(entry_id))
            return;
        environment_->send("Page.navigateToHistoryEntry", "{\"entryId\":" + std::to_string(entry_id) + "}",
                           page_session_);
    });
}

// Loads through the session and frame that reported the image, not through page_session_, and
// drops the result if the menu object is gone by then.
void ContextMenu::image_bytes(const Shown& shown, std::function<void(Result<DataUrl>)> done) {
    std::weak_ptr<bool> alive = alive_;
    load_page_resource(environment_, {shown.session_id, shown.frame_id, shown.context.image_url},
                       [alive, done = std::move(done)](Result<DataUrl> image) {
                           if (!alive.expired())
                               done(std::move(image));
                       });
}

void ContextMenu::copy_image(const Shown& shown) {
    std::weak_ptr<bool> alive = alive_;
    image_bytes(shown, [this, alive](Result<DataUrl> image) {
        if (alive.expired())
            return;
        // A failed load and a failed clipboard write end in the same Result, so that one message
        // covers both.
        Result<void> copied = image ? system_.set_clipboard_image(image->bytes) : fail(image.error().message);
        if (!copied)
            system_.show_failure(window_, "The image could not be copied: " + copied.error().message);
    });
}

void ContextMenu::save_image(const Shown& shown) {
    std::weak_ptr<bool> alive = alive_;
    // Copied, because the reference to `shown` need not last until the image arrives.
    const std::string url = shown.context.image_url;
    image_bytes(shown, [this, alive, url](Result<DataUrl> image) {
        if (alive.expired())
            return;
        if (!image) {
            system_.show_failure(window_, "The image could not be saved: " + image.error().message);
            return;
        }
        // Shared, so that copies of the chooser's callback do not copy the image. Only the bytes
        // are moved out; the media type is still read from `image` below.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(image->bytes));
        system_.choose_save_path(window_, "Save image", suggested_image_name(url, image->mime),
                                 [this, alive, bytes](std::optional<std::string> path) {
                                     if (!alive.expired() && path)
                                         write_file(*path, *bytes, "the image");
                                 });
    });
}

// Works in three steps, each started by the callback of the one before: the history supplies title
// and address for the suggested name, the user picks a path, and the engine makes the snapshot. A
// failed history reply costs the name alone; the chooser then offers "page.mhtml".
void ContextMenu::save_page() {
    std::weak_ptr<bool> alive = alive_;
    environment_->send("Page.getNavigationHistory", "{}", page_session_, [this, alive](const Reply& reply) {
        if (alive.expired())
            return;
        std::string title;
        std::string url;
        std::int64_t current = 0;
        dom::array entries;
        // The index comes from the engine and is checked against the list before it is used.
        if (reply && !(*reply)["currentIndex"].get_int64().get(current) && !(*reply)["entries"].get_array().get(entries) &&
            current >= 0 && current < static_cast<std::int64_t>(entries.size())) {
            dom::element entry = entries.at(static_cast<std::size_t>(current));
            title = string_member(entry, "title");
            url = string_member(entry, "url");
        }
        system_.choose_save_path(
            window_, "Save page", suggested_page_name(title, url), [this, alive](std::optional<std::string> path) {
                if (alive.expired() || !path)
                    return;
                // The page as it is when the user has chosen where to keep it.
                environment_->send("Page.captureSnapshot", R"({"format":"mhtml"})", page_session_,
                                   [this, alive, path = *path](const Reply& reply) {
                                       if (alive.expired())
                                           return;
                                       std::string_view data;
                                       if (!reply || (*reply)["data"].get_string().get(data)) {
                                           system_.show_failure(window_, "The page could not be saved: " +
                                                                             (reply ? std::string("the engine made no snapshot")
                                                                                    : reply.error().message));
                                           return;
                                       }
                                       // `data` points into the reply, so it is copied and written
                                       // before this callback returns.
                                       write_file(path, bytes_of(data), "the page");
                                   });
            });
    });
}

// Replaces an existing file. Opening, writing and closing share one test at the end, as a failure
// in any of them leaves the stream in a failed state.
void ContextMenu::write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string_view what) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a full disk may show up only here; without it,
    // the test below would miss that.
    if (out)
        out.close();
    if (!out) {
        // Read first, before building the text can change it.
        const int error = errno;
        std::string text = "Could not save " + std::string(what) + " to " + path;
        if (error != 0)
            text += std::string(": ") + std::strerror(error);
        system_.show_failure(window_, text);
    }
}

} // namespace orv::platform::chromium
