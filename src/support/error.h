#pragma once

#include <expected>
#include <source_location>
#include <string>
#include <utility>

namespace orv {

// A failure as a value. The text is what a user or a page sees; the location says which statement
// produced it, so a fatal report can name it.
struct Error {
    std::string message;
    std::source_location where = std::source_location::current();

    // The form written after "error while running fenra application: ".
    std::string debug_description() const;
};

template <typename T> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message,
                                   std::source_location where = std::source_location::current()) {
    return std::unexpected<Error>(Error{std::move(message), where});
}

} // namespace orv
