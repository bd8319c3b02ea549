#include "bridge/routing.h"

#include "bridge/shell_builder.h"
#include "support/glob.h"
#include "support/url_pattern.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <map>

namespace orv {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

struct CommandName {
    std::string_view module;
    std::string_view command;
};

// "plugin:" + module + "|" + command; pieces after a second "|" are ignored.
CommandName split_module_command(std::string_view full) {
    // The caller must have tested for the prefix, since substr throws when the text is shorter
    // than it. "plugin:window|title|x" gives module "window" and command "title"; "plugin:window"
    // gives module "window" and an empty command.
    std::string_view rest = full.substr(plugin_prefix.size());
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos)
        return {rest, {}};
    std::string_view command = rest.substr(bar + 1);
    // Without a second bar find returns npos, and substr then keeps the whole remainder.
    return {rest.substr(0, bar), command.substr(0, command.find('|'))};
}

bool any_glob_matches(std::span<const std::string_view> patterns, std::string_view label) {
    for (std::string_view pattern : patterns) {
        if (glob_match(pattern, label))
            return true;
    }
    return false;
}

} // namespace

bool LineBudget::take(Clock::time_point now, std::uint64_t& left_out) {
    std::lock_guard lock(mutex_);
    if (last_ && now > *last_)
        tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - *last_).count() * per_second_);
    if (!last_ || now > *last_)
        last_ = now;
    if (tokens_ < 1.0) {
        ++left_out_;
        return false;
    }
    tokens_ -= 1.0;
    left_out = std::exchange(left_out_, 0);
    return true;
}

CallOrigin classify_origin(const Url& origin, const OriginRules& rules, bool https_scheme) {
    const std::string local_scheme = https_scheme ? "https" : "http";
    const std::string local_host = rules.local_scheme + ".localhost";
    if (origin.scheme == local_scheme && origin.host == local_host)
        return CallOrigin::local_page();

    // Without a configured front-end URL the application URL is the local origin itself, which the test
    // above already covers.
    if (rules.app_url) {
        const Url& app = *rules.app_url;
        if (origin.scheme == app.scheme && origin.host == app.host && origin.port == app.port)
            return CallOrigin::local_page();
    }

    if (origin.scheme == local_scheme && origin.host) {
        for (const std::string& scheme : rules.custom_schemes) {
            if (*origin.host == scheme + ".localhost")
                return CallOrigin::local_page();
        }
    }
    return CallOrigin::remote_page(origin);
}

// Parsed URL patterns keyed by their text, so entries that repeat a pattern share one parse.
struct AccessResolver::Patterns {
    // Pattern text to its parsed form; nothing for a pattern that does not parse.
    std::map<std::string, std::optional<UrlPattern>, std::less<>> parsed;

    void add(std::span<const CommandGrants> grants) {
        for (const CommandGrants& grant : grants) {
            for (const AccessEntry& entry : grant.entries) {
                // Local entries are matched by origin kind alone, so their patterns would never be
                // looked up.
                if (entry.origin != OriginKind::Remote)
                    continue;
                for (std::string_view text : entry.url_patterns) {
                    if (parsed.contains(text))
                        continue;
                    auto pattern = UrlPattern::parse(text);
                    std::optional<UrlPattern> kept;
                    if (pattern)
                        kept.emplace(std::move(*pattern));
                    // A failed parse is stored too, as an empty value, which keeps the same text
                    // from being parsed again.
                    parsed.emplace(std::string(text), std::move(kept));
                }
            }
        }
    }
};

AccessResolver::AccessResolver(const AccessTable& table)
    : table_(table), patterns_(std::make_unique<Patterns>()) {
    // Deny entries go through origin_matches as well, so the patterns of both lists have to be
    // loaded.
    patterns_->add(table.allowed_commands());
    patterns_->add(table.denied_commands());
}

// Defined here because destroying the unique_ptr needs the complete Patterns type, which the
// header only declares.
AccessResolver::~AccessResolver() = default;

bool AccessResolver::origin_matches(const AccessEntry& entry, const CallOrigin& origin) const {
    if (origin.local)
        return entry.origin == OriginKind::Local;
    if (entry.origin != OriginKind::Remote || !origin.page_url)
        return false;
    for (std::string_view text : entry.url_patterns) {
        auto found = patterns_->parsed.find(text);
        if (found != patterns_->parsed.end() && found->second && found->second->test(*origin.page_url))
            return true;
    }
    return false;
}

