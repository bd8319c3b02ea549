#pragma once

// Pieces shared by the URL pattern's files: the tokenizer, the pattern string parser with its regular
// expression generator, and the constructor string parser.
#include "support/error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::url_pattern_detail {

enum class TokenType {
    open,              // "{"
    close,             // "}"
    regexp,            // "(...)", the value without the parentheses
    name,              // ":name", the value without the colon
    character,         // any other character
    escaped_character, // "\" and a character, the value without the backslash
    other_modifier,    // "?" or "+"
    asterisk,          // "*"
    end,               // after the last character
    invalid_character, // what the lenient tokenizer makes of a malformed piece
};

struct Token {
    TokenType type;
    std::size_t index; // byte offset of the token in the input
    std::string value;
};

// Strict tokenizing fails on a malformed piece; lenient tokenizing turns it into an invalid_character token,
// which the constructor string parser needs because it only splits the text and leaves checking to the
// per-component parser.
enum class TokenizePolicy { strict, lenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type;
    std::string value; // fixed text or the regular expression of a regexp part
    Modifier modifier = Modifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// The delimiter ends a segment wildcard (":name" without a regular expression); the prefix is the one
// character that, written right before a group, becomes that group's prefix. Each is one ASCII character or
// empty.
struct PatternOptions {
    std::string_view delimiter;
    std::string_view prefix;
};

inline constexpr PatternOptions default_options{};
inline constexpr PatternOptions hostname_options{".", ""};
inline constexpr PatternOptions pathname_options{"/", "/"};

// Canonicalises a piece of fixed text of one component, as the URL parser would write it.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode);

// The ECMAScript regular expression, anchored at both ends, that a component's parts compile to.
std::string generate_regular_expression(const std::vector<Part>& parts, const PatternOptions& options);

// Backslash-escapes the characters that have a meaning in a pattern string, so that a base URL's component
// is taken literally.
std::string escape_pattern_string(std::string_view input);

// The components that a constructor string spells out; those it leaves out stay empty.
struct PatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
};

Result<PatternInit> parse_constructor_string(std::string_view input);

// True when the protocol pattern matches one of the special schemes ("http", "https", "ws", "wss", "ftp",
// "file"); fails when the pattern does not compile.
Result<bool> protocol_matches_special_scheme(std::string_view protocol_pattern);

} // namespace orv::url_pattern_detail
