#pragma once

#include "context/asset_table.h"
#include "host/local_scheme.h"
#include "support/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The asset scheme "fenra": the local origin http://fenra.localhost/, answered from the embedded asset
// table. A request path is turned into an asset key with fallbacks that end at the start page
// "/index.html", so any path the table does not hold is served the start page.

// An asset chosen for a request: its bytes (HTML made valid UTF-8), its MIME type, the policy text for the
// Content-Security-Policy header (only ever set by AssetServer, and only when a policy is configured) and
// the key that was found.
struct AssetAnswer {
    std::vector<std::uint8_t> bytes;
    std::string mime_type;
    std::optional<std::string> csp;
    std::string key;
};

// The path part of a request URL in scheme form: the URL is cut at its first "?" or "#", and what follows
// "fenra://localhost" is the path ("/css/app.css"). A URL under any other host of the scheme has the empty
// path, which is the start page.
std::string request_path(std::string_view scheme_url);

// Chooses the asset for a request path. One trailing "/" is dropped, the path is percent-decoded (byte
// sequences that are not UTF-8 become U+FFFD) and, unless it is now empty, one leading "/" is dropped;
// the empty path stands for "index.html". The keys of that path P, of P + ".html", of P + "/index.html"
// and of "index.html" are tried in this order and the first the table holds wins. Fails with
// "asset not found: " followed by P when none is held.
//
// The MIME type comes from the bytes where the content sniffer recognises them (any answer but
// "text/plain"), except for paths ending in ".svg", which the sniffer would call XML; otherwise from the
// extension of P. Note that the extension is that of the requested path, not of the key served.
Result<AssetAnswer> lookup_asset(const AssetTable& assets, std::string_view request_path);

// `bytes` as valid UTF-8: each maximal ill-formed subsequence (a byte that cannot begin a character, or
// the longest start of a character that breaks off) becomes one U+FFFD, the way browsers decode.
std::string to_valid_utf8(std::string_view bytes);

// The handler of the asset scheme for one web view, which allows its own window origin to read the
// answers. Every request is answered at once: 200 with the asset, or 500 with the failure text in plain
// text. The request's method, headers and body are not consulted.
//
// A configured Content-Security-Policy is sent as it is with HTML documents. The merge of the documents'
// script and style hashes and of per-response nonces into the policy is not implemented: this system
// configures no policy, so the shell never passes one.
class AssetServer {
  public:
    AssetServer(const AssetTable& assets, std::string window_origin,
                std::optional<std::string> csp = std::nullopt);

    // Calls `respond` exactly once, before returning.
    void handle(const SchemeRequest& request, const SchemeResponder& respond) const;

    // The response for a request URL in scheme form.
    SchemeResponse respond(std::string_view scheme_url) const;

  private:
    const AssetTable& assets_;
    std::string window_origin_;
    std::optional<std::string> csp_;
};

} // namespace orv