std::optional<std::vector<AccessEntry>> AccessResolver::resolve(std::string_view command,
                                                                std::string_view window_label,
                                                                std::string_view webview_label,
                                                                const CallOrigin& origin) const {
    std::lock_guard lock(mutex_);
    // One deny entry with a matching origin ends the lookup, whatever grants exist. Its window and
    // web view patterns are not consulted, so the denial holds for every label.
    for (const AccessEntry& entry : table_.denied(command)) {
        if (origin_matches(entry, origin))
            return std::nullopt;
    }
    std::vector<AccessEntry> granted;
    for (const AccessEntry& entry : table_.allowed(command)) {
        if (!origin_matches(entry, origin))
            continue;
        // Either label is enough: an entry with window pattern "main" and no web view patterns
        // grants every web view inside that window.
        if (any_glob_matches(entry.webview_patterns, webview_label) ||
            any_glob_matches(entry.window_patterns, window_label))
            granted.push_back(entry);
    }
    // No match becomes nullopt rather than an empty vector, so the router can test for a grant by
    // presence alone.
    if (granted.empty())
        return std::nullopt;
    return granted;
}

// The access table, the modules and the host are held by reference and must outlive the router.
Router::Router(InvokeKeyCheck key_check, const AccessTable& table, ModuleRegistry& modules, BridgeHost& host,
               OriginRules rules, AppCommandHandler app_commands)
    : key_check_(std::move(key_check)), resolver_(table), modules_(modules), host_(host),
      rules_(std::move(rules)), app_commands_(std::move(app_commands)) {}

bool Router::key_accepted(std::string_view invoke_key) {
    if (key_check_ && key_check_(invoke_key))
        return true;
    // The keys stay out of the line: it would hand the process key to whoever reads the console.
    std::uint64_t left_out = 0;
    if (dropped_lines_.take(LineBudget::Clock::now(), left_out)) {
        if (left_out == 0)
            std::fputs("IPC call dropped: it did not carry this process's invoke key\n", stderr);
        else
            std::fprintf(stderr,
                         "IPC call dropped: it did not carry this process's invoke key (%llu more such calls "
                         "dropped since the last line)\n",
                         static_cast<unsigned long long>(left_out));
    }
    return false;
}

bool Router::gate_passes(std::string_view command, const Url& origin, const std::string& webview_label,
                         CallOrigin& origin_kind, std::string& window_label,
                         std::optional<std::vector<AccessEntry>>& grants) {
    origin_kind = classify_origin(origin, rules_, host_.uses_https_scheme(webview_label));
    window_label = host_.window_label(webview_label).value_or(std::string());
    grants = resolver_.resolve(command, window_label, webview_label, origin_kind);

    const bool module_command = command.starts_with(plugin_prefix);
    const bool gated = module_command || !origin_kind.local || resolver_.has_app_manifest();
    return !gated || grants || command == channel_fetch_command;
}

Router::Admission Router::admit(std::string_view command, std::string_view invoke_key, const Url& origin,
                                const std::string& webview_label) {
    if (!key_accepted(invoke_key))
        return {Admission::Kind::Drop, {}};
    CallOrigin origin_kind;
    std::string window_label;
    std::optional<std::vector<AccessEntry>> grants;
    if (!gate_passes(command, origin, webview_label, origin_kind, window_label, grants))
        return {Admission::Kind::Refuse, "Command " + std::string(command) + " not allowed by ACL"};
    return {};
}

void Router::route(InvokeMessage message, const std::string& webview_label, Responder reply) {
    if (!key_accepted(message.invoke_key))
        return;

    CallOrigin origin;
    std::string window_label;
    std::optional<std::vector<AccessEntry>> grants;
    if (!gate_passes(message.command, message.origin, webview_label, origin, window_label, grants)) {
        reply(InvokeReply::reject("Command " + message.command + " not allowed by ACL"));
        return;
    }
    const bool module_command = message.command.starts_with(plugin_prefix);

    Call call{std::move(message), webview_label, std::move(window_label), std::move(grants), reply,
              host_.document_id(webview_label).value_or(0)};
    if (!module_command) {
        if (!app_commands_ || !app_commands_(call))
            reply(InvokeReply::reject("Command " + call.message.command + " not found"));
        return;
    }

    CommandName name = split_module_command(call.message.command);
    std::string module(name.module);
    std::string command(name.command);
    call.message.command = command;
    switch (modules_.dispatch(module, call)) {
    case ModuleRegistry::Dispatch::Handled:
        return;
    case ModuleRegistry::Dispatch::NoModule:
        reply(InvokeReply::reject("plugin " + module + " not found"));
        return;
    case ModuleRegistry::Dispatch::NotHandled:
        reply(InvokeReply::reject("Command " + command + " not found"));
        return;
    }
}

} // namespace orv
