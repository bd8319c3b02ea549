#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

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

// The JSON text of one CBOR message: byte strings under tag 22 become base64 text, untagged byte strings
// are UTF-16LE text. Nothing when the bytes are not a well-formed message (a truncated item, a nesting
// deeper than the engine ever writes, an unknown simple value, text that is not valid UTF-16).
std::optional<std::string> cbor_to_json(std::string_view message);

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
