/*
 * Translates messages between CBOR and JSON, and finds the large strings of a message while it is
 * still arriving. BodyStringScanner goes through the received bytes head by head and returns a
 * step for each request body or binding payload, whose bytes then leave the message. cbor_to_json
 * is told of such gaps as holes; its Reader counts them in when it checks lengths and writes those
 * strings as empty. CborWriter goes the other way and wraps each map in an envelope whose length
 * is filled in when the map ends. Utf16Decoder keeps state between chunks, so they must be fed in
 * order, with finish last.
 */
#include "platform/chromium/devtools_cbor.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/base64.h"
#include "support/json_writer.h"
#include "support/unicode.h"

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// Deeper than any message the engine writes; a guard against input that would exhaust the stack.
constexpr int max_depth = 200;

// The head byte holds a major type in its upper three bits and an info value in the lower five:
// 0xd8 is type 6 (a tag) with info 24, meaning that the tag's number is in the next byte.
constexpr std::uint8_t envelope_tag_head = 0xd8;
constexpr std::uint8_t envelope_tag = 24;
// 6 << 5 | 22: the number is small enough to sit in the head byte itself.
constexpr std::uint8_t binary_tag_head = 0xd6; // tag 22: bytes that JSON shows as base64
constexpr std::uint8_t envelope_string_head = 0x5a; // a byte string with a four-byte length

// The lead byte tells how many bytes there are, and each further one carries six bits: U+20AC
// becomes e2 82 ac.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 63));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 63));
        out += static_cast<char>(0x80 | (c & 63));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 63));
        out += static_cast<char>(0x80 | ((c >> 6) & 63));
        out += static_cast<char>(0x80 | (c & 63));
    }
}

// UTF-16LE code units as UTF-8. False for an odd number of bytes.
bool utf16_to_utf8(std::string_view units, std::string& out) {
    Utf16Decoder decoder;
    decoder.feed(units, out);
    return decoder.finish(out);
}

// Reads one message by recursive descent and appends JSON to out_ as it goes. Each method returns
// false at the first thing it cannot take, leaving out_ half written, so the output counts only if
// message() returned true. at_ is a position in the data as it is, without the holes; message_at()
// and message_size() add the removed bytes back. Holes must be listed in the order of their
// positions, since only the next one is looked at.
class Reader {
  public:
    Reader(std::string_view data, std::span<const CborHole> holes, std::string& out)
        : data_(data), holes_(holes), out_(out) {
        for (const CborHole& hole : holes)
            total_removed_ += hole.length;
    }

    // Exactly one item must fill the data; bytes left over after it make the message invalid.
    bool message() { return item(0) && at_ == data_.size(); }

