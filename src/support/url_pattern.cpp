#include "support/url_pattern.h"

#include "support/url_internal.h"
#include "support/url_pattern_internal.h"

#include <algorithm>
#include <array>
#include <exception>
#include <regex>
#include <string>
#include <vector>

namespace orv {

using namespace url_pattern_detail;

namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The special schemes and their default ports ("" for file, which has none).
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> special_schemes{{
    {"ftp", "21"},
    {"file", ""},
    {"http", "80"},
    {"https", "443"},
    {"ws", "80"},
    {"wss", "443"},
}};

// The canonicalisers below turn a component's plain text into what the URL parser writes for it, so that
// the pattern's literal parts compare equal to a parsed URL's components.

Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty())
        return std::string();
    bool valid = is_ascii_alpha(value.front());
    for (char c : value)
        valid = valid && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.');
    if (!valid)
        return fail(quoted(value) + " is not a valid scheme");
    std::string out(value);
    for (char& c : out)
        c = url_detail::to_lower(c);
    return out;
}

Result<std::string> canonicalize_userinfo(std::string_view value) {
    std::string out;
    url_detail::append_encoded(out, value, url_detail::userinfo_set);
    return out;
}

Result<std::string> canonicalize_hostname(std::string_view value, bool special) {
    if (value.empty())
        return std::string();
    std::string out;
    if (!url_detail::parse_host(value, special, out))
        return fail(quoted(value) + " is not a valid hostname");
    return out;
}

// IPv6 patterns keep their text apart from lower-casing, since a group may stand for any part of the address.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (!url_detail::is_hex(c) && c != '[' && c != ']' && c != ':')
            return fail(quoted(value) + " is not a valid IPv6 hostname");
        out += url_detail::to_lower(c);
    }
    return out;
}

Result<std::string> canonicalize_port(std::string_view value) {
    if (value.empty())
        return std::string();
    unsigned long port = 0;
    for (char c : value) {
        if (!is_ascii_digit(c))
            return fail(quoted(value) + " is not a valid port");
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535)
            return fail(quoted(value) + " is not a valid port");
    }
    return std::to_string(port);
}

bool is_single_dot_segment(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || s == ".%2e" || s == ".%2E" || s == "%2e." || s == "%2E." || s == "%2e%2e" ||
           s == "%2E%2E" || s == "%2e%2E" || s == "%2E%2e";
}

// Writes the text as the URL parser's path state would: segments percent-encoded and "." and ".." segments
// resolved. A text that does not begin with "/" is parsed behind a "/-" that is taken off again, so a
// relative piece such as "abc" stays "abc".
Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty())
        return std::string();
    const bool leading_slash = value.front() == '/';
    const std::string modified = (leading_slash ? "" : "/-") + std::string(value);
    std::vector<std::string> segments;
    std::string buffer;
    const std::string_view rest = std::string_view(modified).substr(1);
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '/') {
            url_detail::append_encoded(buffer, static_cast<unsigned char>(rest[i]), url_detail::path_set);
            continue;
        }
        const bool at_slash = i < rest.size();
        if (is_double_dot_segment(buffer)) {
            if (!segments.empty())
                segments.pop_back();
            if (!at_slash)
                segments.emplace_back();
        } else if (is_single_dot_segment(buffer)) {
            if (!at_slash)
                segments.emplace_back();
        } else {
            segments.push_back(std::move(buffer));
        }
        buffer.clear();
    }
    std::string out;
    for (const auto& segment : segments)
        out += "/" + segment;
    return leading_slash ? out : out.substr(std::min<std::size_t>(2, out.size()));
}

// An opaque path ("mailto:x") is copied with controls encoded; as in the URL parser, a "?" or "#" ends it.
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    std::string out;
    url_detail::append_encoded(out, value.substr(0, value.find_first_of("?#")), url_detail::c0_control_set);
    return out;
}

Result<std::string> canonicalize_search(std::string_view value) {
    std::string out;
    url_detail::append_encoded(out, value, url_detail::query_set);
    return out;
}

