#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chromium/page_resources.h"
#include "platform/webview_engine.h"
#include "platform/window_system.h"
#include "support/error.h"

// The web view's context menu, drawn by the window system instead of the engine's own. The engine's menu
// offers browser actions (casting, QR codes, translation, page source, the developer tools, new tabs and
// windows); a web view control's menu holds page actions only. A page script (engine_context_menu.js)
// cancels the engine's menu whenever the page did not cancel the event itself, and reports what is under
// the pointer over a binding of its own; this file decides the entries for that and runs the chosen one.
namespace orv::platform::chromium {

class Environment;

// What the page script reports of a contextmenu event that the page let through.
struct MenuContext {
    std::string link_url;  // the link's absolute address; empty: not on a link
    std::string image_url; // the image's address; empty: not on an image
    bool editable = false; // in a text field, a text area or editable content
    bool selection = false; // text is selected (in the editable element, or in the document)
    // Where the menu was asked for, in CSS pixels of the top document's viewport; nothing when a frame of
    // another origin lies between (the menu then opens at the pointer).
    std::optional<double> x;
    std::optional<double> y;
    double device_pixel_ratio = 1.0; // physical pixels per CSS pixel, page zoom included
};

// Reads the page script's report; nothing when it is not one.
std::optional<MenuContext> parse_menu_context(std::string_view json);

// What the menu's entries do. The values are the entries' handles.
enum class MenuAction : std::uint64_t {
    Back = 1, Forward, Reload, SaveAs, Print,
    Cut, Copy, Paste, SelectAll,
    CopyLinkAddress,
    CopyImage, SaveImageAs,
};

struct HistoryState {
    bool can_go_back = false;
    bool can_go_forward = false;
};

// The entries for a context: a group for each of link, image and text (an editable field's editing, or
// the selection's copy), separated; the page's own group (history, reload, save, print) only when the
// pointer is on none of these.
std::vector<MenuEntry> context_menu_entries(const MenuContext& context, const HistoryState& history);

// The file name a save chooser offers for an image at `url` of media type `mime` (may be empty), and for
// the page titled `title` at `url`, saved as MHTML.
std::string suggested_image_name(std::string_view url, std::string_view mime);
std::string suggested_page_name(std::string_view title, std::string_view url);


// One web view's context menu. Main thread only.
class ContextMenu {
  public:
    // What the menu needs of its web view beyond the engine: where the web view sits in the window
    // (physical pixels), and its print and editing operations.
    struct Webview {
        std::function<PhysicalPosition()> position;
        std::function<void(std::function<void(Result<void>)>)> print;
        std::function<void(EngineWebview::EditCommand)> edit;
    };

    ContextMenu(WindowSystem& system, WindowId window, std::shared_ptr<Environment> environment,
                std::string page_session, Webview webview, bool enabled);
    ~ContextMenu();
    ContextMenu(const ContextMenu&) = delete;
    ContextMenu& operator=(const ContextMenu&) = delete;

    // The binding the page script reports over, and the script itself (installed in every document of the
    // page and of its frames, after the binding is added on their session).
    const std::string& binding_name() const { return binding_name_; }
    std::string page_script() const;

    // A report of the page script: from the document of frame `frame_id`, whose session is `session_id`.
    void on_report(std::string_view payload, const std::string& session_id, const std::string& frame_id);

  private:
    struct Shown {
        MenuContext context;
        std::string session_id;
        std::string frame_id;
    };
    void run(MenuAction action, const Shown& shown);
    void go_in_history(int offset);
    void copy_image(const Shown& shown);
    void save_image(const Shown& shown);
    void save_page();
    // The bytes of the image at `url` as the frame's document has it (the engine's resource, else loaded
    // again by the frame), with its media type; `done` gets the engine's error otherwise.
    void image_bytes(const Shown& shown, std::function<void(Result<DataUrl>)> done);
    void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string_view what);

    WindowSystem& system_;
    WindowId window_;
    std::shared_ptr<Environment> environment_;
    std::string page_session_;
    Webview webview_;
    bool enabled_;
    std::string binding_name_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orv::platform::chromium