  private:
    bool byte(std::uint8_t& b) {
        if (at_ >= data_.size())
            return false;
        b = static_cast<std::uint8_t>(data_[at_++]);
        return true;
    }
    // Reads the number that belongs to a head. Below 24 it is the info value itself; 24 to 27
    // announce 1, 2, 4 or 8 bytes, highest first: info 25 with 01 2c is 300. Info 28 to 31 holds
    // no number and is refused.
    bool argument(std::uint8_t info, std::uint64_t& value) {
        if (info < 24) {
            value = info;
            return true;
        }
        const std::size_t bytes = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (bytes == 0 || data_.size() - at_ < bytes)
            return false;
        value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value << 8) | static_cast<std::uint8_t>(data_[at_++]);
        return true;
    }
    // Where the reader is, and how long the message is, counting the bytes taken out of it.
    std::uint64_t message_at() const { return at_ + removed_; }
    std::uint64_t message_size() const { return data_.size() + total_removed_; }

    // The bytes of a string item whose head byte was `initial`; none for a string taken out.
    bool string_bytes(std::uint8_t initial, std::string_view& bytes) {
        std::uint64_t length = 0;
        if ((initial & 31) == 31 || !argument(initial & 31, length))
            return false;
        // A hole sits right after the string's head, which stayed in the data. Its length must be
        // the one the head announces; at_ stays where it is, as the next item follows directly,
        // and only removed_ moves on.
        if (next_hole_ < holes_.size() && holes_[next_hole_].at == at_) {
            if (holes_[next_hole_].length != length)
                return false;
            removed_ += length;
            ++next_hole_;
            bytes = {};
            return true;
        }
        // Compared with what is left rather than added to at_, because a huge length would
        // overflow the sum.
        if (data_.size() - at_ < length)
            return false;
        bytes = data_.substr(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        return true;
    }
    // Only looks at the byte; container() steps over it.
    bool at_break() const { return at_ < data_.size() && static_cast<std::uint8_t>(data_[at_]) == 0xff; }

    // Reads the item at at_, whatever its type. Tags and envelopes cost a level of depth just as
    // containers do, so a map within an envelope uses up two.
    bool item(int depth) {
        if (depth > max_depth)
            return false;
        std::uint8_t initial = 0;
        if (!byte(initial))
            return false;
        const int major = initial >> 5;
        const std::uint8_t info = initial & 31;
        std::uint64_t n = 0;
        switch (major) {
        case 0:
            if (!argument(info, n))
                return false;
            append_number(n, false);
            return true;
        case 1:
            // Below the smallest 64-bit integer the JSON reader takes nothing: the engine writes no such number.
            if (!argument(info, n) || n > static_cast<std::uint64_t>(INT64_MAX))
                return false;
            append_number(n, true);
            return true;
        case 2: {
            // Byte strings without a tag hold UTF-16 text here; those that are real bytes carry
            // tag 22 and are handled below.
            std::string_view units;
            std::string text;
            if (!string_bytes(initial, units) || !utf16_to_utf8(units, text))
                return false;
            append_json_string(out_, text);
            return true;
        }
        case 3: {
            std::string_view text;
            if (!string_bytes(initial, text))
                return false;
            if (simdjson::validate_utf8(text.data(), text.size())) {
                append_json_string(out_, text);
                return true;
            }
            // The engine writes some texts made of raw bytes (a request's postData, say) as they are; JSON
            // can only carry them with U+FFFD in place of what is not UTF-8.
            std::string repaired;
            repaired.reserve(text.size() + 8);
            while (!text.empty()) {
                const std::string_view before = text;
                // Good stretches are copied byte for byte. A byte at which no code point can be
                // read becomes one U+FFFD, and reading goes on with the next byte.
                if (auto c = next_code_point(text)) {
                    repaired.append(before.data(), before.size() - text.size());
                } else {
                    repaired += "\xef\xbf\xbd";
                    text.remove_prefix(1);
                }
            }
            append_json_string(out_, repaired);
            return true;
        }
        case 4:
        case 5:
            return container(major == 5, info, depth);
        case 6:
            if (!argument(info, n))
                return false;
            if (n == envelope_tag) {
                std::uint8_t head = 0;
                std::uint64_t length = 0;
                if (!byte(head) || (head >> 5) != 2 || !argument(head & 31, length) ||
                    message_size() - message_at() < length)
                    return false;
                // Counted in message positions, holes included, since the envelope's length was
                // written for the whole message. With 900 of its 1000 bytes taken out, the data
                // advances by 100 and removed_ by 900, and the end still matches.
                const std::uint64_t end = message_at() + length;
                if (!item(depth + 1))
                    return false;
                return message_at() == end;
            }
            if (n == 22) {
                std::uint8_t head = 0;
                std::string_view bytes;
                if (!byte(head) || (head >> 5) != 2 || !string_bytes(head, bytes))
                    return false;
                out_ += '"';
                out_ += base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
                out_ += '"';
                return true;
            }
            return item(depth + 1); // any other tag: the value it marks
        default:
            return simple(info);
        }
    }
    bool container(bool map, std::uint8_t info, int depth) {
        const bool open = info == 31;
        std::uint64_t count = 0;
        if (!open && !argument(info, count))
            return false;
        out_ += map ? '{' : '[';
        // A container with a known count ends by the count, an open one (info 31) at its break
        // byte. In a map, i counts pairs of key and value.
        for (std::uint64_t i = 0; open || i < count; ++i) {
            // Looked for only where an element or a key may start. A break between a key and its
            // value reaches simple(), which refuses it.
            if (open && at_break()) {
                ++at_;
                out_ += map ? '}' : ']';
                return true;
            }
            if (i > 0)
                out_ += ',';
            if (map) {
                // Keys are text.
                std::uint8_t key_head = 0;
                if (at_ >= data_.size())
                    return false;
                // The key's head is only looked at, because item() reads it again. Keys may be
                // UTF-8 or UTF-16 strings; anything else would not make a JSON member name.
                key_head = static_cast<std::uint8_t>(data_[at_]);
                if ((key_head >> 5) != 3 && (key_head >> 5) != 2)
                    return false;
                if (!item(depth + 1))
                    return false;
                out_ += ':';
            }
            if (!item(depth + 1))
                return false;
        }
        if (open)
            return false; // no break before the end
        out_ += map ? '}' : ']';
        return true;
    }
    bool simple(std::uint8_t info) {
        std::uint64_t bits = 0;
        switch (info) {
        case 20:
            out_ += "false";
            return true;
        case 21:
            out_ += "true";
            return true;
        // Null and undefined both become null, as JSON has no undefined.
        case 22:
        case 23:
            out_ += "null";
            return true;
        case 25: {
            if (!argument(info, bits))
                return false;
            return append_double(half_to_double(static_cast<std::uint16_t>(bits)));
        }
        case 26: {
            if (!argument(info, bits))
                return false;
            float f;
            const auto word = static_cast<std::uint32_t>(bits);
            // The bits are copied, not converted: they already are the number's IEEE 754 form.
            std::memcpy(&f, &word, sizeof f);
            return append_double(f);
        }
        case 27: {
            if (!argument(info, bits))
                return false;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return append_double(d);
        }
        default:
            return false;
        }
    }
    static double half_to_double(std::uint16_t half) {
        // Five bits of exponent and ten of mantissa: 0x3c00 has exponent 15 and mantissa 0, hence
        // 1024 * 2^-10 = 1. Exponent 0 marks the subnormal numbers, which lack the implied leading
        // 1024; 31 marks infinity and NaN, which append_double refuses.
        const int exponent = (half >> 10) & 31;
        const int mantissa = half & 1023;
        double value = exponent == 0    ? std::ldexp(mantissa, -24)
                       : exponent != 31 ? std::ldexp(mantissa + 1024, exponent - 25)
                       : mantissa == 0  ? INFINITY
                                        : NAN;
        return (half & 0x8000) ? -value : value;
    }
    bool append_double(double value) {
        // JSON has no infinities or NaN; the protocol sends such numbers as text of their own.
        if (!std::isfinite(value))
            return false;
        if (value == 0)
            value = 0; // negative zero as plain zero, as whole numbers are written as integers
        char digits[40];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        // A whole number is written as one, as the engine's JSON does; one too large for a 64-bit integer
        // goes in exponent form, which JSON readers take as the double it is.
        const std::string_view text(digits, static_cast<std::size_t>(end - digits));
        // to_chars gives the shortest form, which for 1234567890123456 is plain digits; that is
        // rewritten as 1.234567890123456e+15. Forms that already have a point or an exponent stay.
        if (text.find_first_of(".e") == std::string_view::npos && std::fabs(value) >= 1e15)
            end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific).ptr;
        out_.append(digits, end);
        return true;
    }
    void append_number(std::uint64_t n, bool negative) {
        char digits[24];
        if (negative) {
            out_ += '-'; // -1 - n, for n up to INT64_MAX
            // An n of 0 stands for -1. The largest n allowed, INT64_MAX, becomes
            // 9223372036854775808, which still fits the unsigned type.
            n += 1;
        }
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        out_.append(digits, end);
    }

    std::string_view data_;
    std::span<const CborHole> holes_;
    std::string& out_;
    std::size_t at_ = 0;
    std::size_t next_hole_ = 0;
    std::uint64_t removed_ = 0;       // bytes of the holes passed so far
    std::uint64_t total_removed_ = 0; // bytes of all holes
};

} // namespace

