#include "support/glob.h"

#include "support/unicode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv {
namespace {

// Reads the character at `i` and moves past it. A byte that does not start well-formed UTF-8 becomes a lone
// surrogate (U+DC80 to U+DCFF), which no well-formed sequence decodes to, so it only equals the same byte.
char32_t next_char(std::string_view s, std::size_t& i) {
    std::string_view rest = s.substr(i);
    if (const auto c = next_code_point(rest)) {
        i = s.size() - rest.size();
        return *c;
    }
    return 0xDC00 | static_cast<unsigned char>(s[i++]);
}

struct Range {
    char32_t first;
    char32_t last;
};

struct Element {
    enum class Kind : std::uint8_t { literal, any, star, set } kind;
    bool negated = false;
    char32_t c = 0;
    // The members of a class: ranges[first_range, first_range + range_count) of the compiled pattern.
    std::uint32_t first_range = 0;
    std::uint32_t range_count = 0;
};

struct Compiled {
    std::vector<Element> elements;
    std::vector<Range> ranges;

    bool matches(const Element& e, char32_t c) const {
        switch (e.kind) {
        case Element::Kind::literal:
            return e.c == c;
        case Element::Kind::any:
            return true;
        case Element::Kind::set: {
            bool member = false;
            for (std::uint32_t k = e.first_range; k < e.first_range + e.range_count && !member; ++k)
                member = ranges[k].first <= c && c <= ranges[k].last;
            return member != e.negated;
        }
        case Element::Kind::star:
            break;
        }
        return false;
    }
};

// One member character of a class at `j`: a "\" takes the next character as it is.
char32_t class_char(std::string_view p, std::size_t& j) {
    if (p[j] == '\\' && j + 1 < p.size())
        ++j;
    return next_char(p, j);
}

// Parses the class whose "[" is at `i`. On success appends it and moves `i` past the "]"; without a closing
// "]" adds nothing, so the caller reads the "[" as a literal.
bool parse_class(std::string_view p, std::size_t& i, Compiled& out) {
    std::size_t j = i + 1;
    Element e{.kind = Element::Kind::set};
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        e.negated = true;
        ++j;
    }
    e.first_range = static_cast<std::uint32_t>(out.ranges.size());
    bool first = true;
    while (j < p.size()) {
        if (p[j] == ']' && !first) {
            e.range_count = static_cast<std::uint32_t>(out.ranges.size()) - e.first_range;
            out.elements.push_back(e);
            i = j + 1;
            return true;
        }
        first = false;
        const char32_t low = class_char(p, j);
        char32_t high = low;
        if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
            ++j;
            high = class_char(p, j);
        }
        out.ranges.push_back({low, high});
    }
    out.ranges.resize(e.first_range);
    return false;
}

Compiled compile(std::string_view p) {
    Compiled out;
    std::size_t i = 0;
    while (i < p.size()) {
        switch (p[i]) {
        case '*':
            // A run of stars matches what one star matches; keeping one spares the matcher useless retries.
            if (out.elements.empty() || out.elements.back().kind != Element::Kind::star)
                out.elements.push_back({.kind = Element::Kind::star});
            ++i;
            continue;
        case '?':
            out.elements.push_back({.kind = Element::Kind::any});
            ++i;
            continue;
        case '[':
            if (parse_class(p, i, out))
                continue;
            out.elements.push_back({.kind = Element::Kind::literal, .c = '['});
            ++i;
            continue;
        case '\\':
            if (i + 1 < p.size())
                ++i;
            break;
        default:
            break;
        }
        out.elements.push_back({.kind = Element::Kind::literal, .c = next_char(p, i)});
    }
    return out;
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    const Compiled compiled = compile(pattern);
    const auto& elements = compiled.elements;
    std::size_t p = 0;
    std::size_t t = 0;
    // Where to resume after a mismatch: the element after the last star seen and the text position that
    // star's run ends at. A later star supersedes an earlier one, because whatever the earlier star could
    // still absorb the later one can absorb as well; this keeps the work polynomial.
    std::size_t star = elements.size();
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < elements.size() && elements[p].kind == Element::Kind::star) {
            star = p++;
            resume = t;
            continue;
        }
        std::size_t next = t;
        if (p < elements.size() && compiled.matches(elements[p], next_char(text, next))) {
            ++p;
            t = next;
            continue;
        }
        if (star == elements.size())
            return false;
        p = star + 1;
        next_char(text, resume);
        t = resume;
    }
    while (p < elements.size() && elements[p].kind == Element::Kind::star)
        ++p;
    return p == elements.size();
}

} // namespace orv
