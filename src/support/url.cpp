/*
 * Turns text into a URL split into its components, resolving relative text against an optional
 * base, and writes such a URL back out. parse_url cleans the input and hands it to a Parser used
 * for one run, which walks it with a pointer and a state: a step looks at one character, extends
 * the result or marks where a piece starts, and picks the next state. A step that moves the
 * pointer back lets the next state read the same character. A rejected piece ends the parse with
 * nullopt, so callers never see a partial URL. href and origin build on the normalised fields.
 */
#include "support/url.h"

#include "support/url_internal.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace orv {
namespace {

using namespace url_detail;

// Length of the well-formed UTF-8 sequence at `i`. A negative value marks an ill-formed one; its magnitude is
// the number of bytes a UTF-8 decoder replaces with a single U+FFFD before it resumes.
int utf8_step(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80)
        return 1;
    int trailing = 0;
    // Range allowed for the next trailing byte. Some leads narrow it for the first one: E0 and F0
    // to exclude overlong forms, ED to exclude surrogates, F4 to stay within U+10FFFF.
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
        // The bad byte itself is not counted, as it may start a character of its own: E2 82 41
        // returns -2, so the 'A' survives after one replacement.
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
    // Looks for the first byte that needs a change. If there is none, the view is returned as it
    // is; otherwise the part before it is copied in one go and the second loop continues from
    // there.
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
    // The view points into `storage`, so the caller must keep that string alive and unchanged
    // while using the result.
    return storage;
}

// Gives -1 for a scheme without a default port, which no parsed port can equal.
int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}

// "file" is named separately because it is special but has no default port.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port(scheme) >= 0;
}

// Accepts the '|' spelling as well, which finish_segment later rewrites to ':'.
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

// Tries both lengths a single dot can have, 1 for "." and 3 for "%2e", as the first half. "%2e."
// fails at 1, where the first half is "%", and matches at 3.
bool is_double_dot(std::string_view s) {
    for (std::size_t first : {1, 3}) {
        if (s.size() > first && is_single_dot(s.substr(0, first)) && is_single_dot(s.substr(first)))
            return true;
    }
    return false;
}