namespace {

// The same encoding as append_utf8, written to a raw buffer. The caller must have room for four
// bytes; the result points just past the last one written.
char* put_utf8(char* p, std::uint32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xc0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 63));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xe0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 63));
        *p++ = static_cast<char>(0x80 | (c & 63));
    } else {
        *p++ = static_cast<char>(0xf0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 63));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 63));
        *p++ = static_cast<char>(0x80 | (c & 63));
    }
    return p;
}

} // namespace

// Takes one code unit. A high surrogate writes nothing and waits for its partner: d83d then de00
// give 0x10000 + (0x3d << 10) + 0x200 = U+1F600. If something else follows, the waiting one
// becomes U+FFFD and the new unit is then handled on its own. A low surrogate without a partner
// becomes U+FFFD too.
char* Utf16Decoder::unit(std::uint32_t u, char* p) {
    if (high_surrogate_ != 0) {
        const std::uint32_t high = std::exchange(high_surrogate_, 0);
        if (u >= 0xdc00 && u < 0xe000)
            return put_utf8(p, 0x10000 + ((high - 0xd800) << 10) + (u - 0xdc00));
        p = put_utf8(p, 0xfffd);
    }
    if (u >= 0xd800 && u < 0xdc00) {
        high_surrogate_ = u;
        return p;
    }
    return put_utf8(p, u >= 0xdc00 && u < 0xe000 ? 0xfffd : u);
}

