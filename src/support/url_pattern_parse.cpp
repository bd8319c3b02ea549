/*
 * Turns the pattern text of one component into the source of a regular expression, in three
 * stages. The tokenizer splits the text into tokens, PatternParser gathers these into parts and
 * passes plain text through the caller's encoding callback, and generate_regular_expression writes
 * the parts out. Parsing and generating must be given the same options, because a segment wildcard
 * is stored without its expression and rebuilt from the delimiter. The tokenizer also serves the
 * constructor string parser, which asks for the lenient policy.
 */
#include "support/unicode.h"
#include "support/url_pattern_internal.h"

#include <algorithm>

namespace orv::url_pattern_detail {
namespace {

constexpr std::string_view full_wildcard_regexp = ".*";

std::string position_text(std::size_t index) {
    return " at position " + std::to_string(index);
}

// The identifier code points of JavaScript: ID_Start, "$" and "_" first; then also ID_Continue and the two
// joiners ZWNJ and ZWJ.
bool is_valid_name_code_point(char32_t c, bool first) {
    if (c == '$' || c == '_')
        return true;
    if (first)
        return is_identifier_start(c);
    return c == 0x200C || c == 0x200D || is_identifier_part(c);
}

// index_ is where the current token starts and next_index_ is how far the reading has got. Adding
// a token moves index_ past it, and run sets next_index_ back to index_ before the next one, so a
// branch may read ahead freely and then give an earlier end position.
class Tokenizer {
  public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    Result<std::vector<Token>> run() {
        // A strict error does not move index_, so without the test of error_ the loop would read
        // the same malformed piece forever.
        while (index_ < input_.size() && !error_) {
            next_index_ = index_;
            const char32_t c = next_code_point_here();
            switch (c) {
            case '*':
                add_default(TokenType::asterisk);
                break;
            case '+':
            case '?':
                add_default(TokenType::other_modifier);
                break;
            case '\\':
                if (next_index_ >= input_.size()) {
                    error(next_index_, index_, "a \"\\\" at the end escapes nothing");
                    break;
                }
                {
                    // The token's index stays on the backslash while its value starts after it:
                    // "\*" at 4 gives index 4 and value "*".
                    const std::size_t escaped_index = next_index_;
                    next_code_point_here();
                    add(TokenType::escaped_character, next_index_, escaped_index,
                        next_index_ - escaped_index);
                }
                break;
            case '{':
                add_default(TokenType::open);
                break;
            case '}':
                add_default(TokenType::close);
                break;
            case ':':
                name();
                break;
            case '(':
                regexp();
                break;
            default:
                add_default(TokenType::character);
                break;
            }
        }
        if (error_)
            return std::unexpected(std::move(*error_));
        // Setting both positions equal gives the end token an empty value at the input's length,
        // the offset at which a last component is cut off.
        next_index_ = index_;
        add_default(TokenType::end);
        return std::move(tokens_);
    }

  private:
    // Decodes the code point at next_index_ and moves next_index_ past it; a malformed byte counts as one
    // U+FFFD.
    char32_t next_code_point_here() {
        std::string_view rest = input_.substr(next_index_);
        if (const auto c = next_code_point(rest)) {
            next_index_ = input_.size() - rest.size();
            return *c;
        }
        ++next_index_;
        return 0xFFFD;
    }

    void add(TokenType type, std::size_t next_position, std::size_t value_position,
             std::size_t value_length) {
        tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
        index_ = next_position;
    }
    void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

    // In lenient mode the piece up to next_position becomes one token and reading resumes there. A
    // failed name or group passes the position right after its ":" or "(", so just that character
    // is invalid and the text behind it is tokenized afresh.
    void error(std::size_t next_position, std::size_t value_position, std::string_view reason) {
        if (policy_ == TokenizePolicy::strict) {
            error_ = Error{std::string(reason) + position_text(index_)};
            return;
        }
        add(TokenType::invalid_character, next_position, value_position, next_position - value_position);
    }

    // Takes the longest run of name characters. name_position moves only after a character is
    // accepted, so the one that ends the name is left for the next token: ":id.html" gives the
    // name "id", then ".", "h" and so on. A digit cannot come first, which makes ":8080" an error
    // here.
    void name() {
        const std::size_t name_start = next_index_;
        std::size_t name_position = name_start;
        while (name_position < input_.size()) {
            next_index_ = name_position;
            const char32_t c = next_code_point_here();
            if (!is_valid_name_code_point(c, name_position == name_start))
                break;
            name_position = next_index_;
        }
        if (name_position <= name_start) {
            error(name_start, index_, "\":\" is not followed by a group name");
            return;
        }
        add(TokenType::name, name_position, name_start, name_position - name_start);
    }

