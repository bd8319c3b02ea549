#pragma once

#include <string_view>

namespace orv {

// Matches a window or web view label against a glob pattern. The whole text must match.
//
//   "*"      any run of characters, the empty run included
//   "?"      exactly one character
//   "[...]"  one character of a class: single characters and ranges such as "a-z"; "[!...]" or "[^...]"
//            negates it; a "]" right after the opening bracket (or its negation mark) is a member, and so is
//            a "-" at either end; a range whose ends are reversed contains nothing
//   "\c"     the character c itself, inside a class too; a "\" at the very end stands for itself
//
// Characters are UTF-8 code points, so "?" matches one "é"; a byte that is not part of well-formed UTF-8
// counts as one character that equals only the same byte. "/" and ":" have no special meaning. An "[" with
// no closing "]" is a literal "[". The matcher backtracks only to the last "*", so its work grows with the
// product of the two lengths at worst, never exponentially.
bool glob_match(std::string_view pattern, std::string_view text);

} // namespace orv