// Chunks may end anywhere, even in the middle of a code unit or between two surrogates: the odd
// byte and the high surrogate are kept for the next call.
void Utf16Decoder::feed(std::string_view bytes, std::string& out) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // In blocks, so that the text grows by what it holds only: at most three bytes for each code unit,
    // and three for a surrogate left from before.
    constexpr std::size_t block_units = 4096;
    // The two units beyond the block are the one completed from a pending byte, which is written
    // before the first block is filled, and a surrogate left from before.
    char block[3 * (block_units + 2)];
    char* p = block;
    std::size_t i = 0;
    if (pending_bytes_ == 1 && !bytes.empty()) {
        // Little-endian: the byte kept from the last chunk is the low half, the first byte of this
        // one the high half.
        p = unit(static_cast<std::uint32_t>(pending_byte_ | (b[0] << 8)), p);
        pending_bytes_ = 0;
        i = 1;
    }
    while (i + 1 < bytes.size()) {
        // The end leaves b[i + 1] within the bytes. With 5 bytes, end is 4: the units at 0 and 2
        // are read, and byte 4 is kept as pending.
        const std::size_t end = std::min(bytes.size() - 1, i + 2 * block_units);
        for (; i < end; i += 2) {
            const std::uint32_t u = static_cast<std::uint32_t>(b[i] | (b[i + 1] << 8));
            // A waiting surrogate has to be settled first, even before a plain ASCII character, so
            // this shortcut needs both conditions.
            if (u < 0x80 && high_surrogate_ == 0)
                *p++ = static_cast<char>(u); // the common case, without the general steps
            else
                p = unit(u, p);
        }
        out.append(block, static_cast<std::size_t>(p - block));
        p = block;
    }
    out.append(block, static_cast<std::size_t>(p - block));
    if (i < bytes.size()) {
        pending_byte_ = b[i];
        pending_bytes_ = 1;
    }
}

// A high surrogate still waiting becomes U+FFFD and does not count as an error; a single byte left
// over does. Both states are cleared, so the decoder can start on another text.
bool Utf16Decoder::finish(std::string& out) {
    if (high_surrogate_ != 0) {
        high_surrogate_ = 0;
        append_utf8(out, 0xfffd);
    }
    return std::exchange(pending_bytes_, 0) == 0;
}

// Tells the length of a whole message from its first seven bytes: nothing while fewer are there, 0
// if they do not open an envelope with a four-byte length. Otherwise the seven bytes of the head
// are counted in: a length of 00 00 01 00 gives 263.
std::optional<std::size_t> cbor_envelope_size(std::string_view data) {
    if (data.size() < 7)
        return std::nullopt;
    const auto* b = reinterpret_cast<const std::uint8_t*>(data.data());
    if (b[0] != envelope_tag_head || b[1] != envelope_tag || b[2] != envelope_string_head)
        return 0;
    const std::size_t length = (std::size_t{b[3]} << 24) | (std::size_t{b[4]} << 16) | (std::size_t{b[5]} << 8) | b[6];
    return 7 + length;
}

// Gives either a whole JSON text or nothing; what Reader had written before a failure is dropped.
std::optional<std::string> cbor_to_json(std::string_view message, std::span<const CborHole> holes) {
    std::string json;
    json.reserve(message.size() + message.size() / 2 + 16);
    Reader reader(message, holes, json);
    if (!reader.message())
        return std::nullopt;
    return json;
}