    void regexp() {
        int depth = 1;
        const std::size_t regexp_start = next_index_;
        std::size_t regexp_position = regexp_start;
        while (regexp_position < input_.size()) {
            next_index_ = regexp_position;
            char32_t c = next_code_point_here();
            if (c >= 0x80)
                return error(regexp_start, index_, "a regular expression group holds a non-ASCII character");
            // The generator puts the value between parentheses of its own, so a leading "?" would
            // turn the capturing group into some other construct.
            if (regexp_position == regexp_start && c == '?')
                return error(regexp_start, index_, "a regular expression group begins with \"?\"");
            // The escaped character is taken together with its backslash, so "\)" does not close
            // the group and "\(" does not open one.
            if (c == '\\') {
                if (next_index_ >= input_.size())
                    return error(regexp_start, index_, "a regular expression group ends in a lone \"\\\"");
                if (next_code_point_here() >= 0x80)
                    return error(regexp_start, index_,
                                 "a regular expression group holds a non-ASCII character");
                regexp_position = next_index_;
                continue;
            }
            if (c == ')') {
                if (--depth == 0) {
                    regexp_position = next_index_;
                    break;
                }
            } else if (c == '(') {
                ++depth;
                if (next_index_ >= input_.size())
                    return error(regexp_start, index_, "a regular expression group is not closed");
                // A plain inner "(" would add a capture beside the one that the generator writes
                // for the part. The character after it is only peeked at, and the position is put
                // back so that the next round reads the "?" normally.
                const std::size_t temporary_position = next_index_;
                if (next_code_point_here() != '?')
                    return error(regexp_start, index_,
                                 "a group inside a regular expression group must be non-capturing (\"(?\")");
                next_index_ = temporary_position;
            }
            regexp_position = next_index_;
        }
        if (depth != 0)
            return error(regexp_start, index_, "a regular expression group is not closed");
        // The 1 is the closing parenthesis. For "(\d+)" the start is 1 and the position after the
        // ")" is 5, which leaves 3 bytes, "\d+"; for "()" it leaves 0.
        const std::size_t regexp_length = regexp_position - regexp_start - 1;
        if (regexp_length == 0)
            return error(regexp_start, index_, "a regular expression group is empty");
        add(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    }

    std::string_view input_;
    TokenizePolicy policy_;
    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    std::size_t next_index_ = 0;
    std::optional<Error> error_;
};

std::string escape_regexp_string(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// Stops after a segment: one or more characters other than the delimiter, as few as possible. Without a
// delimiter any character will do; "[\s\S]" spells that in a way every ECMAScript dialect reads alike.
std::string segment_wildcard_regexp(const PatternOptions& options) {
    if (options.delimiter.empty())
        return "[\\s\\S]+?";
    // The hostname's "." gives "[^\.]+?" and the pathname's "/" gives "[^\/]+?".
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_text(Modifier modifier) {
    switch (modifier) {
    case Modifier::optional:
        return "?";
    case Modifier::zero_or_more:
        return "*";
    case Modifier::one_or_more:
        return "+";
    case Modifier::none:
        break;
    }
    return "";
}

std::string_view token_text(const Token& token) {
    switch (token.type) {
    case TokenType::end:
        return "the end";
    case TokenType::open:
        return "\"{\"";
    case TokenType::close:
        return "\"}\"";
    case TokenType::asterisk:
        return "\"*\"";
    case TokenType::name:
        return "a named group";
    case TokenType::regexp:
        return "a regular expression group";
    case TokenType::other_modifier:
        return token.value == "?" ? "\"?\"" : "\"+\"";
    default:
        break;
    }
    return "a character";
}

// Reads the tokens once from left to right. Plain text collects in pending_fixed_value_ and
// becomes a part when a group, a modified text or the end follows, which keeps the parts in the
// order of the text. The options and the callback are held by reference and must outlive the
// parser.
class PatternParser {
  public:
    PatternParser(std::vector<Token> tokens, const PatternOptions& options, const EncodingCallback& encode)
        : tokens_(std::move(tokens)), options_(options), encode_(encode),
          segment_wildcard_(segment_wildcard_regexp(options)) {}

    Result<std::vector<Part>> run() {
        while (index_ < tokens_.size()) {
            // A character is taken first because it may be the prefix of a group right behind it.
            // In the pathname "/music/:id?" the text "/music" becomes a fixed part and the second
            // "/" the prefix of "id". The modifier then covers that slash too, so "/music" matches
            // as well as "/music/7".
            const Token* char_token = try_consume(TokenType::character);
            const Token* name_token = try_consume(TokenType::name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string prefix = char_token ? char_token->value : std::string();
                if (!prefix.empty() && prefix != options_.prefix) {
                    pending_fixed_value_ += prefix;
                    prefix.clear();
                }
                if (auto added = maybe_add_part_from_pending_fixed_value(); !added)
                    return std::unexpected(std::move(added.error()));
                const Token* modifier = try_consume_modifier();
                if (auto added = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !added)
                    return std::unexpected(std::move(added.error()));
                continue;
            }
            // An escaped character is handled in a round of its own and so never becomes a prefix:
            // in "\/:id?" the slash is required.
            const Token* fixed_token = char_token ? char_token : try_consume(TokenType::escaped_character);
            if (fixed_token) {
                pending_fixed_value_ += fixed_token->value;
                continue;
            }
            // Braces hold text, at most one group, and text again. They do not nest: "{a{b}}"
            // fails with the second "{" found at position 2, where a "}" is due.
            if (try_consume(TokenType::open)) {
                std::string prefix = consume_text();
                name_token = try_consume(TokenType::name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                std::string suffix = consume_text();
                if (auto consumed = consume_required(TokenType::close); !consumed)
                    return std::unexpected(std::move(consumed.error()));
                const Token* modifier = try_consume_modifier();
                if (auto added = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !added)
                    return std::unexpected(std::move(added.error()));
                continue;
            }
            // What is left is the end token, or a "}", "?" or "+" with nothing to belong to, which
            // fails here. "a?" is such a case, since plain text takes a modifier only in braces,
            // as "{a}?".
            if (auto added = maybe_add_part_from_pending_fixed_value(); !added)
                return std::unexpected(std::move(added.error()));
            if (auto consumed = consume_required(TokenType::end); !consumed)
                return std::unexpected(std::move(consumed.error()));
        }
        return std::move(parts_);
    }

  private:
    const Token* try_consume(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type)
            return nullptr;
        return &tokens_[index_++];
    }
    const Token* try_consume_modifier() {
        const Token* token = try_consume(TokenType::other_modifier);
        return token ? token : try_consume(TokenType::asterisk);
    }
    // A "*" right after a name is that group's modifier, not a wildcard of its own.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::regexp);
        if (!token && !name_token)
            token = try_consume(TokenType::asterisk);
        return token;
    }
    Result<void> consume_required(TokenType type) {
        if (try_consume(type))
            return {};
        // The index is in range because the end token is consumed last, and only through this
        // method.
        const Token& found = tokens_[index_];
        std::string reason = type == TokenType::close ? "expected \"}\" but found " : "unexpected ";
        return fail(reason + std::string(token_text(found)) + position_text(found.index));
    }
    std::string consume_text() {
        std::string result;
        for (;;) {
            const Token* token = try_consume(TokenType::character);
            if (!token)
                token = try_consume(TokenType::escaped_character);
            if (!token)
                return result;
            result += token->value;
        }
    }

    // Encodes the collected text as one run, so the callback sees neighbouring characters
    // together. No call is made for empty text here, but add_part passes empty prefixes and
    // suffixes, so the callback must accept them.
    Result<void> maybe_add_part_from_pending_fixed_value() {
        if (pending_fixed_value_.empty())
            return {};
        auto encoded = encode_(pending_fixed_value_);
        if (!encoded)
            return std::unexpected(std::move(encoded.error()));
        pending_fixed_value_.clear();
        parts_.push_back({PartType::fixed_text, std::move(*encoded)});
        return {};
    }

    Result<void> add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard,
                          std::string suffix, const Token* modifier_token) {
        Modifier modifier = Modifier::none;
        if (modifier_token) {
            modifier = modifier_token->value == "?"   ? Modifier::optional
                       : modifier_token->value == "*" ? Modifier::zero_or_more
                                                      : Modifier::one_or_more;
        }
        // "{abc}" without a group or modifier is plain text.
        if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
            // Without a group the first consume_text took everything in the braces, so the suffix
            // is empty. Joining the pending text makes "a{b}c" one fixed part, "abc".
            pending_fixed_value_ += prefix;
            return {};
        }
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added)
            return added;
        if (!name_token && !regexp_or_wildcard) {
            if (prefix.empty())
                return {};
            auto encoded = encode_(prefix);
            if (!encoded)
                return std::unexpected(std::move(encoded.error()));
            parts_.push_back({PartType::fixed_text, std::move(*encoded), modifier});
            return {};
        }
        std::string regexp_value;
        if (!regexp_or_wildcard)
            regexp_value = segment_wildcard_;
        else if (regexp_or_wildcard->type == TokenType::asterisk)
            regexp_value = full_wildcard_regexp;
        else
            regexp_value = regexp_or_wildcard->value;
        // An expression spelled out by hand is treated like its short form: "(.*)" becomes a full
        // wildcard just as "*" does. The value is cleared because the generator supplies the
        // expression from the type.
        PartType type = PartType::regexp;
        if (regexp_value == segment_wildcard_) {
            type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp) {
            type = PartType::full_wildcard;
            regexp_value.clear();
        }
        std::string name;
        if (name_token)
            name = name_token->value;
        else
            name = std::to_string(next_numeric_name_++);
        if (std::ranges::any_of(parts_, [&](const Part& part) { return part.name == name; }))
            return fail("the group name \"" + name + "\" is used twice");
        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix)
            return std::unexpected(std::move(encoded_prefix.error()));
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix)
            return std::unexpected(std::move(encoded_suffix.error()));
        parts_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
        return {};
    }

    std::vector<Token> tokens_;
    const PatternOptions& options_;
    const EncodingCallback& encode_;
    std::string segment_wildcard_;
    std::vector<Part> parts_;
    std::string pending_fixed_value_;
    std::size_t index_ = 0;
    unsigned next_numeric_name_ = 0;
};

} // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode) {
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens)
        return std::unexpected(std::move(tokens.error()));
    return PatternParser(std::move(*tokens), options, encode).run();
}

