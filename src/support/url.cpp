#include "support/url.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <idn2.h>

namespace orv {
namespace {

constexpr int eof = -1;
constexpr std::size_t npos = std::string_view::npos;

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_hex(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(int c) {
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A set of bytes: a bitmap over ASCII plus one flag for all bytes from 0x80 up.
struct ByteSet {
    std::uint64_t bits[2] = {};
    bool high = false;

    constexpr ByteSet with(std::string_view chars) const {
        ByteSet set = *this;
        for (char c : chars)
            set.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
        return set;
    }
    constexpr ByteSet with_range(unsigned first, unsigned last) const {
        ByteSet set = *this;
        for (unsigned c = first; c <= last; ++c)
            set.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
        return set;
    }
    constexpr bool contains(unsigned char c) const {
        return c >= 0x80 ? high : ((bits[c >> 6] >> (c & 63)) & 1) != 0;
    }
};

// The percent-encode sets. Every byte from 0x7F up belongs to each of them, which covers each byte of a
// multi-byte UTF-8 sequence, so encoding byte by byte gives the UTF-8 percent-encoding of the code point.
constexpr ByteSet c0_control_set = ByteSet{.high = true}.with_range(0x00, 0x1F).with_range(0x7F, 0x7F);
constexpr ByteSet fragment_set = c0_control_set.with(" \"<>`");
constexpr ByteSet query_set = c0_control_set.with(" \"#<>");
constexpr ByteSet special_query_set = query_set.with("'");
constexpr ByteSet path_set = query_set.with("?^`{}");
constexpr ByteSet userinfo_set = path_set.with("/:;=@[\\]|");

// Where a run of characters copied unchanged must stop: at a byte its set encodes, or at one that ends it.
constexpr ByteSet path_run_stops = path_set.with("/");
constexpr ByteSet special_path_run_stops = path_set.with("/\\");
constexpr ByteSet opaque_path_run_stops = c0_control_set.with("?# ");

// The characters the authority and host states act on; they pass over all others without a change.
constexpr ByteSet authority_stops = ByteSet{}.with("@/?#");
constexpr ByteSet special_authority_stops = authority_stops.with("\\");
constexpr ByteSet host_stops = ByteSet{}.with(":/?#[]");
constexpr ByteSet special_host_stops = host_stops.with("\\");

constexpr ByteSet forbidden_host_set = ByteSet{}.with_range(0x00, 0x00).with("\t\n\r #/:<>?@[\\]^|");
constexpr ByteSet forbidden_domain_set = forbidden_host_set.with_range(0x00, 0x1F).with("%\x7f");

void append_encoded(std::string& out, unsigned char c, const ByteSet& set) {
    if (!set.contains(c)) {
        out += static_cast<char>(c);
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    const char escape[3] = {'%', digits[c >> 4], digits[c & 15]};
    out.append(escape, 3);
}

void append_encoded(std::string& out, std::string_view text, const ByteSet& set) {
    for (char c : text)
        append_encoded(out, static_cast<unsigned char>(c), set);
}

// Length of the well-formed UTF-8 sequence at `i`. A negative value marks an ill-formed one; its magnitude is
// the number of bytes a UTF-8 decoder replaces with a single U+FFFD before it resumes.
int utf8_step(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80)
        return 1;
    int trailing = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int k = 1; k <= trailing; ++k) {
        if (i + k >= s.size())
            return -k;
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < low || c > high)
            return -k;
        low = 0x80;
        high = 0xBF;
    }
    return trailing + 1;
}

// Strips leading and trailing C0 controls and spaces, drops every tab and newline, and replaces ill-formed
// UTF-8 with U+FFFD. The common clean input is returned as a view without copying.
std::string_view clean_input(std::string_view in, std::string& storage) {
    while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20)
        in.remove_prefix(1);
    while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20)
        in.remove_suffix(1);
    auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = 0;
    while (i < in.size() && !is_tab_or_newline(in[i])) {
        if (static_cast<unsigned char>(in[i]) < 0x80) {
            ++i;
            continue;
        }
        const int step = utf8_step(in, i);
        if (step < 0)
            break;
        i += static_cast<std::size_t>(step);
    }
    if (i == in.size())
        return in;
    storage.reserve(in.size() + 8);
    storage.assign(in.substr(0, i));
    while (i < in.size()) {
        if (is_tab_or_newline(in[i])) {
            ++i;
            continue;
        }
        const int step = utf8_step(in, i);
        if (step < 0)
            storage += "\xEF\xBF\xBD";
        else
            storage.append(in.substr(i, static_cast<std::size_t>(step)));
        i += static_cast<std::size_t>(step < 0 ? -step : step);
    }
    return storage;
}

