#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "bridge/bridge_host.h"
#include "bridge/invoke.h"
#include "bridge/module_registry.h"
#include "context/access_table.h"
#include "support/url.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Whether a call comes from a page of the local origin or from a remote page, whose URL is kept for the
// URL-pattern tests of remote access entries.
struct CallOrigin {
    bool local = true;
    std::optional<Url> page_url;

    static CallOrigin local_page() { return CallOrigin{}; }
    static CallOrigin remote_page(Url url) { return CallOrigin{false, std::move(url)}; }
};

// What decides that an origin URL is local.
struct OriginRules {
    // The scheme that serves the local origin; its pages live at http(s)://<scheme>.localhost.
    std::string local_scheme = "fenra";
    // The configured front-end URL; without one, the application URL is the local origin itself.
    std::optional<Url> app_url;
    // The custom schemes that the application and its modules registered (none in this program).
    std::vector<std::string> custom_schemes;
};

// Local when the origin has the local origin's scheme and host (any port), or the application URL's
// scheme, host and port, or the local scheme and a host "<custom scheme>.localhost". The local origin is
// taken in the one form the calling web view's requests are intercepted under: https when it uses the
// https scheme (`https_scheme`), http otherwise. The other form is no origin of the shell's: a document
// under it is whatever server answers that name, and is remote.
CallOrigin classify_origin(const Url& origin, const OriginRules& rules, bool https_scheme = false);

// Resolves calls against the access table, under a lock of its own. The URL patterns of remote entries are
// parsed once, when the resolver is made; a pattern that does not parse matches nothing.
class AccessResolver {
  public:
    explicit AccessResolver(const AccessTable& table);
    ~AccessResolver();

    // The granting entries in table order, or nothing when the call has no grant: a matching deny entry,
    // no entry for the command, or no entry whose origin and labels match.
    std::optional<std::vector<AccessEntry>> resolve(std::string_view command, std::string_view window_label,
                                                    std::string_view webview_label,
                                                    const CallOrigin& origin) const;
    bool has_app_manifest() const { return table_.has_app_manifest(); }

  private:
    struct Patterns;
    bool origin_matches(const AccessEntry& entry, const CallOrigin& origin) const;

    const AccessTable& table_;
    std::unique_ptr<Patterns> patterns_;
    mutable std::mutex mutex_;
};

// Compares a call's invoke key with the process key (InvokeKey::matches).
using InvokeKeyCheck = std::function<bool(std::string_view candidate)>;
// Handles application commands (names without "plugin:"); false when it does not know the command.
using AppCommandHandler = std::function<bool(Call&)>;

// The routing step between the transports and the command modules: invoke key, origin, access resolution,
// the gate and dispatch. Every refusal except a key mismatch replies with a fixed text; a key mismatch
// writes one line to standard error (naming neither key) and drops the call without a reply.
// How often a line about dropped calls may be written: a burst of `burst` lines, then `per_second` lines a
// second, so that a page that floods the shell with calls it may not make cannot flood standard error.
// Each line written after some were left out says how many. Safe from any thread.
class LineBudget {
  public:
    using Clock = std::chrono::steady_clock;
    LineBudget(double burst, double per_second) : burst_(burst), per_second_(per_second), tokens_(burst) {}
    // Whether a line may be written at `now`; when it may, `left_out` gets the number of lines left out
    // since the last one written.
    bool take(Clock::time_point now, std::uint64_t& left_out);

  private:
    std::mutex mutex_;
    double burst_;
    double per_second_;
    double tokens_;
    std::optional<Clock::time_point> last_;
    std::uint64_t left_out_ = 0;
};

class Router {
  public:
    Router(InvokeKeyCheck key_check, const AccessTable& table, ModuleRegistry& modules, BridgeHost& host,
           OriginRules rules = {}, AppCommandHandler app_commands = {});

    // Routes one call from the web view `webview_label`; replies through `reply` at most once, possibly
    // later and from another thread when a module defers its work.
    void route(InvokeMessage message, const std::string& webview_label, Responder reply);

    // The checks of route() that need nothing of the call but its command, invoke key and origin, for a
    // transport to make before it takes in the call's body: a wrong key drops the call (with the same line
    // on standard error), a gated call without a grant is refused with the same text. A call admitted here
    // is routed with route(), which checks again.
    struct Admission {
        enum class Kind { Pass, Drop, Refuse };
        Kind kind = Kind::Pass;
        std::string refusal; // for Refuse: the text of the rejection
    };
    Admission admit(std::string_view command, std::string_view invoke_key, const Url& origin,
                    const std::string& webview_label);

  private:
    // Whether the key is the process's; writes the dropped-call line when it is not.
    bool key_accepted(std::string_view invoke_key);
    // Whether the call passes the gate; `origin_kind`, `window_label` and `grants` are what it found.
    bool gate_passes(std::string_view command, const Url& origin, const std::string& webview_label,
                     CallOrigin& origin_kind, std::string& window_label,
                     std::optional<std::vector<AccessEntry>>& grants);

    InvokeKeyCheck key_check_;
    AccessResolver resolver_;
    ModuleRegistry& modules_;
    BridgeHost& host_;
    OriginRules rules_;
    AppCommandHandler app_commands_;
    LineBudget dropped_lines_{5, 2};
};

} // namespace orv
