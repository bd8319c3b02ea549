/*
 * Finds where the top-level members or elements of a JSON text begin and end without building a
 * tree. locate_json_values() takes the outer bracket itself and then steps through keys, colons,
 * values and commas with a Walker, whose value() passes over a string, a container or a bare
 * scalar. The steps share one position that only moves forward, and the first fault ends the walk.
 * Keys are decoded by key_text() only if they could match a name asked for. The values found are
 * views into the caller's text, which must outlive them.
 */
#include "bridge/json_layout.h"

#include "support/hex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace orv {

namespace {

constexpr std::size_t max_nesting = 1024;

// JSON's four blanks and no others; std::isspace would let vertical tabs and form feeds through.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Indexed by unsigned char: a plain char may be negative for bytes from 0x80 up.
constexpr std::array<bool, 256> container_marks = [] {
    std::array<bool, 256> marks{};
    for (unsigned char c : std::string_view("\"[]{}"))
        marks[c] = true;
    return marks;
}();

// Whether any of the eight bytes of `word` is a quote or a bracket: the bulk of a large value (digits and
// commas, text) is passed over eight bytes at a time.
bool has_container_mark(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto has_byte = [](std::uint64_t x, std::uint8_t c) {
        const std::uint64_t y = x ^ (ones * c);
        // The XOR turns a byte equal to `c` into 0, and this expression is nonzero exactly when
        // some byte is 0. A quote: 0x22 ^ 0x22 = 0, 0 - 1 = 0xFF, and its top bit stays. A comma:
        // 0x2C ^ 0x22 = 0x0E, 0x0E - 1 = 0x0D, and no top bit is left.
        return (y - ones) & ~y & highs;
    };
    // With bit 5 set, '[' reads as '{' and ']' as '}', and no other byte does.
    const std::uint64_t folded = word | (ones * 0x20);
    // The quote is looked for in the unfolded word, since folding would make the byte 0x02 look
    // like one.
    return (has_byte(word, '"') | has_byte(folded, '{') | has_byte(folded, '}')) != 0;
}

// A cursor over the text. `at_` never passes text_.size(), and peek() does not check, so at_end()
// has to be false before it is called.
class Walker {
  public:
    explicit Walker(std::string_view text) : text_(text) {}

    std::size_t at() const { return at_; }
    bool at_end() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }
    void skip_blanks() {
        while (at_ < text_.size() && is_blank(text_[at_]))
            ++at_;
    }
    // Blanks are skipped even when `c` is not there, so a caller can try one delimiter after
    // another.
    bool take(char c) {
        skip_blanks();
        if (at_end() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    // Passes over the string that starts at the current place (its opening quote).
    simdjson::error_code string() {
        std::size_t from = at_ + 1;
        while (true) {
            // When the opening quote is the last character, `from` equals the size and there is
            // nothing to search.
            const void* quote = from < text_.size() ? std::memchr(text_.data() + from, '"', text_.size() - from)
                                                    : nullptr;
            if (quote == nullptr)
                return simdjson::UNCLOSED_STRING;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data());
            // Escaped by an odd run of backslashes before it; each run is looked at once.
            std::size_t backslashes = 0;
            // The bound keeps the count from reaching the opening quote. In "a\"b" the inner quote
            // has one backslash before it, so the search goes on; in "a\\" the last quote has two,
            // which escape each other, so it closes the string.
            while (end - backslashes > at_ + 1 && text_[end - backslashes - 1] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0) {
                at_ = end + 1;
                return simdjson::SUCCESS;
            }
            from = end + 1;
        }
    }

    // Passes over one value after any blanks; `value` gets its text.
    simdjson::error_code value(std::string_view& value) {
        skip_blanks();
        if (at_end())
            return simdjson::TAPE_ERROR;
        // Taken after the blanks, so the text handed back has none around it.
        const std::size_t start = at_;
        const char first = text_[at_];
        if (first == '"') {
            if (auto fault = string())
                return fault;
        } else if (first == '{' || first == '[') {
            if (auto fault = container())
                return fault;
        } else if (first == ',' || first == ':' || first == ']' || first == '}') {
            // A delimiter where a value should stand: this catches "[1,,2]", "[1,]" and {"a":}.
            return simdjson::TAPE_ERROR;
        } else {
            // Quotes and opening brackets end a scalar as well, so in [1"x"] the value is 1 and
            // the caller then fails for want of a comma.
            while (at_ < text_.size() && !is_blank(text_[at_]) && text_[at_] != ',' && text_[at_] != ']' &&
                   text_[at_] != '}' && text_[at_] != ':' && text_[at_] != '"' && text_[at_] != '[' &&
                   text_[at_] != '{')
                ++at_;
        }
        value = text_.substr(start, at_ - start);
        return simdjson::SUCCESS;
    }

  private:
    // Starts on the opening bracket, which the first round pushes. `open` holds the brackets not
    // yet closed, innermost last, and the container ends when it becomes empty.
    simdjson::error_code container() {
        std::string open;
        while (at_ < text_.size()) {
            // A word without marks is skipped whole; otherwise one step is made below and the word
            // test is tried again from the new place. memcpy allows the read at any alignment.
            if (text_.size() - at_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, text_.data() + at_, 8);
                if (!has_container_mark(word)) {
                    at_ += 8;
                    continue;
                }
            }
            const char c = text_[at_];
            if (!container_marks[static_cast<unsigned char>(c)]) {
                ++at_;
                continue;
            }
            // Strings are passed over as a unit, so a bracket inside one, as in ["]"], is not
            // counted.
            if (c == '"') {
                if (auto fault = string())
                    return fault;
                continue;
            }
            ++at_;
            if (c == '{' || c == '[') {
                // Tested before the push: 1024 open brackets pass and one more fails.
                if (open.size() == max_nesting)
                    return simdjson::DEPTH_ERROR;
                open += c;
                continue;
            }
            // The closing bracket must match the innermost open one, so "[1}" fails.
            if (open.empty() || open.back() != (c == '}' ? '{' : '['))
                return simdjson::TAPE_ERROR;
            open.pop_back();
            if (open.empty())
                return simdjson::SUCCESS;
        }
        return simdjson::TAPE_ERROR;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A key's text as the parser reads it, for keys that can be one of the names asked for, which are ASCII:
// nothing for a key of another length than such a name can be written in (an escape is at most six
// characters for one), or that holds anything but ASCII once read, or a broken escape.
std::optional<std::string> key_text(std::string_view quoted, std::size_t shortest, std::size_t longest) {
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.size() < shortest || inner.size() > 6 * longest)
        return std::nullopt;
    if (inner.find('\\') == std::string_view::npos)
        return std::string(inner);
    std::string text;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\\') {
            text += inner[i];
            continue;
        }
        if (++i >= inner.size())
            return std::nullopt;
        switch (inner[i]) {
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        case '/': text += '/'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': {
            if (inner.size() - i < 5)
                return std::nullopt;
            int code = 0;
            for (std::size_t k = 1; k <= 4; ++k) {
                const int digit = hex_digit(inner[i + k]);
                if (digit < 0)
                    return std::nullopt;
                code = code * 16 + digit;
            }
            if (code >= 0x80)
                return std::nullopt; // no name asked for holds it
            text += static_cast<char>(code);
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return text;
}

} // namespace