// Resumes at at_ on each call, so `kept` must be the same message from its start, grown at the end
// and without the strings already returned. More asks for further bytes and takes nothing of the
// item at hand. Done and Invalid are final: after either, each further call returns Done.
BodyStringScanner::Step BodyStringScanner::scan(std::string_view kept) {
    using Kind = Step::Kind;
    const auto* b = reinterpret_cast<const std::uint8_t*>(kept.data());
    while (true) {
        if (done_ || (started_ && stack_.empty())) {
            done_ = true;
            return {Kind::Done};
        }
        // One item head (with its argument) at at_; nothing is taken until it is all there.
        std::size_t at = at_;
        if (at >= kept.size())
            return {Kind::More};
        const std::uint8_t initial = b[at++];
        const int major = initial >> 5;
        const std::uint8_t info = initial & 31;
        std::uint64_t n = 0;
        if (info >= 24 && info <= 27) {
            // Info 24 to 27 stands for 1, 2, 4 or 8 bytes, that is 1 << (info - 24).
            const std::size_t bytes = std::size_t{1} << (info - 24);
            if (kept.size() - at < bytes)
                return {Kind::More};
            for (std::size_t i = 0; i < bytes; ++i)
                n = (n << 8) | b[at++];
        } else if (info < 24) {
            n = info;
        } else if (info != 31) {
            done_ = true;
            return {Kind::Invalid};
        }
        // Before the outer map has started, only tags (its envelope) and the map itself are
        // accepted.
        if (!started_ && major != 6 && major != 5) {
            done_ = true;
            return {Kind::Invalid};
        }
        if (info == 31 && major != 4 && major != 5 && major != 7) {
            done_ = true; // an indefinite string: never written by the engine
            return {Kind::Invalid};
        }
        // Points into stack_, so it must not be used once an item is completed or a frame pushed
        // or popped.
        Frame* frame = stack_.empty() ? nullptr : &stack_.back();
        // Keys and values both count as items of a map, so an even number of finished items means
        // that a key comes next.
        const bool key_position = frame && frame->map && frame->items % 2 == 0;
        switch (major) {
        case 6:
            if (n == envelope_tag) {
                // The envelope's byte string holds the item that follows; only its head is passed over.
                if (at >= kept.size())
                    return {Kind::More};
                const std::uint8_t head = b[at++];
                const std::uint8_t head_info = head & 31;
                if ((head >> 5) != 2 || head_info == 31 || head_info > 27) {
                    done_ = true;
                    return {Kind::Invalid};
                }
                // An info value below 24 is the length itself, with no bytes after it. The length
                // is not checked here; Reader does that when the message is converted.
                const std::size_t bytes = head_info < 24 ? 0 : std::size_t{1} << (head_info - 24);
                if (kept.size() - at < bytes)
                    return {Kind::More};
                at += bytes;
            } else {
                // Tag 22 is remembered for the string that follows, which tells real bytes from
                // UTF-16 text. Other tags clear the mark.
                binary_next_ = n == 22;
            }
            at_ = at;
            continue;
        case 7:
            if (info == 31) {
                // A break may end only a container that was opened without a count; a remaining of
                // -1 marks those.
                if (!frame || frame->remaining != -1) {
                    done_ = true;
                    return {Kind::Invalid};
                }
                at_ = at;
                // Read before the pop, which destroys the frame.
                const bool request_done = frame->role == last_role();
                stack_.pop_back();
                if (request_done) {
                    done_ = true; // the map that holds them is over: no such string can follow
                    return {Kind::Done};
                }
                // The container that has just ended is itself one item of the container around it.
                if (!stack_.empty())
                    complete_item();
                continue;
            }
            at_ = at;
            complete_item();
            continue;
        case 0:
        case 1:
            at_ = at;
            complete_item();
            continue;
        case 2:
        case 3: {
            // The mark covers this one string, so it is cleared as it is read.
            const bool binary = std::exchange(binary_next_, false);
            if (key_position) {
                // Keys are short: read whole before going on.
                if (kept.size() - at < n)
                    return {Kind::More};
                // A key that is UTF-16 or longer than 64 bytes is kept as empty; it can match none
                // of the names compared here, and its value is passed over.
                frame->key = major == 3 && n <= 64 ? std::string(kept.substr(at, static_cast<std::size_t>(n))) : std::string();
                at_ = at + static_cast<std::size_t>(n);
                // An event is recognized by "method" as its first key. Without it, no string of
                // this message is wanted, and the scan ends after the first few bytes.
                if (frame->role == Role::Top && frame->items == 0 && frame->key != "method") {
                    done_ = true; // a reply, or an event of another shape
                    return {Kind::Done};
                }
                complete_item();
                continue;
            }
            if (frame && frame->role == Role::Top && frame->key == "method") {
                // The method's name has to be there in full, because it decides whether the rest
                // of the message is scanned at all.
                if (kept.size() - at < n)
                    return {Kind::More};
                const std::string_view method =
                    major == 3 ? kept.substr(at, static_cast<std::size_t>(n)) : std::string_view();
                event_ = method == "Fetch.requestPaused"     ? Event::PausedRequest
                         : method == "Runtime.bindingCalled" ? Event::BindingCalled
                                                             : Event::Other;
                at_ = at + static_cast<std::size_t>(n);
                if (event_ == Event::Other) {
                    done_ = true;
                    return {Kind::Done};
                }
                complete_item();
                continue;
            }
            Step step;
            const bool paused_request = event_ == Event::PausedRequest;
            if (paused_request && frame && frame->role == Role::Request && frame->key == "postData" && major == 3)
                step = {Kind::BodyText, at, n, 0};
            else if (paused_request && frame && frame->role == Role::Entry && frame->key == "bytes" && major == 2 &&
                     binary)
                step = {Kind::BodyBytes, at, n, frame->entry};
            else if (event_ == Event::BindingCalled && frame && frame->role == Role::Params &&
                     frame->key == "payload" && !binary)
                step = {major == 3 ? Kind::PayloadText : Kind::PayloadUtf16, at, n, 0};
            // Still More means that no case matched and the string is an ordinary one.
            if (step.kind != Kind::More) {
                // Its bytes leave the message: what follows the head comes next.
                at_ = at;
                complete_item();
                return step;
            }
            // at_ may now lie beyond the end of `kept`; the test at the top of the loop then asks
            // for more until the bytes have caught up.
            at_ = at + static_cast<std::size_t>(n); // passed over, whether its bytes are here yet or not
            complete_item();
            continue;
        }
        case 4:
        case 5: {
            if (key_position) {
                done_ = true; // keys are text
                return {Kind::Invalid};
            }
            binary_next_ = false;
            Frame child;
            child.map = major == 5;
            // A map with two pairs has four items to go. An open container gets -1, which
            // complete_item does not count down.
            child.remaining = info == 31 ? -1 : static_cast<std::int64_t>(child.map ? 2 * n : n);
            // A role is given only along the path from the top map through params, request and
            // postDataEntries to an entry. The same key elsewhere leaves its container without
            // one, so its strings are not mistaken for a body.
            if (!frame) {
                if (!child.map) {
                    done_ = true;
                    return {Kind::Invalid};
                }
                child.role = Role::Top;
            } else if (frame->role == Role::Top && child.map && frame->key == "params") {
                child.role = Role::Params;
            } else if (frame->role == Role::Params && child.map && frame->key == "request") {
                child.role = Role::Request;
            } else if (frame->role == Role::Request && !child.map && frame->key == "postDataEntries") {
                child.role = Role::Entries;
            } else if (frame->role == Role::Entries && child.map) {
                child.role = Role::Entry;
                // The items finished so far in the array are this entry's index, counted from 0.
                child.entry = frame->items;
            }
            at_ = at;
            started_ = true;
            if (stack_.size() >= static_cast<std::size_t>(max_depth)) {
                done_ = true;
                return {Kind::Invalid};
            }
            stack_.push_back(std::move(child));
            // An empty container has no last item that could close it, so it is closed here and
            // counted in the one around it.
            if (stack_.back().remaining == 0) {
                stack_.pop_back();
                if (!stack_.empty())
                    complete_item();
            }
            continue;
        }
        }
    }
}

