#pragma once

#include "support/error.h"
#include "support/url.h"

#include <memory>
#include <optional>
#include <string_view>

namespace orv {

// A URL pattern by the WHATWG URL Pattern Standard, written in its constructor string syntax, such as
// "https://*.example.com/music/*" or "http{s}?://localhost:*/*". It matches a URL when each of the eight
// components (protocol, username, password, hostname, port, pathname, search, hash) matches its pattern:
//
//   ":name"        a group that takes one segment (up to the next "." in the hostname, "/" in the pathname)
//   "(regexp)"     a group that takes what the ECMAScript regular expression matches
//   "*"            a group that takes anything, the empty text included
//   "?", "+", "*"  after a group: optional, one or more, zero or more
//   "{...}"        groups text (and at most one group) so that a modifier applies to all of it
//   "\c"           the character c as plain text
//
// A component that the pattern leaves out matches anything, except where the text implies its value: a
// pattern with a hostname but no port matches only the default port, and one that goes on to a later
// component leaves the skipped ones empty ("https://a/#top" matches only an empty search). A pattern
// without a protocol is relative and needs a base URL, from which it takes the components before its first
// one ("/music/*" against "https://example.com/" is "https://example.com/music/*"). Plain text in a component
// is canonicalised as the URL parser would do it (lower-case and IDNA hostnames, percent-encoded pathnames,
// the default port written as none), and matching compares against the components as orv::Url serialises
// them.
//
// Each component's regular expression is compiled once, by parse; copies share them and test may be called
// from any number of threads.
class UrlPattern {
  public:
    // Fails, with a text naming the offending part, on a malformed pattern, a component that does not
    // canonicalise, a regular expression group that does not compile, a relative pattern without a base URL,
    // or a base URL that does not parse.
    static Result<UrlPattern> parse(std::string_view pattern,
                                    std::optional<std::string_view> base_url = std::nullopt);

    bool test(const Url& url) const;
    // Parses `url` first; a text that is not a URL matches nothing.
    bool test(std::string_view url) const;

  private:
    struct Compiled;
    explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const Compiled> compiled_;
};

} // namespace orv