// An IPv4 address part in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Large values saturate
// above 2^32, which every caller rejects anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const bool valid = radix == 16 ? is_hex(c) : (c >= '0' && c < '0' + radix);
        if (!valid)
            return std::nullopt;
        value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 40);
    }
    return value;
}

// A domain whose last label is a number is an IPv4 address (or a failure), never a name.
bool ends_in_number(std::string_view host) {
    if (host.empty())
        return false;
    if (host.back() == '.')
        host.remove_suffix(1);
    const auto dot = host.rfind('.');
    const auto last = dot == npos ? host : host.substr(dot + 1);
    bool digits = !last.empty();
    for (char c : last)
        digits = digits && is_digit(c);
    return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    if (host.size() > 1 && host.back() == '.')
        host.remove_suffix(1);
    std::uint64_t numbers[4];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const auto dot = host.find('.', start);
        const auto number = parse_ipv4_number(host.substr(start, dot == npos ? npos : dot - start));
        if (count == 4 || !number)
            return std::nullopt;
        numbers[count++] = *number;
        if (dot == npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count))))
        return std::nullopt;
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

void append_number(std::string& out, unsigned value, int base = 10) {
    char digits[8];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, base);
    out.append(digits, end);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_number(out, (address >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view in) {
    Ipv6 address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? static_cast<unsigned char>(in[i]) : eof; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != eof) {
        if (piece == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress >= 0)
                return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6)
                return std::nullopt;
            p -= length;
            int numbers_seen = 0;
            while (at(p) != eof) {
                int part = -1;
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4)
                        return std::nullopt;
                    ++p;
                }
                if (!is_digit(at(p)))
                    return std::nullopt;
                while (is_digit(at(p))) {
                    const int digit = at(p) - '0';
                    if (part == 0)
                        return std::nullopt;
                    part = part < 0 ? digit : part * 10 + digit;
                    if (part > 255)
                        return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == eof)
                return std::nullopt;
        } else if (at(p) != eof) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress >= 0) {
        for (int swaps = piece - compress, i = 7; i != 0 && swaps > 0; --i, --swaps)
            std::swap(address[i], address[compress + swaps - 1]);
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// Writes "[...]" in lower-case hexadecimal, with the first longest run of two or more zero pieces as "::".
void serialize_ipv6(const Ipv6& address, std::string& out) {
    int best = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    out += '[';
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        append_number(out, address[i], 16);
        if (i != 7)
            out += ':';
    }
    out += ']';
}