Result<std::string> canonicalize_hash(std::string_view value) {
    std::string out;
    url_detail::append_encoded(out, value, url_detail::fragment_set);
    return out;
}

// libstdc++'s default matcher backtracks and recurses once per character, so a URL of some hundred thousand
// characters (a data: URL, say) would overflow the stack. Its polynomial mode simulates the automaton breadth
// first instead: bounded stack, time linear in the text for a given pattern. It refuses back-references at
// compile time, which the patterns of access entries have no use for.
#if defined(__GLIBCXX__)
constexpr auto regex_flags = std::regex::ECMAScript | std::regex_constants::__polynomial;
#else
constexpr auto regex_flags = std::regex::ECMAScript;
#endif

// Whether a regular expression holds a decimal escape ("\1", "\42"): a back-reference, or in a character
// class an escape that Unicode-mode expressions refuse. libstdc++ reads the number of a back-reference
// without bounds before it refuses it (a long run of digits overflows), so such a source never reaches it.
bool has_back_reference(std::string_view source) {
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\')
            continue;
        if (source[i + 1] >= '1' && source[i + 1] <= '9')
            return true;
        ++i; // the escaped character, a backslash included
    }
    return false;
}

// libstdc++ expands a counted repetition ("x{3}", "x{2,5}") into that many copies of what it repeats, and
// nested ones multiply; it also reads the counts without bounds (a long run of digits overflows). So the
// upper bounds of all counted repetitions of an expression (the lower bound where there is no upper one)
// may multiply to this much at most.
constexpr std::uint64_t max_repetition_product = 100000;

// Whether the counted repetitions of a regular expression stay within max_repetition_product. Escapes
// and character classes hold no repetition.
bool repetitions_within_bounds(std::string_view source) {
    std::uint64_t product = 1;
    bool in_class = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (in_class) {
            in_class = c != ']';
            continue;
        }
        if (c == '[') {
            in_class = true;
            continue;
        }
        if (c != '{')
            continue;
        // The largest number among the digits of "{n}", "{n,}" or "{n,m}".
        std::uint64_t bound = 0;
        std::uint64_t number = 0;
        std::size_t j = i + 1;
        bool digits = false;
        for (; j < source.size() && source[j] != '}'; ++j) {
            if (source[j] == ',') {
                bound = std::max(bound, number);
                number = 0;
                continue;
            }
            if (source[j] < '0' || source[j] > '9')
                break;
            digits = true;
            number = number * 10 + static_cast<std::uint64_t>(source[j] - '0');
            if (number > max_repetition_product)
                return false;
        }
        if (!digits || j >= source.size() || source[j] != '}')
            continue; // not a counted repetition; the compiler judges it
        bound = std::max({bound, number, std::uint64_t{1}});
        product *= bound;
        if (product > max_repetition_product)
            return false;
        i = j;
    }
    return true;
}

// The longest regular expression a component may compile to.
constexpr std::size_t max_regular_expression = 8192;

// One component's compiled pattern. A pattern that is only "*" matches every value, which spares the regular
// expression engine the components that patterns mostly leave out.
class Component {
  public:
    static Result<Component> compile(std::string_view name, std::string_view input,
                                     const EncodingCallback& encode, const PatternOptions& options) {
        auto parts = parse_pattern_string(input, options, encode);
        if (!parts)
            return fail("in the " + std::string(name) + " " + quoted(input) + ": " + parts.error().message);
        Component component;
        if (parts->size() == 1 && parts->front().type == PartType::full_wildcard &&
            parts->front().prefix.empty() && parts->front().suffix.empty())
            return component;
        const std::string source = generate_regular_expression(*parts, options);
        // libstdc++ compiles a regular expression recursively, a few frames per element, so a very long one
        // (a pattern of some ten thousand characters, or a long base URL's path written into it) exhausts
        // the stack; no pattern of an access table comes near this.
        if (source.size() > max_regular_expression)
            return fail("in the " + std::string(name) + " " + quoted(input.substr(0, 40)) +
                        "...: the regular expression is too long (over " + std::to_string(max_regular_expression) +
                        " characters)");
        if (!repetitions_within_bounds(source))
            return fail("in the " + std::string(name) + " " + quoted(input.substr(0, 40)) +
                        ": the regular expression repeats too much (its counted repetitions multiply to over " +
                        std::to_string(max_repetition_product) + ")");
        if (has_back_reference(source))
            return fail("in the " + std::string(name) + " " + quoted(input) +
                        ": the regular expression does not compile (back-references are not supported)");
        try {
            component.regex_.emplace(source, regex_flags);
        } catch (const std::exception& error) {
            return fail("in the " + std::string(name) + " " + quoted(input) +
                        ": the regular expression does not compile (" + error.what() + ")");
        }
        return component;
    }

