#pragma once

#include <array>
#include <string>
#include <string_view>

#include "support/error.h"

namespace orv {

// The per-process secret that every page call must carry. It is rendered into the page transport script and
// compared on every call; it has no printing or streaming operator on purpose: it is never logged.
class InvokeKey {
public:
    static constexpr std::size_t length = 20;

    // Draws 16 bytes from the system's random source and encodes them as 20 characters of Z85.
    static Result<InvokeKey> generate();

    // Compares in time independent of where the texts differ.
    bool matches(std::string_view candidate) const;

    // The key's text, for rendering it into the transport script only.
    std::string_view reveal_for_script() const { return {text_.data(), text_.size()}; }

private:
    std::array<char, length> text_{};
};

// What start-up hands the host besides the context: the invoke key and the rendered IPC bootstrap script.
// The application adds no hooks, commands, schemes, menus or state of its own.
struct ShellBuilder {
    InvokeKey invoke_key;
    std::string ipc_bootstrap_script;

    static Result<ShellBuilder> create();
};

// The operating-system name and channel fetch command rendered into the transport script.
// The page scripts build local-scheme URLs in the http://<scheme>.localhost/ form, the form this
// engine stand-in intercepts, which is the form they use for this name.
inline constexpr std::string_view page_os_name = "windows";
inline constexpr std::string_view channel_fetch_command = "plugin:__FENRA_CHANNEL__|fetch";

} // namespace orv