std::expected<JsonTopValues, simdjson::error_code> locate_json_values(std::string_view text,
                                                                      std::span<const std::string_view> names) {
    JsonTopValues found;
    // One slot for each name; a slot stays empty when its member or element is not there.
    found.values.resize(names.size());
    std::size_t shortest = SIZE_MAX;
    std::size_t longest = 0;
    for (std::string_view name : names) {
        shortest = std::min(shortest, name.size());
        longest = std::max(longest, name.size());
    }
    Walker walk(text);
    walk.skip_blanks();
    if (walk.at_end())
        return std::unexpected(simdjson::EMPTY);
    const char first = walk.peek();
    if (first != '{' && first != '[') {
        std::string_view scalar;
        if (auto fault = walk.value(scalar))
            return std::unexpected(fault);
        walk.skip_blanks();
        if (!walk.at_end())
            return std::unexpected(simdjson::TAPE_ERROR);
        return found;
    }
    const bool object = first == '{';
    found.kind = object ? JsonTopValues::Kind::Object : JsonTopValues::Kind::Array;
    walk.take(first);
    // An empty container is settled before the loop, which demands a key or value in every round.
    if (!walk.take(object ? '}' : ']')) {
        while (true) {
            if (object) {
                walk.skip_blanks();
                if (walk.at_end() || walk.peek() != '"')
                    return std::unexpected(simdjson::TAPE_ERROR);
                const std::size_t key_start = walk.at();
                if (auto fault = walk.string())
                    return std::unexpected(fault);
                // No key text is not a fault: the member cannot match, but its value must still be
                // passed over to reach the next one.
                const std::optional<std::string> key =
                    key_text(text.substr(key_start, walk.at() - key_start), shortest, longest);
                if (!walk.take(':'))
                    return std::unexpected(simdjson::TAPE_ERROR);
                std::string_view value;
                if (auto fault = walk.value(value))
                    return std::unexpected(fault);
                for (std::size_t i = 0; key && i < names.size(); ++i) {
                    // The first member of a name wins: {"a":1,"a":2} gives 1 for "a".
                    if (!found.values[i] && *key == names[i])
                        found.values[i] = value;
                }
            } else {
                std::string_view value;
                if (auto fault = walk.value(value))
                    return std::unexpected(fault);
                // Elements beyond the names are still walked and counted: [1,2,3] with two names
                // gives two values and `elements` 3.
                if (found.elements < names.size())
                    found.values[found.elements] = value;
                ++found.elements;
            }
            // A comma leads back to the top of the loop, where a key or value is required, so a
            // trailing comma fails.
            if (walk.take(','))
                continue;
            if (walk.take(object ? '}' : ']'))
                break;
            return std::unexpected(simdjson::TAPE_ERROR);
        }
    }
    // After the outer bracket only blanks may follow; "{} x" fails.
    walk.skip_blanks();
    if (!walk.at_end())
        return std::unexpected(simdjson::TAPE_ERROR);
    return found;
}

} // namespace orv