// Labels that are plain ASCII and not A-labels only need lower-casing; the rest go through UTS #46
// (non-transitional) in libidn2. Working label by label keeps ASCII labels out of libidn2's IDNA2008 checks.
bool domain_to_ascii(std::string_view domain, std::string& out) {
    out.clear();
    out.reserve(domain.size());
    std::string label_text;
    for (std::size_t start = 0;;) {
        const auto dot = domain.find('.', start);
        const auto label = domain.substr(start, dot == npos ? npos : dot - start);
        bool ascii = true;
        for (char c : label)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        const bool a_label = label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' &&
                             label[2] == '-' && label[3] == '-';
        if (ascii && !a_label) {
            const auto first = out.size();
            out += label;
            for (auto i = first; i < out.size(); ++i)
                out[i] = to_lower(out[i]);
        } else {
            if (label.find('\0') != npos)
                return false;
            label_text.assign(label);
            char* mapped = nullptr;
            if (idn2_to_ascii_8z(label_text.c_str(), &mapped, IDN2_NONTRANSITIONAL) != IDN2_OK)
                return false;
            out += mapped;
            idn2_free(mapped);
        }
        if (dot == npos)
            break;
        out += '.';
        start = dot + 1;
    }
    if (out.empty())
        return false;
    for (char c : out) {
        if (forbidden_domain_set.contains(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Parses a host and writes its serialisation to `out`: an IPv6 address in brackets for any scheme, an opaque
// host for non-special schemes, otherwise a domain or an IPv4 address.
bool parse_host(std::string_view in, bool special, std::string& out) {
    out.clear();
    if (!in.empty() && in.front() == '[') {
        if (in.size() < 2 || in.back() != ']')
            return false;
        const auto address = parse_ipv6(in.substr(1, in.size() - 2));
        if (!address)
            return false;
        serialize_ipv6(*address, out);
        return true;
    }
    if (!special) {
        for (char c : in) {
            if (forbidden_host_set.contains(static_cast<unsigned char>(c)))
                return false;
        }
        append_encoded(out, in, c0_control_set);
        return true;
    }
    std::string decoded;
    std::string_view domain = in;
    if (in.find('%') != npos) {
        decoded = percent_decode(in);
        domain = decoded;
    }
    if (!domain_to_ascii(domain, out))
        return false;
    if (!ends_in_number(out))
        return true;
    const auto address = parse_ipv4(out);
    if (!address)
        return false;
    out.clear();
    serialize_ipv4(*address, out);
    return true;
}

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port(scheme) >= 0;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// True when the path's only segment is a normalised drive letter such as "C:".
bool is_drive_letter_path(std::string_view path) {
    return path.size() == 3 && path[0] == '/' && is_alpha(path[1]) && path[2] == ':';
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

bool is_double_dot(std::string_view s) {
    for (std::size_t first : {1, 3}) {
        if (s.size() > first && is_single_dot(s.substr(0, first)) && is_single_dot(s.substr(first)))
            return true;
    }
    return false;
}

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The basic URL parser's state machine. Instead of collecting characters into a separate buffer, the states
// that need one keep the start of their text in the input, and the path state writes each segment straight
// into the URL's path and takes dot segments out again when the segment ends.
class Parser {
  public:
    Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

    std::optional<Url> run() {
        const auto end = static_cast<std::ptrdiff_t>(input_.size());
        for (pointer_ = 0;; ++pointer_) {
            if (!step(at(pointer_)))
                return std::nullopt;
            if (pointer_ >= end)
                return std::move(url_);
        }
    }

  private:
    int at(std::ptrdiff_t i) const {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())
                   ? static_cast<unsigned char>(input_[i])
                   : eof;
    }
    std::string_view buffer() const {
        return input_.substr(static_cast<std::size_t>(buffer_start_),
                             static_cast<std::size_t>(pointer_ - buffer_start_));
    }
    // The buffer starts with the character after the current one.
    void clear_buffer() { buffer_start_ = pointer_ + 1; }

    // Moves the pointer to the last character before the next one in `stops`, or to the input's last one.
    void skip_until(const ByteSet& stops) {
        auto next = static_cast<std::size_t>(pointer_) + 1;
        while (next < input_.size() && !stops.contains(static_cast<unsigned char>(input_[next])))
            ++next;
        pointer_ = static_cast<std::ptrdiff_t>(next) - 1;
    }

    // Appends the current character to `out`, percent-encoded with `set`. Characters that `set` leaves alone
    // are copied together with the ones that follow until one in `stops` (a superset of `set`), and the
    // pointer moves to the last one copied; the states that use this treat each of them the same way.
    void append_input(std::string& out, int c, const ByteSet& set, const ByteSet& stops) {
        auto end = static_cast<std::size_t>(pointer_);
        while (end < input_.size() && !stops.contains(static_cast<unsigned char>(input_[end])))
            ++end;
        const auto run = end - static_cast<std::size_t>(pointer_);
        if (run == 0) {
            append_encoded(out, static_cast<unsigned char>(c), set);
            return;
        }
        out.append(input_.substr(static_cast<std::size_t>(pointer_), run));
        pointer_ += static_cast<std::ptrdiff_t>(run) - 1;
    }

    void set_scheme(std::string_view scheme) {
        if (url_.scheme != scheme)
            url_.scheme = scheme;
        special_ = is_special_scheme(scheme);
        file_ = scheme == "file";
    }

    bool ends_segment(int c) const {
        return c == eof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
    }

    bool starts_with_drive_letter(std::ptrdiff_t i) const {
        const int third = at(i + 2);
        return is_alpha(at(i)) && (at(i + 1) == ':' || at(i + 1) == '|') &&
               (third == eof || third == '/' || third == '\\' || third == '?' || third == '#');
    }

    void shorten_path() {
        if (file_ && is_drive_letter_path(url_.path))
            return;
        if (const auto slash = url_.path.rfind('/'); slash != npos)
            url_.path.resize(slash);
    }

    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    bool set_host(std::string_view text) {
        url_.host.emplace();
        return parse_host(text, special_, *url_.host);
    }

    void finish_segment(bool slash) {
        const auto segment = std::string_view(url_.path).substr(segment_start_);
        const bool up = is_double_dot(segment);
        if (up || is_single_dot(segment)) {
            url_.path.resize(segment_start_ - 1);
            if (up)
                shorten_path();
            if (!slash)
                url_.path += '/';
        } else if (file_ && segment_start_ == 1 && is_windows_drive_letter(segment)) {
            url_.path[2] = ':';
        }
        segment_start_ = npos;
    }

    bool authority_step(int c) {
        if (c == '@') {
            auto target = [&]() -> std::string& { return password_seen_ ? url_.password : url_.username; };
            if (at_sign_seen_)
                target() += "%40";
            at_sign_seen_ = true;
            for (char ch : buffer()) {
                if (ch == ':' && !password_seen_)
                    password_seen_ = true;
                else
                    append_encoded(target(), static_cast<unsigned char>(ch), userinfo_set);
            }
            clear_buffer();
        } else if (ends_segment(c)) {
            if (at_sign_seen_ && pointer_ == buffer_start_)
                return false;
            pointer_ = buffer_start_ - 1;
            state_ = State::Host;
        } else {
            skip_until(special_ ? special_authority_stops : authority_stops);
        }
        return true;
    }

    bool host_step(int c) {
        if (c == ':' && !inside_brackets_) {
            if (pointer_ == buffer_start_ || !set_host(buffer()))
                return false;
            state_ = State::Port;
            clear_buffer();
        } else if (ends_segment(c)) {
            if ((special_ && pointer_ == buffer_start_) || !set_host(buffer()))
                return false;
            state_ = State::PathStart;
            --pointer_;
        } else if (c == '[') {
            inside_brackets_ = true;
        } else if (c == ']') {
            inside_brackets_ = false;
        } else {
            skip_until(special_ ? special_host_stops : host_stops);
        }
        return true;
    }

    bool port_step(int c) {
        if (is_digit(c))
            return true;
        if (!ends_segment(c))
            return false;
        if (pointer_ != buffer_start_) {
            unsigned port = 0;
            for (char digit : buffer()) {
                port = port * 10 + static_cast<unsigned>(digit - '0');
                if (port > 65535)
                    return false;
            }
            if (static_cast<int>(port) == default_port(url_.scheme))
                url_.port.reset();
            else
                url_.port = static_cast<std::uint16_t>(port);
        }
        state_ = State::PathStart;
        --pointer_;
        return true;
    }

    void file_step(int c) {
        set_scheme("file");
        url_.host.emplace();
        if (c == '/' || c == '\\') {
            state_ = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
                url_.query.emplace();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            } else if (c != eof) {
                url_.query.reset();
                if (starts_with_drive_letter(pointer_))
                    url_.path.clear();
                else
                    shorten_path();
                state_ = State::Path;
                --pointer_;
            }
        } else {
            state_ = State::Path;
            --pointer_;
        }
    }

    void file_slash_step(int c) {
        if (c == '/' || c == '\\') {
            state_ = State::FileHost;
            clear_buffer();
            return;
        }
        if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            const std::string_view base_path = base_->path;
            if (!starts_with_drive_letter(pointer_) && base_path.size() >= 3 &&
                is_drive_letter_path(base_path.substr(0, 3)) &&
                (base_path.size() == 3 || base_path[3] == '/'))
                url_.path.assign(base_path.substr(0, 3));
        }
        state_ = State::Path;
        --pointer_;
    }

    bool file_host_step(int c) {
        if (c != eof && c != '/' && c != '\\' && c != '?' && c != '#')
            return true;
        const auto text = buffer();
        --pointer_;
        if (is_windows_drive_letter(text)) {
            // "file://C:/" names a drive, not a host; the letter becomes the first path segment.
            url_.path += '/';
            segment_start_ = url_.path.size();
            url_.path += text;
            state_ = State::Path;
            return true;
        }
        if (!text.empty()) {
            if (!set_host(text))
                return false;
            if (*url_.host == "localhost")
                url_.host->clear();
        }
        state_ = State::PathStart;
        return true;
    }

    void path_step(int c) {
        if (segment_start_ == npos) {
            url_.path += '/';
            segment_start_ = url_.path.size();
        }
        const bool slash = c == '/' || (special_ && c == '\\');
        if (!ends_segment(c)) {
            append_input(url_.path, c, path_set, special_ ? special_path_run_stops : path_run_stops);
            return;
        }
        finish_segment(slash);
        if (c == '?') {
            url_.query.emplace();
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
        }
    }

    bool step(int c) {
        switch (state_) {
        case State::SchemeStart:
            if (is_alpha(c)) {
                url_.scheme += to_lower(static_cast<char>(c));
                state_ = State::Scheme;
            } else {
                state_ = State::NoScheme;
                --pointer_;
            }
            return true;
        case State::Scheme:
            if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                url_.scheme += to_lower(static_cast<char>(c));
            } else if (c == ':') {
                set_scheme(url_.scheme);
                if (file_) {
                    state_ = State::File;
                } else if (special_ && base_ && base_->scheme == url_.scheme) {
                    state_ = State::SpecialRelativeOrAuthority;
                } else if (special_) {
                    state_ = State::SpecialAuthoritySlashes;
                } else if (at(pointer_ + 1) == '/') {
                    state_ = State::PathOrAuthority;
                    ++pointer_;
                } else {
                    url_.opaque_path = true;
                    state_ = State::OpaquePath;
                }
            } else {
                url_.scheme.clear();
                state_ = State::NoScheme;
                pointer_ = -1;
            }
            return true;
        case State::NoScheme:
            if (!base_ || (base_->opaque_path && c != '#'))
                return false;
            if (base_->opaque_path) {
                set_scheme(base_->scheme);
                url_.path = base_->path;
                url_.opaque_path = true;
                url_.query = base_->query;
                url_.fragment.emplace();
                state_ = State::Fragment;
            } else {
                state_ = base_->scheme == "file" ? State::File : State::Relative;
                --pointer_;
            }
            return true;
        case State::SpecialRelativeOrAuthority:
        case State::SpecialAuthoritySlashes:
            if (c == '/' && at(pointer_ + 1) == '/') {
                state_ = State::SpecialAuthorityIgnoreSlashes;
                ++pointer_;
            } else {
                state_ = state_ == State::SpecialAuthoritySlashes ? State::SpecialAuthorityIgnoreSlashes
                                                                  : State::Relative;
                --pointer_;
            }
            return true;
        case State::PathOrAuthority:
            if (c == '/') {
                state_ = State::Authority;
                clear_buffer();
            } else {
                state_ = State::Path;
                --pointer_;
            }
            return true;
        case State::Relative:
            set_scheme(base_->scheme);
            if (c == '/' || (special_ && c == '\\')) {
                state_ = State::RelativeSlash;
                return true;
            }
            copy_authority_from_base();
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
                url_.query.emplace();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            } else if (c != eof) {
                url_.query.reset();
                shorten_path();
                state_ = State::Path;
                --pointer_;
            }
            return true;
        case State::RelativeSlash:
            if (special_ && (c == '/' || c == '\\')) {
                state_ = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state_ = State::Authority;
                clear_buffer();
            } else {
                copy_authority_from_base();
                state_ = State::Path;
                --pointer_;
            }
            return true;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state_ = State::Authority;
                --pointer_;
                clear_buffer();
            }
            return true;
        case State::Authority:
            return authority_step(c);
        case State::Host:
            return host_step(c);
        case State::Port:
            return port_step(c);
        case State::File:
            file_step(c);
            return true;
        case State::FileSlash:
            file_slash_step(c);
            return true;
        case State::FileHost:
            return file_host_step(c);
        case State::PathStart:
            if (special_) {
                state_ = State::Path;
                if (c != '/' && c != '\\')
                    --pointer_;
            } else if (c == '?') {
                url_.query.emplace();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            } else if (c != eof) {
                state_ = State::Path;
                if (c != '/')
                    --pointer_;
            }
            return true;
        case State::Path:
            path_step(c);
            return true;
        case State::OpaquePath:
            if (c == '?') {
                url_.query.emplace();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            } else if (c == ' ') {
                // A space just before the query or fragment is encoded so that it cannot be lost at the end.
                const int next = at(pointer_ + 1);
                url_.path += next == '?' || next == '#' ? "%20" : " ";
            } else if (c != eof) {
                append_input(url_.path, c, c0_control_set, opaque_path_run_stops);
            }
            return true;
        case State::Query:
            if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            } else if (c != eof) {
                // '#' is in both query sets, so a run never swallows the start of the fragment.
                const auto& set = special_ ? special_query_set : query_set;
                append_input(*url_.query, c, set, set);
            }
            return true;
        case State::Fragment:
            if (c != eof)
                append_input(*url_.fragment, c, fragment_set, fragment_set);
            return true;
        }
        return false;
    }

    std::string_view input_;
    const Url* base_;
    Url url_;
    State state_ = State::SchemeStart;
    std::ptrdiff_t pointer_ = 0;
    std::ptrdiff_t buffer_start_ = 0;
    std::size_t segment_start_ = npos;
    bool special_ = false;
    bool file_ = false;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_seen_ = false;
};

} // namespace

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

std::string Url::href() const {
    std::string out;
    out.reserve(scheme.size() + username.size() + password.size() + host.value_or("").size() + path.size() +
                query.value_or("").size() + fragment.value_or("").size() + 16);
    out += scheme;
    out += ':';
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += *host;
        if (port) {
            out += ':';
            append_number(out, *port);
        }
    } else if (!opaque_path && path.starts_with("//")) {
        // Without this marker the first empty segment would read back as an authority.
        out += "/.";
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        const auto inner = parse_url(path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https"))
            return inner->origin();
        return "null";
    }
    if (!is_special() || scheme == "file")
        return "null";
    std::string out = scheme;
    out += "://";
    out += host.value_or("");
    if (port) {
        out += ':';
        append_number(out, *port);
    }
    return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
    std::string storage;
    return Parser(clean_input(input, storage), base).run();
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace orv
