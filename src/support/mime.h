#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orv {

// Guesses a MIME type from the first bytes of a body by magic numbers: images, audio, video, fonts,
// archives, documents, executables and WebAssembly, plus three kinds of text: HTML (the signatures a
// browser sniffs, after leading whitespace), XML ("<?xml", reported as "text/xml") and shell scripts
// ("#!", reported as "text/x-shellscript"). Anything else yields nothing; the sniffer never reports
// "text/plain", so a caller that treats "text/plain" as "no answer" sees the same result either way.
std::optional<std::string_view> sniff_mime_type(std::span<const std::uint8_t> bytes);

// The MIME type for the extension of `path`: the text after its last dot, or the whole path when it has
// no dot, compared case-sensitively against a short table of web types. Anything not in the table,
// including a path with no extension, is "text/html".
std::string_view mime_from_extension(std::string_view path);

} // namespace orv