// What the next character is taken to be part of. A state that finds a character belonging to its
// successor switches and steps the pointer back.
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
    // Keeps a view and a pointer, so the input text and the base must outlive run().
    Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

    // Can be called once, since success moves the result out.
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
    // Any position outside the input reads as eof, so states can look ahead without checking
    // bounds.
    int at(std::ptrdiff_t i) const {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())
                   ? static_cast<unsigned char>(input_[i])
                   : eof;
    }
    // Text from the buffer start up to, but not including, the current character. It must be taken
    // before the pointer is moved back.
    std::string_view buffer() const {
        return input_.substr(static_cast<std::size_t>(buffer_start_),
                             static_cast<std::size_t>(pointer_ - buffer_start_));
    }
    // The buffer starts with the character after the current one.
    void clear_buffer() { buffer_start_ = pointer_ + 1; }

    // Moves the pointer to the last character before the next one in `stops`, or to the input's last one.
    void skip_until(const ByteSet& stops) {
        // Starts at the following character because the state has already examined the current
        // one; run() then advances onto the stop itself.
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
        // The current character is itself a stop, so it is handled alone and the pointer stays
        // where it is.
        if (run == 0) {
            append_encoded(out, static_cast<unsigned char>(c), set);
            return;
        }
        out.append(input_.substr(static_cast<std::size_t>(pointer_), run));
        pointer_ += static_cast<std::ptrdiff_t>(run) - 1;
    }

    // Keeps the two flags in step with the scheme. The argument may be a view of url_.scheme
    // itself; the comparison then avoids assigning the string from its own text.
    void set_scheme(std::string_view scheme) {
        if (url_.scheme != scheme)
            url_.scheme = scheme;
        special_ = is_special_scheme(scheme);
        file_ = scheme == "file";
    }

    // A backslash counts as a slash only for special schemes.
    bool ends_segment(int c) const {
        return c == eof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
    }

    // The letter and its mark must be followed by a delimiter or the end: "C:/x" and "C|" qualify,
    // "C:x" does not.
    bool starts_with_drive_letter(std::ptrdiff_t i) const {
        const int third = at(i + 2);
        return is_alpha(at(i)) && (at(i + 1) == ':' || at(i + 1) == '|') &&
               (third == eof || third == '/' || third == '\\' || third == '?' || third == '#');
    }

    // Drops the last segment with its slash, "/a/b" becoming "/a". A file path that is just a
    // drive stays, so ".." cannot climb above "/C:".
    void shorten_path() {
        if (file_ && is_drive_letter_path(url_.path))
            return;
        if (const auto slash = url_.path.rfind('/'); slash != npos)
            url_.path.resize(slash);
    }

    // Needs a base; the relative states that call it are entered only when there is one.
    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    // The host is filled in place. On failure it may hold partial text, so callers must end the
    // parse.
    bool set_host(std::string_view text) {
        url_.host.emplace();
        return parse_host(text, special_, *url_.host);
    }

    // Closes the segment that starts at segment_start_. `slash` tells whether another segment
    // follows, which will add its own '/'.
    void finish_segment(bool slash) {
        const auto segment = std::string_view(url_.path).substr(segment_start_);
        const bool up = is_double_dot(segment);
        if (up || is_single_dot(segment)) {
            // Cuts the dots and the slash before them. For "/a/b/.." this leaves "/a/b", and
            // shorten_path then gives "/a".
            url_.path.resize(segment_start_ - 1);
            if (up)
                shorten_path();
            // Dots at the end of the path still name a directory, so the slash is put back:
            // "/a/b/.." ends as "/a/".
            if (!slash)
                url_.path += '/';
        } else if (file_ && segment_start_ == 1 && is_windows_drive_letter(segment)) {
            // Position 1 is the first segment, so the mark is at index 2: "/C|" becomes "/C:".
            url_.path[2] = ':';
        }
        segment_start_ = npos;
    }

    // Credentials can be told from the host only once an '@' turns up, so text is held in the
    // buffer until then.
    bool authority_step(int c) {
        if (c == '@') {
            auto target = [&]() -> std::string& { return password_seen_ ? url_.password : url_.username; };
            if (at_sign_seen_)
                target() += "%40";
            at_sign_seen_ = true;
            for (char ch : buffer()) {
                // The first colon switches the target from username to password and is dropped;
                // later colons belong to the password.
                if (ch == ':' && !password_seen_)
                    password_seen_ = true;
                else
                    append_encoded(target(), static_cast<unsigned char>(ch), userinfo_set);
            }
            clear_buffer();
        } else if (ends_segment(c)) {
            if (at_sign_seen_ && pointer_ == buffer_start_)
                return false;
            // Goes back to just after the last '@', or to the start of the authority, so that Host
            // reads that text again. The buffer start is left alone because it is also where the
            // host begins.
            pointer_ = buffer_start_ - 1;
            state_ = State::Host;
        } else {
            skip_until(special_ ? special_authority_stops : authority_stops);
        }
        return true;
    }

    bool host_step(int c) {
        // Colons inside brackets belong to an IPv6 address; outside, one starts the port and needs
        // a host before it.
        if (c == ':' && !inside_brackets_) {
            if (pointer_ == buffer_start_ || !set_host(buffer()))
                return false;
            state_ = State::Port;
            clear_buffer();
        } else if (ends_segment(c)) {
            // An empty host is refused here for special schemes; for others the empty text goes to
            // parse_host.
            if ((special_ && pointer_ == buffer_start_) || !set_host(buffer()))
                return false;
            state_ = State::PathStart;
            // PathStart has to see the delimiter, or the end, for itself.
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
                // Checked after every digit, so a long run of digits cannot overflow the sum.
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
            // At the end of input nothing more happens, so an empty reference yields the base
            // without its fragment.
            url_.query = base_->query;
            if (c == '?') {
                url_.query.emplace();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment.emplace();
                state_ = State::Fragment;
            } else if (c != eof) {
                url_.query.reset();
                // A reference that names its own drive replaces the base path; otherwise it
                // replaces the last segment.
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
            // The host begins after this second slash.
            clear_buffer();
            return;
        }
        if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            const std::string_view base_path = base_->path;
            // A path from the root stays on the base's drive unless it names one: "/x" against
            // "/C:/a/b" starts from "/C:" and ends as "/C:/x".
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
        // Every outcome below hands the delimiter to the next state; the text was taken first
        // because buffer() depends on the pointer.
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
            // For file URLs "localhost" is stored as the empty host, so both spellings compare
            // equal.
            if (*url_.host == "localhost")
                url_.host->clear();
        }
        state_ = State::PathStart;
        return true;
    }

    void path_step(int c) {
        // A segment is opened, with its slash, on the first character after the previous one
        // closed. A trailing slash therefore gives an empty last segment once the end is read.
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
                    // With the base's own special scheme, "http:x" is relative to the base;
                    // without such a base, x is taken as the host.
                    state_ = State::SpecialRelativeOrAuthority;
                } else if (special_) {
                    state_ = State::SpecialAuthoritySlashes;
                } else if (at(pointer_ + 1) == '/') {
                    // The slash just seen is skipped, so the next state decides on the character
                    // after it: a second slash means an authority, anything else a path.
                    state_ = State::PathOrAuthority;
                    ++pointer_;
                } else {
                    url_.opaque_path = true;
                    state_ = State::OpaquePath;
                }
            } else {
                url_.scheme.clear();
                state_ = State::NoScheme;
                // There was no scheme after all, as in "a/b". The pointer restarts from the front,
                // since run() advances it to 0.
                pointer_ = -1;
            }
            return true;
        case State::NoScheme:
            // Relative text needs a base, and an opaque path has no segments to resolve against,
            // so such a base accepts only a fragment.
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
            // A relative reference keeps the base's credentials, host and port. An empty one also
            // keeps the path and query, but not the fragment.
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
                // New path text replaces the last segment and makes the base's query obsolete.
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
                // Steps back before clearing, so that the buffer starts at this first character
                // that is not a slash.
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
            // Special URLs go to the path state even at the end of input, which gives them at
            // least "/". Other schemes may end with an empty path.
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
                // Of several spaces just the last is encoded, because the others are followed by a
                // space.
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
    // Signed because states move it to -1, just before the first character.
    std::ptrdiff_t pointer_ = 0;
    std::ptrdiff_t buffer_start_ = 0;
    // Index in url_.path where the open segment begins, after its slash; npos while none is open.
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

// Writes the fields as stored, without encoding anything. An empty query or fragment that is
// present keeps its '?' or '#', while an absent one writes nothing.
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
            // A password without a username still needs the colon, giving "//:p@h".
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
    // The parser leaves default ports unset, so a port appears only when it differs.
    if (port) {
        out += ':';
        append_number(out, *port);
    }
    return out;
}

// `base` may be null, in which case relative input fails. The cleaned text lives in `storage` for
// as long as the parser reads it.
std::optional<Url> parse_url(std::string_view input, const Url* base) {
    std::string storage;
    return Parser(clean_input(input, storage), base).run();
}

// Decodes once, so "%2541" becomes "%41". Malformed or cut-off escapes such as "%zz" and "%4" are
// copied unchanged, and the result can hold arbitrary bytes, including zero and invalid UTF-8.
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