// Apart from groups inside a user's own expression, each part that is not fixed text writes one
// capturing group and uses "(?:" for everything else, so captures follow the order of the parts.
// "/music/:id" in a pathname gives "^\/music(?:\/([^\/]+?))$".
std::string generate_regular_expression(const std::vector<Part>& parts, const PatternOptions& options) {
    std::string result = "^";
    for (const Part& part : parts) {
        const std::string_view modifier = modifier_text(part.modifier);
        if (part.type == PartType::fixed_text) {
            // The modifier must apply to the whole text: "{abc}?" becomes "(?:abc)?", whereas
            // "abc?" would make only the "c" optional.
            if (part.modifier == Modifier::none)
                result += escape_regexp_string(part.value);
            else
                result += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
            continue;
        }
        std::string regexp_value = part.value;
        if (part.type == PartType::segment_wildcard)
            regexp_value = segment_wildcard_regexp(options);
        else if (part.type == PartType::full_wildcard)
            regexp_value = full_wildcard_regexp;
        const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
        // With nothing around the group, a repetition goes inside the capture, so that it holds
        // all the repeated text and not just the last round.
        if (part.prefix.empty() && part.suffix.empty()) {
            if (single)
                result += "(" + regexp_value + ")" + std::string(modifier);
            else
                result += "((?:" + regexp_value + ")" + std::string(modifier) + ")";
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (single) {
            result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + std::string(modifier);
            continue;
        }
        // A repeated group with a prefix or suffix: the first repetition, then further ones each introduced
        // by the suffix and prefix, all captured together.
        result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value +
                  "))*)" + suffix + ")";
        if (part.modifier == Modifier::zero_or_more)
            result += "?";
    }
    result += "$";
    return result;
}

std::string escape_pattern_string(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        // The set covers the characters that Tokenizer::run gives a meaning, and ")". A character
        // that gains a meaning there has to be added here, or a base URL containing it would be
        // read as pattern syntax. "a+b" becomes "a\+b", which tokenizes back to the plain text
        // "a+b".
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace orv::url_pattern_detail
