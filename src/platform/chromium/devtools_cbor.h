#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The engine's binary form of DevTools messages (its pipe in CBOR mode), converted to and from the JSON
// text that the rest of the connection speaks. Binary fields then travel as raw bytes instead of base64
// text, which the engine otherwise has to read and write through its JSON parser, the slow part of a large
// intercepted request or answer.
//
// What the engine writes and reads: every map inside an envelope (tag 24 over a byte string with a
// four-byte length), maps and arrays of indefinite length, text as UTF-8 strings (or UTF-16LE in a byte
// string without a tag, which the engine writes for text that is not ASCII), binary data as a byte string
// under tag 22, integers, doubles, booleans and null.
namespace orv::platform::chromium {

// The length of the envelope that starts `data` (head and body), once its head is complete; nothing when
// fewer than its seven head bytes are there; 0 when `data` does not start with an envelope.
std::optional<std::size_t> cbor_envelope_size(std::string_view data);

// A string of a message whose bytes were taken out of the message as it was read: `at` is where they stood
// in what is left of the message (right after the string's head), `length` how many there were. The
// reader of the rest shows such a string as "".
struct CborHole {
    std::size_t at = 0;
    std::uint64_t length = 0;
};

// The JSON text of one CBOR message: byte strings under tag 22 become base64 text, untagged byte strings
// are UTF-16LE text. Nothing when the bytes are not a well-formed message (a truncated item, a nesting
// deeper than the engine ever writes, an unknown simple value, text that is not valid UTF-16). `holes`,
// in order, are strings whose bytes are not in `message`; each shows as an empty string.
std::optional<std::string> cbor_to_json(std::string_view message, std::span<const CborHole> holes = {});

// Reads UTF-16LE text in pieces as UTF-8, a code unit or a surrogate pair cut between pieces included. A lone
// surrogate becomes U+FFFD, as the engine's own JSON shows it replaced.
class Utf16Decoder {
  public:
    void feed(std::string_view bytes, std::string& out);
    // Ends the text: false when it ended inside a code unit (an odd number of bytes).
    bool finish(std::string& out);

  private:
    // Writes the UTF-8 of one code unit (with the surrogate waiting for it) at `p`; where it ends.
    char* unit(std::uint32_t u, char* p);
    int pending_bytes_ = 0;
    std::uint8_t pending_byte_ = 0;
    std::uint32_t high_surrogate_ = 0; // 0: none waiting for its pair
};

// A string the connection took out of a message as it arrived, instead of copying it into the message's
// JSON text: its bytes as the engine sent them (for text, whatever bytes it wrote, UTF-8 or not).
struct OutOfLineString {
    std::uint64_t length = 0;        // as the message declares it
    std::vector<std::uint8_t> bytes; // all of them; none when they were not kept
    bool kept = true;                // false: read and thrown away
};

// The strings of a message that carry what a page sent, as large as the page made them, which is why they
// travel apart from the JSON text:
// - of a Fetch.requestPaused event, params.request.postData (the body as text) and the bytes of each entry
//   of params.request.postDataEntries, by entry index (the engine sends the body both ways);
// - of a Runtime.bindingCalled event, params.payload (a message a page posted), as UTF-8 text.
struct TakenStrings {
    std::optional<OutOfLineString> post_data;
    std::vector<std::pair<std::size_t, OutOfLineString>> entries;
    // Its text, when it was taken out. Of a payload longer than the connection keeps, only the first byte
    // is kept, and `binding_payload_cut` says so; UTF-16 of an odd length leaves nothing.
    std::optional<std::string> binding_payload;
    bool binding_payload_cut = false;
};

// Finds, in a CBOR message as it arrives, the strings TakenStrings holds, so that their bytes can be taken
// out before the whole message is in. It walks the message's items from the start of its envelope, as far
// as the bytes given go, and resumes there when given more. Only a message whose first key is "method" with
// the value "Fetch.requestPaused" or "Runtime.bindingCalled" holds such strings; for any other it is done
// after the first entry.
class BodyStringScanner {
  public:
    struct Step {
        enum class Kind {
            More,     // the bytes given end inside an item head (or a key): give it more
            BodyText, // params.request.postData: its bytes start at `at`
            BodyBytes, // the bytes of postDataEntries[`entry`]: they start at `at`
            PayloadText,  // params.payload of a binding call, as UTF-8
            PayloadUtf16, // the same, as UTF-16LE (the engine's form of text that is not ASCII)
            Done,     // no such string can follow in this message
            Invalid,  // not a message the engine writes
        };
        Kind kind = Kind::More;
        std::size_t at = 0;
        std::uint64_t length = 0;
        std::size_t entry = 0;
    };

    // `kept` holds the message from its first byte, without the bytes of the strings already reported
    // (the caller takes them out, so what follows a reported string's head is what came after its bytes).
    Step scan(std::string_view kept);

  private:
    enum class Role { Top, Params, Request, Entries, Entry, Other };
    struct Frame {
        Role role = Role::Other;
        bool map = false;
        std::int64_t remaining = -1; // items still to come; -1 until the break of an open container
        std::size_t items = 0;       // items done
        std::size_t entry = 0;       // for an entry: its index in postDataEntries
        std::string key;             // the current key of a map (short text keys only)
    };
    void complete_item();

    enum class Event { Other, PausedRequest, BindingCalled };
    // The map whose end ends the strings of this event.
    Role last_role() const { return event_ == Event::BindingCalled ? Role::Params : Role::Request; }

    std::vector<Frame> stack_;
    std::size_t at_ = 0;
    bool started_ = false;
    Event event_ = Event::Other;
    bool done_ = false;
    bool binary_next_ = false;
};

// Writes CBOR as the engine reads it, into a string of the caller's.
class CborWriter {
  public:
    explicit CborWriter(std::string& out) : out_(out) {}

    // A map in its envelope; returns where its envelope's length goes, for end_map.
    std::size_t begin_map();
    void end_map(std::size_t envelope);
    void begin_array() { out_ += '\x9f'; }
    void end_array() { out_ += '\xff'; }
    void string(std::string_view utf8);
    void unsigned_integer(std::uint64_t value) { head(0, value); }
    void integer(std::int64_t value);
    void number(double value);
    void boolean(bool value) { out_ += value ? '\xf5' : '\xf4'; }
    void null() { out_ += '\xf6'; }
    void binary(std::string_view bytes);
    // A JSON value as it is. Where `binary_member` names a string member of this object, its text is taken
    // as base64 and written as bytes (false when it is not valid base64; nothing is written then).
    bool value(simdjson::dom::element value, std::string_view binary_member = {});

  private:
    void head(int major, std::uint64_t value);
    std::string& out_;
};

} // namespace orv::platform::chromium