// Counts a finished item in the innermost container. If that was its last, the container is
// finished too and counts in the one around it, and so on outwards: the 1 in [[1]] closes both
// arrays. The walk stops at a container with items to go or at an open one, which waits for its
// break.
void BodyStringScanner::complete_item() {
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        ++frame.items;
        if (frame.remaining > 0)
            --frame.remaining;
        if (frame.remaining != 0)
            return;
        const bool request_done = frame.role == last_role();
        stack_.pop_back();
        if (request_done) {
            done_ = true; // the map that holds them is over: no such string can follow
            return;
        }
    }
}

// Writes the envelope's head with four zero bytes for the length, then opens a map without a
// count. The result is the offset of the length, to be handed to end_map; an offset stays valid
// when out_ grows and moves.
std::size_t CborWriter::begin_map() {
    out_ += static_cast<char>(envelope_tag_head);
    out_ += static_cast<char>(envelope_tag);
    out_ += static_cast<char>(envelope_string_head);
    const std::size_t at = out_.size();
    out_.append(4, '\0');
    out_ += '\xbf';
    return at;
}

void CborWriter::end_map(std::size_t envelope) {
    out_ += '\xff';
    // Counts what follows the length field, from the map's opening byte to its break: 2 for an
    // empty map. With the seven bytes before it, that is the size cbor_envelope_size reports.
    // Inner maps must be ended before outer ones, or the lengths would not nest.
    const auto length = static_cast<std::uint32_t>(out_.size() - envelope - 4);
    for (int i = 0; i < 4; ++i)
        out_[envelope + i] = static_cast<char>((length >> (24 - 8 * i)) & 255);
}