    bool matches(const std::string& value) const {
        if (!regex_)
            return true;
        try {
            return std::regex_match(value, *regex_);
        } catch (const std::exception&) {
            // The engine reports exhausted resources by throwing; a value it cannot decide on does not match.
            return false;
        }
    }

  private:
    std::optional<std::regex> regex_;
};

Result<Component> compile_protocol(std::string_view input) {
    return Component::compile("protocol", input, canonicalize_protocol, default_options);
}

bool matches_special_scheme(const Component& protocol) {
    for (const auto& [scheme, port] : special_schemes) {
        if (protocol.matches(std::string(scheme)))
            return true;
    }
    return false;
}

bool is_absolute_pathname(std::string_view input) {
    if (input.empty())
        return false;
    if (input[0] == '/')
        return true;
    return input.size() >= 2 && (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

bool is_ipv6_hostname_pattern(std::string_view input) {
    if (input.size() < 2)
        return false;
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Fills in, for a relative pattern, the components that come before its first one from the base URL (as
// literal text), and resolves a relative pathname against the base URL's directory.
PatternInit apply_base_url(const PatternInit& init, const Url* base) {
    PatternInit result;
    if (base) {
        // Each flag says that the pattern names this component or one before it. Username and password are
        // never taken from the base URL, so a relative pattern leaves them open.
        const bool names_protocol = init.protocol.has_value();
        const bool names_hostname = names_protocol || init.hostname;
        const bool names_port = names_hostname || init.port;
        const bool names_pathname = names_port || init.pathname;
        const bool names_search = names_pathname || init.search;
        const bool names_hash = names_search || init.hash;
        if (!names_protocol)
            result.protocol = escape_pattern_string(base->scheme);
        if (!names_hostname)
            result.hostname = escape_pattern_string(base->host.value_or(""));
        if (!names_port)
            result.port = base->port ? std::to_string(*base->port) : "";
        if (!names_pathname)
            result.pathname = escape_pattern_string(base->path);
        if (!names_search)
            result.search = escape_pattern_string(base->query.value_or(""));
        if (!names_hash)
            result.hash = escape_pattern_string(base->fragment.value_or(""));
    }
    if (init.protocol) {
        std::string_view protocol = *init.protocol;
        if (protocol.ends_with(':'))
            protocol.remove_suffix(1);
        result.protocol = std::string(protocol);
    }
    if (init.username)
        result.username = init.username;
    if (init.password)
        result.password = init.password;
    if (init.hostname)
        result.hostname = init.hostname;
    if (init.port)
        result.port = init.port;
    if (init.pathname) {
        result.pathname = init.pathname;
        if (base && !base->opaque_path && !is_absolute_pathname(*result.pathname)) {
            const std::string base_path = escape_pattern_string(base->path);
            const auto slash = base_path.rfind('/');
            if (slash != std::string::npos)
                result.pathname = base_path.substr(0, slash + 1) + *result.pathname;
        }
    }
    if (init.search)
        result.search = init.search->starts_with('?') ? init.search->substr(1) : *init.search;
    if (init.hash)
        result.hash = init.hash->starts_with('#') ? init.hash->substr(1) : *init.hash;
    return result;
}

} // namespace

namespace url_pattern_detail {

Result<bool> protocol_matches_special_scheme(std::string_view protocol_pattern) {
    auto protocol = compile_protocol(protocol_pattern);
    if (!protocol)
        return std::unexpected(std::move(protocol.error()));
    return matches_special_scheme(*protocol);
}

} // namespace url_pattern_detail

struct UrlPattern::Compiled {
    Component protocol;
    Component username;
    Component password;
    Component hostname;
    Component port;
    Component pathname;
    Component search;
    Component hash;
};

Result<UrlPattern> UrlPattern::parse(std::string_view pattern, std::optional<std::string_view> base_url) {
    const auto failure = [&](const std::string& reason) {
        return fail("invalid URL pattern " + quoted(pattern) + ": " + reason);
    };
    auto init = parse_constructor_string(pattern);
    if (!init)
        return failure(init.error().message);
    std::optional<Url> base;
    if (base_url) {
        base = parse_url(*base_url);
        if (!base)
            return failure("the base URL " + quoted(*base_url) + " is not a valid URL");
    } else if (!init->protocol) {
        return failure("a pattern without a protocol needs a base URL");
    }
    PatternInit processed = apply_base_url(*init, base ? &*base : nullptr);
    for (auto* field : {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
                        &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
        if (!*field)
            *field = "*";
    }
    for (const auto& [scheme, default_port] : special_schemes) {
        if (*processed.protocol == scheme && *processed.port == default_port)
            processed.port = "";
    }

    auto protocol = compile_protocol(*processed.protocol);
    if (!protocol)
        return failure(protocol.error().message);
    const bool special = matches_special_scheme(*protocol);
    auto username =
        Component::compile("username", *processed.username, canonicalize_userinfo, default_options);
    if (!username)
        return failure(username.error().message);
    auto password =
        Component::compile("password", *processed.password, canonicalize_userinfo, default_options);
    if (!password)
        return failure(password.error().message);
    auto hostname =
        is_ipv6_hostname_pattern(*processed.hostname)
            ? Component::compile("hostname", *processed.hostname, canonicalize_ipv6_hostname,
                                 hostname_options)
            : Component::compile(
                  "hostname", *processed.hostname,
                  [special](std::string_view value) { return canonicalize_hostname(value, special); },
                  hostname_options);
    if (!hostname)
        return failure(hostname.error().message);
    auto port = Component::compile("port", *processed.port, canonicalize_port, default_options);
    if (!port)
        return failure(port.error().message);
    auto pathname =
        special ? Component::compile("pathname", *processed.pathname, canonicalize_pathname, pathname_options)
                : Component::compile("pathname", *processed.pathname, canonicalize_opaque_pathname,
                                     default_options);
    if (!pathname)
        return failure(pathname.error().message);
    auto search = Component::compile("search", *processed.search, canonicalize_search, default_options);
    if (!search)
        return failure(search.error().message);
    auto hash = Component::compile("hash", *processed.hash, canonicalize_hash, default_options);
    if (!hash)
        return failure(hash.error().message);

    return UrlPattern(std::make_shared<const Compiled>(
        Compiled{std::move(*protocol), std::move(*username), std::move(*password), std::move(*hostname),
                 std::move(*port), std::move(*pathname), std::move(*search), std::move(*hash)}));
}

bool UrlPattern::test(const Url& url) const {
    const Compiled& c = *compiled_;
    return c.protocol.matches(url.scheme) && c.username.matches(url.username) &&
           c.password.matches(url.password) && c.hostname.matches(url.host.value_or("")) &&
           c.port.matches(url.port ? std::to_string(*url.port) : std::string()) &&
           c.pathname.matches(url.path) && c.search.matches(url.query.value_or("")) &&
           c.hash.matches(url.fragment.value_or(""));
}

bool UrlPattern::test(std::string_view url) const {
    const auto parsed = parse_url(url);
    return parsed && test(*parsed);
}

} // namespace orv