void CborWriter::string(std::string_view utf8) {
    head(3, utf8.size());
    out_ += utf8;
}

void CborWriter::integer(std::int64_t value) {
    if (value >= 0)
        head(0, static_cast<std::uint64_t>(value));
    else
        head(1, static_cast<std::uint64_t>(-1 - value));
}

void CborWriter::number(double value) {
    // 0xfb is type 7 with info 27: a double in eight bytes, highest first. 1.0 is written as fb 3f
    // f0 and six zero bytes.
    out_ += '\xfb';
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 7; i >= 0; --i)
        out_ += static_cast<char>((bits >> (8 * i)) & 255);
}

// The tag tells the bytes from UTF-16 text, which is a byte string as well; Reader turns them back
// into base64.
void CborWriter::binary(std::string_view bytes) {
    out_ += static_cast<char>(binary_tag_head);
    head(2, bytes.size());
    out_ += bytes;
}

// Writes a JSON value and what it contains. A string member named `binary_member` is taken as
// base64 and written as bytes; nested calls do not pass the name on, so this concerns the
// outermost object's own members. On false, out_ holds an unfinished message that must not be
// sent.
bool CborWriter::value(dom::element value, std::string_view binary_member) {
    switch (value.type()) {
    case dom::element_type::OBJECT: {
        const std::size_t envelope = begin_map();
        // Held in a variable: value_unsafe() hands out a reference into the temporary result.
        const dom::object object = value.get_object().value_unsafe();
        for (auto [key, member] : object) {
            string(key);
            if (!binary_member.empty() && key == binary_member && member.is_string()) {
                auto bytes = base64_decode(member.get_string().value_unsafe());
                if (!bytes)
                    return false;
                binary(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            } else if (!this->value(member)) {
                return false;
            }
        }
        end_map(envelope);
        return true;
    }
    case dom::element_type::ARRAY: {
        begin_array();
        const dom::array array = value.get_array().value_unsafe();
        for (dom::element item : array) {
            if (!this->value(item))
                return false;
        }
        end_array();
        return true;
    }
    case dom::element_type::STRING:
        string(value.get_string().value_unsafe());
        return true;
    case dom::element_type::INT64:
        integer(value.get_int64().value_unsafe());
        return true;
    case dom::element_type::UINT64:
        unsigned_integer(value.get_uint64().value_unsafe());
        return true;
    case dom::element_type::DOUBLE:
        number(value.get_double().value_unsafe());
        return true;
    case dom::element_type::BOOL:
        boolean(value.get_bool().value_unsafe());
        return true;
    case dom::element_type::NULL_VALUE:
        null();
        return true;
    }
    return false;
}

// Writes a type and its number in the shortest form, the counterpart of Reader::argument: 23 fits
// in the head byte, 24 takes one byte more, and 300 takes info 25 with 01 2c.
void CborWriter::head(int major, std::uint64_t value) {
    const auto m = static_cast<std::uint8_t>(major << 5);
    if (value < 24) {
        out_ += static_cast<char>(m | value);
    } else if (value < 256) {
        out_ += static_cast<char>(m | 24);
        out_ += static_cast<char>(value);
    } else if (value < 65536) {
        out_ += static_cast<char>(m | 25);
        out_ += static_cast<char>(value >> 8);
        out_ += static_cast<char>(value & 255);
    } else if (value <= 0xffffffffULL) {
        out_ += static_cast<char>(m | 26);
        for (int i = 3; i >= 0; --i)
            out_ += static_cast<char>((value >> (8 * i)) & 255);
    } else {
        out_ += static_cast<char>(m | 27);
        for (int i = 7; i >= 0; --i)
            out_ += static_cast<char>((value >> (8 * i)) & 255);
    }
}

} // namespace orv::platform::chromium
